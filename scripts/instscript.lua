-- Install script of the shipped installer, in its first form: it chooses the install folder and
-- records each hook in the log. The installation steps (payload, registry, shortcuts, reports)
-- join as the host functions they need become available.
global_ss_install = false
global_startup_check = true

local function note(hook)
  Lua_Logout(hook .. " " .. tostring(global_install_path))
end

function VELLSE_BeforeInit()
  global_install_path = (os.getenv("ProgramFiles") or "C:\\Program Files") .. "\\" .. global_install_basepath
  note("VELLSE_BeforeInit")
end

function VELLSE_BeforeInstall() note("VELLSE_BeforeInstall") end
function VELLSE_OnInstall() note("VELLSE_OnInstall") end
function VELLSE_BeforeComplete() note("VELLSE_BeforeComplete") end
function VELLSE_AfterComplete() note("VELLSE_AfterComplete") end
