/* The product's Explorer extension: an in-process COM server whose one class is a context-menu
 * handler for .7z and .zip files with the item "Extract here", which runs Ravlo.exe on each chosen
 * archive. The same source gives VEdudaZor.dll (32-bit), VEdudaZor64.dll and shell\MarrowShell.dll
 * (64-bit) and the placeholder DoriduruvOrivoZuv.dll; each variant has its class id and name.
 * DllRegisterServer writes the class and the handler under HKLM\Software\Classes (regsvr32 runs in
 * the installer's elevated context); DllUnregisterServer removes them and any key left empty. */
#define COBJMACROS
#include <windows.h>
#include <ole2.h>
#include <shlobj.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <olectl.h>
#include <stddef.h>
#include <wchar.h>

#if defined(VARIANT_MARROW)
/* The Marrow variant's registered name and class id. The text form must name the same GUID as
   kClsid, since registration writes the text and DllGetClassObject compares the struct. */
#define EXT_NAME L"RavloMarrowShell"
#define EXT_CLSID_TEXT L"{58DE5DAA-2A7C-487A-AAED-5FB9433C13B2}"
static const CLSID kClsid = {0x58de5daa, 0x2a7c, 0x487a, {0xaa, 0xed, 0x5f, 0xb9, 0x43, 0x3c, 0x13, 0xb2}};
#elif defined(VARIANT_DOTNET)
#define EXT_NAME L"RavloDoriduruvOrivoZuv"
#define EXT_CLSID_TEXT L"{2A725BB4-DDE9-4403-9D99-944DF46FED05}"
static const CLSID kClsid = {0x2a725bb4, 0xdde9, 0x4403, {0x9d, 0x99, 0x94, 0x4d, 0xf4, 0x6f, 0xed, 0x05}};
#else /* VEdudaZor, 32- and 64-bit: one class in either registry view */
/* The default variant's name and id, shared by its 32-bit and 64-bit builds. */
#define EXT_NAME L"RavloVEdudaZor"
#define EXT_CLSID_TEXT L"{DF59791D-85A0-4E8C-A3BE-8A8B9FDA5BB4}"
static const CLSID kClsid = {0xdf59791d, 0x85a0, 0x4e8c, {0xa3, 0xbe, 0x8a, 0x8b, 0x9f, 0xda, 0x5b, 0xb4}};
#endif

/* InitInitialize silently drops any selected files beyond this many. */
#define MAX_FILES 64
static const wchar_t kClasses[] = L"Software\\Classes";
/* Registration and unregistration both iterate over this array to write or remove one handler key
   per extension. */
static const wchar_t* const kExtensions[] = {L".7z", L".zip"};

/* Set in DllMain and used to find this DLL's own path. */
static HMODULE g_module;
/* g_objects counts live Handler objects and g_locks counts outstanding LockServer calls.
   DllCanUnloadNow allows unloading only when both are zero. */
static LONG g_objects;
static LONG g_locks;

/* ---- the handler: IShellExtInit and IContextMenu on one object ---- */

typedef struct Handler {
    /* Two vtable pointers let one object expose two interfaces. Because init sits at offset 0, a
       pointer to it is the IShellExtInit and IUnknown pointer, and a pointer to menu is the
       IContextMenu pointer. */
    IShellExtInitVtbl* init;  /* IShellExtInit (and IUnknown) */
    IContextMenuVtbl* menu;   /* IContextMenu */
    LONG refs;
    /* Number of valid entries in files; InitInitialize fills it and MenuInvoke reads it. */
    UINT count;
    wchar_t files[MAX_FILES][MAX_PATH];
} Handler;

static Handler* FromInit(IShellExtInit* p) { return (Handler*)p; }
/* Steps back from the menu field's address to the start of the Handler. */
static Handler* FromMenu(IContextMenu* p) { return (Handler*)((char*)p - offsetof(Handler, menu)); }

/* Both interfaces share one reference count, so a pointer from either keeps the whole object
   alive. IUnknown maps to the init pointer, so identity checks always see the same address. */
