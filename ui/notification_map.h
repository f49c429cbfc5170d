// Notifications dispatched by type and sender name to handlers, the way a window's owner binds
// its behaviour to the skin's controls.
#pragma once

#include "ui/control.h"

#include <functional>
#include <string>
#include <vector>

namespace ravlo::ui {

class NotificationMap {
public:
    using Handler = std::function<void(const Notification&)>;
    // `sender` empty: any sender.
    void On(std::wstring type, std::wstring sender, Handler handler);
    // Runs the first handler whose type and sender match; false when none does (the caller then
    // applies the default handling).
    bool Dispatch(const Notification& notification) const;

private:
    struct Entry {
        std::wstring type;
        std::wstring sender;
        Handler handler;
    };
    std::vector<Entry> entries_;
};

}  // namespace ravlo::ui
