-- Install script of the uninstaller's chain test: unpacks the product (with Uninstall.exe) into
-- the folder named by RAVLO_INSTALL_PATH and writes the uninstall payload beside it, as the
-- shipped install script does.
function VELLSE_BeforeInit()
  global_install_path = os.getenv("RAVLO_INSTALL_PATH")
end

function VELLSE_OnInstall()
  Lua_CreateDirectory(global_install_path)
  Lua_UnCompress7z("APP.7Z", global_install_path, false)
  Lua_ExtractResource("LUA", "GLOBAL_VAR.LUAC", global_install_path .. "\\Uninst.dar0")
  Lua_ExtractResource("LUA", "UNINSTSCRIPT.LUAC", global_install_path .. "\\Uninst.dar1")
end
