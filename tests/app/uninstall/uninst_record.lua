-- Uninstall script of the uninstaller's tests (written as Uninst.dar1): records each hook and what
-- the uninstaller provided in the file named by RAVLO_RECORD, and removes the install folder the
-- way the shipped script does (a file that cannot go is moved aside and deleted at restart).
-- RAVLO_ASIDE=0: a file that cannot go stays; RAVLO_LAST_DELETE=0: the last hook leaves the
-- uninstaller; RAVLO_REMOVE=0: nothing is removed at all; RAVLO_FAIL=1: the removal hook raises an
-- error before it removes anything.
local record = os.getenv("RAVLO_RECORD")
local remove = os.getenv("RAVLO_REMOVE") ~= "0"
local move_aside = os.getenv("RAVLO_ASIDE") ~= "0"
local last_delete = remove and os.getenv("RAVLO_LAST_DELETE") ~= "0"

local function note(text)
  if not record then return end
  local f = io.open(record, "a")
  f:write(text, "\n")
  f:close()
end

function VELLSE_BeforeInit()
  note("VELLSE_BeforeInit")
  note("product=" .. tostring(global_product_name))
  note("global_install_path=" .. tostring(global_install_path))
  note("ClearUserData=" .. tostring(ClearUserData))
  note("ChkUserSetting=" .. tostring(ChkUserSetting))
  note("tbContact=" .. tostring(tbContact))
  note("tbSuggest=" .. tostring(tbSuggest))
  note("ReasonID=" .. tostring(ReasonID))
  note("_Uninstall_Path=" .. tostring(_Uninstall_Path))
  note("module=" .. tostring(Lua_GetModuleFileName()))
end

function VELLSE_OnUninstall()
  note("VELLSE_OnUninstall")
  if os.getenv("RAVLO_FAIL") == "1" then error("uninstall test failure") end
  if not remove then return end
  Lua_DelFileRecursiveEx(global_install_path, function(file, code)
    note("held " .. file)
    if not move_aside then return 0 end
    local aside = Lua_GetTempFileName("%TEMP%", "DoDez")
    if aside and Lua_MoveFile(file, aside) then Lua_DeleteFileAfterReboot(aside) end
    return 0
  end)
  if ClearUserData then Lua_DelFileRecursive(os.getenv("RAVLO_USER_DATA")) end
end

function VELLSE_FeedBack()
  note("VELLSE_FeedBack")
end

function VELLSE_AfterUnintall()
  note("VELLSE_AfterUnintall")
  -- As the shipped script's last step; without its prompt, so a held file shows in the record.
  if last_delete then note("uninstaller deleted=" .. tostring(Lua_DeleteFileEx(_Uninstall_Path))) end
end
