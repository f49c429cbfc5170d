// Extracts a list of archives with Lua_UnCompress7z (file mode) and reports each outcome; driven
// by hostile_corpus.py, which makes the archives and checks the disk afterwards.
//
//   payload_corpus_runner.exe LIST
//
// LIST holds one case per line, UTF-8: name TAB archive path TAB destination folder. For each
// case the output (UTF-8, flushed) is "begin NAME", the case's trace lines as "trace TEXT", and
// "result NAME true|false"; a case that crashes or hangs leaves its "begin" without a "result".
#include <windows.h>

#include <lua.hpp>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "common/text.h"
#include "log/trace.h"
#include "script/script_engine.h"
#include "tests/support/lua_snippets.h"

namespace {

void PrintTrace(const wchar_t* line) {
    std::string text = ravlo::WideToUtf8(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    std::printf("trace %s\n", text.c_str());
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: payload_corpus_runner.exe LIST\n");
        return 2;
    }
    std::ifstream list(argv[1], std::ios::binary);
    if (!list) return 2;
    ravlo::SetTraceSink(&PrintTrace);
    ravlo::test::TestEngine engine;
    lua_State* L = engine.State();
    std::string line;
    while (std::getline(list, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream fields(line);
        std::string name, archive, dest;
        if (!std::getline(fields, name, '\t') || !std::getline(fields, archive, '\t') || !std::getline(fields, dest)) {
            continue;
        }
        std::printf("begin %s\n", name.c_str());
        std::fflush(stdout);
        lua_getglobal(L, "Lua_UnCompress7z");
        lua_pushstring(L, archive.c_str());
        lua_pushstring(L, dest.c_str());
        lua_pushboolean(L, 1);
        lua_call(L, 3, 1);
        std::printf("result %s %s\n", name.c_str(), lua_toboolean(L, -1) ? "true" : "false");
        std::fflush(stdout);
        lua_pop(L, 1);
    }
    return 0;
}
