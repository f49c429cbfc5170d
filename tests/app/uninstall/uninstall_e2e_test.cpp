// Uninstall.exe under Wine: a scratch install folder with the product's files, the uninstaller and
// a small payload; the run observed (exit code, message boxes answered, trace lines), and its
// effects read back (the record the payload writes, the folders, the restart schedule).
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/uninstall/uninstall_instance.h"
#include "common/text.h"
#include "common/unique_handle.h"
#include "tests/app/e2e/e2e_support.h"
#include "tests/support/daily_log.h"
#include "tests/support/scratch_dir.h"

namespace {

using namespace ravlo::test;

// The exit code the tests expect when the user answers No at the first question and nothing is
// done.
constexpr DWORD kCancelled = 1602;
// The exit code the tests expect when Uninst.dar0 or Uninst.dar1 cannot be loaded or run, in which
// case nothing is removed.
constexpr DWORD kPayloadBroken = 2;
// Must match the product name the config payload defines, since the tests look for it in box
// captions and texts and in the record.
const std::wstring kProduct = L"Ravlo测试版";

std::wstring TempFolder() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder = temp;
    // GetTempPathW ends the path with a backslash; dropping it lets callers append
    // L"\\RavloUninst-" and the like without doubling the separator.
    if (!folder.empty() && folder.back() == L'\\') folder.pop_back();
    return folder;
}

// Every file below `folder` with its size and digest, by relative path.
void Snapshot(const std::wstring& folder, const std::wstring& prefix, std::map<std::wstring, std::string>& files) {
    WIN32_FIND_DATAW data;
    // The handle closes when `find` leaves scope, including on the early `continue` paths of the
    // loop.
    ravlo::unique_hfind find(FindFirstFileW((folder + L"\\*").c_str(), &data));
    if (!find) return;
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // Folders get an entry with a trailing backslash and an empty value, so an empty
            // folder that appears or disappears still changes the snapshot.
            files[prefix + name + L"\\"] = "";
            // Recursion carries the relative prefix, so a key reads like L"docs\\readme.txt" no
            // matter where the scratch folder lives.
            Snapshot(folder + L"\\" + name, prefix + name + L"\\", files);
        } else {
            // Size and FNV-1a digest: a failure message stays readable.
            const std::string bytes = ReadFileText(folder + L"\\" + name);
            // 2166136261 and 16777619 are the 32-bit FNV offset basis and prime; `unsigned` wraps
            // modulo 2^32 as the hash requires.
            unsigned digest = 2166136261u;
            for (unsigned char c : bytes) digest = (digest ^ c) * 16777619u;
            // For L"docs\\readme.txt", holding the 7 bytes "read me", the value is "7:" followed
            // by the digest, so a changed file shows both size and content difference.
            files[prefix + name] = std::to_string(bytes.size()) + ":" + std::to_string(digest);
        }
    } while (FindNextFileW(find.get(), &data));
}

// Comparing two results with == detects any added, removed or changed file or folder below
// `folder`.
std::map<std::wstring, std::string> Snapshot(const std::wstring& folder) {
    std::map<std::wstring, std::string> files;
    Snapshot(folder, L"", files);
    return files;
}

// The uninstaller's private folders under the temporary folder.
std::vector<std::wstring> CopyFolders() {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    // Only names are collected, not full paths; comparing the list before and after a run shows
    // whether a new copy folder was left behind.
    ravlo::unique_hfind find(FindFirstFileW((TempFolder() + L"\\RavloUninst-*").c_str(), &data));
    if (!find) return names;
    do names.push_back(data.cFileName);
    while (FindNextFileW(find.get(), &data));
    return names;
}

// Waits for the programs `parent` started (the temporary copy finishes after the first process).
void WaitForChildrenOf(DWORD parent) {
    // One snapshot is taken, so only children that exist at this moment are waited for.
    ravlo::unique_hfile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    // In a void helper ASSERT_TRUE returns from this function only, not from the calling test.
    ASSERT_TRUE(snapshot);
    PROCESSENTRY32W process{};
    process.dwSize = sizeof process;
    for (BOOL more = Process32FirstW(snapshot.get(), &process); more; more = Process32NextW(snapshot.get(), &process)) {
        if (process.th32ParentProcessID != parent) continue;
        // OpenProcess fails for a child that has already ended; that case is skipped since there
        // is nothing left to wait for.
        ravlo::unique_handle child(OpenProcess(SYNCHRONIZE, FALSE, process.th32ProcessID));
        if (child) {
            // 60000 ms per child; a timeout or failed wait is recorded as a test failure, but the
            // loop continues.
            EXPECT_EQ(WaitForSingleObject(child.get(), 60000), WAIT_OBJECT_0) << "the copy did not end";
        }
    }
}

