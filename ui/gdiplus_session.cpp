/*
 * Starts GDI+ on construction and shuts it down on destruction. A failed start leaves the token
 * zero, so no shutdown follows.
 */
#include "ui/gdiplus_session.h"

#include <objidl.h>
#include <gdiplus.h>

namespace ravlo::ui {

GdiplusSession::GdiplusSession() noexcept {
    Gdiplus::GdiplusStartupInput input;
    if (Gdiplus::GdiplusStartup(&token_, &input, nullptr) != Gdiplus::Ok) token_ = 0;
}

GdiplusSession::~GdiplusSession() {
    if (token_) Gdiplus::GdiplusShutdown(token_);
}

}  // namespace ravlo::ui
