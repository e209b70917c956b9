#pragma once

// The built tessaly run on a desktop test's X server as a user would run it, watched from outside.
// Header-only.

#include "Platform/Foundation/Process.hpp"
#include "tests/Support/TemporaryDirectory.hpp"
#include "tests/X11Desktop/DesktopTestSupport.hpp"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tessaly::testing {

// tessaly started as a user would, with a scratch home, its log kept.
class DesktopApp {
public:
    struct Options {
        std::vector<std::string> arguments;
        std::map<std::string, std::string> environment; // added to the test's own
        // The settings file's entries, as property-list XML (e.g. "<key>k</key><true/>").
        std::string settings;
        // A home of the caller's, kept from one run to the next; a scratch one of its own when
        // none.
        std::optional<std::filesystem::path> home;
    };
    DesktopApp(const XvfbSession& x, Options options) : mHomePath(options.home.value_or(mHome.path())) {
        auto environment = inheritedEnvironment();
        for (const char* name : {"WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "DESKTOP_STARTUP_ID", "SESSION_MANAGER"})
            environment.erase(name);
        environment["DISPLAY"] = x.display();
        environment["HOME"] = mHomePath.string();
        environment["XDG_CONFIG_HOME"] = (mHomePath / "config").string();
        environment["XDG_DATA_HOME"] = (mHomePath / "data").string();
        environment["XDG_CACHE_HOME"] = (mHomePath / "cache").string();
        environment["TESSALY_X11_PRESENT"] = "shm";
        if (!x.busAddress().empty()) environment["DBUS_SESSION_BUS_ADDRESS"] = x.busAddress();
        else environment.erase("DBUS_SESSION_BUS_ADDRESS");
        for (const auto& [name, value] : options.environment) environment[name] = value;
        if (!options.settings.empty()) {
            std::filesystem::create_directories(mHomePath / "config/tessaly");
            std::ofstream(mHomePath / "config/tessaly/tessaly.plist")
                << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" << options.settings
                << "</dict></plist>\n";
        }
        mProcess = platform::Process::launch(sanitized({.executable = TESSALY_APP_PATH,
                                              .arguments = options.arguments,
                                              .environment = environment,
                                              .standardOutput = platform::ProcessStream::null,
                                              .standardError = platform::ProcessStream::pipe,
                                              .onErrorLine = [this](std::string line) {
                                                  std::lock_guard lock(mMutex);
                                                  mLog += line + "\n";
                                              }}));
    }
    ~DesktopApp() {
        if (!mProcess->termination()) {
            mProcess->sendSignal(SIGTERM);
            if (!waitForEnd(*mProcess, 5)) mProcess->kill();
        }
    }
    int pid() const { return mProcess->processIdentifier(); }
    platform::Process& process() { return *mProcess; }
    std::string log() {
        std::lock_guard lock(mMutex);
        return mLog;
    }

private:
    TemporaryDirectory mHome;
    std::filesystem::path mHomePath;
    // The log outlives the process: a dropped Process calls back no more, but until then its
    // watcher thread may still hand over lines.
    std::mutex mMutex;
    std::string mLog;
    std::shared_ptr<platform::Process> mProcess;
};

} // namespace tessaly::testing
