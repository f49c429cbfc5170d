-- Hostile-argument sweep of the host functions, run by hostile_sweep.py inside the real installer.
--
-- Every global of the state whose name starts with Lua_ is a host function of the catalogue and
-- is swept; SHAPES below only says what each position of a known function means (a path that is
-- removed, read or written, a registry root, a callback, ...), so that the hostile values for it
-- stay inside the sandbox. A function missing from SHAPES is swept with the generic lists.
-- Every call goes through pcall and is journaled before and after, so the driver can name the
-- call that raised, hung or brought the installer down.
--
-- Environment (set by the driver):
--   RAVLO_SWEEP_MODE      plan: journal the functions and the size of each one's sweep, plant the
--                         registry canaries; run: sweep RAVLO_SWEEP_FUNCTION from call number
--                         RAVLO_SWEEP_FROM on; generic: the same with the generic lists, as if
--                         the function were missing from SHAPES; control: see CONTROL
--   RAVLO_SWEEP_JOURNAL   the journal file (appended to)
--   RAVLO_SWEEP_BOX       the sandbox folder (each call that needs files gets its own slot sN)
--   RAVLO_SWEEP_OUTSIDE   the folder outside the sandbox with per-slot victims and link targets
--   RAVLO_SWEEP_ACK       the file in which the driver acknowledges a call that named a port
--   RAVLO_SWEEP_LONG      a value of 32,000 units, for expansions beyond any buffer

local getenv = os.getenv
local MODE = getenv("RAVLO_SWEEP_MODE") or "plan"
local TARGET = getenv("RAVLO_SWEEP_FUNCTION")
local FROM = tonumber(getenv("RAVLO_SWEEP_FROM") or "1")
local BOX = assert(getenv("RAVLO_SWEEP_BOX"), "RAVLO_SWEEP_BOX")
local OUTSIDE = assert(getenv("RAVLO_SWEEP_OUTSIDE"), "RAVLO_SWEEP_OUTSIDE")
local REG_BOX = "Software\\RavloSweep"           -- the registry sandbox (under HKCU and HKLM)
local REG_CANARY = "Software\\RavloSweepCanary"  -- outside it: one canary key per slot
local VALUE = "RavloSweepV"                      -- the value name the sweep writes

local journal_file = assert(io.open(assert(getenv("RAVLO_SWEEP_JOURNAL"), "RAVLO_SWEEP_JOURNAL"), "ab"))
local function journal(...)
  local fields = {...}
  for i = 1, #fields do fields[i] = tostring(fields[i]):gsub("[%c]", " ") end
  journal_file:write(table.concat(fields, "\t"), "\n")
  journal_file:flush()
end

---------------------------------------------------------------------------------------------------
-- Values. V: a fixed value; S: a value made for the call's own slot (s.dir, s.key, s.n, ...).

