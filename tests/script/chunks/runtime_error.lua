-- Fails while it runs, after it has recorded that it started: the settings table was never made.
local record = io.open(os.getenv("RAVLO_CHILD_DIR") .. "\\chunk.txt", "ab")
record:write("chunk started\n") record:close()
local settings = nil
local folder = settings.install_path
chunk_went_on = true
