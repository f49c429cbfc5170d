-- Sends the cases of http_post_e2e.py through Lua_HttpPost from the completion hook of a silent
-- installation, as the shipped script sends its report. The collector's ports come from the
-- environment; each case is written to the file named by RAVLO_RECORD as
-- "<name> <result> <body as hex>", and announced in the trace before and after it runs.
local record = os.getenv("RAVLO_RECORD")
local http = os.getenv("RAVLO_COLLECTOR_HTTP")
local https = os.getenv("RAVLO_COLLECTOR_HTTPS")
local closed = os.getenv("RAVLO_COLLECTOR_CLOSED")

local function hex(bytes)
  return (bytes:gsub(".", function(c) return string.format("%02x", c:byte()) end))
end

local function post(name, url, body)
  Lua_Logout("case " .. name .. " begins")
  local ok = Lua_HttpPost(url, body)
  Lua_Logout("case " .. name .. " ends")
  local f = io.open(record, "a")
  f:write(name, " ", tostring(ok), " ", hex(body), "\n")
  f:close()
end

function VELLSE_BeforeComplete()
  local report = '{"event":"install","name":"名字","mark":"✓ü","n":42}'
  post("report", "http://127.0.0.1:" .. http .. "/e2e/report?from=script", report)
  post("status500", "http://127.0.0.1:" .. http .. "/status/500", '{"s":500}')
  post("https", "https://127.0.0.1:" .. https .. "/e2e/tls", '{"tls":true}')
  post("closed", "http://127.0.0.1:" .. closed .. "/e2e/closed", '{"c":1}')
  post("unresolvable", "http://collector.ravlo.invalid/e2e/dns", '{"d":1}')
  post("empty_url", "", '{"e":1}')
  post("never", "http://127.0.0.1:" .. http .. "/slow/never", '{"w":1}')
end