static HRESULT HandlerQuery(Handler* h, REFIID riid, void** out) {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, &IID_IUnknown) || IsEqualIID(riid, &IID_IShellExtInit)) *out = &h->init;
    else if (IsEqualIID(riid, &IID_IContextMenu)) *out = &h->menu;
    else {
        *out = NULL;
        return E_NOINTERFACE;
    }
    InterlockedIncrement(&h->refs);
    return S_OK;
}
static ULONG HandlerAddRef(Handler* h) { return (ULONG)InterlockedIncrement(&h->refs); }
/* The last release frees the object and decrements g_objects. */
static ULONG HandlerRelease(Handler* h) {
    const LONG refs = InterlockedDecrement(&h->refs);
    if (refs == 0) {
        HeapFree(GetProcessHeap(), 0, h);
        InterlockedDecrement(&g_objects);
    }
    return (ULONG)refs;
}

static HRESULT STDMETHODCALLTYPE InitQuery(IShellExtInit* p, REFIID riid, void** out) { return HandlerQuery(FromInit(p), riid, out); }
static ULONG STDMETHODCALLTYPE InitAddRef(IShellExtInit* p) { return HandlerAddRef(FromInit(p)); }
static ULONG STDMETHODCALLTYPE InitRelease(IShellExtInit* p) { return HandlerRelease(FromInit(p)); }

