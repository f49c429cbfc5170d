/*
 * Registers and unregisters this program as the current user's handler of the extensions in
 * kKinds, entirely under HKCU\Software\Classes. WriteKind stores two markers inside the ProgID
 * key: the extension's earlier default value, and whether the extension key was new. Only then
 * does it point the extension at the ProgID. RemoveKind reads both markers back before it deletes
 * the ProgID, so it can restore the earlier handler and delete only an extension key it created.
 * Both public functions process every kind even after a failure, then tell the shell that
 * associations changed.
 */
#include "demo/ravlo/associations.h"

#include <windows.h>
#include <shlobj.h>

#include "common/unique_handle.h"

namespace ravlo::demo {
namespace {

// Every call below opens this path relative to HKEY_CURRENT_USER, so only the current user's hive
// is touched.
const wchar_t kClasses[] = L"Software\\Classes";
// In the ProgID key: the extension's handler before ours, and whether we created the extension key.
const wchar_t kPrevious[] = L"RavloPreviousHandler";
const wchar_t kCreated[] = L"RavloCreatedExtensionKey";

struct Kind {
    const wchar_t* extension;
    const wchar_t* progId;
    const wchar_t* description;
};
const Kind kKinds[] = {
    {L".7z", L"Ravlo.7z", L"Ravlo 7z archive"},
    {L".zip", L"Ravlo.zip", L"Ravlo zip archive"},
};

// For example, Under(L".zip") gives Software\Classes\.zip.
std::wstring Under(const wchar_t* name) { return std::wstring(kClasses) + L"\\" + name; }

// Creates the key and any missing parents when absent, then writes a REG_SZ whose size counts the
// terminator: "Ravlo.7z" is 8 characters, so 18 bytes. A null `name` writes the key's default
// value.
bool SetText(HKEY root, const std::wstring& subkey, const wchar_t* name, const std::wstring& value) {
    unique_hkey key;
    if (RegCreateKeyExW(root, subkey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.put(), nullptr) != ERROR_SUCCESS)
        return false;
    return RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

// Only REG_SZ values are read, and on failure `value` is untouched. The buffer has one unit more
// than the reported size, and the text is cut at the first null within that size: 8 bytes for
// "abc" plus its terminator give a 5-unit buffer, trimmed to 3.
bool GetText(HKEY key, const wchar_t* name, std::wstring& value) {
    DWORD type = 0, bytes = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS || type != REG_SZ) return false;
    std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
    if (RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(text.data()), &bytes) != ERROR_SUCCESS)
        return false;
    text.resize(wcsnlen(text.c_str(), bytes / sizeof(wchar_t)));
    value = text;
    return true;
}

bool KeyExists(const std::wstring& subkey) {
    unique_hkey key;
    return RegOpenKeyExW(HKEY_CURRENT_USER, subkey.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS;
}

// The extension's existence and old default value are read before anything is written, since the
// final SetText creates the extension key when it is absent.
bool WriteKind(const Kind& kind, const std::wstring& exe) {
    const std::wstring extKey = Under(kind.extension);
    const std::wstring progKey = Under(kind.progId);
    const bool extExisted = KeyExists(extKey);
    std::wstring previous;
    {
        unique_hkey ext;
        if (extExisted && RegOpenKeyExW(HKEY_CURRENT_USER, extKey.c_str(), 0, KEY_READ, ext.put()) == ERROR_SUCCESS)
            GetText(ext.get(), nullptr, previous);
    }
    // A second "sp Asso" must not take our own ProgID for the earlier handler, nor forget that
    // the first one created the extension key.
    const bool ours = previous == kind.progId;
    // The ProgID is complete before the extension names it, so a failure here leaves the extension
    // as it was.
    bool ok = SetText(HKEY_CURRENT_USER, progKey, nullptr, kind.description) &&
              SetText(HKEY_CURRENT_USER, progKey + L"\\DefaultIcon", nullptr, L"\"" + exe + L"\",0") &&
              SetText(HKEY_CURRENT_USER, progKey + L"\\shell\\open\\command", nullptr, L"\"" + exe + L"\" \"%1\"");
    // Markers are written only when the extension did not already name this ProgID: kPrevious only
    // when there was an earlier value, kCreated only when the extension key was new.
    if (ok && !ours) {
        unique_hkey prog;
        ok = RegOpenKeyExW(HKEY_CURRENT_USER, progKey.c_str(), 0, KEY_SET_VALUE, prog.put()) == ERROR_SUCCESS;
        if (ok && !previous.empty()) ok = SetText(HKEY_CURRENT_USER, progKey, kPrevious, previous);
        if (ok && !extExisted) {
            const DWORD one = 1;
            ok = RegSetValueExW(prog.get(), kCreated, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one) ==
                 ERROR_SUCCESS;
        }
    }
    return ok && SetText(HKEY_CURRENT_USER, extKey, nullptr, kind.progId);
}

// A key whose information cannot be read counts as not empty, so it is kept.
bool KeyIsEmpty(HKEY key) {
    DWORD subkeys = 0, values = 0;
    if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                         nullptr) != ERROR_SUCCESS)
        return false;
    return subkeys == 0 && values == 0;
}

