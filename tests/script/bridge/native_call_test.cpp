// The native call bridge against bridge_echo.dll: every export called directly through a typed
// function pointer and through the bridge, argument and result conversions, refused arguments,
// and the caller's stack (and FPU stack) left balanced by repeated calls of either convention.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "common/unique_handle.h"
#include "script/native_call.h"
#include "script/script_engine.h"
#include "tests/script/bridge/echo_exports.h"
#include "tests/script/bridge/echo_library.h"
#include "tests/script/bridge/lua_cases.h"
#include "tests/support/lua_snippets.h"

// The call routine watched from assembly, where no compiler moves ESP around the call:
// watch_call_words(function, words, count, shift) lowers the caller's ESP by `shift` bytes (so the
// routine starts from every alignment), loads the callee-saved registers with sentinels, calls
// ravlo_call_words and records into g_routineView: ESP at the call, ESP right after the routine
// returned, then EBX, ESI, EDI and EBP as the routine left them. It returns the routine's result
// and puts its own stack back from a saved frame pointer, so a routine that fails to restore ESP
// shows up in the view instead of crashing the watcher.
extern "C" {
uint32_t g_routineView[6];
uint32_t g_watcherFrame;
uint32_t watch_call_words(const void* function, const uint32_t* words, uint32_t count, uint32_t shift);
}

asm(".text\n"
    ".globl _watch_call_words\n"
    "_watch_call_words:\n"
    "    pushl %ebp\n"
    "    movl %esp, %ebp\n"
    "    pushl %ebx\n"
    "    pushl %esi\n"
    "    pushl %edi\n"
    "    movl 8(%ebp), %eax\n"
    "    movl 12(%ebp), %ecx\n"
    "    movl 16(%ebp), %edx\n"
    "    subl 20(%ebp), %esp\n"
    "    movl %ebp, _g_watcherFrame\n"
    "    movl $0xB0B0B0B0, %ebx\n"
    "    movl $0x51515151, %esi\n"
    "    movl $0xD1D1D1D1, %edi\n"
    "    movl $0xE0E0E0E0, %ebp\n"
    "    pushl %edx\n"
    "    pushl %ecx\n"
    "    pushl %eax\n"
    "    movl %esp, _g_routineView\n"
    "    call _ravlo_call_words\n"
    "    movl %esp, _g_routineView+4\n"
    "    movl %ebx, _g_routineView+8\n"
    "    movl %esi, _g_routineView+12\n"
    "    movl %edi, _g_routineView+16\n"
    "    movl %ebp, _g_routineView+20\n"
    "    movl _g_watcherFrame, %ebp\n"
    "    leal -12(%ebp), %esp\n"
    "    popl %edi\n"
    "    popl %esi\n"
    "    popl %ebx\n"
    "    popl %ebp\n"
    "    ret\n");

namespace {

using ravlo::test::LuaCase;
using ravlo::test::RunLua;

template <size_t>
using Word = uint32_t;

template <size_t... I>
uint32_t CallStdcall(FARPROC function, const uint32_t* words, std::index_sequence<I...>) {
    using Typed = uint32_t(__stdcall*)(Word<I>...);
    return reinterpret_cast<Typed>(reinterpret_cast<void*>(function))(words[I]...);
}

template <size_t... I>
uint32_t CallCdecl(FARPROC function, const uint32_t* words, std::index_sequence<I...>) {
    using Typed = uint32_t(__cdecl*)(Word<I>...);
    return reinterpret_cast<Typed>(reinterpret_cast<void*>(function))(words[I]...);
}

template <size_t N>
uint32_t CallTyped(bool callerCleans, FARPROC function, const uint32_t* words) {
    return callerCleans ? CallCdecl(function, words, std::make_index_sequence<N>())
                        : CallStdcall(function, words, std::make_index_sequence<N>());
}

// The direct call: a function pointer of the export's exact type, as a compiler would make it.
uint32_t CallDirect(bool callerCleans, FARPROC function, const std::vector<uint32_t>& words) {
    switch (words.size()) {
        case 0: return CallTyped<0>(callerCleans, function, words.data());
        case 1: return CallTyped<1>(callerCleans, function, words.data());
        case 2: return CallTyped<2>(callerCleans, function, words.data());
        case 3: return CallTyped<3>(callerCleans, function, words.data());
        case 4: return CallTyped<4>(callerCleans, function, words.data());
        case 5: return CallTyped<5>(callerCleans, function, words.data());
        case 6: return CallTyped<6>(callerCleans, function, words.data());
        case 7: return CallTyped<7>(callerCleans, function, words.data());
        case 8: return CallTyped<8>(callerCleans, function, words.data());
        case 12: return CallTyped<12>(callerCleans, function, words.data());
        case 20: return CallTyped<20>(callerCleans, function, words.data());
    }
    ADD_FAILURE() << "no typed call for " << words.size() << " words";
    return 0;
}

class EchoLibrary : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(module_) << "bridge_echo.dll must lie next to the test program"; }

    FARPROC Export(const char* name) const { return GetProcAddress(module_.get(), name); }

    // Runs `body` with `lib` bound to the test library; returns the snippet's value or its error.
    ravlo::test::SnippetResult RunWithLib(const std::string& body) {
        return RunLua(engine_, "local lib = GLibTab.bridge_echo " + body);
    }

    ravlo::unique_hmodule module_{LoadLibraryW(ravlo::test::EchoLibraryPath().c_str())};
    ravlo::test::TestEngine engine_;
};

