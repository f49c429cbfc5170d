-- Ends the process as soon as the first hook runs: the start-up benchmark's installer.
function VELLSE_BeforeInit() os.exit(0) end