std::vector<std::wstring> PendingDeletions() {
    std::vector<std::wstring> paths;
    ravlo::unique_hkey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Control\\Session Manager", 0, KEY_READ,
                      key.put()) != ERROR_SUCCESS)
        return paths;
    // The vector is zero-filled, and the query below may write at most size-2 characters, so the
    // last two wchar_t stay zero and the string walk always finds a terminator.
    std::vector<wchar_t> pending(65536);
    // 65534 characters × 2 bytes = 131068 bytes offered to RegQueryValueExW; on return `bytes`
    // holds the length actually written.
    DWORD bytes = static_cast<DWORD>((pending.size() - 2) * sizeof(wchar_t));
    if (RegQueryValueExW(key.get(), L"PendingFileRenameOperations", nullptr, nullptr,
                         reinterpret_cast<BYTE*>(pending.data()), &bytes) != ERROR_SUCCESS)
        return paths;
    // Pairs of (source, target); an empty target means deletion.
    std::vector<std::wstring> entries;
    // The walk stops at the written length; a terminating empty string of the multi-string, if
    // counted in `bytes`, shows up as an extra empty entry.
    for (const wchar_t* p = pending.data(); p < pending.data() + bytes / sizeof(wchar_t); p += wcslen(p) + 1)
        entries.emplace_back(p);
    for (size_t i = 0; i + 1 < entries.size(); i += 2)
        if (entries[i + 1].empty()) paths.push_back(entries[i]);
    return paths;
}

// The match ignores case, since the paths recorded for deletion need not keep the case the test
// builds.
bool Contains(const std::vector<std::wstring>& list, const std::wstring& item) {
    for (const std::wstring& entry : list)
        if (_wcsicmp(entry.c_str(), item.c_str()) == 0) return true;
    return false;
}

std::string Utf8(const std::wstring& text) {
    // With length -1 the size returned includes the terminating zero, e.g. 3 for L"ab", and is
    // never 0 for a valid string, so the buffer always has room.
    std::string bytes(WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr);
    // Drops the terminator the conversion wrote, so L"ab" yields the two-byte string "ab" and L""
    // yields "".
    bytes.pop_back();
    return bytes;
}

// An installed product: its files, the uninstaller and the payload in "<scratch>\Ravlo Test", and
// per-user data in "<scratch>\userdata".
class InstalledProduct {
public:
    // Both payload files default to ones that run to the end and write the record; tests pass
    // other files or nullptr to break the payload.
    explicit InstalledProduct(const wchar_t* config = L"uninst_config.luac",
                              const wchar_t* script = L"uninst_record.luac") {
        // The members below are set from their default initializers before this body runs, so
        // `folder` and `userData` already name paths inside the scratch folder.
        MakeDirs(folder + L"\\docs");
        WriteFileText(folder + L"\\Ravlo.exe", "the product");
        WriteFileText(folder + L"\\docs\\readme.txt", "read me");
        EXPECT_TRUE(CopyFileW(BesideTestProgram(L"Uninstall.exe").c_str(), (folder + L"\\Uninstall.exe").c_str(), FALSE));
        // The config goes to Uninst.dar0 and the script to Uninst.dar1, the names the uninstaller
        // and the broken-payload tests look for.
        for (const auto& [source, name] : {std::pair{config, L"Uninst.dar0"}, std::pair{script, L"Uninst.dar1"}}) {
            if (source == nullptr) continue;  // a missing payload file
            EXPECT_TRUE(CopyFileW(BesideTestProgram(source).c_str(), (folder + L"\\" + name).c_str(), FALSE));
        }
        // The user data sits outside the install folder, so removing the install folder alone
        // never removes settings.ini.
        MakeDirs(userData);
        WriteFileText(userData + L"\\settings.ini", "[user]");
    }