// Reads both markers before anything else, since the ProgID key that holds them is deleted at the
// end.
bool RemoveKind(const Kind& kind) {
    const std::wstring extKey = Under(kind.extension);
    const std::wstring progKey = Under(kind.progId);
    std::wstring previous;
    bool created = false;
    {
        unique_hkey prog;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, progKey.c_str(), 0, KEY_READ, prog.put()) == ERROR_SUCCESS) {
            GetText(prog.get(), kPrevious, previous);
            DWORD value = 0, bytes = sizeof value;
            // kCreated counts only as a DWORD equal to 1; a missing ProgID leaves `previous` empty
            // and `created` false.
            created = RegQueryValueExW(prog.get(), kCreated, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &bytes) ==
                          ERROR_SUCCESS && value == 1;
        }
    }
    bool ok = true;
    {
        unique_hkey ext;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, extKey.c_str(), 0, KEY_READ | KEY_SET_VALUE, ext.put()) == ERROR_SUCCESS) {
            std::wstring current;
            // Another program that took the extension since keeps it.
            if (GetText(ext.get(), nullptr, current) && current == kind.progId) {
                // With no earlier handler recorded, the default value is deleted rather than left
                // naming a ProgID that is about to go.
                if (!previous.empty())
                    ok = RegSetValueExW(ext.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(previous.c_str()),
                                        static_cast<DWORD>((previous.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
                else
                    ok = RegDeleteValueW(ext.get(), nullptr) == ERROR_SUCCESS;
            }
            // The handle is closed before the key is deleted, and the delete's result is combined
            // with the restore's.
            if (created && KeyIsEmpty(ext.get())) {
                ext.reset();
                ok = RegDeleteKeyW(HKEY_CURRENT_USER, extKey.c_str()) == ERROR_SUCCESS && ok;
            }
        }
    }
    // The ProgID is removed even when the extension steps failed, and a ProgID already absent
    // counts as removed.
    const LSTATUS gone = RegDeleteTreeW(HKEY_CURRENT_USER, progKey.c_str());
    if (gone == ERROR_SUCCESS) RegDeleteKeyW(HKEY_CURRENT_USER, progKey.c_str());
    return ok && (gone == ERROR_SUCCESS || gone == ERROR_FILE_NOT_FOUND);
}

}  // namespace

bool WriteAssociations(const std::wstring& exe) {
    bool ok = true;
    // WriteKind is evaluated before `&& ok`, so every kind is attempted after an earlier failure;
    // the result is true only when all succeed.
    for (const Kind& kind : kKinds) ok = WriteKind(kind, exe) && ok;
    // Sent even after a failure, since some keys may already have changed.
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
    return ok;
}

bool RemoveAssociations() {
    bool ok = true;
    // The same pattern as writing: each kind is removed even if another failed.
    for (const Kind& kind : kKinds) ok = RemoveKind(kind) && ok;
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
    return ok;
}

}  // namespace ravlo::demo
