#include "log/qel_log.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

#include "tests/support/scratch_dir.h"

namespace {

using ravlo::test::Exists;
using ravlo::test::ReadFileText;
using ravlo::test::ScratchDir;
using ravlo::test::WriteFileText;

std::wstring TodaysName(const wchar_t* prefix) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    wchar_t name[64];
    swprintf(name, 64, L"%ls_%04d-%02d-%02d.log", prefix, now.wYear, now.wMonth, now.wDay);
    return name;
}

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

TEST(LogFile, WritesPrefixedInfoLinesToTodaysFile) {
    ScratchDir dir(L"log");
    CQelBaseLog log;
    log.InitLogger(Narrow(dir / L"Install.log").c_str());
    log.Info(__FILE__, "Lua_Logout", 1647, "log:{}", "hello {braces}");
    log.Info("C:\\src\\app\\install_mgr.cpp", "KillAllToolProcess", 7, "2:----{}", "a.exe");

    EXPECT_FALSE(Exists(dir / L"Install.log"));
    const std::string text = ReadFileText(dir / TodaysName(L"Install"));
    const std::regex expected(
        R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[info\] \[\d+\] \[log_file_test\.cpp Lua_Logout: 1647\] log:hello \{braces\}\r?\n)"
        R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[info\] \[\d+\] \[install_mgr\.cpp KillAllToolProcess: 7\] 2:----a\.exe\r?\n)");
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST(LogFile, AppendsToTheSameDaysFile) {
    ScratchDir dir(L"log");
    WriteFileText(dir / TodaysName(L"Install"), "earlier line\n");
    CQelBaseLog log;
    log.InitLogger(Narrow(dir / L"Install.log").c_str());
    log.Info(__FILE__, __func__, __LINE__, "log:{}", "later");
    const std::string text = ReadFileText(dir / TodaysName(L"Install"));
    EXPECT_EQ(text.rfind("earlier line\n", 0), 0u) << text;
    EXPECT_NE(text.find("log:later"), std::string::npos);
}

TEST(LogFile, WritesNothingBeforeOrWithoutInitialisation) {
    ScratchDir dir(L"log");
    CQelBaseLog notStarted;
    notStarted.Info(__FILE__, __func__, __LINE__, "log:{}", "dropped");
    EXPECT_EQ(notStarted.Logger(), nullptr);

    // A path below a plain file can never be created: the log stays empty and writes are skipped.
    WriteFileText(dir / L"file", "x");
    CQelBaseLog underFile;
    underFile.InitLogger(Narrow(dir / L"file\\Install.log").c_str());
    EXPECT_EQ(underFile.Logger(), nullptr);
    underFile.Info(__FILE__, __func__, __LINE__, "log:{}", "dropped");
    EXPECT_EQ(ReadFileText(dir / L"file"), "x");
}

TEST(LogFile, PlantedHardLinkAtTodaysNameIsNotFollowed) {
    ScratchDir dir(L"log");
    const std::wstring victim = dir / L"victim.txt";
    WriteFileText(victim, "precious");
    ASSERT_TRUE(CreateHardLinkW((dir / TodaysName(L"Install")).c_str(), victim.c_str(), nullptr));

    CQelBaseLog log;
    log.InitLogger(Narrow(dir / L"Install.log").c_str());
    log.Info(__FILE__, __func__, __LINE__, "log:{}", "line");
    EXPECT_EQ(ReadFileText(victim), "precious");
    EXPECT_NE(ReadFileText(dir / TodaysName(L"Install")).find("log:line"), std::string::npos);
}

TEST(RemoveOldLogs, KeepsTodayAndOtherPrefixesDeletesTheRest) {
    ScratchDir dir(L"log");
    struct Entry {
        std::wstring name;
        bool kept;
    };
    const Entry entries[] = {
        {L"Install_2024-05-05.log", false},
        {TodaysName(L"Install"), true},
        {L"Install", false},
        {L"Install_backup.txt", false},
        {L"install_2024-05-04.log", true},  // case-sensitive prefix: kept
        {L"Setup_2024-05-05.log", true},
        {L"Installer_2024-05-05.log", true},
        {L"Install.log", true},  // no '_': the whole name is compared and differs
    };
    for (const Entry& e : entries) WriteFileText(dir / e.name, "x");
    CreateDirectoryW((dir / L"Install_dir").c_str(), nullptr);  // a folder cannot be deleted as a file

    RemoveOldLogs(Narrow(dir.Path()).c_str(), "Install");
    for (const Entry& e : entries) EXPECT_EQ(Exists(dir / e.name), e.kept) << Narrow(e.name);
    EXPECT_TRUE(Exists(dir / L"Install_dir"));
}

TEST(RemoveOldLogs, MissingFolderRemovesNothing) {
    ScratchDir dir(L"log");
    WriteFileText(dir / L"Install_2020-01-01.log", "x");
    RemoveOldLogs(Narrow(dir / L"nope").c_str(), "Install");
    EXPECT_TRUE(Exists(dir / L"Install_2020-01-01.log"));
}

}  // namespace
