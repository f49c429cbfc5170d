-- Product configuration: global assignments only, read by the engine, the install script and,
-- through the copy written next to the installed files, the application's uninstaller.
-- Host names are deployment values; the reserved example domains stand in for them here.
global_install_basepath = "Ravlo"
global_http_Agent = "KORVA2020"
global_union_id = 28100
global_union_id_x64 = 28100
global_app_id = 171
global_version = "3.0.0.20"
global_product_name = "Ravlo解压缩"
global_shortcut_name = "Ravlo解压缩"
global_product_name_inner = "Ravlo"
global_company_name = "Ravlo Software Co., Ltd."
global_legalcopyright = "Copyright (C) 2026 Ravlo Software Co., Ltd. All rights reserved."
global_main_app_name = "Ravlo.exe"
global_main_app_name_inner = "Ravlo.exe"
global_old_product_name = "Ravlo"
global_licence_url = "https://www.example.com/licence.html"
global_need_disk_space = 347149043
global_main_wnd_cls = "RavloWnd"
global_uninst_sub_key = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ravlo"
global_reg_sub_key = "SOFTWARE\\Ravlo"
global_reg_run_key = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run\\Ravlo"
global_startup_check_visable = true
global_disable_cover = false
global_cover_unionId = false
global_show_completewindow = true
global_uninstall_useui = true
global_uninstall_no_start_prompt = true
global_create_log_folder = false
global_conf_url = "https://config.example.com/cfg/api/v1/cs/configdata?"
global_reg_guid = "{7DC5B84E-14FC-4A1D-827E-4767D795AE63}"
global_udp_un_install_port = 8100
global_udp_install_uninstall_url = "stat.example.net"
global_install_PostURL = "http://stat.example.net/api/InstallStat"
global_Uninstall_PostURL = "http://stat.example.net/api/UnInstallStat"
global_Uninstall_Suggesstion_url = "https://www.example.com/feedback.html?ruleShow=true"
global_AwardLnk_url = "https://ravlo.example.com/feedback.html?ruleShow=true"
global_Uninstall_ReasonURL = "http://feedback.example.org/useraction/api/v1/feedback/add"
global_kf_QQ = 800012345
global_kf_QQQ = ""
global_enable_sem = true
global_sem_PostURL = "https://sem.example.org/ocpc/sendWithShorid"
global_startuseexplorer_level = true
global_analyze_unionid_from_commandline = true
global_disable_analyze_params_from_file_name = false
global_enable_ss_install = true