    // Runs the uninstaller from the install folder, and waits for its temporary copy too.
    ObservedRun Run(const std::wstring& arguments, std::deque<int> answers = {},
                    const std::vector<std::pair<std::wstring, std::wstring>>& scriptChoices = {}) {
        // Used by every test in the file except the chain test, which builds its own options.
        RunOptions options;
        options.exe = folder + L"\\Uninstall.exe";
        options.arguments = arguments;
        options.workingDir = folder;  // as when started from a window of the folder
        // The payload writes its record to RAVLO_RECORD and finds the user data through
        // RAVLO_USER_DATA; tests that never reach a hook see no record file at all.
        options.environment = {{L"RAVLO_RECORD", record}, {L"RAVLO_USER_DATA", userData}};
        // Appended after the two fixed variables, so each test's choices add payload switches such
        // as RAVLO_ASIDE to the fixed ones.
        options.environment.insert(options.environment.end(), scriptChoices.begin(), scriptChoices.end());
        options.answers = std::move(answers);
        ObservedRun run = RunObserved(options);
        EXPECT_TRUE(run.started);
        EXPECT_FALSE(run.timedOut);
        // The temporary copy keeps running after the observed process exits, so the record and the
        // folders are read only after it ends.
        WaitForChildrenOf(run.processId);
        return run;
    }

    // Re-reads the file on every call, so it always reflects the latest run.
    std::vector<std::string> Record() const { return Lines(ReadFileText(record)); }
    // The value a "name=value" line of the record gives.
    std::string Recorded(const std::string& name) const {
        // `rfind(..., 0) == 0` is a prefix test; the first matching line wins, e.g. "product=X"
        // with name "product" yields substr(8), "X".
        for (const std::string& line : Record())
            if (line.rfind(name + "=", 0) == 0) return line.substr(name.size() + 1);
        // The tests compare against this sentinel to tell a missing line from a value recorded as
        // empty.
        return "<not recorded>";
    }
    // Keeps the hook lines in record order, so comparing with kHooks checks both which hooks ran
    // and their sequence.
    std::vector<std::string> Hooks() const {
        std::vector<std::string> hooks;
        for (const std::string& line : Record())
            if (line.rfind("VELLSE_", 0) == 0) hooks.push_back(line);
        return hooks;
    }

    // Declared before the three paths: members initialize in declaration order, and the paths
    // below use `dir`.
    ScratchDir dir{L"uninst"};
    const std::wstring folder = dir / L"Ravlo Test";
    const std::wstring record = dir / L"record.txt";
    const std::wstring userData = dir / L"userdata";
};

// The expected order of hook lines for a run without feedback; the strings must match what the
// payload writes exactly.
const std::vector<std::string> kHooks = {"VELLSE_BeforeInit", "VELLSE_OnUninstall", "VELLSE_AfterUnintall"};
// VELLSE_FeedBack comes after VELLSE_OnUninstall and before the last hook when reasons or contact
// are given.
const std::vector<std::string> kHooksWithFeedback = {"VELLSE_BeforeInit", "VELLSE_OnUninstall", "VELLSE_FeedBack",
                                                     "VELLSE_AfterUnintall"};

// --- A run with the user: the two questions decide -------------------------------------------

struct AskedCase {
    const char* name;
    int dataAnswer;  // the answer to the user-data question
    // Whether the user data is expected to be removed; it also decides the expected ClearUserData
    // and ChkUserSetting values.
    bool clears;
};

// Parameterized by AskedCase, one test per row of kAsked.
class AskedRun : public ::testing::TestWithParam<AskedCase> {};

TEST_P(AskedRun, ConfirmedRemovesTheFolderAndUserDataOnlyWhenChosen) {
    InstalledProduct product;
    // The first answer confirms the uninstall; the second answers the user-data question from the
    // table row.
    const ObservedRun run = product.Run(L"", {IDYES, GetParam().dataAnswer});
    EXPECT_EQ(run.exitCode, 0u);
    // ASSERT stops here if the count is wrong, so the loop below never reads a missing box.
    ASSERT_EQ(run.boxes.size(), 2u);
    for (const ObservedBox& box : run.boxes) {
        EXPECT_NE(box.caption.find(kProduct), std::wstring::npos) << "the caption names the product";
        EXPECT_NE(box.text.find(kProduct), std::wstring::npos) << "the question names the product";
        EXPECT_EQ(box.buttons, (std::vector<int>{IDYES, IDNO}));
    }
    EXPECT_EQ(product.Hooks(), kHooks);
    EXPECT_EQ(product.Recorded("ClearUserData"), GetParam().clears ? "true" : "false");
    // ChkUserSetting is recorded as the opposite of ClearUserData in both rows.
    EXPECT_EQ(product.Recorded("ChkUserSetting"), GetParam().clears ? "false" : "true");
    // The folder is expected to be gone even though Uninstall.exe ran from it, which the temporary
    // copy makes possible.
    EXPECT_FALSE(Exists(product.folder)) << "the install folder is gone, Uninstall.exe included";
    EXPECT_EQ(Exists(product.userData + L"\\settings.ini"), !GetParam().clears);
}

