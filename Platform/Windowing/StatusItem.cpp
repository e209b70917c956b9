/*
 * Ties a menu bar button to its item and the window server, which does the real work of clicks and
 * frames; with either gone, a click does nothing and the frame is empty.
 */
#include "Platform/Windowing/StatusItem.hpp"

#include "Platform/Windowing/Event.hpp"
#include "Platform/Windowing/WindowServer.hpp"

namespace tessaly::platform {

StatusBarButton::StatusBarButton() : mSendActionOn(EventMask::kLeftMouseUp) {}

void StatusBarButton::performClick() {
    auto item = mItem.lock();
    if (!item) return;
    auto server = item->server();
    if (!server) return;
    server->statusItemClicked(*item);
}

StatusItem::StatusItem(std::weak_ptr<WindowServer> server, double length)
    : mServer(std::move(server)), mLength(length), mButton(std::make_unique<StatusBarButton>()) {}

std::shared_ptr<StatusItem> StatusItem::make(std::weak_ptr<WindowServer> server, double length) {
    auto item = std::make_shared<StatusItem>(std::move(server), length);
    // The button can learn its item only once a shared pointer owns it; without this link
    // performClick returns at once.
    item->mButton->mItem = item;
    return item;
}

Rect StatusItem::frame() const {
    auto server = mServer.lock();
    if (!server) return {};
    return server->statusItemFrame(*this);
}

} // namespace tessaly::platform
