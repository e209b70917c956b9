#pragma once

#include "Platform/UI/HostingWindow.hpp"

#include <memory>

namespace tessaly {

// The borderless, transparent panel that hosts the lock-screen cards. Over the lock screen it
// stands one level above the shielding window and may show without login; otherwise it floats.
// It never activates the application, keeps no shadow, does not animate in or out and is always
// dark. Its owner sizes it, fills its host and empties the host before closing it.
// Main thread only.
class LockScreenWindow {
public:
    static std::shared_ptr<LockScreenWindow> make(std::shared_ptr<platform::WindowServer> server,
                                                  bool overLockScreen);

    const std::shared_ptr<platform::HostingWindow>& hosting() const { return mHosting; }
    platform::Window& window() const { return *mHosting->window(); }
    void setRoot(platform::AnyView root) { mHosting->setRoot(std::move(root)); }

    explicit LockScreenWindow(std::shared_ptr<platform::HostingWindow> hosting)
        : mHosting(std::move(hosting)) {}

private:
    std::shared_ptr<platform::HostingWindow> mHosting;
};

} // namespace tessaly
