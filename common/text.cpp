#include "common/text.h"

#include <windows.h>

#include <cstring>

namespace ravlo {
namespace {

std::wstring ToWide(UINT codePage, DWORD flags, const char* text, size_t size) {
    if (text == nullptr || size == 0) return {};
    const int n = MultiByteToWideChar(codePage, flags, text, static_cast<int>(size), nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(codePage, flags, text, static_cast<int>(size), out.data(), n);
    return out;
}

std::string FromWide(UINT codePage, const std::wstring& text) {
    if (text.empty()) return {};
    const int n = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                      nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace

std::wstring Utf8ToWide(const char* text) { return text ? ToWide(CP_UTF8, 0, text, std::strlen(text)) : L""; }
std::wstring Utf8ToWide(const char* text, size_t size) { return ToWide(CP_UTF8, 0, text, size); }
std::string WideToUtf8(const std::wstring& text) { return FromWide(CP_UTF8, text); }
std::wstring AnsiToWide(const char* text) { return text ? ToWide(CP_THREAD_ACP, 0, text, std::strlen(text)) : L""; }
std::string WideToAnsi(const std::wstring& text) { return FromWide(CP_THREAD_ACP, text); }

bool IsValidUtf8(const char* text, size_t size) {
    if (size == 0) return true;
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, static_cast<int>(size), nullptr, 0) > 0;
}

}  // namespace ravlo
