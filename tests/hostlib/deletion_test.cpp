// Deleting files and folders: with the user's prompt, quietly, recursively with a failure
// callback; locked files are held open without sharing.
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "common/message_box.h"
#include "common/text.h"
#include "tests/hostlib/host_test.h"
#include "tests/support/trace_capture.h"

namespace ravlo::test {
namespace {

std::wstring PromptText(const std::wstring& path) {
    return L"无法删除\"" + path + L"\"，可能是被占用，请关闭占用程序后点击重试或者点击忽略在卸载完成之后手动删除！";
}

class Deletion : public HostTest {
protected:
    // dir\tree with a nested empty folder, a read-only file, a hidden file and a deeper file.
    std::wstring MakeTree() {
        MakeDirs(Path(L"tree\\empty\\deeper"));
        MakeDirs(Path(L"tree\\sub"));
        WriteFileText(Path(L"tree\\readonly.txt"), "r");
        SetFileAttributesW(Path(L"tree\\readonly.txt").c_str(), FILE_ATTRIBUTE_READONLY);
        WriteFileText(Path(L"tree\\hidden.txt"), "h");
        SetFileAttributesW(Path(L"tree\\hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN);
        WriteFileText(Path(L"tree\\sub\\deep.txt"), "d");
        SetFileAttributesW(Path(L"tree\\sub\\deep.txt").c_str(), FILE_ATTRIBUTE_READONLY);
        return Path(L"tree");
    }
    std::string Call(const std::string& function, const std::wstring& path) {
        return Value("return " + function + "(" + Quote(path) + ")");
    }
    TraceCapture trace_;
};

TEST_F(Deletion, MissingPathsCountAsDeleted) {
    MessageBoxCapture boxes;
    for (const char* function : {"Lua_DeleteFile", "Lua_DeleteFileEx", "Lua_DelFileRecursive", "Lua_DelFileRecursiveEx",
                                 "Lua_DeleteFileAfterReboot"}) {
        EXPECT_EQ(Call(function, Path(L"missing")), "true") << function;
    }
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(Deletion, DeleteFileRemovesFilesAndFoldersWithoutAPrompt) {
    MessageBoxCapture boxes;
    MakeDirs(Path(L"tree\\sub"));
    WriteFileText(Path(L"tree\\sub\\f.txt"), "x");
    WriteFileText(Path(L"single.txt"), "x");
    EXPECT_EQ(Call("Lua_DeleteFile", Path(L"tree")), "true");
    EXPECT_EQ(Call("Lua_DeleteFile", Path(L"single.txt")), "true");
    EXPECT_EQ(Call("Lua_DeleteFileEx", Path(L"missing-too")), "true");
    EXPECT_FALSE(Exists(Path(L"tree")));
    EXPECT_FALSE(Exists(Path(L"single.txt")));
    EXPECT_TRUE(boxes.Boxes().empty());
}

struct PromptCase {
    const char* name;
    std::vector<int> answers;
    const char* result;
};

class DeletePrompt : public Deletion, public ::testing::WithParamInterface<PromptCase> {};

// A locked file cannot be deleted: every answer but Abort ends with the file still there.
TEST_P(DeletePrompt, AnswersDecideTheResult) {
    const std::wstring file = Path(L"locked.txt");
    WriteFileText(file, "busy");
    unique_hfile lock = LockFile(file);
    ASSERT_TRUE(lock);
    MessageBoxCapture boxes(GetParam().answers);

    EXPECT_EQ(Call("Lua_DeleteFile", file), GetParam().result);

    const std::vector<ShownBox> shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), GetParam().answers.size()) << "one prompt per attempt";
    for (const ShownBox& box : shown) {
        EXPECT_EQ(box.text, PromptText(file));
        EXPECT_EQ(box.caption, L"提示");
        EXPECT_EQ(box.type, static_cast<UINT>(MB_ICONQUESTION | MB_ABORTRETRYIGNORE));
    }
    lock.reset();
    EXPECT_EQ(ReadFileText(file), "busy");
    EXPECT_TRUE(trace_.Contains(L"Delete " + file + L" failed!\r\n"));
    EXPECT_TRUE(trace_.Contains(L"SHFileOperation error code : 0x"));
}

const PromptCase kPromptCases[] = {
    {"Ignore", {IDIGNORE}, "true"},        {"RetryRunsAgainThenIgnore", {IDRETRY, IDRETRY, IDIGNORE}, "true"},
    {"BoxFailed", {0}, "false"},           {"BoxFailedAfterRetryIsStillAFailure", {IDRETRY, 0}, "false"},
    {"UnexpectedAnswer", {IDOK}, "false"},
};

INSTANTIATE_TEST_SUITE_P(Table, DeletePrompt, ::testing::ValuesIn(kPromptCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The answer handler of the retry test: the user closes the program holding the file, then retries.
HANDLE g_heldFile = INVALID_HANDLE_VALUE;
int g_prompts = 0;
int CloseHolderAndRetry(HWND, const wchar_t*, const wchar_t*, UINT) {
    ++g_prompts;
    CloseHandle(std::exchange(g_heldFile, INVALID_HANDLE_VALUE));
    return IDRETRY;
}

TEST_F(Deletion, RetryDeletesOnceTheFileIsReleased) {
    const std::wstring file = Path(L"locked.txt");
    WriteFileText(file, "busy");
    unique_hfile lock = LockFile(file);
    ASSERT_TRUE(lock);
    g_heldFile = lock.release();
    g_prompts = 0;
    SetMessageBoxHandler(&CloseHolderAndRetry);
    const std::string result = Call("Lua_DeleteFile", file);
    SetMessageBoxHandler(nullptr);
    EXPECT_EQ(result, "true");
    EXPECT_EQ(g_prompts, 1);
    EXPECT_FALSE(Exists(file));
    EXPECT_FALSE(trace_.Contains(L"failed!"));
}

// Abort ends the process at once with exit code 0; it runs in a child run of this program.
TEST_F(Deletion, AbortEndsTheProcessWithCodeZero) {
    const std::wstring file = Path(L"locked.txt");
    WriteFileText(file, "busy");
    const DWORD code = RunThisProgram(L"DeletionChild.DISABLED_AbortAtThePrompt", L"", {{L"RAVLO_ABORT_DIR", Dir()}});
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(ReadFileText(file), "busy");
    EXPECT_EQ(ReadFileText(Path(L"prompt.txt")), WideToUtf8(PromptText(file))) << "the child reached the prompt";
    EXPECT_FALSE(Exists(Path(L"after.txt"))) << "nothing runs after Abort";
}

// Answers Abort and records the prompt, so the parent can tell that the child got that far.
std::wstring g_abortDir;
int RecordAndAbort(HWND, const wchar_t* text, const wchar_t*, UINT) {
    WriteFileText(g_abortDir + L"\\prompt.txt", WideToUtf8(text));
    return IDABORT;
}

TEST(DeletionChild, DISABLED_AbortAtThePrompt) {
    wchar_t dir[MAX_PATH];
    ASSERT_GT(GetEnvironmentVariableW(L"RAVLO_ABORT_DIR", dir, MAX_PATH), 0u);
    g_abortDir = dir;
    const std::wstring file = g_abortDir + L"\\locked.txt";
    const unique_hfile lock = LockFile(file);
    ASSERT_TRUE(lock);
    SetMessageBoxHandler(&RecordAndAbort);
    ravlo::test::TestEngine engine;
    RunLua(engine, "Lua_DeleteFile(" + Quote(file) + ")");
    WriteFileText(g_abortDir + L"\\after.txt", "returned");
    FAIL() << "Lua_DeleteFile returned after Abort";
}

// A last name made only of dots (or dots and spaces) names no item of its own: the platform drops
// trailing dots, so "t\\..." reads as t itself, and the shell deletion then empties the folder
// holding t; "t\\.." is that folder. Every deleting function refuses such a path with its failure
// result and a trace, and nothing goes.
struct DotsCase {
    const char* name;
    const wchar_t* path;  // relative to dir
};

class DotsOnlyName : public Deletion, public ::testing::WithParamInterface<DotsCase> {};

TEST_P(DotsOnlyName, IsRefusedByEveryDeletion) {
    MessageBoxCapture boxes;
    struct Function {
        const char* name;
        const char* failure;
    };
    for (const Function& function : {Function{"Lua_DeleteFile", "false"}, Function{"Lua_DeleteFileEx", "false"},
                                     Function{"Lua_DelFileRecursive", "nil"}, Function{"Lua_DelFileRecursiveEx", "nil"},
                                     Function{"Lua_DeleteFileAfterReboot", "false"}}) {
        SCOPED_TRACE(function.name);
        trace_.Clear();
        MakeDirs(Path(L"t\\sub"));
        MakeDirs(Path(L"other"));
        WriteFileText(Path(L"t\\a.txt"), "a");
        WriteFileText(Path(L"t\\sub\\b.txt"), "b");
        WriteFileText(Path(L"other\\o.txt"), "o");
        WriteFileText(Path(L"top.txt"), "top");
        const std::wstring path = Path(GetParam().path);
        EXPECT_EQ(Call(function.name, path), function.failure);
        EXPECT_TRUE(trace_.Contains(L"Description:" + path + L" ends in a name made of dots, not deleted!\r\n"));
        for (const wchar_t* kept : {L"t\\a.txt", L"t\\sub\\b.txt", L"other\\o.txt", L"top.txt"})
            EXPECT_TRUE(Exists(Path(kept))) << WideToUtf8(kept);
    }
    EXPECT_TRUE(boxes.Boxes().empty());
}

const DotsCase kDotsCases[] = {
    {"One", L"t\\."},
    {"Two", L"t\\.."},
    {"Three", L"t\\..."},
    {"Four", L"t\\...."},
    {"DotsAndSpaces", L"t\\. ."},
    {"ThreeAfterSlash", L"t/..."},
};

INSTANTIATE_TEST_SUITE_P(Table, DotsOnlyName, ::testing::ValuesIn(kDotsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A name with a trailing dot is the same name without it for the platform: the checks and the
// deletion both act on that item.
TEST_F(Deletion, TrailingDotNamesTheItemWithoutIt) {
    for (const char* function :
         {"Lua_DeleteFile", "Lua_DeleteFileEx", "Lua_DelFileRecursive", "Lua_DelFileRecursiveEx"}) {
        SCOPED_TRACE(function);
        MakeDirs(Path(L"t\\sub"));
        WriteFileText(Path(L"t\\x"), "x");
        WriteFileText(Path(L"t\\sub\\b.txt"), "b");
        WriteFileText(Path(L"t\\keep.txt"), "keep");
        const std::string expected = std::string(function).find("Recursive") != std::string::npos ? "nil" : "true";
        EXPECT_EQ(Call(function, Path(L"t\\x.")), expected);
        EXPECT_EQ(Call(function, Path(L"t\\sub.")), expected);
        EXPECT_FALSE(Exists(Path(L"t\\x")));
        EXPECT_FALSE(Exists(Path(L"t\\sub")));
        EXPECT_EQ(ReadFileText(Path(L"t\\keep.txt")), "keep");
    }
}

TEST_F(Deletion, DeleteFileExFailsQuietlyOnALockedFile) {
    const std::wstring file = Path(L"locked.txt");
    WriteFileText(file, "busy");
    const unique_hfile lock = LockFile(file);
    ASSERT_TRUE(lock);
    MessageBoxCapture boxes;
    EXPECT_EQ(Call("Lua_DeleteFileEx", file), "false");
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_TRUE(trace_.Lines().empty());
    EXPECT_TRUE(Exists(file));
}

TEST_F(Deletion, RecursiveDeletionRemovesReadOnlyAndHiddenFiles) {
    for (const char* function : {"Lua_DelFileRecursive", "Lua_DelFileRecursiveEx"}) {
        SCOPED_TRACE(function);
        trace_.Clear();
        const std::wstring tree = MakeTree();
        EXPECT_EQ(Call(function, tree), "nil") << "no value once the path existed";
        EXPECT_FALSE(Exists(tree));
        EXPECT_TRUE(trace_.Contains(Utf8ToWide(function)));
        EXPECT_TRUE(trace_.Contains(L"PathIsDirectoryW"));
    }
}

TEST_F(Deletion, RecursiveDeletionOfASingleFile) {
    for (const char* function : {"Lua_DelFileRecursive", "Lua_DelFileRecursiveEx"}) {
        SCOPED_TRACE(function);
        trace_.Clear();
        WriteFileText(Path(L"one.txt"), "x");
        EXPECT_EQ(Call(function, Path(L"one.txt")), "nil");
        EXPECT_FALSE(Exists(Path(L"one.txt")));
        EXPECT_TRUE(trace_.Contains(L"Path is file!"));
    }
}

TEST_F(Deletion, RecursiveDeletionOfTheCurrentDirectoryMovesToTheParent) {
    const std::wstring tree = MakeTree();
    SetCurrentDirectoryW(tree.c_str());
    EXPECT_EQ(Call("Lua_DelFileRecursive", tree), "nil");
    EXPECT_FALSE(Exists(tree));
    wchar_t current[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, current);
    EXPECT_EQ(std::wstring(current), Dir());
}

TEST_F(Deletion, PlainRecursiveDeletionNeverCallsASecondArgument) {
    const std::wstring tree = MakeTree();
    const unique_hfile lock = LockFile(Path(L"tree\\sub\\deep.txt"));
    ASSERT_TRUE(lock);
    EXPECT_EQ(Value("local called = false "
                    "Lua_DelFileRecursive(" +
                    Quote(tree) +
                    ", function() called = true end) "
                    "return called"),
              "false");
    EXPECT_TRUE(Exists(Path(L"tree\\sub\\deep.txt")));
    EXPECT_FALSE(Exists(Path(L"tree\\readonly.txt")));
}

// A locked file, alone or in a tree: reported once to the callback with its path and the error
// (sharing violation, 32), the call gives no value; everything else goes, the folders on the
// file's way stay.
struct LockedCase {
    const char* name;
    const wchar_t* target;  // relative to dir; MakeTree() is called first either way
    const wchar_t* locked;
    std::vector<const wchar_t*> gone;
};

class LockedReport : public Deletion, public ::testing::WithParamInterface<LockedCase> {};

TEST_P(LockedReport, IsReportedOnceToTheCallback) {
    MakeTree();
    const std::wstring locked = Path(GetParam().locked);
    WriteFileText(locked, "busy");
    const unique_hfile lock = LockFile(locked);
    ASSERT_TRUE(lock);
    EXPECT_EQ(Value("local calls = {} "
                    "local result = Lua_DelFileRecursiveEx(" +
                    Quote(Path(GetParam().target)) +
                    ", function(path, code) "
                    "  calls[#calls + 1] = path .. '|' .. code return 7 end) "
                    "return tostring(result) .. '#' .. table.concat(calls, ';')"),
              "nil#" + WideToUtf8(locked) + "|32");
    EXPECT_TRUE(Exists(locked));
    for (const wchar_t* gone : GetParam().gone) EXPECT_FALSE(Exists(Path(gone))) << WideToUtf8(gone);
}

const LockedCase kLockedCases[] = {
    {"InATree", L"tree", L"tree\\sub\\占用.txt", {L"tree\\sub\\deep.txt", L"tree\\empty", L"tree\\readonly.txt"}},
    {"SingleFile", L"single.txt", L"single.txt", {}},
};

INSTANTIATE_TEST_SUITE_P(Table, LockedReport, ::testing::ValuesIn(kLockedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Deletion, NonFunctionLastArgumentMeansNoCallback) {
    const std::wstring tree = MakeTree();
    const unique_hfile lock = LockFile(Path(L"tree\\sub\\deep.txt"));
    ASSERT_TRUE(lock);
    // The function is not the last argument, so it is not the callback either.
    EXPECT_EQ(Value("local called = false "
                    "Lua_DelFileRecursiveEx(" +
                    Quote(tree) +
                    ", function() called = true end, 'last') "
                    "return called"),
              "false");
    EXPECT_FALSE(Exists(Path(L"tree\\readonly.txt")));
    EXPECT_TRUE(Exists(Path(L"tree\\sub\\deep.txt")));
}

// The callback lives in the registry only during the call: afterwards it can be collected.
TEST_F(Deletion, CallbackIsReleasedOnEveryPath) {
    const std::wstring tree = MakeTree();
    WriteFileText(Path(L"file.txt"), "x");
    for (const std::wstring& target : {tree, Path(L"file.txt"), Path(L"missing")}) {
        SCOPED_TRACE(WideToUtf8(target));
        EXPECT_EQ(Value("local weak = setmetatable({}, {__mode = 'v'}) "
                        "local function run() "
                        "  local f = function() end weak[1] = f "
                        "  Lua_DelFileRecursiveEx(" +
                        Quote(target) +
                        ", f) "
                        "end "
                        "run() collectgarbage() collectgarbage() "
                        "return weak[1] == nil"),
                  "true");
    }
}

// An error raised in the failure callback goes to the error report, which ends the process: in a
// child run of this program, where two files of the tree are held open without sharing. The
// callback raises at its first call: one report from inside the deletion, no second call, the
// deletion never returns and the program never goes on.
TEST_F(Deletion, ErrorInTheCallbackEndsInOneReportAndNothingAfterIt) {
    MakeDirs(Path(L"tree\\a"));
    MakeDirs(Path(L"tree\\b"));
    WriteFileText(Path(L"tree\\a\\held.txt"), "held");
    WriteFileText(Path(L"tree\\b\\held.txt"), "held");
    const DWORD code = RunThisProgram(L"DeletionChild.DISABLED_RaiseInTheCallback", L"", {{L"RAVLO_CHILD_DIR", Dir()}});
    EXPECT_EQ(code, 0u) << "the report ends the process with exit code 0";
    const std::string calls = ReadFileText(Path(L"calls.txt"));
    EXPECT_TRUE(calls == "onError " + WideToUtf8(Path(L"tree\\a\\held.txt")) + " 32\n" ||
                calls == "onError " + WideToUtf8(Path(L"tree\\b\\held.txt")) + " 32\n")
        << "exactly one call, for one of the held files: " << calls;
    const std::vector<ShownBox> boxes = RecordedBoxes(Dir());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, L":-( 杯具，脚本执行时发生错误");
    const std::wstring first = L"onError failed\n      <call stack>\n";
    EXPECT_EQ(boxes[0].text.substr(0, first.size()), first);
    EXPECT_NE(boxes[0].text.find(L"\n--  | Lua_DelFileRecursiveEx() : line -1 [=[C] : line -1]\n"), std::wstring::npos)
        << "the report comes from inside the deletion";
    EXPECT_TRUE(Exists(Path(L"tree\\a\\held.txt")));
    EXPECT_TRUE(Exists(Path(L"tree\\b\\held.txt")));
    EXPECT_FALSE(Exists(Path(L"after.txt"))) << "the program went on after the report";
}

TEST(DeletionChild, DISABLED_RaiseInTheCallback) {
    const std::wstring dir = EnvironmentText(L"RAVLO_CHILD_DIR");
    ASSERT_FALSE(dir.empty());
    RecordIntoFolder(dir);
    const unique_hfile a = LockFile(dir + L"\\tree\\a\\held.txt");
    const unique_hfile b = LockFile(dir + L"\\tree\\b\\held.txt");
    ASSERT_TRUE(a && b);
    ravlo::test::TestEngine engine;
    engine.SetGlobalString("dir", dir);
    RunLua(engine, R"(
        local function record(text) local f = io.open(dir .. '\\calls.txt', 'ab') f:write(text, '\n') f:close() end
        Lua_DelFileRecursiveEx(dir .. '\\tree', function(path, code)
            record('onError ' .. path .. ' ' .. code)
            error('onError failed', 0)
        end)
        record('returned')
    )");
    WriteFileText(dir + L"\\after.txt", "returned");
    FAIL() << "the callback's error did not end the process";
}

// Driven by tests/hostlib/directory_links.sh, which plants links from the Linux side (Wine cannot
// make them itself) under RAVLO_LINK_TREE: for each function F, F\\tree holds a real file, a link
// F\\tree\\deeper\\link to the shared folder outside and a link to an empty folder, and F\\rootlink is
// a link to outside. The shell's deletion would empty outside through either; the script checks
// afterwards that nothing there, nor the empty folder, was touched. Wine cannot remove its
// symbolic links apart from their targets, so there the deletion fails before the shell runs;
// where the platform removes the links, the deletion goes on and succeeds.
TEST(DirectoryLinks, DISABLED_ShellDeletionsRemoveLinksAndSpareTheirTargets) {
    const std::optional<std::wstring> planted = PlantedLinkTree();
    if (!planted) GTEST_SKIP() << "run through directory_links.sh";
    const std::wstring& root = *planted;
    TestEngine engine;
    for (const char* function : {"Lua_DeleteFile", "Lua_DeleteFileEx"}) {
        const std::wstring base = root + L"\\" + Utf8ToWide(function);
        for (const std::wstring& item : {base + L"\\tree", base + L"\\rootlink"}) {
            const std::wstring link = item == base + L"\\tree" ? item + L"\\deeper\\link" : item;
            SCOPED_TRACE(std::string(function) + " " + WideToUtf8(item));
            const DWORD attributes = GetFileAttributesW(link.c_str());
            ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
            ASSERT_TRUE(attributes & FILE_ATTRIBUTE_REPARSE_POINT) << "the planted link must look like a link";
            MessageBoxCapture boxes({IDIGNORE});
            TraceCapture trace;
            const SnippetResult result = RunLua(engine, std::string("return ") + function + "(" + Quote(item) + ")");
            ASSERT_TRUE(result.ok) << result.error;
            EXPECT_TRUE(Exists(root + L"\\outside\\keep.txt"));
            EXPECT_TRUE(Exists(root + L"\\outside\\inner\\deep.txt"));
            const bool linkRemoved = !Exists(link);
            // Ignore at the prompt makes a failed Lua_DeleteFile true as well.
            const bool prompts = function == std::string("Lua_DeleteFile");
            EXPECT_EQ(result.value, linkRemoved || prompts ? "true" : "false");
            EXPECT_EQ(boxes.Boxes().size(), linkRemoved || !prompts ? 0u : 1u);
            EXPECT_EQ(trace.Contains(L"Delete " + item + L" failed!\r\n"), !linkRemoved && prompts);
            // The code of a link left in place: the platform opened its target, not the link.
            if (!linkRemoved && prompts) {
                EXPECT_TRUE(trace.Contains(L"SHFileOperation error code : 0x1126\r\n"));
            }
            EXPECT_EQ(Exists(item), !linkRemoved);
        }
    }
}

// "link\" names the folder a link points to: deleting that spelling removes (at most) the link.
// A link as the source of a move or rename is not moved: the platform may move its target.
TEST(DirectoryLinks, DISABLED_LinkSpellingsAndMovesNeverReachTheTarget) {
    const std::optional<std::wstring> planted = PlantedLinkTree();
    if (!planted) GTEST_SKIP() << "run through directory_links.sh";
    const std::wstring& root = *planted;
    TestEngine engine;
    const std::wstring spelling = root + L"\\spelling";
    for (const char* function : {"Lua_DeleteFile", "Lua_DeleteFileEx", "Lua_DelFileRecursive", "Lua_DelFileRecursiveEx"}) {
        SCOPED_TRACE(function);
        const std::wstring link = spelling + L"\\" + Utf8ToWide(function) + L"\\link";
        ASSERT_TRUE(GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
        MessageBoxCapture boxes({IDIGNORE});
        const SnippetResult result = RunLua(engine, std::string("return ") + function + "(" + Quote(link + L"\\") + ")");
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_TRUE(Exists(root + L"\\outside\\keep.txt"));
        EXPECT_TRUE(Exists(root + L"\\outside\\inner\\deep.txt"));
    }
    for (const char* function : {"Lua_MoveFile", "Lua_RenameFile"}) {
        SCOPED_TRACE(function);
        const std::wstring link = spelling + (function == std::string("Lua_MoveFile") ? L"\\movelink" : L"\\renamelink");
        const std::wstring moved = spelling + L"\\moved";
        TraceCapture trace;
        for (const std::wstring& source : {link, link + L"\\"}) {
            const SnippetResult result =
                RunLua(engine, std::string("return ") + function + "(" + Quote(source) + ", " + Quote(moved) + ")");
            ASSERT_TRUE(result.ok) << result.error;
            EXPECT_EQ(result.value, "false");
        }
        EXPECT_TRUE(trace.Contains(L"Fun:" + Utf8ToWide(function) + L", Description:" + link + L" is a link, not moved!\r\n"));
        EXPECT_TRUE(Exists(root + L"\\outside\\keep.txt"));
        EXPECT_TRUE(Exists(link + L"\\keep.txt")) << "the link still leads to its target";
        EXPECT_FALSE(Exists(moved));
    }
}

}  // namespace
}  // namespace ravlo::test