/* Keeps the chosen files (the shell hands them over as CF_HDROP). */
static HRESULT STDMETHODCALLTYPE InitInitialize(IShellExtInit* p, PCIDLIST_ABSOLUTE folder, IDataObject* data, HKEY key) {
    Handler* h = FromInit(p);
    FORMATETC format = {CF_HDROP, NULL, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium;
    UINT i, total;
    (void)folder; (void)key;
    /* Reset first so that a second Initialize on the same object does not keep the earlier
       selection. */
    h->count = 0;
    if (!data || FAILED(IDataObject_GetData(data, &format, &medium))) return E_INVALIDARG;
    HDROP drop = (HDROP)GlobalLock(medium.hGlobal);
    if (drop) {
        /* An index of 0xFFFFFFFF makes DragQueryFileW return the number of files rather than a
           name. */
        total = DragQueryFileW(drop, 0xFFFFFFFF, NULL, 0);
        for (i = 0; i < total && h->count < MAX_FILES; ++i)
            if (DragQueryFileW(drop, i, h->files[h->count], MAX_PATH)) ++h->count;
        GlobalUnlock(medium.hGlobal);
    }
    ReleaseStgMedium(&medium);
    /* Fails when no file was kept, including a selection made only of unreadable names. */
    return h->count ? S_OK : E_INVALIDARG;
}

static HRESULT STDMETHODCALLTYPE MenuQuery(IContextMenu* p, REFIID riid, void** out) { return HandlerQuery(FromMenu(p), riid, out); }
static ULONG STDMETHODCALLTYPE MenuAddRef(IContextMenu* p) { return HandlerAddRef(FromMenu(p)); }
static ULONG STDMETHODCALLTYPE MenuRelease(IContextMenu* p) { return HandlerRelease(FromMenu(p)); }

static HRESULT STDMETHODCALLTYPE MenuQueryContextMenu(IContextMenu* p, HMENU menu, UINT index, UINT first, UINT last, UINT flags) {
    (void)p;
    /* When the shell wants only the default verb, or offers no free command id, no item is added
       and the returned count is zero. */
    if ((flags & CMF_DEFAULTONLY) || first > last) return MAKE_HRESULT(SEVERITY_SUCCESS, FACILITY_NULL, 0);
    if (!InsertMenuW(menu, index, MF_BYPOSITION | MF_STRING, first, L"Extract here")) return HRESULT_FROM_WIN32(GetLastError());
    /* The code part of the result is the number of command ids used; the single item takes id
       first. */
    return MAKE_HRESULT(SEVERITY_SUCCESS, FACILITY_NULL, 1);
}

/* Ravlo.exe lies beside the extension, or one folder up for the one in shell\. */
static BOOL FindProgram(wchar_t* program) {
    int up;
    /* program must hold MAX_PATH characters and is edited in place. For C:\P\shell\X.dll the first
       pass tries C:\P\shell\Ravlo.exe and the second tries C:\P\Ravlo.exe. On failure the buffer
       holds a folder, not a program. */
    if (!GetModuleFileNameW(g_module, program, MAX_PATH)) return FALSE;
    for (up = 0; up < 2; ++up) {
        PathRemoveFileSpecW(program);
        wchar_t candidate[MAX_PATH];
        if (!PathCombineW(candidate, program, L"Ravlo.exe")) return FALSE;
        if (GetFileAttributesW(candidate) != INVALID_FILE_ATTRIBUTES) {
            lstrcpynW(program, candidate, MAX_PATH);
            return TRUE;
        }
    }
    return FALSE;
}

static HRESULT STDMETHODCALLTYPE MenuInvoke(IContextMenu* p, CMINVOKECOMMANDINFO* info) {
    Handler* h = FromMenu(p);
    wchar_t program[MAX_PATH];
    UINT i;
    /* Only our one item, by offset (a verb given as text is not ours). */
    if (!info || HIWORD(info->lpVerb) != 0 || LOWORD(info->lpVerb) != 0) return E_INVALIDARG;
    if (!FindProgram(program)) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    for (i = 0; i < h->count; ++i) {
        wchar_t folder[MAX_PATH], command[3 * MAX_PATH + 16];
        STARTUPINFOW startup;
        PROCESS_INFORMATION process;
        lstrcpynW(folder, h->files[i], MAX_PATH);
        PathRemoveFileSpecW(folder);
        /* Builds a command line such as "C:\P\Ravlo.exe" x "D:\in\a.zip" "D:\in": the x command,
           the archive, and its folder as the destination. The buffer holds three paths plus quotes
           and separators. */
        swprintf(command, sizeof command / sizeof command[0], L"\"%ls\" x \"%ls\" \"%ls\"", program, h->files[i], folder);
        ZeroMemory(&startup, sizeof startup);
        startup.cb = sizeof startup;
        /* The archive's folder is also the working directory. A failure returns at once, leaving
           the processes started for earlier archives running. */
        if (!CreateProcessW(program, command, NULL, NULL, FALSE, 0, NULL, folder, &startup, &process))
            return HRESULT_FROM_WIN32(GetLastError());
        /* The process is not waited on; both handles are closed straight away. */
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    return S_OK;
}

static HRESULT STDMETHODCALLTYPE MenuGetCommandString(IContextMenu* p, UINT_PTR command, UINT type, UINT* reserved,
                                                      LPSTR name, UINT size) {
    (void)p; (void)reserved;
    /* Only offset 0 exists. Text is copied into name, cast to wide for the W types, with size
       counted in characters. */
    if (command != 0) return E_INVALIDARG;
    switch (type) {
    case GCS_VERBW: lstrcpynW((LPWSTR)name, L"extracthere", size); return S_OK;
    case GCS_VERBA: lstrcpynA(name, "extracthere", size); return S_OK;
    case GCS_HELPTEXTW: lstrcpynW((LPWSTR)name, L"Extracts the archive into its folder", size); return S_OK;
    case GCS_HELPTEXTA: lstrcpynA(name, "Extracts the archive into its folder", size); return S_OK;
    /* Validation only confirms that command 0 exists. */
    case GCS_VALIDATEW: case GCS_VALIDATEA: return S_OK;
    default: return E_INVALIDARG;
    }
}

/* Function order must match each interface's vtable layout: the three IUnknown methods, then the
   interface's own. */
static IShellExtInitVtbl g_initVtbl = {InitQuery, InitAddRef, InitRelease, InitInitialize};
static IContextMenuVtbl g_menuVtbl = {MenuQuery, MenuAddRef, MenuRelease, MenuQueryContextMenu, MenuInvoke,
                                      MenuGetCommandString};

/* ---- the class factory ---- */

static HRESULT STDMETHODCALLTYPE FactoryQuery(IClassFactory* p, REFIID riid, void** out) {
    /* Returns the static factory without counting a reference, consistent with AddRef and Release
       doing nothing. */
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, &IID_IUnknown) || IsEqualIID(riid, &IID_IClassFactory)) {
        *out = p;
        return S_OK;
    }
    *out = NULL;
    return E_NOINTERFACE;
}
/* The factory is static: its lifetime is the module's, counted by LockServer. */
static ULONG STDMETHODCALLTYPE FactoryAddRef(IClassFactory* p) { (void)p; return 2; }
/* Fixed return values, because the factory is never freed. */
static ULONG STDMETHODCALLTYPE FactoryRelease(IClassFactory* p) { (void)p; return 1; }

