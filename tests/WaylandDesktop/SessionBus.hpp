#pragma once

#include "Platform/Foundation/Process.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <systemd/sd-bus.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tessaly::testing {

// A session bus of the test's own (dbus-daemon), ended with the object. `address()` is empty
// when none could start. `anyUser`: programs of every user may connect (a session bus takes only
// its own user's), for a sway that runs as another user and the bars it starts.
class SessionBus {
public:
    explicit SessionBus(bool anyUser = false) {
        std::vector<std::string> arguments{"--session", "--nofork", "--print-address=1"};
        if (anyUser) {
            std::filesystem::permissions(mFolder.path(), std::filesystem::perms::owner_all |
                                                             std::filesystem::perms::others_read |
                                                             std::filesystem::perms::others_exec);
            std::ofstream(mFolder / "bus.conf")
                << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>unix:dir=" << mFolder.path().string() << "</listen>"
                   "<auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/>"
                   "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                   "<allow own=\"*\"/></policy></busconfig>\n";
            arguments = {"--config-file=" + (mFolder / "bus.conf").string(), "--nofork", "--print-address=1"};
        }
        auto state = mState;
        mDaemon = platform::Process::launch({
            .executable = "/usr/bin/dbus-daemon",
            .arguments = arguments,
            .standardOutput = platform::ProcessStream::pipe,
            .standardError = platform::ProcessStream::null,
            .onOutputLine =
                [state](std::string line) {
                    std::lock_guard lock(state->mutex);
                    if (state->address.empty()) state->address = line;
                    state->said.notify_all();
                },
        });
        std::unique_lock lock(mState->mutex);
        mState->said.wait_for(lock, std::chrono::seconds(10), [&] { return !mState->address.empty(); });
    }
    ~SessionBus() {
        if (mDaemon && mDaemon->isRunning()) {
            mDaemon->terminate();
            if (!mDaemon->waitFor(5)) mDaemon->kill();
        }
    }
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    std::string address() const {
        std::lock_guard lock(mState->mutex);
        return mState->address;
    }

    // A new connection of the test's to this bus; null when it cannot be made. Unref it with
    // sd_bus_flush_close_unref.
    sd_bus* connect() const {
        sd_bus* bus = nullptr;
        if (sd_bus_new(&bus) < 0) return nullptr;
        if (sd_bus_set_address(bus, address().c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
            sd_bus_start(bus) < 0) {
            sd_bus_unref(bus);
            return nullptr;
        }
        return bus;
    }

    // Calls Activate(x, y) on the status item a process shows (its first one), as a panel does
    // for a click on its icon; false when no such item answers.
    bool activateStatusItem(pid_t process, int x, int y) const {
        return callStatusItem(process, "Activate", x, y);
    }
    // ContextMenu(x, y): a right click on the icon.
    bool openStatusItemMenu(pid_t process, int x, int y) const {
        return callStatusItem(process, "ContextMenu", x, y);
    }
    // Whether a process shows a status item (its first one) on this bus.
    bool showsStatusItem(pid_t process) const {
        sd_bus* bus = connect();
        if (!bus) return false;
        const std::string service = "org.kde.StatusNotifierItem-" + std::to_string(process) + "-1";
        sd_bus_message* reply = nullptr;
        int owned = 0;
        if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "NameHasOwner", nullptr, &reply, "s", service.c_str()) >= 0)
            sd_bus_message_read(reply, "b", &owned);
        sd_bus_message_unref(reply);
        sd_bus_flush_close_unref(bus);
        return owned;
    }

private:
    bool callStatusItem(pid_t process, const char* method, int x, int y) const {
        sd_bus* bus = connect();
        if (!bus) return false;
        const std::string service = "org.kde.StatusNotifierItem-" + std::to_string(process) + "-1";
        sd_bus_error error = SD_BUS_ERROR_NULL;
        const int result =
            sd_bus_call_method(bus, service.c_str(), "/StatusNotifierItem",
                               "org.kde.StatusNotifierItem", method, &error, nullptr, "ii", x, y);
        sd_bus_error_free(&error);
        sd_bus_flush_close_unref(bus);
        return result >= 0;
    }

    struct State {
        std::mutex mutex;
        std::condition_variable said;
        std::string address;
    };
    TemporaryDirectory mFolder; // the configuration and socket of a bus for any user
    std::shared_ptr<State> mState = std::make_shared<State>();
    std::shared_ptr<platform::Process> mDaemon;
};

} // namespace tessaly::testing
