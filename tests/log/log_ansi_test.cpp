// Runs with a Chinese system locale (code page 936): script texts reach the log in that code page.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "log/qel_log.h"
#include "script/script_engine.h"
#include "tests/support/daily_log.h"
#include "tests/support/lua_snippets.h"
#include "tests/support/scratch_dir.h"

namespace {

using ravlo::test::ScratchDir;

TEST(LogAnsi, ScriptTextIsWrittenInTheAnsiCodePage) {
    ASSERT_EQ(GetACP(), 936u) << "the suite must run with a zh_CN locale";
    ScratchDir dir(L"log");
    const std::string base = std::string(dir.Path().begin(), dir.Path().end()) + "\\Install.log";
    ravlo::test::DatesAround dates;
    CQelBaseLog::GetInstance().InitLogger(base.c_str());

    ravlo::test::TestEngine engine;
    const auto run = ravlo::test::RunLua(engine, "Lua_Logout('\xE4\xB8\xAD\xE6\x96\x87 ok')");  // "中文 ok"
    ASSERT_TRUE(run.ok) << run.error;
    dates.Close();

    const std::string text = ravlo::test::ReadDailyLogs(dir.Path(), L"Install", dates);
    EXPECT_NE(text.find("log:\xD6\xD0\xCE\xC4 ok"), std::string::npos) << text;  // GBK bytes
    EXPECT_EQ(text.find("\xE4\xB8\xAD"), std::string::npos) << "UTF-8 bytes must not reach the file";
}

}  // namespace
