/*
 * Keeps handlers in registration order and runs the first one whose type and sender name match a
 * notification.
 */
#include "ui/notification_map.h"

namespace ravlo::ui {

void NotificationMap::On(std::wstring type, std::wstring sender, Handler handler) {
    entries_.push_back(Entry{std::move(type), std::move(sender), std::move(handler)});
}

bool NotificationMap::Dispatch(const Notification& n) const {
    // A notification without a sender matches only entries registered for any sender.
    const std::wstring& name = n.sender ? n.sender->name : std::wstring();
    for (const Entry& e : entries_) {
        if (e.type == n.type && (e.sender.empty() || e.sender == name)) {
            e.handler(n);
            return true;
        }
    }
    return false;
}

}  // namespace ravlo::ui
