// Linked with app/dll_search.cpp before or after it: a static initialiser of ordinary priority,
// like the engine's own creation, loads a library by name while a planted copy lies beside the
// program. It must already get the system's copy, whatever the link order. main then calls a
// delay-loaded function (version.dll), which must work and come from the system folder too.
#include <windows.h>

#include <cstdio>
#include <string>

#include "app/dll_search.h"

namespace {

std::wstring LoadedFrom(const wchar_t* name) {
    const HMODULE module = LoadLibraryW(name);
    if (module == nullptr) return L"not loaded, error " + std::to_wstring(GetLastError());
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
    return std::wstring(path, n);
}

const std::wstring g_duringStaticInit = LoadedFrom(L"userenv.dll");

void Print(const char* label, const std::wstring& text) {
    char utf8[4 * MAX_PATH];
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, utf8, sizeof utf8, nullptr, nullptr);
    std::printf("%s %s\n", label, n > 0 ? utf8 : "?");
}

}  // namespace

int main() {
    Print("static-init userenv:", g_duringStaticInit);
    wchar_t language[128] = L"";
    VerLanguageNameW(0x0409, language, 128);  // version.dll, delay-loaded
    Print("delay-loaded version:", language);
    Print("version from:", LoadedFrom(L"version.dll"));
    std::printf("restriction: %d\n", static_cast<int>(ravlo::DllSearchRestriction()));
    return 0;
}
