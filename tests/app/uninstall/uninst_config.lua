-- Configuration of the uninstaller's test payload (written as Uninst.dar0). Its install folder is
-- a new installation's default, which the uninstaller must replace with the folder it runs for.
global_product_name = "Ravlo测试版"
global_product_name_inner = "RavloUninstTest"
global_install_path = "C:\\not-the-uninstalled-folder"
