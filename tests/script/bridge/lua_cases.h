// Table-driven Lua snippet cases for the bridge tests: each row runs in a fresh engine.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "script/script_engine.h"

namespace ravlo::test {

struct LuaCase {
    const char* name;
    const char* code;      // a chunk that returns one value
    const char* expected;  // tostring() of that value, or a part of the error text when `raises`
    bool raises = false;
};

// Runs the case and checks its result or its error.
void ExpectLuaCase(VellScriptEngine& engine, const LuaCase& row);

// Test names for INSTANTIATE_TEST_SUITE_P.
std::string LuaCaseName(const ::testing::TestParamInfo<LuaCase>& info);

// Size in bytes of the block of the full userdata that `expression` evaluates to (0 when the
// expression fails or gives something else).
size_t BlockSize(VellScriptEngine& engine, const std::string& expression);

}  // namespace ravlo::test
