#include "app/app_instance.h"

#include <cwchar>

#include "log/trace.h"

const wchar_t kDefaultMutexName[] = L"Global\\{A043B702-166A-4FB8-9733-E2BC4713F36F}";

InstanceIdentity ChooseInstanceIdentity(const std::wstring& configuredMutexName, int configuredAppId) {
    if (!configuredMutexName.empty()) return {configuredMutexName, 0};
    return {kDefaultMutexName, configuredAppId};
}

DWORD ReadUnionId() {
    DWORD value = 0;
    DWORD size = sizeof value;
    DWORD type = REG_NONE;
    // RRF_RT_ANY: the type is checked here, so that a value of another type or size is the default
    // rather than a platform error of its own.
    const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, L"SOFTWARE\\Ravlo", L"UnionId", RRF_RT_ANY, &type,
                                        &value, &size);
    if (status != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value || value < 100) return kDefaultUnionId;
    return value;
}

std::wstring AppInstanceObjectName(const std::wstring& name, int appId) {
    std::wstring objectName = appId != 0 ? name + std::to_wstring(appId) : name;
    if (objectName.size() >= MAX_PATH) objectName.resize(MAX_PATH - 1);
    return objectName;
}

HANDLE CreateAppInstance(const std::wstring& name, int appId) {
    const std::wstring objectName = AppInstanceObjectName(name, appId);
    QEL_TRACE(L" szObjectName = %s ", objectName.c_str());

    // Everyone may open the mutex: installers of other users and elevation levels must see it.
    SECURITY_DESCRIPTOR descriptor;
    InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE);
    SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, TRUE};

    const HANDLE mutex = CreateMutexW(&attributes, FALSE, objectName.c_str());
    if (mutex == nullptr || GetLastError() != ERROR_ALREADY_EXISTS) return nullptr;

    if (const HWND other = FindWindowW(L"CDlgInstall", nullptr)) SwitchToThisWindow(other, TRUE);
    return mutex;
}
