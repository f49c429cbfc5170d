function VELLSE_BeforeInit() end
function VELLSE_BeforeInstall()
  local kind = os.getenv("RAVLO_FAIL_WITH")
  if kind == "table" then error({}) end
  if kind == "utf8" then error("安装失败") end
  error("boom")
end
function VELLSE_OnInstall()
  local f = io.open(os.getenv("RAVLO_RECORD"), "a")
  f:write("VELLSE_OnInstall\n")
  f:close()
end
