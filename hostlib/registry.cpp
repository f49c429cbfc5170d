// Host functions for the registry: read, write and delete values, delete key trees.
// Keys are named by a short root name and a subkey; every key is opened in the process's default
// registry view with read and write access, also for reading.
#include <windows.h>

#include <lua.hpp>

#include <cwchar>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/unique_handle.h"
#include "script/host_arguments.h"
#include "hostlib/host_functions.h"
#include "log/trace.h"

namespace {

using ravlo::ArgText;

constexpr REGSAM kAccess = KEY_READ | KEY_WRITE;  // 0x2001F
static_assert(kAccess == 0x2001F, "keys are opened with read and write access");

// The five root names, compared exactly; anything else names no key.
HKEY RootKey(const std::wstring& name) {
    if (name == L"HKCR") return HKEY_CLASSES_ROOT;
    if (name == L"HKCU") return HKEY_CURRENT_USER;
    if (name == L"HKLM") return HKEY_LOCAL_MACHINE;
    if (name == L"HKU") return HKEY_USERS;
    if (name == L"HKCC") return HKEY_CURRENT_CONFIG;
    return nullptr;
}

LSTATUS OpenKey(HKEY parent, const std::wstring& subkey, ravlo::unique_hkey& key) {
    if (parent == nullptr) return ERROR_INVALID_HANDLE;
    return RegOpenKeyExW(parent, subkey.c_str(), 0, kAccess, key.put());
}

// An empty subkey (or one made of separators only) addresses the root key itself.
bool NamesRootItself(const std::wstring& subkey) { return subkey.find_first_not_of(L"\\") == std::wstring::npos; }

int PushQueriedValue(lua_State* L, HKEY key, const std::wstring& valueName) {
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (RegQueryValueExW(key, valueName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) type = REG_NONE;
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        // One spare unit keeps the text terminated whatever the stored data holds.
        std::vector<wchar_t> text(size / sizeof(wchar_t) + 1, L'\0');
        DWORD bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
        if (RegQueryValueExW(key, valueName.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(text.data()), &bytes) ==
            ERROR_SUCCESS) {
            text.back() = L'\0';
            return ravlo::PushText(L, text.data());  // cut at the first zero unit
        }
    } else if (type == REG_DWORD) {
        DWORD value = 0;
        DWORD bytes = sizeof value;
        if (RegQueryValueExW(key, valueName.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &bytes) ==
            ERROR_SUCCESS) {
            lua_pushunsigned(L, value);
            return 1;
        }
    }
    lua_pushnil(L);
    return 1;
}

int HexDigit(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

// Two hexadecimal digits per byte, first byte first; an odd last digit is a byte of its own.
// A pair is read as a number of up to two digits that ends at the first non-digit (none: 0).
std::vector<BYTE> ParseHexBytes(const std::wstring& text) {
    std::vector<BYTE> bytes;
    bytes.reserve((text.size() + 1) / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        int value = 0;
        for (size_t j = i; j < i + 2 && j < text.size() && HexDigit(text[j]) >= 0; ++j)
            value = value * 16 + HexDigit(text[j]);
        bytes.push_back(static_cast<BYTE>(value));
    }
    return bytes;
}

LSTATUS SetText(HKEY key, const std::wstring& name, DWORD type, const std::wstring& text) {
    const DWORD bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));  // with the terminating zero
    return RegSetValueExW(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(text.c_str()), bytes);
}

void WriteValue(lua_State* L, HKEY key, const std::wstring& name, const std::wstring& type, int dataIndex) {
    if (type == L"REG_SZ") {
        // Text the platform would expand only in part is not stored at all.
        if (const std::optional<std::wstring> text = ravlo::TryExpandEnvironment(ArgText(L, dataIndex))) {
            SetText(key, name, REG_SZ, *text);
        } else {
            QEL_TRACE(L"Fun:Lua_RegAdd, Description:value %s not written, its text cannot be expanded whole!\r\n",
                      name.c_str());
        }
    } else if (type == L"REG_EXPAND_SZ") {
        SetText(key, name, REG_EXPAND_SZ, ArgText(L, dataIndex));
    } else if (type == L"REG_DWORD") {
        const DWORD value = static_cast<DWORD>(ravlo::ArgInt(L, dataIndex));
        RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    } else if (type == L"REG_BINARY") {
        const std::vector<BYTE> bytes = ParseHexBytes(ArgText(L, dataIndex));
        RegSetValueExW(key, name.c_str(), 0, REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size()));
    }
}