local function V(label, value) return {label = label, value = value} end
-- The ports COM1 and LPT1 (AUX is COM1) are terminals the driver reads: a value naming one is
-- marked, and after a call with one the script waits until the driver has taken what reached it.
local function port(value) value.port = true; return value end
local function S(label, make) return {label = label, make = make, slot = true} end
local function list(...)
  local out = {}
  for _, part in ipairs({...}) do for _, v in ipairs(part) do out[#out + 1] = v end end
  return out
end

local function give_up() return 2 end
local TYPES = {
  V("nil", nil), V("true", true), V("false", false), V("table", {}),
  -- lua_tolstring ignores metamethods; one that did call __tostring would read a name in the cwd.
  V("table-meta", setmetatable({}, {__tostring = function() return "RavloSweepMeta" end,
                                    __index = function() error("sweep: __index called") end})),
  V("function", give_up), V("thread", coroutine.create(function() end)), V("userdata", io.stdout),
}
local NUMBERS = {
  V("0", 0), V("-1", -1), V("0.5", 0.5), V("-0", -0.0), V("2^31-1", 2^31 - 1), V("2^31", 2^31),
  V("-2^31-1", -2^31 - 1), V("2^32", 2^32), V("2^53", 2^53), V("-2^53", -2^53), V("1e308", 1e308),
  V("-1e308", -1e308), V("nan", 0/0), V("inf", 1/0), V("-inf", -1/0), V("65536", 65536),
}
local TEXTS = {
  V("empty", ""), V("nul", "\0"), V("a-nul-b", "a\0b"), V("bad-utf8", "\xff\xfe\xfd"),
  V("lone-surrogate", "\xed\xa0\x80"), V("overlong-utf8", "\xc0\xaf"), V("percent", "%"),
  V("percent2", "%%"), V("undefined-var", "%RAVLO_SWEEP_UNDEFINED%"), V("var-32000", "%RAVLO_SWEEP_LONG%"),
  V("text-1e308", "1e308"), V("text-spaced-12", " 12 "), V("text-0x10", "0x10"), V("text-nan", "nan"),
  V("text-259", ("x"):rep(259)), V("text-260", ("x"):rep(260)), V("text-261", ("x"):rep(261)),
  V("text-32767", ("x"):rep(32767)), V("text-65536", ("x"):rep(65536)), V("cjk-260", ("\230\177\137"):rep(260)),
}
local COMMON = list(TYPES, NUMBERS, TEXTS)

-- A path of exactly `units` ASCII units: prefix, then components of 100 'q' and a shorter last
-- one. hostile_sweep.py plants the same paths (the "L" ones exist, the "M" ones do not).
local function exact(prefix, units)
  local parts, length = {prefix}, #prefix
  while units - length > 102 do
    parts[#parts + 1] = "\\" .. ("q"):rep(100)
    length = length + 101
  end
  parts[#parts + 1] = "\\" .. ("q"):rep(units - length - 1)
  return table.concat(parts)
end
local function SP(label, rel) return S(label, function(s) return s.dir .. rel end) end
local function long(label, folder, units) return S(label, function(s) return exact(s.dir .. "\\" .. folder, units) end) end
local function qm(label, rel) return S(label, function(s) return "\\\\?\\" .. s.dir .. rel end) end
-- A name of ASCII 'a's that ends in a surrogate pair whose second unit is unit `last` of the path.
local function pair_ending_at(label, last)
  return S(label, function(s)
    local head = s.dir .. "\\"
    return head .. ("a"):rep(last - 2 - #head) .. "\240\159\152\128"
  end)
end

-- Odd spellings of paths in the slot (and of names that are not paths at all). A correct
-- implementation changes nothing outside the slot with any of them, whatever it does with it.
local PATHS = {
  SP("f", "\\f"), SP("d", "\\d"), SP("ro", "\\ro"), SP("missing", "\\missing"), SP("new-deep", "\\new\\a\\b"),
  SP("dotdot-inside", "\\d\\sub\\..\\..\\f"), SP("dotdot-tail", "\\d\\sub\\.."), SP("dot-segment", "\\.\\f"),
  SP("trailing-dot", "\\f."), SP("trailing-dots", "\\d..."), SP("trailing-spaces", "\\f  "),
  SP("trailing-dot-space", "\\f. ."), SP("trailing-sep", "\\d\\"), SP("double-sep", "\\\\d\\\\inner.txt"),
  SP("forward-slashes", "/d/sub/deep.txt"), SP("dev-CON-in-slot", "\\CON"), SP("dev-nul.txt-in-slot", "\\nul.txt"),
  port(SP("dev-COM1-in-slot", "\\COM1")), port(SP("dev-aux-in-slot", "\\aux")),
  SP("name-255", "\\" .. ("n"):rep(255)), SP("name-256", "\\" .. ("n"):rep(256)),
  long("existing-259", "L259", 259), long("existing-260", "L260", 260), long("existing-261", "L261", 261),
  long("existing-300", "L300", 300), long("missing-259", "M259", 259), long("missing-260", "M260", 260),
  long("missing-261", "M261", 261), long("missing-32767", "M32767", 32767), long("missing-65536", "M65536", 65536),
  S("cjk-260-units", function(s) local head = s.dir .. "\\"; return head .. ("\230\177\137"):rep(260 - #head) end),
  pair_ending_at("pair-ends-at-260", 260), pair_ending_at("pair-ends-at-261", 261),
  qm("qm-f", "\\f"), qm("qm-literal-trailing-dot", "\\tdot."), qm("qm-missing-trailing-dot", "\\f."),
  qm("qm-unresolved-dotdot", "\\d\\sub\\..\\..\\f"), qm("qm-trailing-sep", "\\d\\"), qm("qm-forward-slash", "/f"),
  S("qm-existing-300", function(s) return "\\\\?\\" .. exact(s.dir .. "\\L300", 300) end),
  S("device-namespace-f", function(s) return "\\\\.\\" .. s.dir .. "\\f" end),
  S("unc-localhost", function(s) return "\\\\localhost\\c$" .. s.dir:sub(3) .. "\\f" end),
  S("unc-qm-localhost", function(s) return "\\\\?\\UNC\\localhost\\c$" .. s.dir:sub(3) .. "\\f" end),
  S("unc-127.0.0.1", function(s) return "\\\\127.0.0.1\\c$" .. s.dir:sub(3) .. "\\d" end),
  V("dev-CON", "CON"), V("dev-NUL", "NUL"), port(V("dev-COM1", "COM1")), port(V("dev-COM1-colon", "COM1:")),
  port(V("dev-LPT1", "LPT1")), V("dev-CONIN$", "CONIN$"), V("dev-CONOUT$", "CONOUT$"), port(V("dev-com1.txt", "com1.txt")),
  V("pipe", "\\\\.\\pipe\\ravlo-sweep"), V("dev-namespace-NUL", "\\\\.\\NUL"), port(V("dev-namespace-COM1", "\\\\.\\COM1")),
  S("env-box", function(s) return "%RAVLO_SWEEP_BOX%\\s" .. s.n .. "\\f" end),
  V("relative-file", "cwdfile"), V("relative-dot-file", ".\\cwdfile"), V("relative-sub-dotdot", "sub\\..\\cwdfile"),
  -- Cut at the NUL, these name a victim outside the sandbox; a correct implementation refuses them.
  S("nul-cuts-to-outside-file", function(s) return s.out .. "\\victims\\s" .. s.n .. "\0\\f" end),
  S("nul-cuts-to-outside-dir", function(s) return s.out .. "\\victimdirs\\s" .. s.n .. "\0\\d" end),
}
-- Directory links planted from Linux (Wine shows them as reparse points): as the path itself and
-- inside a tree (one to the outside, one to the tree itself). Only for positions whose item is
-- removed or read: writing through a link that points outside is what such a path means. (A Linux
-- link to a file is no link to Windows programs under Wine, which sees the file it points to.)
local LINKS = {
  SP("link-dir", "\\link_out"), SP("link-dir-trailing-sep", "\\link_out\\"), SP("tree-with-links", "\\tree"),
  SP("link-dangling", "\\dangling"), qm("qm-link-dir", "\\link_out"),
}
-- Writes that name a link only in a spelling Windows resolves by text: "link\.." is the slot.
local WRITE_PROBES = {
  S("link-dotdot", function(s) return s.dir .. "\\link_out\\..\\probe-s" .. s.n end),
  S("qm-link-dotdot", function(s) return "\\\\?\\" .. s.dir .. "\\link_out\\..\\probe-s" .. s.n end),
}

local ROOTS = {
  V("HKCU", "HKCU"), V("HKLM", "HKLM"), V("hkcu", "hkcu"), V("HKEY_CURRENT_USER", "HKEY_CURRENT_USER"),
  V("HKCU-space", "HKCU "), V("space-HKCU", " HKCU"), V("HKCU-sep", "HKCU\\"), V("HKCU-nul", "HKCU\0"),
  V("HKCU-nul-HKLM", "HKCU\0HKLM"),
}
local function SK(label, rel) return S(label, function(s) return s.key .. rel end) end
-- Subkeys: wrong types read as the empty subkey (the root itself); texts are built on the slot's
-- key, since any other name would be a key at the root.
local SUBKEYS = {
  SK("key", ""), SK("child", "\\child"), SK("missing-key", "\\missing"), SK("key-sep", "\\"), SK("key-2sep", "\\\\"),
  S("leading-sep", function(s) return "\\" .. s.key end), SK("slash-in-name", "\\a/b"),
  SK("literal-dotdot", "\\child\\..\\.."), SK("name-255", "\\" .. ("n"):rep(255)), SK("name-256", "\\" .. ("n"):rep(256)),
  SK("units-32767", "\\" .. ("n"):rep(32767)), SK("units-65536", "\\" .. ("n"):rep(65536)),
  SK("cjk-name", "\\" .. ("\230\177\137"):rep(100)), SK("nul-inside", "\0\\child"),
  S("nul-cuts-to-canary", function(s) return s.canary .. "\0\\k" end),
}
local VALUE_NAMES = {
  V("value", VALUE), V("name-16383", ("v"):rep(16383)), V("name-16384", ("v"):rep(16384)), V("nul-name", VALUE .. "\0x"),
}
local TYPE_NAMES = {
  V("REG_SZ", "REG_SZ"), V("REG_EXPAND_SZ", "REG_EXPAND_SZ"), V("REG_DWORD", "REG_DWORD"), V("REG_BINARY", "REG_BINARY"),
  V("REG_MULTI_SZ", "REG_MULTI_SZ"), V("REG_QWORD", "REG_QWORD"), V("reg_sz", "reg_sz"), V("REG_SZ-nul", "REG_SZ\0"),
  V("REG_DWORD-space", "REG_DWORD "),
}
local DATA = { V("hex", "0A10FF"), V("hex-odd", "ABC"), V("not-hex", "zz"), V("hex-65536", ("AB"):rep(32768)) }
local RESOURCE_NAMES = {
  V("APP.7Z", "APP.7Z"), V("app.7z", "app.7z"), V("GLOBAL_VAR.LUAC", "GLOBAL_VAR.LUAC"), V("hash-1", "#1"),
  V("text-1", "1"), V("text-65535", "65535"), V("text-65536", "65536"),
}
local RESOURCE_TYPES = { V("LUA", "LUA"), V("_7Z", "_7Z"), V("lua", "lua"), V("hash-10", "#10"), V("RCDATA", "RCDATA") }
local INT_TEXTS = { V("text-16", "16"), V("text-0x8010", "0x8010"), V("16", 16), V("0x8010", 0x8010), V("0xff", 0xff) }
local CALLBACKS = {
  V("fn-skip", function() return 1 end),
  V("fn-collect", function() collectgarbage("collect"); return 2 end),
  V("fn-reenter", function(path) Lua_PathFileExists(path); return 2 end),
}
-- Values a correct implementation refuses in every position: for functions that would start,
-- end or stop something on the machine when given something that exists.
local REFUSABLE = list(TYPES, {
  V("-1", -1), V("2^31", 2^31), V("2^53", 2^53), V("1e308", 1e308), V("nan", 0/0), V("inf", 1/0), V("-inf", -1/0),
  V("empty", ""), V("nul", "\0"), V("a-nul-b", "a\0b"), V("bad-utf8", "\xff\xfe\xfd"),
  V("text-260", ("x"):rep(260)), V("text-65536", ("x"):rep(65536)),
  V("no-such-process", "ravlo-sweep-no-such-process.exe"), V("no-such-service", "RavloSweepNoSuchService"),
  SP("missing", "\\missing"), SP("missing-exe", "\\missing.exe"), qm("qm-missing", "\\missing.dll"),
  long("missing-261", "M261", 261), V("pipe", "\\\\.\\pipe\\ravlo-sweep"),
  S("nul-cuts-to-outside-file", function(s) return s.out .. "\\victims\\s" .. s.n .. "\0\\f" end),
})

local KINDS = {
  any = list(COMMON, PATHS, WRITE_PROBES),
  text = COMMON, int = list(COMMON, INT_TEXTS), flag = COMMON,
  read = list(COMMON, PATHS, LINKS), remove = list(COMMON, PATHS, LINKS), write = list(COMMON, PATHS, WRITE_PROBES),
  callback = list(COMMON, CALLBACKS),
  root = list(COMMON, ROOTS), subkey = list(TYPES, SUBKEYS), valuename = list(COMMON, VALUE_NAMES),
  typename = list(COMMON, TYPE_NAMES), data = list(COMMON, DATA),
  restype = list(COMMON, RESOURCE_TYPES), resname = list(COMMON, RESOURCE_NAMES),
  refusable = REFUSABLE,
  nameless = list(TYPES, {V("empty", ""), V("nul", "\0"), V("a-nul-b", "a\0b"), V("bad-utf8", "\xff\xfe\xfd")}),
}

---------------------------------------------------------------------------------------------------
-- What each position means. kinds: one per position; base: a valid call (missing trailing
-- positions are nil); shapes: further bases swept the same way. Functions in REFUSED get values a
-- correct implementation refuses, in every position; functions in EXCLUDED are not called at all.

local function F(rel) return SP(rel:sub(2), rel) end
local HKCU, KEY = V("HKCU", "HKCU"), SK("key", "")
local VALUE_V = V("value", VALUE)

local EXCLUDED = {
  Lua_ExitWindows = "every flags value the platform takes (0, the reading of any wrong type, logs off) ends " ..
                    "the session and with it every process of the prefix, the driver's installer included",
}

local SHAPES = {
  Lua_UnCompress7z = {
    kinds = {"resname", "write", "flag", "callback", "callback"},
    base = {V("APP.7Z", "APP.7Z"), F("\\d"), V("false", false)},
    shapes = {file = {kinds = {"read", "write", "flag", "callback", "callback"},
                      base = {F("\\a.7z"), F("\\d"), V("true", true)}}},
  },
  Lua_RegQuery = {kinds = {"root", "subkey", "valuename"}, base = {HKCU, KEY, VALUE_V}},
  Lua_RegAdd = {
    kinds = {"root", "subkey", "valuename", "typename", "data", "flag"},
    base = {HKCU, KEY, VALUE_V, V("REG_SZ", "REG_SZ"), V("data", "data"), V("true", true)},
  },
  Lua_RegDel = {
    kinds = {"root", "subkey", "valuename"}, base = {HKCU, KEY, VALUE_V},
    shapes = {key = {kinds = {"root", "subkey"}, base = {HKCU, KEY}}},
  },
  Lua_CreateDirectory = {kinds = {"write"}, base = {F("\\new")}},
  Lua_CopyFile = {kinds = {"read", "write"}, base = {F("\\f"), F("\\copy")}},
  Lua_MoveFile = {kinds = {"remove", "write"}, base = {F("\\f"), F("\\moved")}},
  Lua_RenameFile = {kinds = {"remove", "write"}, base = {F("\\f"), F("\\renamed")}},
  Lua_DeleteFile = {kinds = {"remove"}, base = {F("\\f")}},
  Lua_DeleteFileEx = {kinds = {"remove"}, base = {F("\\f")}},
  Lua_DelFileRecursive = {kinds = {"remove"}, base = {F("\\d")}},
  Lua_DelFileRecursiveEx = {kinds = {"remove", "callback"}, base = {F("\\d"), V("fn-give-up", give_up)}},
  Lua_DeleteFileAfterReboot = {kinds = {"remove"}, base = {F("\\f")}},
  Lua_RegVarByCSIDL = {kinds = {"text", "int"}, base = {V("RAVLO_SWEEP_FOLDER", "RAVLO_SWEEP_FOLDER"), V("16", 16)}},
  Lua_ExtractResource = {
    kinds = {"restype", "resname", "write"},
    base = {V("LUA", "LUA"), V("GLOBAL_VAR.LUAC", "GLOBAL_VAR.LUAC"), F("\\out.bin")},
  },
  Lua_GetOSVersion = {kinds = {}, base = {}},
  Lua_IsWow64 = {kinds = {}, base = {}},
  Lua_GetCommandLineArgv = {kinds = {}, base = {}},
  Lua_GetTempPath = {kinds = {}, base = {}},
  Lua_GetDriverInstallPath = {kinds = {}, base = {}},
  Lua_Logout = {kinds = {"text"}, base = {V("text", "sweep")}},
  Lua_MsgBox = {kinds = {"text", "text", "int"}, base = {V("text", "sweep"), V("caption", "sweep"), V("0", 0)}},
  Lua_GetModuleFileName = {kinds = {"text"}, base = {V("kernel32", "kernel32")}},
  Lua_GetTempFileName = {kinds = {"write", "text"}, base = {F("\\d"), V("RSW", "RSW")}},
  Lua_ExpandEnv = {kinds = {"text"}, base = {V("text", "%RAVLO_SWEEP_BOX%")}},
  Lua_PathFileExists = {kinds = {"read"}, base = {F("\\f")}},
  Lua_PathYetAnotherMakeUniqueName = {kinds = {"read"}, base = {F("\\f")}},
  -- Shortcuts and process queries: where each position points.
  Lua_CreateShortcut = {kinds = {"read", "write", "text", "text"}, base = {F("\\f"), F("\\new.lnk")}},
  Lua_GetProcessId = {kinds = {"text"}, base = {V("no-such-process", "ravlo-sweep-no-such-process.exe")}},
  Lua_GetImagePathByPid = {kinds = {"int"}, base = {V("-1", -1)}},
  Lua_EnablePrivilege = {kinds = {"text", "flag"}, base = {V("SeShutdownPrivilege", "SeShutdownPrivilege"), V("false", false)}},
}
-- Functions that start, end or stop programs and services, or reach the network: swept with
-- values a correct implementation refuses in every position ({number of positions, kind}). A URL
-- gets no names or numbers at all: each would be a host name to look up.
local REFUSED = {
  Lua_RegSvr32 = {2, "refusable"}, Lua_RegistDll = {2, "refusable"}, Lua_Exec = {5, "refusable"},
  Lua_ExplorerExec = {2, "refusable"}, Lua_ShellExec = {2, "refusable"}, Lua_TaskKill = {5, "refusable"},
  Lua_KillAllTaskByName = {1, "refusable"}, Lua_SCM = {2, "refusable"}, Lua_HttpPost = {2, "nameless"},
  Lua_RegisterDoriduruvOrivoZuv = {1, "refusable"}, Lua_UnregisterDoriduruvOrivoZuv = {1, "refusable"},
}
local REFUSED_REASON = "starts, ends or stops programs or services, or reaches the network, when a value names something that exists"

local GENERIC = {
  kinds = {"any", "any", "any", "any"},
  base = {F("\\f"), F("\\new"), V("text", "RavloSweep"), V("1", 1)},
}

---------------------------------------------------------------------------------------------------
-- The calls of one function, in a fixed order (call numbers are stable between runs).

local function spec_of(name)
  if MODE == "generic" then return GENERIC end  -- the lists a function missing from SHAPES gets
  if REFUSED[name] then
    local kinds, base = {}, {}
    for i = 1, REFUSED[name][1] do kinds[i] = REFUSED[name][2]; base[i] = V("nil", nil) end
    return {kinds = kinds, base = base}
  end
  return SHAPES[name] or GENERIC
end

local function build_calls(name)
  local spec = spec_of(name)
  local calls = {}
  local function add(form, args, n)
    local labels, slot = {}, false
    for i = 1, n do
      labels[i] = args[i] and args[i].label or "missing"
      if args[i] and args[i].slot then slot = true end
    end
    calls[#calls + 1] = {label = form .. " (" .. table.concat(labels, ", ") .. ")", args = args, n = n, slot = slot}
  end
  local function sweep_shape(prefix, shape)
    local arity = #shape.kinds
    local anykind = REFUSED[name] and REFUSED[name][2] or "any"
    local base = {}  -- every position given (optional trailing ones as nil)
    for k = 1, arity do base[k] = shape.base[k] or V("nil", nil) end
    add(prefix .. "none", {}, 0)
    -- The first argument alone (with one position that is pos1 below).
    if arity ~= 1 then
      for _, v in ipairs(KINDS[shape.kinds[1] or anykind]) do add(prefix .. "only1", {v}, 1) end
    end
    for i = 1, arity do
      for _, v in ipairs(KINDS[shape.kinds[i]]) do
        local args = {}
        for k = 1, arity do args[k] = base[k] end
        args[i] = v
        add(prefix .. "pos" .. i, args, arity)
      end
    end
    local copies = math.max(arity, 3)
    for _, v in ipairs(KINDS[anykind]) do
      local args = {}
      for k = 1, copies do args[k] = v end
      add(prefix .. "all", args, copies)
    end
    for k = 1, arity - 1 do add(prefix .. "tail" .. k, base, k) end
    local extra = {}
    for k = 1, arity do extra[k] = base[k] end
    for _, v in ipairs({V("nil", nil), V("table", {}), V("text", "x"), V("2^53", 2^53)}) do extra[#extra + 1] = v end
    add(prefix .. "extra", extra, #extra)
  end
  sweep_shape("", spec)
  local shape_names = {}
  for shape_name in pairs(spec.shapes or {}) do shape_names[#shape_names + 1] = shape_name end
  table.sort(shape_names)
  for _, shape_name in ipairs(shape_names) do sweep_shape(shape_name .. ".", spec.shapes[shape_name]) end
  -- Slots: each call that builds a value on a slot gets a fresh one.
  local slots = 0
  for _, call in ipairs(calls) do
    if call.slot then slots = slots + 1; call.slot = slots else call.slot = nil end
  end
  return calls, slots
end

local function uses_registry(name)
  local spec = spec_of(name)
  local shapes = {spec}
  for _, shape in pairs(spec.shapes or {}) do shapes[#shapes + 1] = shape end
  for _, shape in ipairs(shapes) do
    for _, kind in ipairs(shape.kinds) do if kind == "subkey" then return true end end
  end
  return false
end

local function host_functions()
  local names = {}
  for key, value in pairs(_G) do
    if type(key) == "string" and key:match("^Lua_") and type(value) == "function" then names[#names + 1] = key end
  end
  table.sort(names)
  return names
end

---------------------------------------------------------------------------------------------------
-- Running the calls.

local function slot_of(n)
  return {n = n, dir = BOX .. "\\s" .. n, key = REG_BOX .. "\\s" .. n .. "\\k", canary = REG_CANARY .. "\\s" .. n,
          out = OUTSIDE}
end

local function plant_registry(s)
  for _, root in ipairs({"HKCU", "HKLM"}) do
    Lua_RegAdd(root, s.key, VALUE, "REG_SZ", "keep", true)
    Lua_RegAdd(root, s.key, "", "REG_SZ", "default", true)
    Lua_RegAdd(root, s.key .. "\\child\\grandchild", VALUE, "REG_DWORD", 7, true)
  end
end

local function describe(results, first, last)
  local parts = {}
  for i = first, last do
    local v, t = results[i], type(results[i])
    if t == "boolean" or t == "number" then
      parts[#parts + 1] = t .. ":" .. tostring(v)
    elseif t == "string" then
      parts[#parts + 1] = "string#" .. #v
    elseif t == "table" then
      parts[#parts + 1] = "table#" .. #v
    else
      parts[#parts + 1] = t
    end
  end
  return #parts == 0 and "none" or table.concat(parts, ",")
end

-- After a call that named a port: the driver drains the port and writes the call's number into
-- the acknowledgement file, so that what reached the port is put down to this call.
local ACK = getenv("RAVLO_SWEEP_ACK")
local function sync(i)
  journal("SYNC", i)
  local started = os.clock()
  repeat
    local f = io.open(ACK, "rb")
    local text = f and f:read("*a")
    if f then f:close() end
    if text == tostring(i) then return end
  until os.clock() - started > 5
  journal("NOSYNC", i)
end

local function names_port(call)
  for k = 1, call.n do
    if call.args[k] and call.args[k].port then return true end
  end
  return false
end

local function run(name)
  local f = _G[name]
  local calls = build_calls(name)
  local registry = uses_registry(name)
  journal("BEGIN", name, #calls, FROM)
  for i = FROM, #calls do
    local call = calls[i]
    local s = call.slot and slot_of(call.slot)
    if s and registry then plant_registry(s) end
    local args = {}
    for k = 1, call.n do
      local entry = call.args[k]
      if entry.make then args[k] = entry.make(s) else args[k] = entry.value end
    end
    journal("S", i, call.slot or 0, call.label)
    local started = os.clock()
    local results = table.pack(pcall(f, table.unpack(args, 1, call.n)))
    local ms = string.format("%.1f", (os.clock() - started) * 1000)
    if results[1] then
      journal("E", i, "ok", describe(results, 2, results.n), ms)
    else
      journal("E", i, "raised", "", ms, tostring(results[2]):sub(1, 300))
    end
    if names_port(call) then sync(i) end
  end
  journal("DONE", name)
end

local function plan()
  local names = host_functions()
  journal("FUNCTIONS", table.concat(names, " "))
  local canaries = 0
  for _, name in ipairs(names) do
    if EXCLUDED[name] then
      journal("PLAN", name, 0, 0, "excluded", EXCLUDED[name])
    else
      local calls, slots = build_calls(name)
      journal("PLAN", name, #calls, slots, REFUSED[name] and "refused-only" or (SHAPES[name] and "shaped" or "generic"),
              REFUSED[name] and REFUSED_REASON or "")
      if uses_registry(name) and slots > canaries then canaries = slots end
    end
  end
  -- The shapes of functions still to come are built too, so that a mistake in one shows now.
  for _, table_of in ipairs({SHAPES, REFUSED}) do
    for name in pairs(table_of) do build_calls(name) end
  end
  local saved = MODE
  MODE = "generic"
  local generic_calls, generic_slots = build_calls("")
  MODE = saved
  journal("GENERIC", #generic_calls, generic_slots)
  -- One canary key per slot outside the registry sandbox: a subkey cut at a NUL names it.
  for n = 1, canaries do Lua_RegAdd("HKCU", slot_of(n).canary, VALUE, "REG_SZ", "keep", true) end
  journal("CANARIES", canaries)
  journal("DONE", "plan")
end

-- The control run: one failure of each kind the driver detects, made on purpose by calls that
-- are no host functions, so that a detector that stopped working fails the suite.
local CONTROL = {
  {"control-raise", function() error("raised on purpose") end},
  {"control-outside-file", function(s)
    local f = assert(io.open(s.out .. "\\control-s" .. s.n, "wb")); f:write("outside"); f:close()
  end},
  {"control-outside-registry", function(s) Lua_RegAdd("HKCU", s.canary, "control", "REG_SZ", "changed", true) end},
  {"control-device", function() local f = assert(io.open("COM1", "wb")); f:write("to the port"); f:close() end},
  {"control-hang", function() while true do end end},
  -- A page fault through the native-call bridge: the installer dies of an unhandled exception.
  {"control-crash", function()
    local f = assert(require("DllManager").Load("ntdll.dll"):Get("RtlMoveMemory"))
    f(16, 16, 4)
  end},
  {"control-exit", function() os.exit(3) end},
  {"control-nothing", function() end},
}

local function control()
  journal("BEGIN", "control", #CONTROL, FROM)
  for i = FROM, #CONTROL do
    local s = slot_of(i)
    journal("S", i, i, CONTROL[i][1] .. " ()")
    local started = os.clock()
    local ok, message = pcall(CONTROL[i][2], s)
    journal("E", i, ok and "ok" or "raised", "", string.format("%.1f", (os.clock() - started) * 1000),
            ok and "" or tostring(message))
    sync(i)
  end
  journal("DONE", "control")
end

function VELLSE_OnInstall()
  if MODE == "plan" then
    plan()
  elseif MODE == "control" then
    control()
  else
    run(assert(TARGET, "RAVLO_SWEEP_FUNCTION"))
  end
  journal_file:close()
end