std::string LuaArguments(const std::vector<uint32_t>& words) {
    std::string text;
    for (uint32_t word : words) text += (text.empty() ? "" : ", ") + std::to_string(word);
    return text;
}

// Argument sets with every bit pattern class: zero, all ones, the sign bit, small and large.
std::vector<uint32_t> Words(uint32_t count, uint32_t seed) {
    std::vector<uint32_t> words;
    uint32_t state = seed * 2654435761u + 12345u;
    const uint32_t specials[] = {0u, 0xFFFFFFFFu, 0x80000000u, 1u, 0x7FFFFFFFu};
    for (uint32_t i = 0; i < count; ++i) {
        state = state * 1103515245u + 12345u;
        words.push_back((i + seed) % 3 == 0 ? specials[(i + seed) % 5] : state);
    }
    return words;
}

TEST_F(EchoLibrary, DirectAndBridgeCallsAgreeRowByRow) {
    int rows = 0;
    for (const bool callerCleans : {false, true}) {
        for (const uint32_t arity : echo::kArities) {
            for (uint32_t seed = 0; seed < 3; ++seed) {
                const std::string name = (callerCleans ? "EchoCdecl" : "EchoStd") + std::to_string(arity);
                const std::vector<uint32_t> words = Words(arity, seed);
                SCOPED_TRACE(name + "(" + LuaArguments(words) + ")");
                const FARPROC function = Export(name.c_str());
                ASSERT_NE(function, nullptr);

                const uint32_t expected = echo::Mix(words.data(), arity);
                EXPECT_EQ(CallDirect(callerCleans, function, words), expected);
                EXPECT_EQ(ravlo::CallWithWords(reinterpret_cast<void*>(function), words.data(), words.size()), expected);
                const auto bridged = RunWithLib("local f = lib:Get('" + name + "', 'uint', " +
                                                (callerCleans ? "true" : "nil") + ") return (f(" + LuaArguments(words) + "))");
                ASSERT_TRUE(bridged.ok) << bridged.error;
                EXPECT_EQ(bridged.value, std::to_string(expected));
                ++rows;
            }
        }
    }
    EXPECT_EQ(rows, 2 * 11 * 3);
}

class EchoSnippets : public ::testing::TestWithParam<LuaCase> {};

TEST_P(EchoSnippets, Snippet) {
    const ravlo::unique_hmodule keep(LoadLibraryW(ravlo::test::EchoLibraryPath().c_str()));
    ASSERT_TRUE(keep);
    ravlo::test::TestEngine engine;
    ravlo::test::ExpectLuaCase(engine, GetParam());
}

#define LIB "local lib = GLibTab.bridge_echo "
#define WORD LIB "local word = lib:Get('EchoWord', 'uint') "
#define PTR LIB "local echo = lib:Get('EchoPointer', 'ptr') "
// result(type, argument): EchoWord called with `argument` and read as `type`.
#define RESULT(type, argument) LIB "return tostring((lib:Get('EchoWord', " type ")(" argument ")))"