using DeleteKeyExFunction = LSTATUS(WINAPI*)(HKEY, LPCWSTR, REGSAM, DWORD);
using NtDeleteKeyFunction = LONG(NTAPI*)(HANDLE);
using NtStatusToErrorFunction = ULONG(NTAPI*)(LONG);

LSTATUS DeleteSingleKey(HKEY parent, const wchar_t* subkey) {
    static const auto deleteKeyEx =
        reinterpret_cast<DeleteKeyExFunction>(GetProcAddress(GetModuleHandleW(L"advapi32.dll"), "RegDeleteKeyExW"));
    return deleteKeyEx ? deleteKeyEx(parent, subkey, 0, 0) : RegDeleteKeyW(parent, subkey);
}

// A symbolic link key (opened as itself) holds its target's path in "SymbolicLinkValue".
bool IsLinkKey(HKEY key) {
    DWORD type = REG_NONE;
    return RegQueryValueExW(key, L"SymbolicLinkValue", nullptr, &type, nullptr, nullptr) == ERROR_SUCCESS &&
           type == REG_LINK;
}

// Deletes the link key `name` of `parent` itself. Every deletion by name follows the link and
// would delete its target instead, wherever that is; only a handle to the link can delete it.
LSTATUS DeleteLinkKey(HKEY parent, const std::wstring& name) {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const auto deleteKey = reinterpret_cast<NtDeleteKeyFunction>(GetProcAddress(ntdll, "NtDeleteKey"));
    const auto toError = reinterpret_cast<NtStatusToErrorFunction>(GetProcAddress(ntdll, "RtlNtStatusToDosError"));
    if (deleteKey == nullptr || toError == nullptr) return ERROR_PROC_NOT_FOUND;
    ravlo::unique_hkey link;
    const LSTATUS opened = RegOpenKeyExW(parent, name.c_str(), REG_OPTION_OPEN_LINK, DELETE, link.put());
    if (opened != ERROR_SUCCESS) return opened;
    return static_cast<LSTATUS>(toError(deleteKey(link.get())));
}

// One key of the walk: open, with its name under the key one level up.
struct OpenLevel {
    ravlo::unique_hkey key;
    std::wstring name;
    bool link = false;
};

// Deletes `subkey` of `parent` with everything below it, children first, and stops at the first
// error and returns it. The walk keeps its own stack of open keys, so a tree thousands of levels
// deep takes heap, not the thread's stack. Each deletion removes the child, so index 0 always
// yields the next one. Below the named key nothing leads out of the tree: keys are opened as
// themselves, so a link shows no children and is deleted itself, never its target; a name the
// platform cannot address (a NUL inside) stops the walk, as opening it would reach another key.
LSTATUS DeleteKeyTree(HKEY parent, const wchar_t* subkey) {
    std::vector<OpenLevel> levels(1);
    levels[0].name = subkey;
    const LSTATUS opened = RegOpenKeyExW(parent, subkey, 0, kAccess, levels[0].key.put());
    if (opened != ERROR_SUCCESS) return opened;
    while (!levels.empty()) {
        const HKEY above = levels.size() > 1 ? levels[levels.size() - 2].key.get() : parent;
        OpenLevel& level = levels.back();
        wchar_t child[256];
        DWORD length = static_cast<DWORD>(std::size(child));
        if (RegEnumKeyExW(level.key.get(), 0, child, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
            if (length == 0 || wcslen(child) != length) return ERROR_INVALID_NAME;
            OpenLevel next;
            next.name.assign(child, length);
            const LSTATUS result =
                RegOpenKeyExW(level.key.get(), child, REG_OPTION_OPEN_LINK, kAccess, next.key.put());
            if (result != ERROR_SUCCESS) return result;
            next.link = IsLinkKey(next.key.get());
            levels.push_back(std::move(next));
            continue;
        }
        level.key.reset();
        const LSTATUS deleted =
            level.link ? DeleteLinkKey(above, level.name) : DeleteSingleKey(above, level.name.c_str());
        if (deleted != ERROR_SUCCESS) return deleted;
        levels.pop_back();
    }
    return ERROR_SUCCESS;
}

}  // namespace

