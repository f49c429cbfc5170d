// Lua_CreateShortcut: shell links and internet shortcuts, written through the shell's COM objects.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shlwapi.h>
// After objbase.h, whose interface macros it uses.
#include <intshcut.h>

#include <lua.hpp>

#include <string>

#include "common/com_apartment.h"
#include "common/disk_item.h"
#include "common/unique_handle.h"
#include "hostlib/host_functions.h"
#include "log/trace.h"
#include "script/host_arguments.h"

namespace {

using ravlo::PushBool;

// Owns one interface pointer; released when the owner goes out of scope.
template <typename Interface>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr() {
        if (pointer_) pointer_->Release();
    }
    Interface* operator->() const { return pointer_; }
    Interface* get() const { return pointer_; }
    void** put() { return reinterpret_cast<void**>(&pointer_); }

private:
    Interface* pointer_ = nullptr;
};

// Message first, then the three location lines, with the failed call's error in the last one.
void TraceFailure(const wchar_t* format, const std::wstring& subject) {
    const DWORD error = GetLastError();
    QEL_TRACE(format, subject.c_str());
    SetLastError(error);
    QEL_TRACE_LASTERROR(L"");
}

std::wstring FolderOf(const std::wstring& path) {
    const size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator);
}

// The internet shortcut of `url`: its IPersistFile, or null after a trace.
bool PrepareInternetShortcut(const std::wstring& url, ComPtr<IPersistFile>& file) {
    ComPtr<IUniformResourceLocatorW> locator;
    if (FAILED(CoCreateInstance(CLSID_InternetShortcut, nullptr, CLSCTX_ALL, IID_IUniformResourceLocatorW,
                                locator.put()))) {
        QEL_TRACE_LASTERROR(L"CoCreateInstance(CLSID_InternetShortcut) failed!");
        return false;
    }
    if (FAILED(locator->SetURL(url.c_str(), 0))) {
        TraceFailure(L"SetURL %s failed!\r\n", url);
        return false;
    }
    if (FAILED(locator->QueryInterface(IID_IPersistFile, file.put()))) {
        QEL_TRACE_LASTERROR(L"QueryInterface IID_IPersistFile failed!");
        return false;
    }
    return true;
}

// The shell link to `target`: arguments and description only from a call with four or more
// arguments, each unless it is an explicit nil.
bool PrepareShellLink(lua_State* L, const std::wstring& target, ComPtr<IPersistFile>& file) {
    ComPtr<IShellLinkW> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_ALL, IID_IShellLinkW, link.put()))) {
        QEL_TRACE_LASTERROR(L"CoCreateInstance(CLSID_ShellLink) failed!");
        return false;
    }
    if (lua_gettop(L) >= 4) {
        if (!ravlo::IsExplicitNil(L, 3)) {
            const std::wstring arguments = ravlo::ArgText(L, 3);
            if (FAILED(link->SetArguments(arguments.c_str()))) {
                TraceFailure(L"SetArguments %s failed!\r\n", arguments);
                return false;
            }
        }
        if (!ravlo::IsExplicitNil(L, 4)) {
            const std::wstring description = ravlo::ArgText(L, 4);
            if (FAILED(link->SetDescription(description.c_str()))) {
                TraceFailure(L"SetDescription %s failed!\r\n", description);
                return false;
            }
        }
    }
    if (FAILED(link->SetPath(target.c_str()))) {
        TraceFailure(L"SetPath %s failed!\r\n", target);
        return false;
    }
    const std::wstring folder = FolderOf(target);
    if (FAILED(link->SetWorkingDirectory(folder.c_str()))) {
        TraceFailure(L"SetWorkingDirectory %s failed!\r\n", folder);
        return false;
    }
    if (FAILED(link->QueryInterface(IID_IPersistFile, file.put()))) {
        QEL_TRACE_LASTERROR(L"QueryInterface IID_IPersistFile failed!");
        return false;
    }
    return true;
}

}  // namespace

// Lua_CreateShortcut(target, linkPath, [arguments], [description]): a shell link to the target, or
// an internet shortcut when the target is a URL; the link's folder is created when missing.
int Lua_CreateShortcut(lua_State* L) {
    if (!ravlo::RefuseNulArguments(L, L"Lua_CreateShortcut", {1, 2, 3, 4})) return PushBool(L, false);
    const ravlo::ComApartment apartment;
    const std::wstring linkPath = ravlo::ArgPath(L, 2);
    // A device name would take the link's bytes (a port, a console).
    DWORD error = ERROR_SUCCESS;
    if (ravlo::KindOfItem(linkPath, error) == ravlo::DiskItem::Other) {
        QEL_TRACE(L"Fun:Lua_CreateShortcut, Description:%s is not a file on a disk, refused!\r\n", linkPath.c_str());
        return PushBool(L, false);
    }
    const std::wstring folder = FolderOf(linkPath);
    // A folder that cannot be made leaves nothing to save the link into: said once, here.
    if (!folder.empty() && !PathFileExistsW(folder.c_str())) {
        const int created = SHCreateDirectory(nullptr, folder.c_str());
        if (created != ERROR_SUCCESS && created != ERROR_ALREADY_EXISTS) {
            SetLastError(static_cast<DWORD>(created));
            TraceFailure(L"SHCreateDirectory %s failed!\r\n", folder);
            return PushBool(L, false);
        }
    }

    ComPtr<IPersistFile> file;
    const std::wstring target = ravlo::ArgText(L, 1);
    const bool prepared = PathIsURLW(target.c_str()) ? PrepareInternetShortcut(target, file)
                                                     : PrepareShellLink(L, ravlo::ArgPath(L, 1), file);
    if (!prepared) return PushBool(L, false);
    if (FAILED(file->Save(linkPath.c_str(), TRUE))) {
        TraceFailure(L"Save %s failed!\r\n", linkPath);
        return PushBool(L, false);
    }
    QEL_TRACE(L"Save Shortcut %s \r\n", linkPath.c_str());
    return PushBool(L, true);
}