static HRESULT STDMETHODCALLTYPE FactoryCreate(IClassFactory* p, IUnknown* outer, REFIID riid, void** out) {
    Handler* h;
    HRESULT hr;
    (void)p;
    if (!out) return E_POINTER;
    *out = NULL;
    if (outer) return CLASS_E_NOAGGREGATION;
    /* Zeroed memory leaves count at 0 until Initialize runs. */
    h = (Handler*)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof *h);
    if (!h) return E_OUTOFMEMORY;
    h->init = &g_initVtbl;
    h->menu = &g_menuVtbl;
    /* The count starts at 1 and is released after the query. A failed query therefore frees the
       object, while a successful one leaves exactly the caller's reference. */
    h->refs = 1;
    InterlockedIncrement(&g_objects);
    hr = HandlerQuery(h, riid, out);
    HandlerRelease(h);
    return hr;
}

static HRESULT STDMETHODCALLTYPE FactoryLock(IClassFactory* p, BOOL lock) {
    (void)p;
    /* LockServer counts keep DllCanUnloadNow from allowing an unload even when no objects are
       alive. */
    if (lock) InterlockedIncrement(&g_locks);
    else InterlockedDecrement(&g_locks);
    return S_OK;
}

static IClassFactoryVtbl g_factoryVtbl = {FactoryQuery, FactoryAddRef, FactoryRelease, FactoryCreate, FactoryLock};
static IClassFactory g_factory = {&g_factoryVtbl};

/* ---- the DLL's entry points ---- */

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void* reserved) {
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        /* Keeps the module handle for FindProgram and DllRegisterServer; thread notifications are
           turned off because nothing here uses them. */
        g_module = instance;
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

__declspec(dllexport) HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** out) {
    if (!out) return E_POINTER;
    *out = NULL;
    /* Only this build's class id is served. */
    if (!IsEqualCLSID(clsid, &kClsid)) return CLASS_E_CLASSNOTAVAILABLE;
    return FactoryQuery(&g_factory, riid, out);
}

__declspec(dllexport) HRESULT WINAPI DllCanUnloadNow(void) { return g_objects == 0 && g_locks == 0 ? S_OK : S_FALSE; }

/* Creates the key and any missing parents under HKLM. A NULL name sets the key's default value,
   and the size includes the terminating null. */
