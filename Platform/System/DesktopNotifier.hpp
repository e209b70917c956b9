#pragma once

#include <memory>
#include <string>

namespace tessaly::platform {

class DBusConnection;
class MainLoop;

// Notices the desktop shows in its notification bubbles: Notify calls to the session bus's
// notification server (org.freedesktop.Notifications), sent without waiting for the answer so a
// server that starts slowly holds nothing up. The session bus is opened at the first notice.
// Main thread only.
class DesktopNotifier {
public:
    DesktopNotifier(MainLoop& loop, std::string applicationName, std::string iconName = {});
    ~DesktopNotifier();
    DesktopNotifier(const DesktopNotifier&) = delete;
    DesktopNotifier& operator=(const DesktopNotifier&) = delete;

    // Asks for a notice with `summary` and `body`; false when there is no session bus to ask on.
    bool post(const std::string& summary, const std::string& body);

private:
    MainLoop* mLoop;
    std::string mApplicationName;
    std::string mIconName;
    std::shared_ptr<DBusConnection> mBus;
    bool mBusTried = false;
};

} // namespace tessaly::platform
