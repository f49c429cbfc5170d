// The native call bridge: calls an exported function with Lua values turned into 32-bit words.
#pragma once

#include <cstddef>
#include <cstdint>

struct lua_State;

extern "C" uint32_t ravlo_call_words(const void* function, const uint32_t* words, uint32_t count);

namespace ravlo {

// The most arguments a native call takes (every exported function of a real library takes far
// fewer); a call with more raises a Lua error instead of growing the machine stack without bound.
constexpr int kMaxNativeArguments = 64;

// Calls `function` with `count` words as its arguments (words[0] is the first) and returns its
// 32-bit result. Serves __stdcall and __cdecl alike: the caller's stack pointer is restored after
// the call whatever the callee removed.
inline uint32_t CallWithWords(const void* function, const uint32_t* words, size_t count) {
    return ravlo_call_words(function, words, static_cast<uint32_t>(count));
}

// Pushes the callable for `function`: a closure whose upvalues are the result type (the value at
// `resultType`, nil when 0), the __cdecl flag (the value at `callerCleans`, nil when 0) and the
// address.
void PushNativeCall(lua_State* L, void* function, int resultType, int callerCleans);

}  // namespace ravlo
