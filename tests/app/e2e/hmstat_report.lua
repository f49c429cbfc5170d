-- Calls the product's statistics library the way the shipped install and uninstall scripts do:
-- through GLibTab with the library's full path in the install folder, each export bound with Get
-- and asserted. RAVLO_HMSTAT_MODE picks the calls; what the script saw goes to RAVLO_RECORD.
local record = os.getenv("RAVLO_RECORD")
local mode = os.getenv("RAVLO_HMSTAT_MODE")
local udp_host = os.getenv("RAVLO_STAT_HOST") or "127.0.0.1"
local udp_port = os.getenv("RAVLO_STAT_PORT") or "0"
local post_url = os.getenv("RAVLO_POST_URL")
local reason_url = os.getenv("RAVLO_REASON_URL")
local union_id = tonumber(os.getenv("RAVLO_UNION_ID") or "28100")
global_version = "3.0.0.20"

local function note(text)
  local f = io.open(record, "a")
  f:write(text, "\n")
  f:close()
end

local kernel32 = GLibTab.kernel32
local GetTickCount = kernel32:Get("GetTickCount", "uint")
local GetModuleHandleA = kernel32:Get("GetModuleHandleA", "int")
local Sleep = kernel32:Get("Sleep")

local function version_numbers()
  local v = {}
  for n in string.gmatch(global_version, "(%d+)") do v[#v + 1] = tonumber(n) end
  return v
end

-- The statistics table: the library and its bound exports (assert, as the shipped scripts do).
local function load_stat(dll)
  local lib = GLibTab[dll]
  assert(lib, "LoadLibrary " .. dll .. " failed")
  local stat = { lib = lib, key = dll }
  local types = { stat_init = "bool", stat_install = "int", stat_http_post = "int", stat_mutilaction = "int",
                  stat_install_addr = "int", stat_close = "int", stat_proxy = "int", stat_version = "int" }
  for _, name in ipairs({ "stat_init", "stat_level", "stat_unionid", "stat_appid", "stat_install",
                          "stat_version_ex", "stat_install_addr", "stat_close", "stat_http_post",
                          "stat_mutilaction", "stat_proxy", "stat_version" }) do
    local f, err = lib:Get(name, types[name])
    assert(f, "GetProcAddress \"" .. name .. "\" failed, errcode : " .. tostring(err))
    stat[name] = f
  end
  return stat
end

local function unload_stat(stat)
  stat.lib:UnLoad()
  GLibTab[stat.key] = nil
  Sleep(300)  -- a thread of the library still running would fault in the unloaded code now
  note("loaded after unload=" .. tostring(GetModuleHandleA("hmstat.dll") ~= 0 or GetModuleHandleA("udp_hm.dll") ~= 0))
end

-- The install script's report: setters, stat_init, kind, post, close.
local function install_report(kind)
  local stat = load_stat(global_install_path .. "\\hmstat.dll")
  local v = version_numbers()
  stat.stat_unionid(union_id)
  stat.stat_appid(global_app_id)
  stat.stat_level(2)
  stat.stat_version_ex(v[1], v[2], v[3], v[4])
  stat.stat_install_addr(udp_host, tonumber(udp_port))
  if not stat.stat_init() then
    note("stat_init failed!")
    return
  end
  stat.stat_install(kind)
  local rc = stat.stat_http_post(post_url, nil, 0, true)
  note("rc=" .. tostring(rc))
  stat.stat_close(50)
  unload_stat(stat)
end

-- The uninstall script's order: a copy in another folder, stat_init first, the setters after it.
local function uninstall_report()
  local work = Lua_ExpandEnv("%TEMP%") .. "\\hmstat-uninstall"
  Lua_CreateDirectory(work)
  Lua_CopyFile(global_install_path .. "\\hmstat.dll", work .. "\\hmstat.dll")
  Lua_CopyFile(global_install_path .. "\\udp_hm.dll", work .. "\\udp_hm.dll")
  local stat = load_stat(work .. "\\hmstat.dll")
  if not stat.stat_init() then
    note("stat_init failed!")
    return
  end
  local v = version_numbers()
  stat.stat_level(2)
  stat.stat_unionid(union_id)
  stat.stat_appid(global_app_id)
  stat.stat_install_addr(udp_host, tonumber(udp_port))
  stat.stat_version_ex(v[1], v[2], v[3], v[4])
  stat.stat_install(2)
  note("rc=" .. tostring(stat.stat_http_post(post_url, nil, 0, true)))
  local reason = string.format("{\"come_from\":32772, \"content_ids\":\"%s\", \"uninstsuggest\":\"%s\",\"contact\":\"%s\"}",
                               "3", "too \"slow\"", "abc")
  stat.stat_install(2)
  note("reason rc=" .. tostring(stat.stat_http_post(reason_url, reason, string.len(reason), true)))
  stat.stat_close(50)
  unload_stat(stat)
end

-- One action datagram with two ids, as the engine's module sends it.
local function action()
  local stat = load_stat(global_install_path .. "\\hmstat.dll")
  stat.stat_unionid(union_id)
  stat.stat_appid(global_app_id)
  stat.stat_version_ex(3, 0, 0, 20)
  stat.stat_install_addr(udp_host, tonumber(udp_port))
  note("init=" .. tostring(stat.stat_init()))
  local ids = RawBuffer.New(8)
  ids:OffsetSetAsUInt32(0, 25103)
  ids:OffsetSetAsUInt32(4, 25105)
  note("queued=" .. tostring(stat.stat_mutilaction(ids, 2, 256)))
  stat.stat_close(50)
  unload_stat(stat)
end

-- nil and 0 where the library expects addresses, numbers and text.
local function nil_arguments()
  local stat = load_stat(global_install_path .. "\\hmstat.dll")
  local results = {}
  local function call(name, ...)
    results[#results + 1] = name .. "=" .. tostring((stat[name](...)))
  end
  call("stat_install_addr", nil, nil)
  call("stat_install_addr", 0, 0)
  call("stat_proxy", nil, 0)
  call("stat_version", nil)
  call("stat_unionid", nil)
  call("stat_version_ex", nil, nil, nil, nil)
  call("stat_mutilaction", nil, 0, 0)
  call("stat_http_post", nil, nil, 0, nil)
  call("stat_init")
  call("stat_mutilaction", nil, 0, 0)
  call("stat_mutilaction", nil, 100000000, 0)
  call("stat_http_post", nil, nil, 0, true)
  call("stat_http_post", 0, 0, 0, 0)
  call("stat_install", nil)
  call("stat_close", nil)
  note(table.concat(results, " "))
  unload_stat(stat)
end

-- Nothing answers and the names do not resolve: every call returns, and soon.
local function no_network()
  local stat = load_stat(global_install_path .. "\\hmstat.dll")
  local start = GetTickCount()
  stat.stat_unionid(union_id)
  stat.stat_appid(global_app_id)
  stat.stat_level(2)
  stat.stat_version_ex(3, 0, 0, 20)
  stat.stat_install_addr("stat.example.invalid", 8100)
  local ready = stat.stat_init()
  stat.stat_install(1)
  local post_start = GetTickCount()
  local rc = stat.stat_http_post("http://stat.example.invalid/api/InstallStat", nil, 0, true)
  local post_ms = GetTickCount() - post_start
  local slow_start = GetTickCount()
  local slow_rc = post_url and stat.stat_http_post(post_url, nil, 0, true) or 0  -- a server that never answers
  local slow_ms = GetTickCount() - slow_start
  local ids = RawBuffer.New(4)
  ids:OffsetSetAsUInt32(0, 25104)
  stat.stat_mutilaction(ids, 1, 256)
  local close_start = GetTickCount()
  stat.stat_close(50)
  local close_ms = GetTickCount() - close_start
  stat.lib:UnLoad()
  GLibTab[stat.key] = nil
  note(string.format("init=%s rc=%d post_ms=%d slow_rc=%d slow_ms=%d close_ms=%d total_ms=%d", tostring(ready), rc,
                     post_ms, slow_rc, slow_ms, close_ms, GetTickCount() - start))
end

function VELLSE_OnInstall()
  Lua_CreateDirectory(global_install_path)
  note("unpacked=" .. tostring(Lua_UnCompress7z("APP.7Z", global_install_path, false)))
end

function VELLSE_BeforeComplete()
  if mode == "install" then install_report(1)
  elseif mode == "cover" then install_report(3)
  elseif mode == "uninstall" then uninstall_report()
  elseif mode == "action" then action()
  elseif mode == "nil" then nil_arguments()
  elseif mode == "nonet" then no_network()
  end
  note("done")
end
