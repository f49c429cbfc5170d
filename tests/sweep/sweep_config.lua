-- Configuration of the sweep installer: its install folder lies inside the sandbox.
global_install_basepath = "Ravlo"
global_app_id = 171
global_install_path = "C:\\sweep\\box\\install"
global_main_app_name = "Ravlo.exe"
