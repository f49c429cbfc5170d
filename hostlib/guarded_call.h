// Calling foreign code that may crash. A DLL's registration entry runs inside the installer; an
// access violation or any other structured exception it does not handle itself would end the
// installer without a word. The call runs below a frame of the platform's exception chain that
// takes any such exception, abandons the rest of the foreign call and reports it.
#pragma once

#include <windows.h>

namespace ravlo {

struct GuardedResult {
    bool completed = false;  // false: a structured exception ended the call
    HRESULT result = E_UNEXPECTED;
    DWORD exceptionCode = 0;
};

// Calls `entry`, a function without arguments returning an HRESULT (__stdcall or __cdecl).
GuardedResult CallGuarded(FARPROC entry);

}  // namespace ravlo
