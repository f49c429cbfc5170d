// Registration of shell integration: the block of the system's own zip folder.
#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <optional>
#include <string>

#include "common/paths.h"
#include "common/platform.h"
#include "common/unique_handle.h"
#include "app/native_steps.h"
#include "log/trace.h"

namespace {

constexpr wchar_t kSendToEnglish[] = L"\\Microsoft\\Windows\\SendTo\\Compressed (zipped) Folder.ZFSendToTarget";
constexpr wchar_t kSendToChinese[] = L"\\Microsoft\\Windows\\SendTo\\压缩(zipped)文件夹.ZFSendToTarget";
constexpr wchar_t kBlockedKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Blocked";
constexpr wchar_t kBlockedClassId[] = L"{b8cdcb65-b1bf-4b42-9428-1dfdb7ee92af}";
constexpr wchar_t kBlockedValue[] = L"Compressed (zipped) Folder Menu";

// Hides the Send To entry for zipped folders in the roaming profile. It tries the English file
// name first and the Chinese one when the English one does not exist. Nothing is deleted; only the
// hidden attribute is added.
void HideSendToEntry() {
    const std::optional<std::wstring> appData = ravlo::SpecialFolderPath(CSIDL_APPDATA);
    if (!appData) return;
    std::wstring candidate = *appData + kSendToEnglish;
    if (!PathFileExistsW(candidate.c_str())) candidate = *appData + kSendToChinese;
    // Paths the platform cannot take without a long-path prefix are left alone.
    if (!ravlo::FitsMaxPath(candidate) || !PathFileExistsW(candidate.c_str())) return;
    const DWORD attributes = GetFileAttributesW(candidate.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) SetFileAttributesW(candidate.c_str(), attributes | FILE_ATTRIBUTE_HIDDEN);
}

}  // namespace

void BlockSystemZipFolder() {
    QEL_TRACE(L"HMenu1 ~!\r\n");
    HideSendToEntry();

    // Under WOW64 the 64-bit registry view is requested explicitly, so a 32-bit process writes the
    // key that the 64-bit shell reads.
    const REGSAM access = KEY_READ | KEY_WRITE | (ravlo::RunsUnderWow64() ? KEY_WOW64_64KEY : 0);
    ravlo::unique_hkey key;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kBlockedKey, 0, nullptr, 0, access, nullptr, key.put(), nullptr) !=
        ERROR_SUCCESS) {
        return;
    }
    // REG_SZ takes a size in bytes, not characters, including the terminating zero.
    const DWORD bytes = static_cast<DWORD>(sizeof kBlockedValue);  // terminating zero included
    // The class ID is the value name and the text is its data. The shell is notified only after a
    // successful write.
    if (RegSetValueExW(key.get(), kBlockedClassId, 0, REG_SZ, reinterpret_cast<const BYTE*>(kBlockedValue), bytes) ==
        ERROR_SUCCESS) {
        SHChangeNotify(SHCNE_UPDATEITEM, SHCNF_PATHW, kBlockedKey, nullptr);
    }
}
