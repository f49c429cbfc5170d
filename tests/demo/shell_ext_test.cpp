// The Explorer extensions: registered and unregistered by the system's regsvr32 (64-bit DLLs by
// the 64-bit one), and the context-menu handler driven as Explorer drives it.
#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include "common/text.h"
#include "common/unique_handle.h"
#include "tests/demo/product_support.h"
#include "tests/support/scratch_dir.h"

namespace ravlo::test {
namespace {

// One DLL under test. is64 chooses both the regsvr32 to run and the registry view to inspect. The
// two VEdudaZor rows share a CLSID and a handler key, which are registered in separate views.
struct Extension {
    const char* name;
    const wchar_t* file;     // in the payload
    bool is64;
    const wchar_t* clsid;
    const wchar_t* handler;  // name of its context-menu handler key
};

// Each row becomes one instance of the Registration suite, named by its name field; file may
// include a payload subfolder.
const Extension kExtensions[] = {
    {"VEdudaZor", L"VEdudaZor.dll", false, L"{DF59791D-85A0-4E8C-A3BE-8A8B9FDA5BB4}", L"RavloVEdudaZor"},
    {"DoriduruvOrivoZuv", L"DoriduruvOrivoZuv.dll", false, L"{2A725BB4-DDE9-4403-9D99-944DF46FED05}", L"RavloDoriduruvOrivoZuv"},
    {"VEdudaZor64", L"VEdudaZor64.dll", true, L"{DF59791D-85A0-4E8C-A3BE-8A8B9FDA5BB4}", L"RavloVEdudaZor"},
    {"MarrowShell", L"shell\\MarrowShell.dll", true, L"{58DE5DAA-2A7C-487A-AAED-5FB9433C13B2}", L"RavloMarrowShell"},
};

// Root of the class registrations below HKEY_LOCAL_MACHINE.
const wchar_t kClasses[] = L"Software\\Classes";

// Keeps what follows the last backslash, e.g. shell\MarrowShell.dll gives MarrowShell.dll. Without
// a backslash, npos + 1 wraps to 0 and the whole string is kept.
std::wstring FileName(const std::wstring& path) { return path.substr(path.find_last_of(L'\\') + 1); }

// The system's regsvr32 of the DLL's bitness: from this 32-bit program, the 64-bit one is reached
// through sysnative.
std::wstring Regsvr32(bool is64) {
    wchar_t windows[MAX_PATH];
    GetWindowsDirectoryW(windows, MAX_PATH);
    // The sysnative alias exists only for 32-bit processes under WOW64, which is why SetUp skips
    // 64-bit rows otherwise.
    return std::wstring(windows) + (is64 ? L"\\sysnative\\regsvr32.exe" : L"\\system32\\regsvr32.exe");
}

class Registration : public ::testing::TestWithParam<Extension> {
protected:
    // Copies the DLL into a scratch folder. It then snapshots the class key and all of
    // SystemFileAssociations, so the test can prove that unregistering restores them exactly.
    void SetUp() override {
        const Extension& e = GetParam();
        const bool wow64 = RunsUnderWow64();
        if (e.is64 && !wow64) GTEST_SKIP() << "a 64-bit DLL needs the 64-bit prefix (its own suite)";
        // KEY_WOW64_64KEY reads the 64-bit view; 0 keeps the default view of this 32-bit process.
        view_ = e.is64 ? KEY_WOW64_64KEY : 0;
        dll_ = dir_ / FileName(e.file);
        ASSERT_TRUE(CopyFileW(PayloadFile(e.file).c_str(), dll_.c_str(), FALSE));
        clsidKey_ = std::wstring(kClasses) + L"\\CLSID\\" + e.clsid;
        beforeAssociations_ = SnapshotRegistry(HKEY_LOCAL_MACHINE, Associations(L""), view_);
        beforeClass_ = SnapshotRegistry(HKEY_LOCAL_MACHINE, clsidKey_, view_);
    }
    // The key of one extension below SystemFileAssociations; "" gives SystemFileAssociations.
    static std::wstring Associations(const std::wstring& ext) {
        return std::wstring(kClasses) + L"\\SystemFileAssociations" + (ext.empty() ? L"" : L"\\" + ext);
    }
    // Runs the chosen regsvr32 with the switches (e.g. /u /s) and the quoted DLL path, and returns
    // its exit code.
    DWORD Regsvr(const wchar_t* switches) {
        return RunProgram(L"\"" + Regsvr32(GetParam().is64) + L"\" " + switches + L" \"" + dll_ + L"\"").exitCode;
    }

