-- Configuration of the end-to-end test installers; the test chooses values through the environment.
global_install_basepath = "Ravlo"
global_app_id = tonumber(os.getenv("RAVLO_APP_ID") or "171")
global_install_mutex_guid = os.getenv("RAVLO_MUTEX")
global_enable_ss_install = os.getenv("RAVLO_ENABLE_SS") == "1"
global_install_path = os.getenv("RAVLO_INSTALL_PATH") or "C:\\ravlo-e2e"
global_main_app_name = "Ravlo.exe"
