/*
 * Builds the name of the mutex that allows one uninstall per folder: the path is upper-cased,
 * hashed with 64-bit FNV-1a, and printed as sixteen hex digits.
 */
#include "app/uninstall/uninstall_instance.h"

#include <windows.h>

#include <cstdio>

std::wstring UninstallMutexName(const std::wstring& installFolder) {
    std::wstring upper = installFolder;
    if (!upper.empty()) CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
    unsigned long long digest = 14695981039346656037ull;  // FNV-1a, 64 bits
    for (wchar_t c : upper) {
        // Each UTF-16 unit is hashed low byte first, then high byte.
        digest = (digest ^ static_cast<unsigned char>(c & 0xFF)) * 1099511628211ull;
        digest = (digest ^ static_cast<unsigned char>(c >> 8)) * 1099511628211ull;
    }
    wchar_t name[64];
    std::swprintf(name, 64, L"Global\\RavloUninstall-%016llx", digest);
    return name;
}
