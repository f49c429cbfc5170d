foreign_ran = true
