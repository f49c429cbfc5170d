// GDI+ started for the lifetime of an owner object; the library's drawing and decoding need one.
#pragma once

#include <windows.h>

namespace ravlo::ui {

class GdiplusSession {
public:
    GdiplusSession() noexcept;
    ~GdiplusSession();
    GdiplusSession(const GdiplusSession&) = delete;
    GdiplusSession& operator=(const GdiplusSession&) = delete;

    bool Started() const { return token_ != 0; }

private:
    ULONG_PTR token_ = 0;
};

}  // namespace ravlo::ui
