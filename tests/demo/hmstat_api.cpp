#include "tests/demo/hmstat_api.h"

#include <tlhelp32.h>

#include "tests/support/scratch_dir.h"

namespace ravlo::test {

std::wstring StagedHmstatPath() { return BesideTestProgram(L"..\\..\\demo-payload\\hmstat.dll"); }

HmstatLibrary::HmstatLibrary(const std::wstring& path) : module_(LoadLibraryW(path.c_str())) {
    if (!module_) return;
    const auto bind = [&](auto& function, const char* name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
            reinterpret_cast<void*>(GetProcAddress(module_.get(), name)));
        if (function) ++bound_;
    };
    bind(api_.init, "stat_init");
    bind(api_.proxy, "stat_proxy");
    bind(api_.dispatchAddr, "stat_dispatch_addr");
    bind(api_.onlineAddr, "stat_online_addr");
    bind(api_.actionAddr, "stat_action_addr");
    bind(api_.installAddr, "stat_install_addr");
    bind(api_.loginoutAddr, "stat_loginout_addr");
    bind(api_.unionId, "stat_unionid");
    bind(api_.appId, "stat_appid");
    bind(api_.level, "stat_level");
    bind(api_.version, "stat_version");
    bind(api_.versionEx, "stat_version_ex");
    bind(api_.online, "stat_online");
    bind(api_.offline, "stat_offline");
    bind(api_.action, "stat_action");
    bind(api_.mutilaction, "stat_mutilaction");
    bind(api_.install, "stat_install");
    bind(api_.close, "stat_close");
    bind(api_.appInstall, "stat_app_install");
    bind(api_.httpPost, "stat_http_post");
}

int ThreadsOfThisProcess() {
    ravlo::unique_hfile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    if (!snapshot) return -1;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = Thread32First(snapshot.get(), &entry); more; more = Thread32Next(snapshot.get(), &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
    return count;
}

}  // namespace ravlo::test
