// Creating, copying, moving and renaming files and folders; existence, unique and temporary names.
#include <shlwapi.h>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace ravlo::test
