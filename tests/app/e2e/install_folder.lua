-- Leaves global_install_path as the configuration wrote it (with environment references) and
-- records what the engine handed the script; the payload goes where the path names.
local record = os.getenv("RAVLO_RECORD")

local function note(text)
  local f = io.open(record, "a")
  f:write(text, "\n")
  f:close()
end

function VELLSE_BeforeInstall()
  note("InstallPath=" .. tostring(InstallPath))
end

function VELLSE_OnInstall()
  -- The engine has ended the tools of the install folder just before this hook.
  Lua_CreateDirectory(global_install_path)
  note("unpacked=" .. tostring(Lua_UnCompress7z("APP.7Z", global_install_path, false)))
end
