/*
 * Tests for CQelBaseLog's daily log files and for RemoveOldLogs. Each test works in its own
 * scratch folder, opens a DatesAround before writing and closes it after, so a run that crosses
 * midnight still knows which daily files may exist. InitLogger takes a base path such as
 * "Install.log", writes go to dated files derived from it, and ReadDailyLogs joins those files for
 * checking. Logger() stays null when InitLogger was never called or failed, and Info then writes
 * nothing.
 */
#include "log/qel_log.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

#include "tests/support/daily_log.h"
#include "tests/support/scratch_dir.h"

namespace {

using ravlo::test::DatesAround;
using ravlo::test::Exists;
using ravlo::test::ReadFileText;
using ravlo::test::ScratchDir;
using ravlo::test::ReadDailyLogs;
using ravlo::test::WriteFileText;

// Copies each wide unit into one char, so only ASCII paths come through intact; InitLogger and
// RemoveOldLogs take narrow strings.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

TEST(LogFile, WritesPrefixedInfoLinesToTodaysFile) {
    ScratchDir dir(L"log");
    DatesAround dates;
    CQelBaseLog log;
    log.InitLogger(Narrow(dir / L"Install.log").c_str());
    // The argument "hello {braces}" fills the "{}" and its own braces are written as plain text;
    // the expected line shows only the file's base name, without its folder.
    log.Info(__FILE__, "Lua_Logout", 1647, "log:{}", "hello {braces}");
    log.Info("C:\\src\\app\\install_mgr.cpp", "KillAllToolProcess", 7, "2:----{}", "a.exe");
    dates.Close();

    // The base name itself is never created: only the dated names derived from it are.
    EXPECT_FALSE(Exists(dir / L"Install.log"));
    const std::string text = ReadDailyLogs(dir.Path(), L"Install", dates);
    const std::regex expected(
        R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[info\] \[\d+\] \[log_file_test\.cpp Lua_Logout: 1647\] log:hello \{braces\}\r?\n)"
        R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[info\] \[\d+\] \[install_mgr\.cpp KillAllToolProcess: 7\] 2:----a\.exe\r?\n)");
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST(LogFile, AppendsToTheSameDaysFile) {
    ScratchDir dir(L"log");
    DatesAround dates;
    // LogNames(...)[0] is the dated name for the day the test began, so this file is the one
    // InitLogger opens; a kept first line shows it appends rather than truncates.
    WriteFileText(dir / dates.LogNames(L"Install")[0], "earlier line\n");
    CQelBaseLog log;
    log.InitLogger(Narrow(dir / L"Install.log").c_str());
    log.Info(__FILE__, __func__, __LINE__, "log:{}", "later");
    dates.Close();
    // The earlier day's file comes first: it must still start with its own line.
    const std::string text = ReadDailyLogs(dir.Path(), L"Install", dates);
    EXPECT_EQ(text.rfind("earlier line\n", 0), 0u) << text;
    EXPECT_NE(text.find("log:later"), std::string::npos);
}

TEST(LogFile, WritesNothingBeforeOrWithoutInitialisation) {
    ScratchDir dir(L"log");
    CQelBaseLog notStarted;
    notStarted.Info(__FILE__, __func__, __LINE__, "log:{}", "dropped");
    // Info on a logger that was never initialised is a no-op, not a crash.
    EXPECT_EQ(notStarted.Logger(), nullptr);

    // A path below a plain file can never be created: the log stays empty and writes are skipped.
    WriteFileText(dir / L"file", "x");
    CQelBaseLog underFile;
    // The folder "file\" cannot exist because "file" is a plain file, so creating the log fails.
    underFile.InitLogger(Narrow(dir / L"file\\Install.log").c_str());
    EXPECT_EQ(underFile.Logger(), nullptr);
    underFile.Info(__FILE__, __func__, __LINE__, "log:{}", "dropped");
    EXPECT_EQ(ReadFileText(dir / L"file"), "x");
}

TEST(LogFile, PlantedHardLinkAtTodaysNameIsNotFollowed) {
    ScratchDir dir(L"log");
    const std::wstring victim = dir / L"victim.txt";
    WriteFileText(victim, "precious");
    DatesAround dates;
    // The link makes today's log name and victim.txt one file; the victim must keep its text while
    // the log line still appears, so the logger has to write somewhere other than the linked data.
    ASSERT_TRUE(CreateHardLinkW((dir / dates.LogNames(L"Install")[0]).c_str(), victim.c_str(), nullptr));

    CQelBaseLog log;
    log.InitLogger(Narrow(dir / L"Install.log").c_str());
    log.Info(__FILE__, __func__, __LINE__, "log:{}", "line");
    dates.Close();
    EXPECT_EQ(ReadFileText(victim), "precious");
    EXPECT_NE(ReadDailyLogs(dir.Path(), L"Install", dates).find("log:line"), std::string::npos);
}

TEST(RemoveOldLogs, KeepsTodayAndOtherPrefixesDeletesTheRest) {
    ScratchDir dir(L"log");
    struct Entry {
        std::wstring name;
        bool kept;
    };
    DatesAround dates;
    const std::wstring today = dates.LogNames(L"Install")[0];
    // For a name with '_', the part before the first '_' is compared with the prefix:
    // "Install_backup.txt" is deleted, "Installer_2024-05-05.log" is kept. A name without '_' is
    // compared whole: "Install" is deleted, "Install.log" is kept.
    const Entry entries[] = {
        {L"Install_2024-05-05.log", false},
        {today, true},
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
    dates.Close();
    for (const Entry& e : entries) {
        // Past midnight the day planted as today may have become yesterday for the call: either is right.
        if (e.name == today && dates.CrossedMidnight()) continue;
        EXPECT_EQ(Exists(dir / e.name), e.kept) << Narrow(e.name);
    }
    EXPECT_TRUE(Exists(dir / L"Install_dir"));
}

TEST(RemoveOldLogs, MissingFolderRemovesNothing) {
    ScratchDir dir(L"log");
    WriteFileText(dir / L"Install_2020-01-01.log", "x");
    // Pointing at a folder that does not exist must leave the real files alone.
    RemoveOldLogs(Narrow(dir / L"nope").c_str(), "Install");
    EXPECT_TRUE(Exists(dir / L"Install_2020-01-01.log"));
}

}  // namespace