// Lua_RegQuery(root, subkey, name): a REG_SZ or REG_EXPAND_SZ value as text (unexpanded), a
// REG_DWORD as an unsigned number; nil for anything else or when key or value is missing.
int Lua_RegQuery(lua_State* L) {
    ravlo::unique_hkey key;
    if (!ravlo::RefuseNulArguments(L, L"Lua_RegQuery", {1, 2, 3}) ||
        OpenKey(RootKey(ArgText(L, 1)), ArgText(L, 2), key) != ERROR_SUCCESS) {
        lua_pushnil(L);
        return 1;
    }
    return PushQueriedValue(L, key.get(), ArgText(L, 3));
}

// Lua_RegAdd(root, subkey, name, type, data, overwrite): creates the key as needed and writes the
// value, keeping an existing one unless overwrite is set. Always true, also when a name holds a
// NUL character (the platform would act on the text before it) and nothing is written.
int Lua_RegAdd(lua_State* L) {
    if (!ravlo::RefuseNulArguments(L, L"Lua_RegAdd", {1, 2, 3})) return ravlo::PushBool(L, true);
    const HKEY root = RootKey(ArgText(L, 1));
    const std::wstring subkey = ArgText(L, 2);
    const std::wstring name = ArgText(L, 3);
    const std::wstring type = ArgText(L, 4);
    const bool overwrite = ravlo::ArgFlag(L, 6);

    ravlo::unique_hkey key;
    if (root == nullptr || RegCreateKeyExW(root, subkey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, kAccess, nullptr,
                                           key.put(), nullptr) != ERROR_SUCCESS) {
        return ravlo::PushBool(L, true);
    }
    if (!overwrite &&
        RegQueryValueExW(key.get(), name.c_str(), nullptr, nullptr, nullptr, nullptr) != ERROR_FILE_NOT_FOUND)
        return ravlo::PushBool(L, true);
    WriteValue(L, key.get(), name, type, 5);
    return ravlo::PushBool(L, true);
}

// Lua_RegDel(root, subkey, name): with a third argument (nil included: the default value) deletes
// that value; with two, deletes the subkey and everything below it. Always true.
// A subkey that names the root itself, or ends in an empty name, is never deleted: that would
// empty a whole hive, or the parent of the key the script meant; nor is anything named with a NUL
// character inside, as the platform would act on the text before it.
int Lua_RegDel(lua_State* L) {
    if (!ravlo::RefuseNulArguments(L, L"Lua_RegDel", {1, 2, 3})) return ravlo::PushBool(L, true);
    const std::wstring rootName = ArgText(L, 1);
    const HKEY root = RootKey(rootName);
    const std::wstring subkey = ArgText(L, 2);

    if (lua_gettop(L) >= 3) {
        const std::wstring name = ArgText(L, 3);
        ravlo::unique_hkey key;
        if (OpenKey(root, subkey, key) != ERROR_SUCCESS) return ravlo::PushBool(L, true);
        RegDeleteValueW(key.get(), name.c_str());
        QEL_TRACE(L"Delete Value %s, %s, %s", rootName.c_str(), subkey.c_str(), name.c_str());
        return ravlo::PushBool(L, true);
    }

    ravlo::unique_hkey rootKey;
    const LSTATUS opened = OpenKey(root, L"", rootKey);
    if (opened != ERROR_SUCCESS) {
        QEL_TRACE(L"OpenKey %s failed, errcode: %ld\r\n", rootName.c_str(), static_cast<long>(opened));
        return ravlo::PushBool(L, true);
    }
    if (NamesRootItself(subkey)) {
        QEL_TRACE(L"DeleteSubKey %s refused: the root key %s itself is never deleted\r\n", subkey.c_str(),
                  rootName.c_str());
        return ravlo::PushBool(L, true);
    }
    // "SOFTWARE\" comes from a key path joined with an empty name: the platform would open (and
    // this would delete) the whole parent, never what the script meant.
    if (subkey.back() == L'\\') {
        QEL_TRACE(L"DeleteSubKey %s refused: the last key name is empty\r\n", subkey.c_str());
        return ravlo::PushBool(L, true);
    }
    const LSTATUS deleted = DeleteKeyTree(rootKey.get(), subkey.c_str());
    if (deleted != ERROR_SUCCESS)
        QEL_TRACE(L"DeleteSubKey %s failed, errcode: %ld", subkey.c_str(), static_cast<long>(deleted));
    return ravlo::PushBool(L, true);
}
