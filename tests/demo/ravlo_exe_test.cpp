// Ravlo.exe run as the installer and the user run it: listing and extracting archives, the
// file associations of "sp Asso"/"sp unAsso", and its window.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "common/text.h"
#include "common/unique_handle.h"
#include "tests/demo/product_support.h"
#include "tests/support/scratch_dir.h"

namespace ravlo::test {
namespace {

std::wstring Ravlo() { return PayloadFile(L"Ravlo.exe"); }
std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

// Splits at '\n' into a set, dropping empty lines; for example "a\n\nb" gives {a, b}. A '\r'
// before the newline stays part of its line.
std::set<std::string> Lines(const std::string& text) {
    std::set<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) lines.insert(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

const std::string kChineseFile = "\xE6\x96\x87\xE6\xA1\xA3\\\xE8\xAF\xB4\xE6\x98\x8E.txt";  // 文档\说明.txt

struct KindCase {
    const char* name;
    const wchar_t* archive;
};
class ArchiveKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(ArchiveKinds, ListsEveryEntry) {
    const ProgramRun run = RunProgram(Quoted(Ravlo()) + L" l " + Quoted(ArchiveFixture(GetParam().archive)));
    EXPECT_EQ(run.exitCode, 0u) << run.output;
    const std::set<std::string> lines = Lines(run.output);
    // Each of the three entries must appear as a whole line. A line that only contains the name
    // does not count.
    for (const std::string& expected : {std::string("a.txt"), std::string("sub\\b.txt"), kChineseFile})
        EXPECT_EQ(lines.count(expected), 1u) << expected << " missing in:\n" << run.output;
}

TEST_P(ArchiveKinds, ExtractsEveryFileWithItsContent) {
    ScratchDir dir(L"x");
    // The destination name has a space and a non-ASCII letter, which tests the quoting and the
    // wide-character path.
    const std::wstring dest = dir / L"out \u00e9";
    const ProgramRun run =
        RunProgram(Quoted(Ravlo()) + L" x " + Quoted(ArchiveFixture(GetParam().archive)) + L" " + Quoted(dest));
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_EQ(ReadFileText(dest + L"\\a.txt"), "alpha\r\n");
    EXPECT_EQ(ReadFileText(dest + L"\\sub\\b.txt"), "bravo bravo\r\n");
    // The Chinese name is converted to UTF-16 to build the path, while the file content is
    // compared as UTF-8 bytes.
    EXPECT_EQ(ReadFileText(dest + L"\\" + Utf8ToWide(kChineseFile.c_str())), "\xE8\xAF\xB4\xE6\x98\x8E");
}

INSTANTIATE_TEST_SUITE_P(Ravlo, ArchiveKinds,
                         ::testing::Values(KindCase{"SevenZip", L"tree.7z"}, KindCase{"Zip", L"tree.zip"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RavloArchive, VersionNamesItsOwnPath) {
    const ProgramRun run = RunProgram(Quoted(Ravlo()) + L" --version");
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(run.output, "Ravlo demo 3.0.0.20, installed at " + WideToUtf8(Ravlo()) + "\n");
}

TEST(RavloArchive, ExtractsBesideTheArchiveWhenNoFolderIsGiven) {
    ScratchDir dir(L"b");
    ASSERT_TRUE(CopyFileW(ArchiveFixture(L"tree.zip").c_str(), (dir / L"t.zip").c_str(), FALSE));
    // With no destination given, extraction goes into the archive's own folder.
    const ProgramRun run = RunProgram(Quoted(Ravlo()) + L" x " + Quoted(dir / L"t.zip"));
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_EQ(ReadFileText(dir / L"sub\\b.txt"), "bravo bravo\r\n");
}

TEST(RavloArchive, RefusesAnEntryThatClimbsOutOfTheFolder) {
    ScratchDir dir(L"e");
    const std::wstring dest = dir / L"dest";
    const ProgramRun run = RunProgram(Quoted(Ravlo()) + L" x " + Quoted(ArchiveFixture(L"escape.zip")) + L" " + Quoted(dest));
    // Exit code 2 and the word "refused" in the output mark the escaping entry. Nothing may land
    // outside dest.
    EXPECT_EQ(run.exitCode, 2u);
    EXPECT_NE(run.output.find("refused"), std::string::npos) << run.output;
    EXPECT_FALSE(Exists(dir / L"escape.txt"));
    EXPECT_EQ(ReadFileText(dest + L"\\inside.txt"), "in");  // entries before it stay
}

TEST(RavloArchive, AFileThatIsNoArchiveFailsWithoutWriting) {
    ScratchDir dir(L"n");
    const std::wstring dest = dir / L"dest";
    // Exit code 2 covers a file that is not an archive and a file that does not exist. The failing
    // extraction must not create dest.
    EXPECT_EQ(RunProgram(Quoted(Ravlo()) + L" l " + Quoted(ArchiveFixture(L"plain.bin"))).exitCode, 2u);
    EXPECT_EQ(RunProgram(Quoted(Ravlo()) + L" x " + Quoted(ArchiveFixture(L"plain.bin")) + L" " + Quoted(dest)).exitCode, 2u);
    EXPECT_FALSE(Exists(dest));
    EXPECT_EQ(RunProgram(Quoted(Ravlo()) + L" l " + Quoted(dir / L"missing.7z")).exitCode, 2u);
}

// ---- file associations ----

const wchar_t kClasses[] = L"Software\\Classes";

// SetUp makes sure the user's class key exists, then snapshots it as the baseline. TearDown
// removes both Ravlo ProgIds whatever the test left behind, using the tree delete and then the key
// delete on each.
class Associations : public ::testing::Test {
protected:
    void SetUp() override {
        // Every Windows has the user's class key; a fresh Wine prefix makes it at first use.
        unique_hkey classes;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kClasses, 0, nullptr, 0, KEY_READ, nullptr, classes.put(), nullptr), 0);
        before_ = SnapshotRegistry(HKEY_CURRENT_USER, kClasses);
    }
    void TearDown() override {
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Classes\\Ravlo.7z");
        RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Classes\\Ravlo.7z");
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Classes\\Ravlo.zip");
        RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Classes\\Ravlo.zip");
    }
    // Runs "Ravlo.exe sp <verb>" and returns its exit code.
    static DWORD Sp(const wchar_t* verb) { return RunProgram(Quoted(Ravlo()) + L" sp " + verb).exitCode; }
    RegistrySnapshot before_;
};

TEST_F(Associations, AssoMakesRavloTheOpenerAndUnAssoLeavesNoTrace) {
    ASSERT_EQ(Sp(L"Asso"), 0u);
    for (const wchar_t* ext : {L".7z", L".zip"}) {
        const std::wstring progId = std::wstring(L"Ravlo") + ext;
        // A null name reads the default value, which names the ProgId for the extension.
        EXPECT_EQ(RegistryText(HKEY_CURRENT_USER, std::wstring(kClasses) + L"\\" + ext, nullptr), progId);
        EXPECT_EQ(RegistryText(HKEY_CURRENT_USER, std::wstring(kClasses) + L"\\" + progId + L"\\shell\\open\\command", nullptr),
                  Quoted(Ravlo()) + L" \"%1\"");
        EXPECT_EQ(RegistryText(HKEY_CURRENT_USER, std::wstring(kClasses) + L"\\" + progId + L"\\DefaultIcon", nullptr),
                  Quoted(Ravlo()) + L",0");
        // (Wine 8 does not merge the user's classes into HKEY_CLASSES_ROOT, so what the shell
        // resolves from them cannot be asked here.)
    }
    ASSERT_EQ(Sp(L"unAsso"), 0u);
    // After unAsso, the whole class tree must equal the baseline, with no key or value added,
    // changed or left behind.
    EXPECT_EQ(SnapshotRegistry(HKEY_CURRENT_USER, kClasses), before_);
}

TEST_F(Associations, AnEarlierHandlerIsGivenBack) {
    const std::wstring zip = std::wstring(kClasses) + L"\\.zip";
    unique_hkey key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, zip.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, key.put(), nullptr), 0);
    const wchar_t other[] = L"OtherArchiver.zip";
    // sizeof counts the terminating null, so the stored REG_SZ includes it.
    RegSetValueExW(key.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(other), sizeof other);
    // 32 bytes is "application/zip": 15 characters plus the null, at two bytes each.
    RegSetValueExW(key.get(), L"Content Type", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"application/zip"), 32);
    key.reset();
    // The baseline this test restores to, which includes the other handler.
    const RegistrySnapshot withOther = SnapshotRegistry(HKEY_CURRENT_USER, kClasses);

