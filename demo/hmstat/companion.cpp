#include "demo/hmstat/companion.h"

#include <string>

namespace hmstat {
namespace {

std::wstring ThisFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(ThisModule(), &path[0], static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        if (path.size() >= 32768) return {};
        path.resize(path.size() * 2);
    }
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

template <typename F>
bool Bind(HMODULE module, const char* name, F& function) {
    function = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return function != nullptr;
}

}  // namespace

HMODULE ThisModule() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ThisModule), &module);
    return module;
}

HMODULE PinThisModule() {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&ThisModule), &module))
        return nullptr;
    return module;
}

bool LoadCompanion(Companion& companion) {
    const std::wstring folder = ThisFolder();
    if (folder.empty()) return false;
    const std::wstring path = folder + L"udp_hm.dll";
    // Its imports are system libraries: they come from the system folder only, never from ours.
    ravlo::unique_hmodule module(LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
    if (!module && GetLastError() == ERROR_INVALID_PARAMETER)  // a system without the search flags
        module.reset(LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    if (!module) return false;
    Companion bound;
    if (!Bind(module.get(), "udp_hm_startup", bound.startup) || !Bind(module.get(), "udp_hm_send", bound.send) ||
        !Bind(module.get(), "udp_hm_cleanup", bound.cleanup))
        return false;
    bound.module = std::move(module);
    companion = std::move(bound);
    return true;
}

}  // namespace hmstat
