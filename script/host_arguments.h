// Shared readers and result pushers for host functions. No host function raises a Lua error:
// arguments of the wrong type read as empty text, 0 or false.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string>

#include "common/paths.h"
#include "script/lua_text.h"

struct lua_State;

namespace ravlo {

// Text argument: strings as given, numbers in Lua's text form (converted in place), anything else
// (or missing) empty; UTF-8 converted to UTF-16.
std::wstring ArgText(lua_State* L, int index);

// Path argument (marked † in the catalogue): a text argument with environment references expanded.
// A text the platform cannot expand whole (over 32,766 units, or a NUL inside) throws
// std::runtime_error: the exception barrier every host function is registered behind then gives
// the function's failure result, so a cut path is never used, nor taken for a missing one.
std::wstring ArgPath(lua_State* L, int index);

// Integer argument: numbers and numeric strings convert, anything else is 0.
long ArgInt(lua_State* L, int index);

// Flag argument: only nil, false and a missing argument are false (0 and "" are true).
bool ArgFlag(lua_State* L, int index);

// True only for an explicit nil; a missing argument counts as present.
bool IsExplicitNil(lua_State* L, int index);

// Index of the n-th argument counted back from the last one (1 = the last), for the functions
// that read from the top of the stack. With fewer than n arguments the index lies past the top
// and reads as a missing argument.
int ArgFromTop(lua_State* L, int n);

// Existence test of a path the function needs: true when it exists; otherwise traces
// "Fun:<function>, Description:<path> it's not exists!" and gives false.
bool RequireExisting(const wchar_t* function, const std::wstring& path);

// Names handed to the platform (paths, keys, value names, resource types and names, command
// lines) end at their first NUL, so a Lua string with an embedded NUL would name something other
// than what the script wrote. True when the argument's text holds one.
bool ArgHasNul(lua_State* L, int index);

// For a function about to hand the arguments `indices` to the platform: false, with the trace
// "Fun:<function>, Description:argument <i> holds a NUL character, refused!", when one of them
// holds an embedded NUL; true otherwise. The function then gives its failure result.
bool RefuseNulArguments(lua_State* L, const wchar_t* function, std::initializer_list<int> indices);

// Results (text: PushText of script/lua_text.h).
int PushBool(lua_State* L, bool value);  // returns 1

}  // namespace ravlo
