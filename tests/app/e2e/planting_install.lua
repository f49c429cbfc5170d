-- Loads libraries the way the shipped scripts do, while copies of a recording DLL lie beside the
-- installer and in the current folder, and records where each library came from (RAVLO_RECORD).
local record = os.getenv("RAVLO_RECORD")
local lines = {}
local function note(...)
  local parts = {}
  for i = 1, select("#", ...) do parts[i] = tostring(select(i, ...)) end
  lines[#lines + 1] = table.concat(parts, " ")
end

local kernel32 = DllManager.Load("kernel32")
local GetModuleFileNameW = kernel32:Get("GetModuleFileNameW", "int")

-- The file a library value was loaded from (its block holds the module handle).
local function where(lib, err)
  if not lib then return "nil " .. tostring(err) end
  local path = WString.New(1024)
  GetModuleFileNameW(RawBuffer.New(4).OffsetGetAsInt32(lib, 0), path, 1024)
  return tostring(path)
end

-- Names of system libraries that Windows code loads by search (and that are planted here).
local system_names = { "version", "winmm", "crypt32", "bcrypt", "secur32", "dwmapi", "uxtheme", "propsys",
                       "cryptbase", "profapi", "userenv", "dbghelp", "gdiplus", "shcore", "wtsapi32", "msimg32",
                       "iphlpapi", "netapi32", "wininet" }

function VELLSE_OnInstall()
  note("kernel32", where(kernel32))
  note("User32", where(GLibTab.User32))
  note("Shlwapi", where(GLibTab.Shlwapi))
  for _, name in ipairs(system_names) do note(name, where(DllManager.Load(name))) end
  note("Version.dll", where(GLibTab["Version.dll"]))
  -- A product library named without a folder is never taken from the download folder.
  note("ravlo_helper", where(DllManager.Load("ravlo_helper")))
  note("ravlo_helper_glibtab", where(GLibTab.ravlo_helper))
  -- The platform would read a name only up to a NUL: such a name names nothing.
  note("nul_name", where(DllManager.Load("kernel32\0\\..\\ravlo_helper")))

  -- A library in a folder of its own, named by full path (and by a relative one), finds the
  -- library it imports beside it.
  local dep_a = os.getenv("RAVLO_DEP_A")
  for _, how in ipairs({ { "full", DllManager.Load(dep_a) }, { "glibtab", GLibTab[dep_a] },
                         { "relative", DllManager.Load(os.getenv("RAVLO_DEP_A_RELATIVE")) } }) do
    local lib = how[2]
    local value = lib and lib:Get("dep_a_value", "int")() or "nil"
    note("dep_a", how[1], value)
  end

  -- Host functions that make the system load more code.
  local install = os.getenv("RAVLO_INSTALL_PATH")
  note("Lua_RegVarByCSIDL", Lua_RegVarByCSIDL("PLANT_DESKTOP", 16))
  note("Lua_GetOSVersion", Lua_GetOSVersion() > 0)
  note("Lua_IsWow64", type(Lua_IsWow64()))
  note("Lua_CreateDirectory", Lua_CreateDirectory(install .. "\\made"))
  note("Lua_GetTempFileName", Lua_GetTempFileName(install, "pl") ~= nil)
  note("Lua_CopyFile", Lua_CopyFile(install .. "\\made", install .. "\\copied"))
  note("Lua_DelFileRecursive", Lua_DelFileRecursive(install .. "\\copied"))
  note("Lua_GetModuleFileName", Lua_GetModuleFileName() ~= "")
  note("Lua_CreateShortcut", Lua_CreateShortcut(install .. "\\made", install .. "\\made.lnk"))

  -- Programs named without a folder (explorer.exe of the shell-level launch, regsvr32, cmd.exe)
  -- while recording copies named like them lie beside the installer and in the current folder.
  local target = os.getenv("RAVLO_SHELL_TARGET")
  local dll = os.getenv("RAVLO_COM_DLL")
  local cmd_output = os.getenv("RAVLO_CMD_OUTPUT")
  note("Lua_ExplorerExec", Lua_ExplorerExec(target, ""))
  note("Lua_Exec_shell_level", Lua_Exec(target, "", "", false, true))
  -- Registered and removed again in process, so that the registration found afterwards is regsvr32's.
  note("Lua_RegSvr32", Lua_RegSvr32(dll, true))
  note("Lua_RegSvr32_unregister", Lua_RegSvr32(dll, false))
  note("Lua_RegistDll", Lua_RegistDll(dll, "/s"))
  note("Lua_Exec_waited_cmd", Lua_Exec("cmd.exe", "", '/c echo waited> "' .. cmd_output .. '.waited"', true))
  note("Lua_ShellExec_cmd", Lua_ShellExec("cmd.exe", '/c echo shell> "' .. cmd_output .. '.shell"'))
end

function VELLSE_AfterComplete()
  note("done")
  local f = assert(io.open(record, "w"))
  f:write(table.concat(lines, "\n"), "\n")
  f:close()
end