const AskedCase kAsked[] = {
    {"KeepUserData", IDNO, false},
    {"RemoveUserData", IDYES, true},
};

// The lambda names each instance after the row's `name`, which must stay a valid gtest name
// (letters, digits, underscores).
INSTANTIATE_TEST_SUITE_P(Table, AskedRun, ::testing::ValuesIn(kAsked),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Uninstall, NoAtTheConfirmationChangesNothing) {
    InstalledProduct product;
    // Both snapshots are taken before the run, so any change the run makes shows up in the
    // comparisons below.
    const auto before = Snapshot(product.folder);
    const auto copiesBefore = CopyFolders();
    const ObservedRun run = product.Run(L"", {IDNO});
    // kCancelled, not 0, tells the caller the uninstall was declined.
    EXPECT_EQ(run.exitCode, kCancelled);
    ASSERT_EQ(run.boxes.size(), 1u) << "no second question after No";
    EXPECT_EQ(Snapshot(product.folder), before);
    EXPECT_TRUE(Exists(product.userData + L"\\settings.ini"));
    EXPECT_FALSE(Exists(product.record)) << "no hook ran";
    EXPECT_EQ(CopyFolders(), copiesBefore) << "no temporary copy was made";
}

// `boxes` is how many message boxes the run should show before ending: one OK box when asked, none
// when silent.
struct RunningCase {
    const char* name;
    const wchar_t* arguments;
    size_t boxes;
};

class AlreadyRunning : public ::testing::TestWithParam<RunningCase> {};

// The held mutex stands in for a running uninstall of this folder.
TEST_P(AlreadyRunning, SecondUninstallOfTheFolderEndsWithCode5) {
    InstalledProduct product;
    const auto before = Snapshot(product.folder);
    // As an uninstall of this folder holds it; typed in another case, it is the same folder.
    std::wstring upper = product.folder;
    // Upper-cased in place, so the mutex name matches the one derived from the same folder typed
    // in any case.
    CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
    // The handle stays open until `held.reset()` below; while it is open the run must refuse to
    // start.
    ravlo::unique_handle held(CreateMutexW(nullptr, FALSE, UninstallMutexName(upper).c_str()));
    ASSERT_TRUE(held);
    // IDOK answers the single box the asked case shows; the silent case never uses it.
    const ObservedRun run = product.Run(GetParam().arguments, {IDOK});
    EXPECT_EQ(run.exitCode, 5u);
    EXPECT_EQ(run.boxes.size(), GetParam().boxes);
    // The trace names the folder in the case the test built it, not in the upper-cased form used
    // for the mutex.
    EXPECT_TRUE(HasLineContaining(run, L"qv uninstall: another uninstall of " + product.folder));
    EXPECT_EQ(Snapshot(product.folder), before);
    EXPECT_FALSE(Exists(product.record));

    // After release the same folder uninstalls normally, so the refusal above came from the mutex
    // alone.
    held.reset();  // that uninstall has ended: this one runs
    const ObservedRun next = product.Run(L"/S");
    EXPECT_EQ(next.exitCode, 0u);
    EXPECT_FALSE(Exists(product.folder));
}

const RunningCase kRunning[] = {
    {"Asked", L"", 1},
    {"Silent", L"/S", 0},
};

