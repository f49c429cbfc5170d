-- Records every hook (and what the engine told it) in the file named by RAVLO_RECORD.
local record = os.getenv("RAVLO_RECORD")

local function note(text)
  if not record then return end
  local f = io.open(record, "a")
  f:write(text, "\n")
  f:close()
end

global_ss_install = false

function VELLSE_BeforeInit()
  note("VELLSE_BeforeInit")
  global_ss_install = os.getenv("RAVLO_SS") == "1"
  Lua_Logout("before init")
end

function VELLSE_BeforeInstall()
  note("VELLSE_BeforeInstall ss=" .. tostring(global_ss_install) .. " InstallPath=" .. tostring(InstallPath))
end

function VELLSE_OnInstall() note("VELLSE_OnInstall") end
function VELLSE_BeforeComplete() note("VELLSE_BeforeComplete") end
function VELLSE_AfterComplete() note("VELLSE_AfterComplete") end