    ASSERT_EQ(Sp(L"Asso"), 0u);
    EXPECT_EQ(RegistryText(HKEY_CURRENT_USER, zip, nullptr), L"Ravlo.zip");
    ASSERT_EQ(Sp(L"Asso"), 0u);  // a repeated installation must not take itself for the earlier handler
    ASSERT_EQ(Sp(L"unAsso"), 0u);
    // unAsso must put back OtherArchiver.zip and leave the Content Type value untouched.
    EXPECT_EQ(SnapshotRegistry(HKEY_CURRENT_USER, kClasses), withOther);
    RegDeleteTreeW(HKEY_CURRENT_USER, zip.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, zip.c_str());
}

// Another handler takes .7z after Asso. unAsso must leave that choice in place while still
// removing its own Ravlo.7z ProgId.
TEST_F(Associations, AHandlerChosenLaterKeepsTheExtension) {
    ASSERT_EQ(Sp(L"Asso"), 0u);
    const std::wstring sevenZip = std::wstring(kClasses) + L"\\.7z";
    unique_hkey key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, sevenZip.c_str(), 0, KEY_WRITE, key.put()), 0);
    const wchar_t later[] = L"Later.7z";
    RegSetValueExW(key.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(later), sizeof later);
    key.reset();
    ASSERT_EQ(Sp(L"unAsso"), 0u);
    EXPECT_EQ(RegistryText(HKEY_CURRENT_USER, sevenZip, nullptr), L"Later.7z");
    EXPECT_FALSE(RegistryKeyExists(HKEY_CURRENT_USER, std::wstring(kClasses) + L"\\Ravlo.7z"));
    RegDeleteTreeW(HKEY_CURRENT_USER, sevenZip.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, sevenZip.c_str());
}