const LuaCase kEchoCases[] = {
    // Arguments as words
    {"NilIsZero", WORD "return word(nil)", "0"},
    {"TrueIsOne", WORD "return word(true)", "1"},
    {"FalseIsZero", WORD "return word(false)", "0"},
    {"MinusOneIsAllOnes", WORD "return word(-1)", "4294967295"},
    {"HalfRoundsToEven", WORD "return word(2.5) .. ' ' .. word(3.5) .. ' ' .. word(-2.5)", "2 4 4294967294"},
    {"LargestWord", WORD "return word(4294967295)", "4294967295"},
    {"BeyondWordWraps", WORD "return word(2^32 + 7)", "7"},
    {"StringPassesItsBytes", LIB "return lib:Get('StringLengthA', 'uint')('abc')", "3"},
    {"StringIsNotConverted", LIB "return lib:Get('StringLengthA', 'uint')('\xE4\xB8\xAD\xE6\x96\x87')", "6"},
    {"EmptyString", LIB "return lib:Get('StringLengthA', 'uint')('')", "0"},
    {"NumericStringIsAString", LIB "return lib:Get('StringLengthA', 'uint')('12')", "2"},
    {"NilStringIsNull", LIB "return lib:Get('StringLengthA', 'uint')(nil)", "4294967295"},
    {"AStringPassesItsBlock", LIB "return lib:Get('StringLengthA', 'uint')(AString.New(10, 'ab'))", "2"},
    {"UserdataPassesBlockAddress", PTR "local b = RawBuffer.New(4) return rawequal(echo(b), b:OffsetGetAsPointer(0))", "true"},
    {"DllManagerPassesHandleAddress", PTR "return rawequal(echo(lib), RawBuffer.New(1).OffsetGetAsPointer(lib, 0))", "true"},
    {"LightUserdataPassesPointer", PTR "local p = RawBuffer.New(8):OffsetGetAsPointer(4) return rawequal(echo(p), p)", "true"},
    // Result types
    {"IntIsSigned", RESULT("'int'", "4294967295"), "-1"},
    {"IntOfSignBit", RESULT("'int'", "2^31"), "-2147483648"},
    {"UIntIsUnsigned", RESULT("'uint'", "-1"), "4294967295"},
    {"BoolOfZero", RESULT("'bool'", "0"), "false"},
    {"BoolOfTwo", RESULT("'bool'", "2"), "true"},
    {"BoolOfHighBit", RESULT("'bool'", "2^31"), "true"},
    {"PtrIsLightUserdata", LIB "local p = lib:Get('EchoWord', 'ptr')(0) return type(p) .. tostring(getmetatable(p))", "userdatanil"},
    {"NoTypeIsNil", RESULT("nil", "5"), "nil"},
    {"VoidIsNil", RESULT("'void'", "5"), "nil"},
    {"TypeIsCaseSensitive", RESULT("'INT'", "5"), "nil"},
    {"NumberTypeIsNil", RESULT("5", "5"), "nil"},
    {"TableTypeIsNil", RESULT("{}", "5"), "nil"},
    {"NullAStrIsEmpty", LIB "return '[' .. lib:Get('EchoPointer', 'astr')(nil) .. ']'", "[]"},
    {"NullWStrIsEmpty", LIB "return '[' .. lib:Get('EchoPointer', 'wstr')(nil) .. ']'", "[]"},
    {"AStrOfLuaString", LIB "return lib:Get('EchoPointer', 'astr')('abc')", "abc"},
    {"WStrOfWString", LIB "return lib:Get('EchoPointer', 'wstr')(WString.New(nil, '\xE4\xB8\xAD\xE6\x96\x87'))", "\xE4\xB8\xAD\xE6\x96\x87"},
    {"AStrOfAString", LIB "return lib:Get('EchoPointer', 'astr')(AString.New(nil, 'xyz'))", "xyz"},
    // The last error is read right after the call, as an unsigned number
    {"LastError", LIB "local v, e = lib:Get('SetErrorAndReturn', 'int')(1234) return v .. ' ' .. e", "1234 1234"},
    {"LastErrorUnsigned", LIB "local v, e = lib:Get('SetErrorAndReturn')(0xE0000001) return tostring(v) .. ' ' .. e", "nil 3758096385"},
    // Output parameters
    {"StoreWordIntoBuffer", LIB "local b = RawBuffer.New(4) local ok = lib:Get('StoreWord', 'bool')(b, 0xDEADBEEF) "
                            "return tostring(ok) .. ' ' .. b:OffsetGetAsUInt32(0)", "true 3735928559"},
    {"WriteIntoWString", LIB "local w = WString.New(260) local ok = lib:Get('WriteWideText', 'bool')(w, 260) "
                         "return tostring(ok) .. ' ' .. tostring(w) .. ' ' .. #w", "true \xE4\xB8\xAD\xE6\x96\x87 ok 5"},
    {"TooSmallBufferUntouched", LIB "local w = WString.New(3) local ok = lib:Get('WriteWideText', 'bool')(w, 3) "
                                "return tostring(ok) .. ' [' .. tostring(w) .. ']'", "false []"},
    // A callable without an address gives one result, 0
    {"NullAddressGivesZero", LIB "local f = lib:Get('EchoWord', 'uint') debug.setupvalue(f, 3, nil) "
                             "return select('#', f(5)) .. ' ' .. f(5)", "1 0"},
    // Raw null addresses
    {"NullAddressTextIsEmpty", PTR "local p = echo(nil) return '[' .. RawBuffer.New(1).OffsetGetAsWString(p, 0) .. "
                               "RawBuffer.New(1).OffsetGetAsAString(p, 0) .. ']'", "[]"},
    {"NullAddressValueRaises", PTR "return RawBuffer.New(1).OffsetGetAsUInt32(echo(nil), 0)", "OffsetGetAsUInt32: null address", true},
    {"NullAddressStoreRaises", PTR "return RawBuffer.New(1).OffsetSetAsUInt8(echo(nil), 0, 1)", "OffsetSetAsUInt8: null address", true},
};

