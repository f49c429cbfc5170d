ran_before_error = true
local x = = 1
