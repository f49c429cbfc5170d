-- Uninstall script written next to the installed files for the application's uninstaller.
-- In this first form it only records that it ran.
Lua_Logout("uninstall script loaded")