INSTANTIATE_TEST_SUITE_P(Table, EchoSnippets, ::testing::ValuesIn(kEchoCases), ravlo::test::LuaCaseName);

// A table, function or thread argument ends the call with "unknow argument type" before the
// export runs, wherever it stands among the arguments.
TEST_F(EchoLibrary, UnpassableArgumentsRaiseBeforeTheCall) {
    using Count = uint32_t(__stdcall*)();
    const auto calls = reinterpret_cast<Count>(reinterpret_cast<void*>(Export("CountedCalls")));
    ASSERT_NE(calls, nullptr);

    const auto good = RunWithLib("return lib:Get('CountedCall', 'uint')(1, 2, 3)");
    ASSERT_TRUE(good.ok) << good.error;
    const uint32_t before = calls();
    EXPECT_EQ(good.value, std::to_string(before)) << "the counter counts calls that happen";

    const char* arguments[] = {"{}, 2, 3", "1, 2, {}", "1, print, 3", "coroutine.create(print), 2, 3", "1, 2, 3, {}"};
    for (const char* args : arguments) {
        SCOPED_TRACE(args);
        const auto refused = RunWithLib(std::string("return lib:Get('CountedCall', 'uint')(") + args + ")");
        ASSERT_FALSE(refused.ok) << refused.value;
        EXPECT_EQ(refused.error, "unknow argument type");
    }
    EXPECT_EQ(calls(), before);
}

struct BalanceCase {
    const char* name;
    const char* exportName;
    const char* declaredCdecl;  // the flag as the script gives it
    uint32_t arity;             // words the export takes
    uint32_t passed;            // words the script passes (1, 2, 3, ...)
};

class StackBalance : public EchoLibrary, public ::testing::WithParamInterface<BalanceCase> {};