    ScratchDir dir_{L"ext"};
    std::wstring dll_, clsidKey_;
    REGSAM view_ = 0;
    RegistrySnapshot beforeAssociations_, beforeClass_;
};

TEST_P(Registration, RegistersItsClassAndHandlerAndRemovesThemAgain) {
    const Extension& e = GetParam();
    // /s keeps regsvr32 silent, so failures show only in the exit code.
    ASSERT_EQ(Regsvr(L"/s"), 0u);
    // The server's default value must be the copied path, not the payload file.
    EXPECT_EQ(RegistryText(HKEY_LOCAL_MACHINE, clsidKey_ + L"\\InprocServer32", nullptr, view_), dll_);
    EXPECT_EQ(RegistryText(HKEY_LOCAL_MACHINE, clsidKey_ + L"\\InprocServer32", L"ThreadingModel", view_), L"Apartment");
    for (const wchar_t* ext : {L".7z", L".zip"})
        EXPECT_EQ(RegistryText(HKEY_LOCAL_MACHINE, Associations(ext) + L"\\shellex\\ContextMenuHandlers\\" + e.handler,
                               nullptr, view_),
                  e.clsid)
            << WideToUtf8(ext);

    // After /u the class key must be gone and both snapshots must be equal, so any parent keys the
    // registration created were removed as well.
    ASSERT_EQ(Regsvr(L"/u /s"), 0u);
    EXPECT_FALSE(RegistryKeyExists(HKEY_LOCAL_MACHINE, clsidKey_, view_));
    EXPECT_EQ(SnapshotRegistry(HKEY_LOCAL_MACHINE, clsidKey_, view_), beforeClass_);
    EXPECT_EQ(SnapshotRegistry(HKEY_LOCAL_MACHINE, Associations(L""), view_), beforeAssociations_);
}

INSTANTIATE_TEST_SUITE_P(ShellExtension, Registration, ::testing::ValuesIn(kExtensions),
                         [](const auto& info) { return std::string(info.param.name); });

// Two extensions share the handler keys' parents: removing one leaves the other registered.
TEST(ShellExtension, UnregisteringOneKeepsTheOther) {
    ScratchDir dir(L"two");
    const std::wstring a = dir / L"VEdudaZor.dll", b = dir / L"DoriduruvOrivoZuv.dll";
    ASSERT_TRUE(CopyFileW(PayloadFile(L"VEdudaZor.dll").c_str(), a.c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(PayloadFile(L"DoriduruvOrivoZuv.dll").c_str(), b.c_str(), FALSE));
    // Both DLLs are 32-bit, so the plain regsvr32 and the default registry view serve for both.
    const std::wstring regsvr = L"\"" + Regsvr32(false) + L"\" ";
    const std::wstring associations = std::wstring(kClasses) + L"\\SystemFileAssociations";
    const RegistrySnapshot before = SnapshotRegistry(HKEY_LOCAL_MACHINE, associations);
    ASSERT_EQ(RunProgram(regsvr + L"/s \"" + a + L"\"").exitCode, 0u);
    ASSERT_EQ(RunProgram(regsvr + L"/s \"" + b + L"\"").exitCode, 0u);
    // Only a is removed here; b's handler key must survive under the shared .zip
    // ContextMenuHandlers parent.
    ASSERT_EQ(RunProgram(regsvr + L"/u /s \"" + a + L"\"").exitCode, 0u);
    const std::wstring handlers = std::wstring(kClasses) + L"\\SystemFileAssociations\\.zip\\shellex\\ContextMenuHandlers\\";
    EXPECT_FALSE(RegistryKeyExists(HKEY_LOCAL_MACHINE, handlers + L"RavloVEdudaZor"));
    EXPECT_EQ(RegistryText(HKEY_LOCAL_MACHINE, handlers + L"RavloDoriduruvOrivoZuv", nullptr),
              L"{2A725BB4-DDE9-4403-9D99-944DF46FED05}");
    ASSERT_EQ(RunProgram(regsvr + L"/u /s \"" + b + L"\"").exitCode, 0u);
    EXPECT_FALSE(RegistryKeyExists(HKEY_LOCAL_MACHINE, handlers + L"RavloDoriduruvOrivoZuv"));
    // The parents the first registration made go with the last one.
    EXPECT_EQ(SnapshotRegistry(HKEY_LOCAL_MACHINE, associations), before);
}

// ---- the context-menu handler, in this process (the 32-bit build) ----

using GetClassObjectFn = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);

// Minimal owner of one interface pointer: put() hands its slot to an out-parameter call, and the
// destructor releases whatever was stored there.
template <typename T>
struct ComPtr {
    T* p = nullptr;
    ~ComPtr() {
        if (p) p->Release();
    }
    void** put() { return reinterpret_cast<void**>(&p); }
};

// An empty dllFolder puts the DLL beside Ravlo.exe; "shell" puts it one folder below.
struct Layout {
    const char* name;
    const wchar_t* dllFolder;  // below the product folder; Ravlo.exe lies in the product folder
};
class ContextMenu : public ::testing::TestWithParam<Layout> {};

TEST_P(ContextMenu, ExtractHereRunsRavloOnTheChosenArchive) {
    ScratchDir dir(L"menu");
    const std::wstring product = dir / L"Ravlo", archives = dir / L"archives";
    const std::wstring dllFolder = std::wstring(GetParam().dllFolder).empty() ? product : product + L"\\" + GetParam().dllFolder;
    MakeDirs(dllFolder);
    MakeDirs(archives);
    // Ravlo.exe always lies in the product folder while the DLL moves, so the handler must locate
    // the program from either position.
    ASSERT_TRUE(CopyFileW(PayloadFile(L"Ravlo.exe").c_str(), (product + L"\\Ravlo.exe").c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(PayloadFile(L"VEdudaZor.dll").c_str(), (dllFolder + L"\\VEdudaZor.dll").c_str(), FALSE));
    const std::wstring archive = archives + L"\\tree.zip";
    ASSERT_TRUE(CopyFileW(ArchiveFixture(L"tree.zip").c_str(), archive.c_str(), FALSE));

    // COM is initialized before the DLL loads. The inner block makes every ComPtr release and the
    // DLL unload before CoUninitialize.
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    {
        unique_hmodule dll(LoadLibraryW((dllFolder + L"\\VEdudaZor.dll").c_str()));
        ASSERT_TRUE(dll);
        // The cast through void* converts GetProcAddress's result to the export's real signature.
        auto getClassObject = reinterpret_cast<GetClassObjectFn>(reinterpret_cast<void*>(GetProcAddress(dll.get(), "DllGetClassObject")));
        ASSERT_NE(getClassObject, nullptr);
        CLSID clsid;
        CLSIDFromString(L"{DF59791D-85A0-4E8C-A3BE-8A8B9FDA5BB4}", &clsid);
        ComPtr<IClassFactory> factory;
        // DllGetClassObject is called directly, so this part needs no registration.
        ASSERT_EQ(getClassObject(clsid, IID_IClassFactory, factory.put()), S_OK);
        ComPtr<IShellExtInit> init;
        ASSERT_EQ(factory.p->CreateInstance(nullptr, IID_IShellExtInit, init.put()), S_OK);

        // The data object Explorer hands over for a selected file.
        PIDLIST_ABSOLUTE pidl = nullptr;
        // Builds the data object the way Explorer does: the path becomes an absolute item ID list,
        // the parent folder is bound, and GetUIObjectOf wraps the one child item.
        ASSERT_EQ(SHParseDisplayName(archive.c_str(), nullptr, &pidl, 0, nullptr), S_OK);
        ComPtr<IShellFolder> parent;
        PCUITEMID_CHILD child = nullptr;
        ASSERT_EQ(SHBindToParent(pidl, IID_IShellFolder, parent.put(), &child), S_OK);
        ComPtr<IDataObject> data;
        ASSERT_EQ(parent.p->GetUIObjectOf(nullptr, 1, &child, IID_IDataObject, nullptr, data.put()), S_OK);
        ASSERT_EQ(init.p->Initialize(nullptr, data.p, nullptr), S_OK);
        // child points into pidl, so pidl is freed only after the calls that use the child and the
        // data object built from it.
        CoTaskMemFree(pidl);

        ComPtr<IContextMenu> menu;
        ASSERT_EQ(init.p->QueryInterface(IID_IContextMenu, menu.put()), S_OK);
        HMENU popup = CreatePopupMenu();
        // A success HRESULT whose code counts the command IDs used. 1 means one item, placed at
        // idCmdFirst 100 within the range 100 to 200.
        EXPECT_EQ(menu.p->QueryContextMenu(popup, 0, 100, 200, CMF_NORMAL), MAKE_HRESULT(SEVERITY_SUCCESS, 0, 1));
        wchar_t text[64] = L"";
        GetMenuStringW(popup, 100, text, 64, MF_BYCOMMAND);
        EXPECT_STREQ(text, L"Extract here");
        DestroyMenu(popup);

        CMINVOKECOMMANDINFO invoke{};
        invoke.cbSize = sizeof invoke;
        // A verb given as MAKEINTRESOURCEA(n) is an offset from idCmdFirst, so 0 selects the item
        // at ID 100.
        invoke.lpVerb = MAKEINTRESOURCEA(0);
        invoke.nShow = SW_HIDE;
        ASSERT_EQ(menu.p->InvokeCommand(&invoke), S_OK);
        // Extraction runs outside the test, so it polls up to 15 s for a file from the fixture to
        // appear beside the archive.
        EXPECT_TRUE(WaitUntil([&] { return ReadFileText(archives + L"\\sub\\b.txt") == "bravo bravo\r\n"; }, 15000))
            << "Ravlo.exe did not extract the archive beside it";
        // Another verb is not ours.
        invoke.lpVerb = MAKEINTRESOURCEA(1);
        // Offset 1 was never added to the menu, so InvokeCommand must fail.
        EXPECT_NE(menu.p->InvokeCommand(&invoke), S_OK);
    }
    CoUninitialize();
}

// Two layouts, each named by its name field: the DLL beside the program and the DLL in the shell
// subfolder.
INSTANTIATE_TEST_SUITE_P(ShellExtension, ContextMenu,
                         ::testing::Values(Layout{"BesideTheProgram", L""}, Layout{"InTheShellFolder", L"shell"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ravlo::test
