#include "payload/entry_path.h"

#include <windows.h>

#include <cwchar>
#include <string_view>
#include <vector>

#include "common/paths.h"

namespace ravlo {
namespace {

constexpr size_t kMaxComponent = 255;
constexpr size_t kMaxExtendedPath = 32767;
constexpr size_t kFolderReserve = 12;  // CreateDirectoryW leaves room for an 8.3 file name

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

bool EqualsAsciiNoCase(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        wchar_t x = a[i], y = b[i];
        if (x >= L'a' && x <= L'z') x -= L'a' - L'A';
        if (y >= L'a' && y <= L'z') y -= L'a' - L'A';
        if (x != y) return false;
    }
    return true;
}

// Windows maps these names to devices in every folder, whatever follows the first dot and
// whatever blanks precede it.
bool IsDeviceName(std::wstring_view component) {
    std::wstring_view base = component.substr(0, component.find(L'.'));
    while (!base.empty() && base.back() == L' ') base.remove_suffix(1);
    static const wchar_t* const kDevices[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$", L"CLOCK$"};
    for (const wchar_t* device : kDevices) {
        if (EqualsAsciiNoCase(base, device)) return true;
    }
    if (base.size() != 4) return false;
    const bool numbered = EqualsAsciiNoCase(base.substr(0, 3), L"COM") || EqualsAsciiNoCase(base.substr(0, 3), L"LPT");
    const wchar_t digit = base[3];
    // Superscript one, two and three count as digits for these names.
    return numbered && ((digit >= L'0' && digit <= L'9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3);
}

bool IsSafeComponent(std::wstring_view component) {
    if (component.empty() || component.size() > kMaxComponent) return false;
    if (component.back() == L'.' || component.back() == L' ') return false;
    for (wchar_t c : component) {
        if (c < 0x20 || std::wcschr(L"<>:\"|?*", c) != nullptr) return false;
    }
    return !IsDeviceName(component);
}

bool IsCurrentFolder(std::wstring_view component) { return component.empty() || component == L"."; }

// Splits a stored name at "/" and "\" into the components that make its path. Empty and "."
// components (a leading "./", doubled and trailing separators) say nothing and are dropped:
// archivers such as libarchive's write every name as "./name". A name that starts with a
// separator is rooted and is refused whole (false), whatever follows.
bool SplitName(const std::wstring& name, std::vector<std::wstring_view>& components) {
    components.clear();
    if (!name.empty() && IsSeparator(name.front())) return false;
    size_t start = 0;
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || IsSeparator(name[i])) {
            const std::wstring_view component = std::wstring_view(name).substr(start, i - start);
            if (!IsCurrentFolder(component)) components.push_back(component);
            start = i + 1;
        }
    }
    return true;
}

// The kept components of `name`; false when it is rooted or one of them is not a plain name.
bool SafeComponents(const std::wstring& name, std::vector<std::wstring_view>& components) {
    if (!SplitName(name, components)) return false;
    for (std::wstring_view component : components) {
        if (!IsSafeComponent(component)) return false;
    }
    return true;
}

}  // namespace

bool IsSafeEntryName(const std::wstring& name) {
    std::vector<std::wstring_view> components;
    return SafeComponents(name, components) && !components.empty();
}

EntryPathResult MakeEntryPath(const std::wstring& destDir, const std::wstring& name, bool isFolder, EntryPath& out) {
    std::vector<std::wstring_view> components;
    if (!SafeComponents(name, components)) return EntryPathResult::Unsafe;
    // Only "." and separators: the destination itself. Empty, the name names nothing at all.
    if (components.empty()) return name.empty() ? EntryPathResult::Unsafe : EntryPathResult::Destination;
    const bool extended = destDir.compare(0, 4, L"\\\\?\\") == 0;

    EntryPath path;
    path.full.reserve(destDir.size() + 1 + name.size());
    path.full = destDir;
    path.full += L'\\';
    for (size_t i = 0; i < components.size(); ++i) {
        const bool last = i + 1 == components.size();
        path.full.append(components[i]);
        const size_t reserve = (last && !isFolder) ? 0 : kFolderReserve;
        // The limits count the terminating zero.
        const bool fits = extended ? path.full.size() < kMaxExtendedPath : FitsMaxPath(path.full, reserve);
        if (!fits) return EntryPathResult::TooLong;
        if (!last) {
            path.folderEnds.push_back(path.full.size());
            path.full += L'\\';
        }
    }
    out = std::move(path);
    return EntryPathResult::Ok;
}

}  // namespace ravlo
