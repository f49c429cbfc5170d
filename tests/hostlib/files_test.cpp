// Creating, copying, moving and renaming files and folders; existence, unique and temporary names.
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "common/text.h"
#include "tests/hostlib/host_test.h"
#include "tests/support/trace_capture.h"

namespace ravlo::test {
namespace {

class Files : public HostTest {
protected:
    std::string Call(const std::string& function, const std::wstring& a, const std::wstring& b) {
        return Value("return " + function + "(" + Quote(a) + ", " + Quote(b) + ")");
    }
    TraceCapture trace_;
};

TEST_F(Files, CreateDirectoryMakesEveryMissingLevel) {
    const std::wstring deep = Path(L"a\\b\\c");
    EXPECT_EQ(Value("return Lua_CreateDirectory(" + Quote(deep) + ")"), "true");
    EXPECT_TRUE(PathIsDirectoryW(deep.c_str()));
    EXPECT_TRUE(trace_.Contains(L"Create Directory " + deep + L"!\r\n"));
}

TEST_F(Files, CreateDirectoryOnAnExistingFolderIsQuietlyTrue) {
    EXPECT_EQ(Value("return Lua_CreateDirectory(dir)"), "true");
    EXPECT_TRUE(trace_.Lines().empty());
}

TEST_F(Files, CreateDirectoryBlockedByAFileIsFalse) {
    WriteFileText(Path(L"file"), "x");
    const std::wstring blocked = Path(L"file\\sub");
    EXPECT_EQ(Value("return Lua_CreateDirectory(" + Quote(blocked) + ")"), "false");
    EXPECT_TRUE(trace_.Contains(L"Fun:Lua_CreateDirectory, Description:" + blocked + L" it's not exists!\r\n"));
}

TEST_F(Files, CopyFileCopiesAFileAndKeepsTheSource) {
    WriteFileText(Path(L"src.bin"), std::string("a\0b\r\n", 5));
    EXPECT_EQ(Call("Lua_CopyFile", Path(L"src.bin"), Path(L"new\\dst.bin")), "true");
    EXPECT_EQ(ReadFileText(Path(L"new\\dst.bin")), std::string("a\0b\r\n", 5));
    EXPECT_TRUE(Exists(Path(L"src.bin")));
    EXPECT_TRUE(trace_.Contains(L"Copy " + Path(L"src.bin") + L" to " + Path(L"new\\dst.bin") + L" !"));
}

TEST_F(Files, CopyFileCopiesAWholeFolder) {
    MakeDirs(Path(L"tree\\sub"));
    WriteFileText(Path(L"tree\\sub\\f.txt"), "deep");
    EXPECT_EQ(Call("Lua_CopyFile", Path(L"tree"), Path(L"copy")), "true");
    EXPECT_EQ(ReadFileText(Path(L"copy\\sub\\f.txt")), "deep");
    EXPECT_TRUE(Exists(Path(L"tree\\sub\\f.txt")));
}

TEST_F(Files, MoveFileMovesFilesAndFolders) {
    WriteFileText(Path(L"f.txt"), "file");
    MakeDirs(Path(L"tree\\sub"));
    WriteFileText(Path(L"tree\\sub\\g.txt"), "deep");
    EXPECT_EQ(Call("Lua_MoveFile", Path(L"f.txt"), Path(L"moved.txt")), "true");
    EXPECT_EQ(Call("Lua_MoveFile", Path(L"tree"), Path(L"moved-tree")), "true");
    EXPECT_FALSE(Exists(Path(L"f.txt")));
    EXPECT_FALSE(Exists(Path(L"tree")));
    EXPECT_EQ(ReadFileText(Path(L"moved.txt")), "file");
    EXPECT_EQ(ReadFileText(Path(L"moved-tree\\sub\\g.txt")), "deep");
    EXPECT_TRUE(trace_.Contains(L"Move " + Path(L"f.txt") + L" to " + Path(L"moved.txt") + L" !"));
}

// A destination on a drive letter that does not exist.
std::wstring PathOnMissingDrive() {
    const DWORD drives = GetLogicalDrives();
    wchar_t letter = L'Q';
    while (letter < L'Z' && (drives & (1UL << (letter - L'A')))) ++letter;
    return std::wstring(1, letter) + L":\\f.txt";
}

TEST_F(Files, FailedShellOperationsAreTracedWithTheirCode) {
    WriteFileText(Path(L"f.txt"), "stay");
    const std::wstring target = PathOnMissingDrive();
    for (const char* function : {"Lua_CopyFile", "Lua_MoveFile"}) {
        SCOPED_TRACE(function);
        trace_.Clear();
        EXPECT_EQ(Call(function, Path(L"f.txt"), target), "false");
        const std::wstring verb = function == std::string("Lua_CopyFile") ? L"Copy " : L"Move ";
        EXPECT_TRUE(trace_.Contains(verb + Path(L"f.txt") + L" to " + target + L" failed!"));
        EXPECT_TRUE(trace_.Contains(L"SHFileOperation error code : 0x"));
        EXPECT_EQ(ReadFileText(Path(L"f.txt")), "stay");
    }
}

// A missing source is reported and never touches the destination, whether it exists or not.
TEST_F(Files, MissingSourceLeavesTheDestinationAlone) {
    for (const char* function : {"Lua_CopyFile", "Lua_MoveFile", "Lua_RenameFile"}) {
        SCOPED_TRACE(function);
        trace_.Clear();
        WriteFileText(Path(L"existing.txt"), "untouched");
        EXPECT_EQ(Call(function, Path(L"missing.txt"), Path(L"existing.txt")), "false");
        EXPECT_EQ(Call(function, Path(L"missing.txt"), Path(L"absent\\new.txt")), "false");
        EXPECT_EQ(ReadFileText(Path(L"existing.txt")), "untouched");
        EXPECT_FALSE(Exists(Path(L"absent")));
        EXPECT_TRUE(trace_.Contains(L"Fun:" + Utf8ToWide(function) + L", Description:" + Path(L"missing.txt") +
                                    L" it's not exists!\r\n"));
    }
}

TEST_F(Files, RenameFileReplacesAnExistingFile) {
    WriteFileText(Path(L"from.txt"), "new");
    WriteFileText(Path(L"to.txt"), "old and longer");
    EXPECT_EQ(Call("Lua_RenameFile", Path(L"from.txt"), Path(L"to.txt")), "true");
    EXPECT_EQ(ReadFileText(Path(L"to.txt")), "new");
    EXPECT_FALSE(Exists(Path(L"from.txt")));
    EXPECT_TRUE(trace_.Contains(L"MoveFile " + Path(L"from.txt") + L" to " + Path(L"to.txt") + L" !"));
}

TEST_F(Files, RenameFileIntoAMissingFolderFails) {
    WriteFileText(Path(L"from.txt"), "stay");
    EXPECT_EQ(Call("Lua_RenameFile", Path(L"from.txt"), Path(L"nowhere\\to.txt")), "false");
    EXPECT_EQ(ReadFileText(Path(L"from.txt")), "stay");
    EXPECT_TRUE(trace_.Contains(L"MoveFile " + Path(L"from.txt") + L" to " + Path(L"nowhere\\to.txt") + L" failed!"));
}

TEST_F(Files, PathFileExistsSeesFilesAndFolders) {
    WriteFileText(Path(L"f.txt"), "");
    EXPECT_EQ(Value("return Lua_PathFileExists(" + Quote(Path(L"f.txt")) + ")"), "true");
    EXPECT_EQ(Value("return Lua_PathFileExists(dir)"), "true");
    EXPECT_EQ(Value("return Lua_PathFileExists(" + Quote(Path(L"missing")) + ")"), "false");
    EXPECT_EQ(Value("return Lua_PathFileExists()"), "false");
}

TEST_F(Files, UniqueNameOfAFreeNameIsThatName) {
    EXPECT_EQ(Value("return Lua_PathYetAnotherMakeUniqueName(" + Quote(Path(L"free.tmp")) + ")"),
              WideToUtf8(Path(L"free.tmp")));
}

TEST_F(Files, UniqueNameAvoidsEveryExistingItemInTheSameFolder) {
    WriteFileText(Path(L"sh000001.tmp"), "");
    std::wstring previous = Path(L"sh000001.tmp");
    for (int round = 0; round < 3; ++round) {
        const std::wstring unique =
            Utf8ToWide(Value("return Lua_PathYetAnotherMakeUniqueName(" + Quote(Path(L"sh000001.tmp")) + ")").c_str());
        SCOPED_TRACE(unique);
        EXPECT_NE(unique, previous);
        EXPECT_EQ(unique.rfind(Path(L"sh000001"), 0), 0u) << "derived from the name, in the same folder";
        EXPECT_EQ(unique.find(L'\\', Dir().size() + 1), std::wstring::npos);
        EXPECT_FALSE(Exists(unique));
        WriteFileText(unique, "");  // the next round must avoid this one as well
        previous = unique;
    }
}

TEST_F(Files, UniqueNameRefusesATemplateLongerThanAPath) {
    EXPECT_EQ(
        Value("return '[' .. Lua_PathYetAnotherMakeUniqueName(" + Quote(Path(std::wstring(300, L'n'))) + ") .. ']'"),
        "[]");
}

// Runs `code` in an engine of its own on a worker thread and gives its first result, or nothing
// when it has not returned within `milliseconds`; a call that never returns is then left to run
// until the process ends, with its engine, so the test can fail instead of hanging.
std::optional<std::string> ValueWithin(const std::string& code, DWORD milliseconds) {
    struct Run {
        TestEngine engine;
        std::string code;
        SnippetResult result;
    };
    auto run = std::make_unique<Run>();
    run->code = code;
    const unique_handle thread(CreateThread(
        nullptr, 0,
        [](void* parameter) WINAPI -> DWORD {
            auto* run = static_cast<Run*>(parameter);
            run->result = RunLua(run->engine, run->code);
            return 0;
        },
        run.get(), 0, nullptr));
    if (!thread) return std::nullopt;
    if (WaitForSingleObject(thread.get(), milliseconds) != WAIT_OBJECT_0) {
        run.release();  // still in use by the thread
        return std::nullopt;
    }
    EXPECT_TRUE(run->result.ok) << run->result.error;
    return run->result.value;
}

// Templates near MAX_PATH: an existing one leaves no room for a numbered candidate, and the shell
// would try numbers for ever (a cut candidate can stay the template itself); a free one is its own
// unique name. The full path of each template has `length` units.
struct UniqueNearLimitCase {
    const char* name;
    size_t length;
    const wchar_t* extension;
    bool exists;
    bool free;  // the template is answered unchanged; otherwise the empty text
};

class UniqueNameNearTheLimit : public Files, public ::testing::WithParamInterface<UniqueNearLimitCase> {};

TEST_P(UniqueNameNearTheLimit, AnswersAtOnce) {
    const UniqueNearLimitCase& row = GetParam();
    const std::wstring extension = row.extension;
    ASSERT_LT(Dir().size() + 1 + extension.size(), row.length);
    const std::wstring path = Path(std::wstring(row.length - Dir().size() - 1 - extension.size(), L'n') + extension);
    ASSERT_EQ(path.size(), row.length);
    if (row.exists) {
        WriteFileText(path, "taken");
        ASSERT_TRUE(Exists(path));
    }
    const std::optional<std::string> unique =
        ValueWithin("return Lua_PathYetAnotherMakeUniqueName(" + Quote(path) + ")", 10000);
    ASSERT_TRUE(unique.has_value()) << "no answer within 10 s";
    EXPECT_EQ(*unique, row.free ? WideToUtf8(path) : std::string());
    if (row.exists) {
        EXPECT_TRUE(trace_.Contains(L"Fun:Lua_PathYetAnotherMakeUniqueName, Description:" + path +
                                    L" leaves no room for a unique name!\r\n"));
        EXPECT_EQ(ReadFileText(path), "taken");
    }
}

const UniqueNearLimitCase kUniqueNearLimitCases[] = {
    {"Existing258", 258, L"", true, false},
    {"Existing259", 259, L"", true, false},
    {"Existing258WithExtension", 258, L".tmp", true, false},
    {"Existing241", 241, L"", true, false},
    {"Free258", 258, L"", false, true},
    {"Free259WithExtension", 259, L".tmp", false, true},
};

INSTANTIATE_TEST_SUITE_P(Table, UniqueNameNearTheLimit, ::testing::ValuesIn(kUniqueNearLimitCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every numbered candidate of a device name names the device again: refused at once.
TEST_F(Files, UniqueNameOfADeviceIsRefusedAtOnce) {
    for (const char* device : {"COM1:", "NUL", "nul.txt"}) {
        SCOPED_TRACE(device);
        trace_.Clear();
        const std::optional<std::string> unique =
            ValueWithin(std::string("return Lua_PathYetAnotherMakeUniqueName('") + device + "')", 10000);
        ASSERT_TRUE(unique.has_value()) << "no answer within 10 s";
        EXPECT_EQ(*unique, "");
        EXPECT_TRUE(trace_.Contains(L"is not a file or folder on a disk, refused!\r\n"));
    }
}

// The longest existing template that still leaves room for every numbered candidate gets one.
TEST_F(Files, UniqueNameWithRoomForACandidateIsMade) {
    const std::wstring path = Path(std::wstring(240 - Dir().size() - 1, L'n'));
    ASSERT_EQ(path.size(), 240u);
    WriteFileText(path, "taken");
    const std::optional<std::string> unique =
        ValueWithin("return Lua_PathYetAnotherMakeUniqueName(" + Quote(path) + ")", 10000);
    ASSERT_TRUE(unique.has_value()) << "no answer within 10 s";
    const std::wstring made = Utf8ToWide(unique->c_str());
    EXPECT_EQ(made.rfind(path, 0), 0u) << WideToUtf8(made);
    EXPECT_GT(made.size(), path.size());
    EXPECT_FALSE(Exists(made));
}

TEST_F(Files, TempFileNameLeavesAnEmptyUniqueFile) {
    ScopedEnvironment holding(L"RAVLO_HOLDING", Dir().c_str());
    const std::wstring first = Utf8ToWide(Value("return Lua_GetTempFileName('%RAVLO_HOLDING%', 'DoDez')").c_str());
    const std::wstring second = Utf8ToWide(Value("return Lua_GetTempFileName(dir, 'DoDez')").c_str());
    for (const std::wstring& name : {first, second}) {
        SCOPED_TRACE(WideToUtf8(name));
        EXPECT_EQ(name.rfind(Dir() + L"\\DoD", 0), 0u);
        EXPECT_EQ(_wcsicmp(name.substr(name.size() - 4).c_str(), L".tmp"), 0);
        EXPECT_TRUE(Exists(name));
        EXPECT_EQ(ReadFileText(name), "");
    }
    EXPECT_NE(first, second);
}

TEST_F(Files, TempFileNameFailsWithNil) {
    EXPECT_EQ(Value("return Lua_GetTempFileName(" + Quote(Path(L"missing")) + ", 'x')"), "nil");
    EXPECT_EQ(Value("return Lua_GetTempFileName(" + Quote(Path(std::wstring(250, L'l'))) + ", 'x')"), "nil");
}

// Names with a NUL inside: the platform would read each only up to the NUL and act on another
// item (the part before it). Every file function refuses such a name with its failure result and
// a trace naming the argument, and touches nothing. The folder holds victim.txt and src.txt.
struct NulCase {
    const char* name;
    const char* call;  // Lua, sees `dir`
    const char* result;
    const wchar_t* function;
    int argument;
};

class NulInNames : public Files, public ::testing::WithParamInterface<NulCase> {};

TEST_P(NulInNames, AreRefused) {
    WriteFileText(Path(L"victim.txt"), "victim");
    WriteFileText(Path(L"src.txt"), "source");
    EXPECT_EQ(Value(std::string("return ") + GetParam().call), GetParam().result);
    EXPECT_TRUE(trace_.Contains(L"Fun:" + std::wstring(GetParam().function) + L", Description:argument " +
                                std::to_wstring(GetParam().argument) + L" holds a NUL character, refused!\r\n"));
    EXPECT_EQ(ReadFileText(Path(L"victim.txt")), "victim");
    EXPECT_EQ(ReadFileText(Path(L"src.txt")), "source");
    // Nothing new appeared in the folder (a folder, a copy, a temporary file).
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    const unique_hfind search(FindFirstFileW(Path(L"*").c_str(), &found));
    ASSERT_TRUE(search);
    do {
        if (wcscmp(found.cFileName, L".") != 0 && wcscmp(found.cFileName, L"..") != 0) names.push_back(found.cFileName);
    } while (FindNextFileW(search.get(), &found));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"src.txt", L"victim.txt"}));
}

// A Lua expression for `name` in the scratch folder ("\\0" in `name` is Lua's NUL escape).
#define AT(name) "dir .. '\\\\" name "'"
const NulCase kNulCases[] = {
    {"CreateDirectory", "Lua_CreateDirectory(" AT("made\\0tail") ")", "false", L"Lua_CreateDirectory", 1},
    {"CopySource", "Lua_CopyFile(" AT("src.txt\\0.bak") ", " AT("copy.txt") ")", "false", L"Lua_CopyFile", 1},
    {"CopyDestination", "Lua_CopyFile(" AT("src.txt") ", " AT("copy.txt\\0.bak") ")", "false", L"Lua_CopyFile", 2},
    {"MoveSource", "Lua_MoveFile(" AT("src.txt\\0.bak") ", " AT("moved.txt") ")", "false", L"Lua_MoveFile", 1},
    {"MoveDestination", "Lua_MoveFile(" AT("src.txt") ", " AT("moved.txt\\0.bak") ")", "false", L"Lua_MoveFile", 2},
    {"RenameSource", "Lua_RenameFile(" AT("src.txt\\0.bak") ", " AT("new.txt") ")", "false", L"Lua_RenameFile", 1},
    {"RenameDestination", "Lua_RenameFile(" AT("src.txt") ", " AT("new.txt\\0.bak") ")", "false", L"Lua_RenameFile", 2},
    {"DeleteFile", "Lua_DeleteFile(" AT("victim.txt\\0.bak") ")", "false", L"Lua_DeleteFile", 1},
    {"DeleteFileEx", "Lua_DeleteFileEx(" AT("victim.txt\\0.bak") ")", "false", L"Lua_DeleteFileEx", 1},
    {"DelFileRecursive", "Lua_DelFileRecursive(" AT("victim.txt\\0.bak") ")", "nil", L"Lua_DelFileRecursive", 1},
    {"DelFileRecursiveEx", "Lua_DelFileRecursiveEx(" AT("victim.txt\\0.bak") ", function() end)", "nil",
     L"Lua_DelFileRecursiveEx", 1},
    {"DeleteFileAfterReboot", "Lua_DeleteFileAfterReboot(" AT("victim.txt\\0.bak") ")", "false",
     L"Lua_DeleteFileAfterReboot", 1},
    {"PathFileExists", "Lua_PathFileExists(" AT("victim.txt\\0.bak") ")", "false", L"Lua_PathFileExists", 1},
    {"UniqueName", "'[' .. Lua_PathYetAnotherMakeUniqueName(" AT("victim.txt\\0.bak") ") .. ']'", "[]",
     L"Lua_PathYetAnotherMakeUniqueName", 1},
    {"TempFileFolder", "Lua_GetTempFileName(dir .. '\\0x', 'pre')", "nil", L"Lua_GetTempFileName", 1},
    {"TempFilePrefix", "Lua_GetTempFileName(dir, 'p\\0x')", "nil", L"Lua_GetTempFileName", 2},
};
#undef AT

INSTANTIATE_TEST_SUITE_P(Table, NulInNames, ::testing::ValuesIn(kNulCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A device name passes the existence test like a file, but reading it may never end (a serial
// port, a pipe). Copy and move read their source, so they refuse anything but a file or folder on
// a disk; Wine takes a device name with an extension, in any folder, as the device too.
struct DeviceSourceCase {
    const char* name;
    const char* source;  // Lua, sees `dir`
};

class DeviceSources : public Files, public ::testing::WithParamInterface<DeviceSourceCase> {};

TEST_P(DeviceSources, AreNeverRead) {
    for (const char* function : {"Lua_CopyFile", "Lua_MoveFile"}) {
        SCOPED_TRACE(function);
        trace_.Clear();
        ASSERT_EQ(Value(std::string("return Lua_PathFileExists(") + GetParam().source + ")"), "true")
            << "the device passes the existence test";
        EXPECT_EQ(Value(std::string("return ") + function + "(" + GetParam().source + ", dir .. '\\\\out.bin')"),
                  "false");
        EXPECT_FALSE(Exists(Path(L"out.bin")));
        EXPECT_TRUE(trace_.Contains(L"is not a file or folder on a disk, refused!\r\n"));
        EXPECT_FALSE(trace_.Contains(L"it's not exists!"));
    }
}

const DeviceSourceCase kDeviceSources[] = {
    {"Nul", "'NUL'"},
    {"NulWithExtensionInAFolder", "dir .. '\\\\nul.txt'"},
};

INSTANTIATE_TEST_SUITE_P(Table, DeviceSources, ::testing::ValuesIn(kDeviceSources),
                         [](const auto& info) { return std::string(info.param.name); });

// A destination that names a device is never written: the bytes would go to the port or console.
TEST_P(DeviceSources, AreNeverWrittenAsDestinations) {
    WriteFileText(Path(L"in.txt"), "in");
    const std::string calls[] = {
        std::string("Lua_CopyFile(dir .. '\\\\in.txt', ") + GetParam().source + ")",
        std::string("Lua_RenameFile(dir .. '\\\\in.txt', ") + GetParam().source + ")",
        std::string("Lua_ExtractResource('LUA', 'GLOBAL_VAR.LUAC', ") + GetParam().source + ")",
    };
    for (const std::string& call : calls) {
        SCOPED_TRACE(call);
        trace_.Clear();
        EXPECT_EQ(Value("return " + call), "false");
        EXPECT_TRUE(trace_.Contains(L"is not a file or folder on a disk, refused!\r\n"));
        EXPECT_EQ(ReadFileText(Path(L"in.txt")), "in");
    }
}

// Files and folders on a disk are still copied, also while another program holds the file open.
TEST_F(Files, CopyOfAFileHeldOpenByAnotherProgramStillReadsIt) {
    WriteFileText(Path(L"held.txt"), "held");
    const unique_hfile holder(CreateFileW(Path(L"held.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder);
    EXPECT_EQ(Call("Lua_CopyFile", Path(L"held.txt"), Path(L"copy.txt")), "true");
    EXPECT_EQ(ReadFileText(Path(L"copy.txt")), "held");
}

// Driven by tests/hostlib/silent_device.py, which plants a pseudo-terminal that never answers as
// the serial port named by RAVLO_SILENT_DEVICE: it passes the existence test, and a read from it
// would wait for ever (the script's time limit then fails the run). Copy, move and extraction
// refuse it at once without reading.
TEST(Devices, DISABLED_ASilentSerialPortIsNeverRead) {
    const std::wstring device = EnvironmentText(L"RAVLO_SILENT_DEVICE");
    if (device.empty()) {
        ASSERT_EQ(WhereThisRuns(), RunPlace::Elsewhere) << "RAVLO_SILENT_DEVICE must name the planted device";
        GTEST_SKIP() << "run through silent_device.py";
    }
    const ScratchDir scratch(L"device");
    TestEngine engine;
    engine.SetGlobalString("dir", scratch.Path());
    engine.SetGlobalString("device", device);
    TraceCapture trace;
    struct Row {
        const char* call;
        const wchar_t* refusal;
    };
    const wchar_t* const notOnDisk = L"is not a file or folder on a disk, refused!";
    for (const Row& row : {Row{"Lua_PathFileExists(device)", nullptr},
                           Row{"not Lua_UnCompress7z(device, dir, true)", L"is not a file on a disk, refused!"},
                           Row{"not Lua_CopyFile(device, dir .. '\\\\copy.bin')", notOnDisk},
                           Row{"not Lua_MoveFile(device, dir .. '\\\\moved.bin')", notOnDisk}}) {
        SCOPED_TRACE(row.call);
        trace.Clear();
        const SnippetResult result = RunLua(engine, std::string("return ") + row.call);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.value, "true");
        if (row.refusal != nullptr) {
            EXPECT_TRUE(trace.Contains(device + L" " + row.refusal));
        }
    }
    EXPECT_FALSE(Exists(scratch / L"copy.bin"));
    EXPECT_FALSE(Exists(scratch / L"moved.bin"));
}

}  // namespace
}  // namespace ravlo::test
