// COM and OLE initialised for the current thread for a scope, and uninitialised at its end when
// the call succeeded (S_FALSE too: every successful initialisation must be balanced). A failed
// one (another apartment model already chosen on the thread) is left alone.
#pragma once

#include <objbase.h>
#include <ole2.h>

namespace ravlo {

template <HRESULT (*Initialise)(), void(WINAPI* Uninitialise)()>
class ScopedApartment {
public:
    ScopedApartment() : result_(Initialise()) {}
    ~ScopedApartment() {
        if (SUCCEEDED(result_)) Uninitialise();
    }
    ScopedApartment(const ScopedApartment&) = delete;
    ScopedApartment& operator=(const ScopedApartment&) = delete;

    HRESULT Result() const { return result_; }

private:
    HRESULT result_;
};

inline HRESULT InitialiseCom() { return CoInitialize(nullptr); }
inline HRESULT InitialiseOle() { return OleInitialize(nullptr); }

// CoInitialize / CoUninitialize (single-threaded apartment).
using ComApartment = ScopedApartment<&InitialiseCom, &CoUninitialize>;
// OleInitialize / OleUninitialize (COM in a single-threaded apartment, plus OLE).
using OleApartment = ScopedApartment<&InitialiseOle, &OleUninitialize>;

}  // namespace ravlo