static LSTATUS SetText(const wchar_t* subkey, const wchar_t* name, const wchar_t* value) {
    HKEY key;
    LSTATUS rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, subkey, 0, NULL, 0, KEY_SET_VALUE, NULL, &key, NULL);
    if (rc != ERROR_SUCCESS) return rc;
    rc = RegSetValueExW(key, name, 0, REG_SZ, (const BYTE*)value, (DWORD)((wcslen(value) + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return rc;
}

/* Deletes `subkey` when it holds neither values nor subkeys; keys that others use stay. */
static void DeleteIfEmpty(const wchar_t* subkey) {
    HKEY key;
    /* Both counts start at 1 so that a failed query leaves the key in place. */
    DWORD subkeys = 1, values = 1;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, subkey, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    RegQueryInfoKeyW(key, NULL, NULL, NULL, &subkeys, NULL, NULL, &values, NULL, NULL, NULL, NULL);
    RegCloseKey(key);
    if (subkeys == 0 && values == 0) RegDeleteKeyW(HKEY_LOCAL_MACHINE, subkey);
}

static void HandlerKey(wchar_t* out, size_t size, const wchar_t* extension, int depth) {
    /* depth 3: ...\.7z\shellex\ContextMenuHandlers\<name>; 2, 1, 0: its parents up to ...\.7z */
    static const wchar_t* const parts[] = {L"shellex", L"ContextMenuHandlers", EXT_NAME};
    int i;
    swprintf(out, size, L"%ls\\SystemFileAssociations\\%ls", kClasses, extension);
    for (i = 0; i < depth; ++i) {
        wcsncat(out, L"\\", size - wcslen(out) - 1);
        wcsncat(out, parts[i], size - wcslen(out) - 1);
    }
}

__declspec(dllexport) HRESULT WINAPI DllUnregisterServer(void) {
    wchar_t key[512];
    size_t i;
    int depth;
    HRESULT hr = S_OK;
    /* For each extension the handler key is removed first. A missing key is not an error; other
       failures set the result, but the loop continues. */
    for (i = 0; i < sizeof kExtensions / sizeof kExtensions[0]; ++i) {
        HandlerKey(key, 512, kExtensions[i], 3);
        const LSTATUS rc = RegDeleteTreeW(HKEY_LOCAL_MACHINE, key);
        if (rc == ERROR_SUCCESS) RegDeleteKeyW(HKEY_LOCAL_MACHINE, key);
        else if (rc != ERROR_FILE_NOT_FOUND) hr = HRESULT_FROM_WIN32(rc);
        /* Parents are checked from the deepest up, so removing ContextMenuHandlers can empty
           shellex, and that in turn the extension key. */
        for (depth = 2; depth >= 0; --depth) {
            HandlerKey(key, 512, kExtensions[i], depth);
            DeleteIfEmpty(key);
        }
    }
    /* Windows always has this key; a fresh Wine prefix has it only once we made it. */
    swprintf(key, 512, L"%ls\\SystemFileAssociations", kClasses);
    DeleteIfEmpty(key);
    /* The class key is removed after the handler keys that name it. */
    swprintf(key, 512, L"%ls\\CLSID\\%ls", kClasses, EXT_CLSID_TEXT);
    const LSTATUS rc = RegDeleteTreeW(HKEY_LOCAL_MACHINE, key);
    if (rc == ERROR_SUCCESS) RegDeleteKeyW(HKEY_LOCAL_MACHINE, key);
    else if (rc != ERROR_FILE_NOT_FOUND) hr = HRESULT_FROM_WIN32(rc);
    /* Tells Explorer that associations changed, so its menus reflect the removal. */
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, NULL, NULL);
    return hr;
}

/* Writes the class key's name, then InprocServer32 with this DLL's path and the Apartment model,
   then one handler key per extension holding the class id as text. */
__declspec(dllexport) HRESULT WINAPI DllRegisterServer(void) {
    wchar_t path[MAX_PATH], key[512];
    size_t i;
    const DWORD length = GetModuleFileNameW(g_module, path, MAX_PATH);
    /* A length of MAX_PATH means the path was truncated, so nothing is registered. */
    if (length == 0 || length >= MAX_PATH) return SELFREG_E_CLASS;
    swprintf(key, 512, L"%ls\\CLSID\\%ls", kClasses, EXT_CLSID_TEXT);
    if (SetText(key, NULL, EXT_NAME) != ERROR_SUCCESS) return SELFREG_E_CLASS;
    wcsncat(key, L"\\InprocServer32", 512 - wcslen(key) - 1);
    if (SetText(key, NULL, path) != ERROR_SUCCESS || SetText(key, L"ThreadingModel", L"Apartment") != ERROR_SUCCESS) {
        /* A failure after the class key exists is rolled back by DllUnregisterServer, which also
           removes any handler keys already written. */
        DllUnregisterServer();
        return SELFREG_E_CLASS;
    }
    for (i = 0; i < sizeof kExtensions / sizeof kExtensions[0]; ++i) {
        HandlerKey(key, 512, kExtensions[i], 3);
        if (SetText(key, NULL, EXT_CLSID_TEXT) != ERROR_SUCCESS) {
            DllUnregisterServer();
            return SELFREG_E_CLASS;
        }
    }
    /* Tells Explorer of the new handler so that it applies to the next menus it builds. */
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, NULL, NULL);
    return S_OK;
}
