-- Ends the installer in its first hook with os.exit(code, true), which closes the script state
-- first: the finalizer below records each closing.
local record = os.getenv("RAVLO_RECORD")

function VELLSE_BeforeInit()
  closing_witness = setmetatable({}, {__gc = function()
    local f = io.open(record, "a")
    f:write("closed\n")
    f:close()
  end})
  os.exit(tonumber(os.getenv("RAVLO_EXIT_CODE")), os.getenv("RAVLO_EXIT_CLOSE") == "1")
end

function VELLSE_BeforeInstall() io.open(record, "a"):write("went on\n"):close() end