INSTANTIATE_TEST_SUITE_P(Table, AlreadyRunning, ::testing::ValuesIn(kRunning),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Silent runs ------------------------------------------------------------------------------

struct SilentCase {
    const char* name;
    const wchar_t* arguments;
    // Whether /ClearUserData (in any case) is on the command line, and so whether settings.ini is
    // expected to go.
    bool clears;
};

class SilentRun : public ::testing::TestWithParam<SilentCase> {};

// Silent runs show no box, so nothing is passed for answers.
TEST_P(SilentRun, AsksNothingAndClearsUserDataOnlyWhenTold) {
    InstalledProduct product;
    const ObservedRun run = product.Run(GetParam().arguments);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_TRUE(run.boxes.empty());
    EXPECT_EQ(product.Hooks(), kHooks);
    EXPECT_EQ(product.Recorded("ClearUserData"), GetParam().clears ? "true" : "false");
    EXPECT_FALSE(Exists(product.folder));
    EXPECT_EQ(Exists(product.userData + L"\\settings.ini"), !GetParam().clears);
}

// The last two rows check that options match regardless of letter case and order.
const SilentCase kSilent[] = {
    {"KeepsUserData", L"/S", false},
    {"ClearsUserData", L"/S /ClearUserData", true},
    {"OptionsInAnyCase", L"/s /clearuserdata", true},
    {"OptionsInAnyOrder", L"/ClearUserData /S", true},
};

INSTANTIATE_TEST_SUITE_P(Table, SilentRun, ::testing::ValuesIn(kSilent),
                         [](const auto& info) { return std::string(info.param.name); });

// --- The globals and the copy -----------------------------------------------------------------

TEST(Uninstall, RunsFromATemporaryCopyWithTheGlobalsOfItsFolder) {
    InstalledProduct product;
    const ObservedRun run = product.Run(L"/S");
    EXPECT_EQ(run.exitCode, 0u);
    // The product name is set by Uninst.dar0 and recorded by Uninst.dar1, so finding it shows both
    // files ran in the same state.
    EXPECT_EQ(product.Recorded("product"), Utf8(kProduct)) << "Uninst.dar0 ran before Uninst.dar1, in one state";
    EXPECT_EQ(product.Recorded("global_install_path"), Utf8(product.folder)) << "its own folder, not the configured one";
    EXPECT_EQ(product.Recorded("_Uninstall_Path"), Utf8(product.folder + L"\\Uninstall.exe"));
    // With no feedback options the text fields are recorded empty and ReasonID as "nil".
    EXPECT_EQ(product.Recorded("tbContact"), "");
    EXPECT_EQ(product.Recorded("tbSuggest"), "");
    EXPECT_EQ(product.Recorded("ReasonID"), "nil");

    // The script ran in a copy under the temporary folder, which is gone or goes at restart.
    const std::string module = product.Recorded("module");
    const std::string copyFolders = Utf8(TempFolder() + L"\\RavloUninst-");
    // The copy lives in a RavloUninst- folder under the temporary folder; on failure the recorded
    // path is printed.
    ASSERT_EQ(module.rfind(copyFolders, 0), 0u) << module;
    EXPECT_EQ(module.find(Utf8(product.folder)), std::string::npos);
    const std::wstring copy = ravlo::Utf8ToWide(module.c_str());
    // Strips the file name, e.g. L"...\\RavloUninst-a\\Uninstall.exe" gives L"...\\RavloUninst-a".
    const std::wstring copyFolder = copy.substr(0, copy.find_last_of(L'\\'));
    const std::vector<std::wstring> pending = PendingDeletions();
    EXPECT_TRUE(Contains(pending, L"\\??\\" + copy)) << "the copy goes at restart";
    EXPECT_TRUE(Contains(pending, L"\\??\\" + copyFolder)) << "and its folder";
    EXPECT_FALSE(Exists(product.folder));
}

// The script removes the folder while the first process still runs Uninstall.exe from it. Under
// Wine, as on Windows, that file cannot be deleted then (the record shows it "held").
struct RemovalCase {
    const char* name;
    std::vector<std::pair<std::wstring, std::wstring>> scriptChoices;
    // Whether the install folder is expected to be gone; otherwise it must be exactly as before.
    bool folderGone;
    // Compared with the record's "uninstaller deleted" value, or with "<not recorded>" when the
    // last hook does not try.
    const char* lastHookDeleted;  // what the last hook's deletion of the uninstaller returned
};

class FolderRemoval : public ::testing::TestWithParam<RemovalCase> {};

// The script's choices are passed as environment variables that the payload reads.
TEST_P(FolderRemoval, GoesWhateverTheScriptDoesWithTheHeldUninstaller) {
    InstalledProduct product;
    const auto before = Snapshot(product.folder);
    const ObservedRun run = product.Run(L"/S", {}, GetParam().scriptChoices);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(product.Hooks(), kHooks);
    EXPECT_EQ(product.Recorded("uninstaller deleted"), GetParam().lastHookDeleted);
    if (GetParam().folderGone) {
        const std::vector<std::string> record = product.Record();
        // The "held" line records a deletion of Uninstall.exe that failed while the first process
        // still ran it.
        EXPECT_NE(std::find(record.begin(), record.end(), "held " + Utf8(product.folder + L"\\Uninstall.exe")),
                  record.end())
            << "the first process held its image while the script ran";
        EXPECT_FALSE(Exists(product.folder));
    } else {
        // With nothing removed, the snapshot check also covers Uninstall.exe staying in place.
        EXPECT_EQ(Snapshot(product.folder), before) << "a script that removes nothing keeps the uninstaller too";
    }
}

// Each row turns off more of the script's own handling, down to a script that deletes nothing.
const RemovalCase kRemovals[] = {
    {"MovedAsideByTheScript", {}, true, "true"},
    // The last hook runs once the first process has ended: its image file can be deleted then.
    {"DeletedByTheLastHook", {{L"RAVLO_ASIDE", L"0"}}, true, "true"},
    // Left to the uninstaller, which removes itself and the emptied folder.
    {"LeftToTheUninstaller", {{L"RAVLO_ASIDE", L"0"}, {L"RAVLO_LAST_DELETE", L"0"}}, true, "<not recorded>"},
    {"ScriptRemovesNothing", {{L"RAVLO_REMOVE", L"0"}}, false, "<not recorded>"},
};

INSTANTIATE_TEST_SUITE_P(Table, FolderRemoval, ::testing::ValuesIn(kRemovals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Uninstall, FilesTheScriptLeftKeepTheUninstallerBesideThem) {
    InstalledProduct product;
    // Held open without sharing deletion: the script's recursive deletion cannot remove it.
    const std::wstring held = product.folder + L"\\docs\\readme.txt";
    // Only FILE_SHARE_READ is granted, without FILE_SHARE_DELETE, so deleting readme.txt fails
    // while `file` is open, which lasts to the end of the test.
    ravlo::unique_hfile file(CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file);
    // The script neither moves the uninstaller aside nor deletes it in the last hook, leaving its
    // fate to the uninstaller.
    const ObservedRun run = product.Run(L"/S", {}, {{L"RAVLO_ASIDE", L"0"}, {L"RAVLO_LAST_DELETE", L"0"}});
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_TRUE(Exists(held));
    EXPECT_TRUE(Exists(product.folder + L"\\Uninstall.exe")) << "it stays so the uninstall can be run again";
    // Files that could be deleted are gone; only the held file and the uninstaller remain.
    EXPECT_FALSE(Exists(product.folder + L"\\Ravlo.exe"));
}

// Presses OK in the first dialog with `caption` that any program shows (the observer sees only
// the process it started, not the copy), and keeps its text.
class DialogAnswerer {
public:
    // The thread starts in the initializer list and reads `caption_` and `stop_`; they are
    // declared before `thread_`, so they exist when it starts, and reordering the members would
    // break this.
    explicit DialogAnswerer(std::wstring caption)
        : caption_(std::move(caption)), thread_([this] {
              // 300 tries × 100 ms sleep gives about 30 s before giving up with an empty text.
              for (int tries = 0; tries < 300 && !stop_; ++tries) {  // 30 s
                  // #32770 is the window class of standard dialogs, which message boxes use.
                  if (HWND box = FindWindowW(L"#32770", caption_.c_str())) {
                      wchar_t text[2048] = L"";
                      GetDlgItemTextW(box, 0xFFFF, text, 2048);  // the message box's text control
                      text_ = text;
                      // Posting a BN_CLICKED for IDOK closes the box as if OK were pressed,
                      // without waiting for the other process.
                      PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
                      return;
                  }
                  Sleep(100);
              }
          }) {}
    // Joining here keeps the thread from outliving the object it reads and writes.
    ~DialogAnswerer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // The dialog's text, once the thread has ended.
    std::wstring Text() {
        // Joining before reading `text_` ensures the thread's write is complete; if it is still
        // searching, stop_ ends the search early.
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return text_;
    }

private:
    std::wstring caption_;
    std::wstring text_;
    // Atomic because the test thread sets it while the answering thread reads it.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(Uninstall, ScriptErrorEndsIncompleteWithTheRestInPlace) {
    InstalledProduct product;
    // Created before the run so the thread is already watching when the copy reports the error.
    DialogAnswerer report(L":-( 杯具，脚本执行时发生错误");  // the engine's error report, in the copy
    const ObservedRun run = product.Run(L"/S", {}, {{L"RAVLO_FAIL", L"1"}});
    // Called after Run returns, so the box has usually been found by then; an empty text fails the
    // check.
    EXPECT_NE(report.Text().find(L"uninstall test failure"), std::wstring::npos) << "the installer's error report";
    EXPECT_EQ(run.exitCode, 4u) << "the copy ended without a result";
    // The run stops at the failing hook, so the last hook never runs.
    EXPECT_EQ(product.Hooks(), (std::vector<std::string>{"VELLSE_BeforeInit", "VELLSE_OnUninstall"}));
    EXPECT_TRUE(Exists(product.folder + L"\\Uninstall.exe")) << "it can be run again";
    EXPECT_TRUE(Exists(product.folder + L"\\Ravlo.exe"));
}

struct FeedbackCase {
    const char* name;
    const wchar_t* arguments;
    // Whether VELLSE_FeedBack is expected between VELLSE_OnUninstall and the last hook.
    bool feedback;
    // Expected values as recorded; "nil" means no reason IDs reached the script, "" an empty text.
    const char* reasons;
    const char* contact;
    const char* suggestion;
};

class Feedback : public ::testing::TestWithParam<FeedbackCase> {};

TEST_P(Feedback, HookRunsBeforeTheLastOneOnlyWithReasonsOrContact) {
    const FeedbackCase& c = GetParam();
    InstalledProduct product;
    const ObservedRun run = product.Run(c.arguments);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(product.Hooks(), c.feedback ? kHooksWithFeedback : kHooks);
    EXPECT_EQ(product.Recorded("ReasonID"), c.reasons);
    EXPECT_EQ(product.Recorded("tbContact"), c.contact);
    EXPECT_EQ(product.Recorded("tbSuggest"), c.suggestion);
}

// Quoted arguments keep their spaces; /Suggest alone, or /ReasonID with no value, gives no
// feedback hook.
const FeedbackCase kFeedback[] = {
    {"Reasons", L"/S /ReasonID 3,5", true, "3,5", "", ""},
    {"Contact", L"/S /Contact \"a b\"", true, "nil", "a b", ""},
    {"All", L"/S /ReasonID 1 /Contact me@example.com /Suggest \"more speed\"", true, "1", "me@example.com",
     "more speed"},
    {"SuggestionAloneIsNotFeedback", L"/S /Suggest words", false, "nil", "", "words"},
    {"EmptyReasonsAreNone", L"/S /ReasonID", false, "nil", "", ""},
};

INSTANTIATE_TEST_SUITE_P(Table, Feedback, ::testing::ValuesIn(kFeedback),
                         [](const auto& info) { return std::string(info.param.name); });

// --- The chain: the installer writes the payload, the installed uninstaller runs it -------------

TEST(Uninstall, RunsThePayloadTheInstallerWrote) {
    ScratchDir dir(L"chain");
    const std::wstring folder = dir / L"Installed Product";
    const std::wstring record = dir / L"record.txt";
    RunOptions install;
    install.exe = BesideTestProgram(L"uninstall_chain_setup.exe");
    // The setup takes the install folder from RAVLO_INSTALL_PATH rather than from its arguments.
    install.arguments = L"/InstallSlience true";
    install.environment = {{L"RAVLO_INSTALL_PATH", folder}};
    const ObservedRun installed = RunObserved(install);
    ASSERT_EQ(installed.exitCode, 0u);
    // ASSERTs stop the test if the setup did not write both payload files and the product file,
    // since the uninstall would then fail for an unrelated reason.
    ASSERT_TRUE(Exists(folder + L"\\Uninst.dar0"));
    ASSERT_TRUE(Exists(folder + L"\\Uninst.dar1"));
    ASSERT_TRUE(Exists(folder + L"\\readme.txt"));

    RunOptions uninstall;
    uninstall.exe = folder + L"\\Uninstall.exe";
    uninstall.arguments = L"/S";
    // Only the record path is given; the chain checks the hooks and the folder, not user data.
    uninstall.environment = {{L"RAVLO_RECORD", record}};
    const ObservedRun run = RunObserved(uninstall);
    // Waits for the temporary copy before reading the record, as InstalledProduct::Run does.
    WaitForChildrenOf(run.processId);
    EXPECT_EQ(run.exitCode, 0u);
    std::vector<std::string> hooks;
    // The same VELLSE_ prefix filter as InstalledProduct::Hooks, applied to this test's own record
    // file.
    for (const std::string& line : Lines(ReadFileText(record)))
        if (line.rfind("VELLSE_", 0) == 0) hooks.push_back(line);
    EXPECT_EQ(hooks, kHooks);
    EXPECT_FALSE(Exists(folder));
}

// --- A payload that cannot run ----------------------------------------------------------------

struct BrokenCase {
    const char* name;
    // With nullptr the payload file is not copied at all, so it is missing rather than broken.
    const wchar_t* config;  // nullptr: missing
    const wchar_t* script;
    // The payload file the uninstaller is expected to name in its message, trace and log.
    const wchar_t* faultyFile;
    // A silent run must report the fault in trace and log only, with no box.
    bool silent;
};

class BrokenPayload : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenPayload, DeletesNothingAndSaysWhich) {
    const BrokenCase& c = GetParam();
    // The payload is set up from the row, so one of the two files is missing or cannot be loaded
    // or run.
    InstalledProduct product(c.config, c.script);
    const auto before = Snapshot(product.folder);
    const auto copiesBefore = CopyFolders();
    DatesAround dates;
    // Both answers are Yes, so if a question appeared, the uninstall would proceed, and the
    // snapshot checks below would catch any removal; silent runs add /ClearUserData so the
    // settings.ini check is meaningful.
    const ObservedRun run = product.Run(c.silent ? L"/S /ClearUserData" : L"", {IDYES, IDYES});
    // The run is bracketed by constructing `dates` and calling Close, and the same object selects
    // the daily logs ReadDailyLogs reads.
    dates.Close();
    EXPECT_EQ(run.exitCode, kPayloadBroken);
    const std::wstring faulty = product.folder + L"\\" + c.faultyFile;
    if (c.silent) {
        EXPECT_TRUE(run.boxes.empty());
    } else {
        ASSERT_EQ(run.boxes.size(), 1u) << "the message, and no question";
        EXPECT_NE(run.boxes[0].text.find(faulty), std::wstring::npos) << "it names the file";
        EXPECT_EQ(run.boxes[0].buttons, (std::vector<int>{IDOK}));
    }
    EXPECT_TRUE(HasLineContaining(run, L"qv uninstall: " + faulty)) << "the trace names the file";
    const std::string log = ReadDailyLogs(TempFolder(), L"Uninstall", dates);
    // The log holds the file path in UTF-8, so the wide path is converted before searching; the
    // log is printed on failure.
    EXPECT_NE(log.find("uninstall: " + Utf8(faulty)), std::string::npos) << log;
    EXPECT_NE(log.find("nothing was removed"), std::string::npos) << log;
    EXPECT_EQ(Snapshot(product.folder), before);
    EXPECT_TRUE(Exists(product.userData + L"\\settings.ini"));
    EXPECT_FALSE(Exists(product.record));
    // No temporary copy is made, so the fault is found before the uninstaller copies itself.
    EXPECT_EQ(CopyFolders(), copiesBefore);
}

// Faults cover both slots: missing, not bytecode, truncated, and bytecode that fails when run.
const BrokenCase kBroken[] = {
    {"ConfigMissing", nullptr, L"uninst_record.luac", L"Uninst.dar0", false},
    {"ScriptMissingSilent", L"uninst_config.luac", nullptr, L"Uninst.dar1", true},
    {"ScriptNotBytecode", L"uninst_config.luac", L"uninst_garbage.luac", L"Uninst.dar1", false},
    {"ConfigNotBytecodeSilent", L"uninst_garbage.luac", L"uninst_record.luac", L"Uninst.dar0", true},
    {"ScriptTruncated", L"uninst_config.luac", L"uninst_truncated.luac", L"Uninst.dar1", false},
    {"ConfigFailsToRun", L"uninst_config_error.luac", L"uninst_record.luac", L"Uninst.dar0", false},
};

INSTANTIATE_TEST_SUITE_P(Table, BrokenPayload, ::testing::ValuesIn(kBroken),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