TEST_F(Associations, UnknownVerbIsRefused) {
    // A misspelled verb exits with 1 and writes nothing to the registry.
    EXPECT_EQ(Sp(L"Assoc"), 1u);
    EXPECT_EQ(SnapshotRegistry(HKEY_CURRENT_USER, kClasses), before_);
}

// ---- the window ----

struct Started {
    unique_handle process;
    DWORD pid = 0;
};

// The child inherits no handles, and its thread handle is closed at once. On failure, pid stays 0
// and process stays empty.
Started Start(const std::wstring& arguments) {
    Started started;
    std::wstring command = Quoted(Ravlo()) + (arguments.empty() ? L"" : L" " + arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
        return started;
    }
    CloseHandle(process.hThread);
    started.process.reset(process.hProcess);
    started.pid = process.dwProcessId;
    return started;
}

struct WindowSearch {
    DWORD pid;
    HWND found;
};

// The EnumWindows callback. Returning FALSE stops the enumeration at the first window owned by pid
// with class RavloWnd. GetClassNameW truncates the class name at 63 characters.
BOOL CALLBACK MatchWindow(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<WindowSearch*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t cls[64] = L"";
    GetClassNameW(window, cls, 64);
    if (owner == search->pid && lstrcmpW(cls, L"RavloWnd") == 0) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// The product's top-level window (class RavloWnd) of the process `pid`.
HWND WindowOf(DWORD pid) {
    // found stays null when no window matches.
    WindowSearch search{pid, nullptr};
    EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::wstring TitleOf(HWND window) {
    wchar_t title[512] = L"";
    GetWindowTextW(window, title, 512);
    return title;
}

// Closes the window the way the shell does and checks that the program ends with 0.
void CloseAndExpectExit(const Started& started, HWND window) {
    // The message is posted, not sent, so the test does not block on the program's message loop.
    PostMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitForSingleObject(started.process.get(), 10000), WAIT_OBJECT_0) << "Ravlo.exe did not end on WM_CLOSE";
    DWORD code = 0xFFFF;
    GetExitCodeProcess(started.process.get(), &code);
    EXPECT_EQ(code, 0u);
}

class RavloWindow : public ::testing::Test {
protected:
    // RunToTray is removed after each test, so a hidden start set by one test cannot reach the
    // next.
    void TearDown() override { RegDeleteKeyValueW(HKEY_CURRENT_USER, L"SOFTWARE\\Ravlo", L"RunToTray"); }
};

TEST_F(RavloWindow, MenuOpensTheStartPageAndWmCloseEndsIt) {
    const Started started = Start(L"/menu");
    HWND window = nullptr;
    // The lambda assigns window on each poll, so after success it holds the handle that was found.
    ASSERT_TRUE(WaitUntil([&] { return (window = WindowOf(started.pid)) != nullptr; }, 10000));
    EXPECT_TRUE(WaitUntil([&] { return IsWindowVisible(window) != FALSE; }, 5000));
    EXPECT_NE(TitleOf(window).find(L"Ravlo"), std::wstring::npos);
    // With no archive given, the window has no LISTBOX child.
    EXPECT_EQ(FindWindowExW(window, nullptr, L"LISTBOX", nullptr), nullptr) << "the start page lists no archive";
    CloseAndExpectExit(started, window);
}

TEST_F(RavloWindow, AnArchiveOnTheCommandLineIsListed) {
    const Started started = Start(Quoted(ArchiveFixture(L"tree.7z")));
    HWND window = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (window = WindowOf(started.pid)) != nullptr; }, 10000));
    HWND list = FindWindowExW(window, nullptr, L"LISTBOX", nullptr);
    ASSERT_NE(list, nullptr);
    // sub, a.txt, sub\b.txt and the Chinese folder with its file.
    EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 5);
    EXPECT_NE(TitleOf(window).find(L"tree.7z"), std::wstring::npos) << "title: " << WideToUtf8(TitleOf(window));
    CloseAndExpectExit(started, window);
}

TEST_F(RavloWindow, RunToTrayStartsHidden) {
    unique_hkey key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Ravlo", 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.put(), nullptr), 0);
    const DWORD one = 1;
    // The value is set before Start, so the program reads it at its launch.
    RegSetValueExW(key.get(), L"RunToTray", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
    const Started started = Start(L"");
    HWND window = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (window = WindowOf(started.pid)) != nullptr; }, 10000));
    Sleep(300);  // a window shown after creation would be visible by now
    EXPECT_FALSE(IsWindowVisible(window));
    // A click on its notification-area icon brings it back.
    PostMessageW(window, WM_APP + 1, 1, WM_LBUTTONUP);
    EXPECT_TRUE(WaitUntil([&] { return IsWindowVisible(window) != FALSE; }, 5000));
    CloseAndExpectExit(started, window);
}

}  // namespace
}  // namespace ravlo::test