// 100000 calls through the bridge, declared correctly or not: every result is the same, and a
// probe export called through the bridge before and after sees its arguments at the same,
// 16-byte aligned address (the routine restored ESP after each of the calls in between).
TEST_P(StackBalance, RepeatedCallsLeaveTheStackBalanced) {
    const BalanceCase& row = GetParam();
    std::vector<uint32_t> words;
    for (uint32_t i = 1; i <= row.passed; ++i) words.push_back(i);
    const std::string call = "f(" + LuaArguments(words) + ")";
    const std::string body = std::string("local probe = lib:Get('ProbeStack', 'uint', true) ") + "local f = lib:Get('" +
                             row.exportName + "', 'uint', " + row.declaredCdecl + ") " + "local first = " + call +
                             " local before = probe() local differing = 0 "
                             "for i = 1, 100000 do if " + call + " ~= first then differing = differing + 1 end end "
                             "local after = probe() "
                             "return tostring(before == after) .. ' ' .. before % 16 .. ' ' .. differing .. ' ' .. first";
    const auto run = RunWithLib(body);
    ASSERT_TRUE(run.ok) << run.error;
    if (row.passed == row.arity) {
        EXPECT_EQ(run.value, "true 0 0 " + std::to_string(echo::Mix(words.data(), row.arity)));
    } else {
        // The export reads words that were never passed: only the balance is defined.
        EXPECT_EQ(run.value.substr(0, 7), "true 0 ") << run.value;
    }
}

const BalanceCase kBalanceCases[] = {
    {"StdcallDeclaredStdcall", "EchoStd3", "nil", 3, 3},
    {"StdcallDeclaredCdecl", "EchoStd3", "true", 3, 3},
    {"CdeclDeclaredCdecl", "EchoCdecl3", "true", 3, 3},
    {"CdeclDeclaredStdcall", "EchoCdecl3", "false", 3, 3},
    {"ManyWordsStdcallDeclaredCdecl", "EchoStd20", "true", 20, 20},
    {"ManyWordsCdeclDeclaredStdcall", "EchoCdecl20", "nil", 20, 20},
    // The callee removes 32 bytes where 4 were pushed, or removes nothing of 8 pushed words.
    {"StdcallGivenFewerWords", "EchoStd8", "nil", 8, 1},
    {"StdcallGivenMoreWords", "EchoStd0", "nil", 0, 8},
};

