-- Install script of the shipped installer, in its first form: it chooses the install folder,
-- unpacks the payload into it and records each step in the log. The other installation steps
-- (registry rows, shortcuts, reports) join as the host functions they need become available.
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

function VELLSE_OnInstall()
  note("VELLSE_OnInstall")
  Lua_CreateDirectory(global_install_path)
  local unpacked = Lua_UnCompress7z("APP.7Z", global_install_path, false, function(path)
    Lua_Logout("installed " .. path)
  end)
  if not unpacked then
    Lua_Logout("payload extraction failed")
    Lua_MsgBox(global_product_name .. "安装失败，请重新下载安装包后再试。", global_product_name, 16)
    os.exit(0)
  end
end

function VELLSE_BeforeComplete() note("VELLSE_BeforeComplete") end
function VELLSE_AfterComplete() note("VELLSE_AfterComplete") end
