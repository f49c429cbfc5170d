#include "common/message_box.h"

#include <atomic>

namespace ravlo {
namespace {

int PlatformMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type) {
    return MessageBoxW(owner, text, caption, type);
}

std::atomic<MessageBoxHandler> g_handler{&PlatformMessageBox};

}  // namespace

int ShowMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type) {
    return g_handler.load()(owner, text, caption, type);
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
    return g_handler.exchange(handler ? handler : &PlatformMessageBox);
}

}  // namespace ravlo