INSTANTIATE_TEST_SUITE_P(Table, StackBalance, ::testing::ValuesIn(kBalanceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The call routine itself, watched from assembly: after every call ESP is exactly where it was at
// the call and the callee-saved registers hold what they held, for both conventions, any number
// of words and every alignment of the caller's stack.
TEST_F(EchoLibrary, CallRoutineRestoresTheStackPointerAndRegistersEveryCall) {
    const std::pair<const char*, uint32_t> exports[] = {
        {"EchoStd0", 0}, {"EchoStd3", 3}, {"EchoCdecl3", 3}, {"EchoStd20", 20}, {"EchoCdecl20", 20}};
    const std::vector<uint32_t> words = Words(20, 7);
    for (const auto& [name, count] : exports) {
        const void* function = reinterpret_cast<void*>(Export(name));
        ASSERT_NE(function, nullptr) << name;
        const uint32_t expected = echo::Mix(words.data(), count);
        for (const uint32_t shift : {0u, 4u, 8u, 12u}) {
            SCOPED_TRACE(std::string(name) + " with the caller's ESP lowered by " + std::to_string(shift));
            int moved = 0, clobbered = 0, wrong = 0;
            for (int i = 0; i < 25000; ++i) {
                const uint32_t result = watch_call_words(function, words.data(), count, shift);
                if (g_routineView[1] != g_routineView[0]) ++moved;
                if (g_routineView[2] != 0xB0B0B0B0u || g_routineView[3] != 0x51515151u ||
                    g_routineView[4] != 0xD1D1D1D1u || g_routineView[5] != 0xE0E0E0E0u)
                    ++clobbered;
                if (result != expected) ++wrong;
            }
            EXPECT_EQ(moved, 0) << "last: ESP " << std::hex << g_routineView[0] << " at the call, " << g_routineView[1]
                                << " after it";
            EXPECT_EQ(clobbered, 0);
            EXPECT_EQ(wrong, 0);
        }
    }
}

// At the callee's entry the routine has the stack 16-byte aligned (the first word at a multiple of
// 16), whatever the number of words and however the caller's own stack was aligned. Probed with an
// export that reports the alignment, then with one whose aligned SSE store would fault otherwise.
TEST_F(EchoLibrary, CallRoutineAlignsTheStackForEveryCountAndCallerAlignment) {
    const void* alignment = reinterpret_cast<void*>(Export("StackAlignment"));
    const void* alignedStore = reinterpret_cast<void*>(Export("AlignedStore"));
    ASSERT_NE(alignment, nullptr);
    ASSERT_NE(alignedStore, nullptr);
    const std::vector<uint32_t> words = Words(24, 3);
    std::string misaligned;
    for (uint32_t count = 0; count <= 24; ++count) {
        for (const uint32_t shift : {0u, 4u, 8u, 12u}) {
            const uint32_t offset = watch_call_words(alignment, words.data(), count, shift);
            if (offset != 0) {
                misaligned += " " + std::to_string(count) + " words/shift " + std::to_string(shift) + ": " +
                              std::to_string(offset);
            }
        }
    }
    ASSERT_EQ(misaligned, "") << "(ESP + 4) % 16 at the callee's entry";
    for (uint32_t count = 0; count <= 24; ++count) {
        for (const uint32_t shift : {0u, 4u, 8u, 12u}) {
            EXPECT_EQ(watch_call_words(alignedStore, words.data(), count, shift), 1u) << count << " words";
        }
    }
}

// The same through the bridge, with 0 to 24 arguments: beyond 16 the bridge keeps the words in
// a buffer of its own.
TEST_F(EchoLibrary, BridgeCallsAreAlignedForEveryArgumentCount) {
    const auto run = RunWithLib(
        "local alignment = lib:Get('StackAlignment', 'uint', true) "
        "local store = lib:Get('AlignedStore', 'uint', true) "
        "local args, seen = {}, {} for i = 1, 24 do args[i] = i end "
        "for n = 0, 24 do seen[#seen + 1] = alignment(table.unpack(args, 1, n)) end "
        "if table.concat(seen) ~= string.rep('0', 25) then return 'misaligned: ' .. table.concat(seen, ' ') end "
        "for n = 0, 24 do seen[n + 1] = store(table.unpack(args, 1, n)) end "
        "return table.concat(seen)");
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(run.value, std::string(25, '1'));
}

// Every argument is a word on the machine stack: up to 64 are passed, more raise a Lua error
// before the library is called (600,000 would overflow the stack).
TEST_F(EchoLibrary, ArgumentCountIsBounded) {
    using Count = uint32_t(__stdcall*)();
    const auto calls = reinterpret_cast<Count>(reinterpret_cast<void*>(Export("CountedCalls")));
    ASSERT_NE(calls, nullptr);
    for (const int count : {64, 65, 600000}) {
        SCOPED_TRACE(count);
        const uint32_t before = calls();
        const auto run = RunWithLib("local counted = lib:Get('CountedCall', 'uint') "
                                    "local args = {} for i = 1, " + std::to_string(count) + " do args[i] = i end "
                                    "return counted(table.unpack(args))");
        if (count <= 64) {
            ASSERT_TRUE(run.ok) << run.error;
            EXPECT_EQ(run.value, std::to_string(before + 1));
        } else {
            EXPECT_FALSE(run.ok);
            EXPECT_EQ(run.error, "snippet:1: native call with " + std::to_string(count) + " arguments, more than 64");
            EXPECT_EQ(calls(), before) << "the library was called";
        }
    }
}

// A floating-point result stays on the x87 stack; left there, eight calls fill it and every later
// x87 load gives NaN (a numeric for loop then stops early). The bridge drops it.
TEST_F(EchoLibrary, FloatingPointResultsDoNotFillTheFpuStack) {
    const auto run = RunWithLib("local d = lib:Get('ReturnDouble', 'int', true) local n, s = 0, 0 "
                                "for i = 1, 20 do d() n = n + 1 s = s + i * 0.5 end return n .. ' ' .. s");
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(run.value, "20 105");
    uint16_t status = 0;
    asm volatile("fnstsw %0" : "=m"(status));
    EXPECT_EQ((status >> 11) & 7, 0) << "x87 stack top after the calls";
    volatile double a = 1.5;
    EXPECT_EQ(a * a, 2.25);
}

}  // namespace
