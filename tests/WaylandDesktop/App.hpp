#pragma once

#include "tests/WaylandDesktop/SwaySession.hpp"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tessaly::testing {

// The built tessaly run as a user of a desktop session would, with settings of the test's choice
// and what it says on standard error kept.
class App {
public:
    // On sway, with a scratch home and runtime folder of its own.
    App(const SwaySession& sway, const std::string& settings, std::vector<std::string> arguments = {},
        const std::map<std::string, std::string>& extraEnvironment = {})
        : mScratch(std::make_unique<TemporaryDirectory>()) {
        const auto runtime = mScratch->path() / "runtime";
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        start(sway.clientEnvironment(runtime), mScratch->path(), settings, std::move(arguments),
              extraEnvironment);
    }
    // In a session's `environment` with its home folder `home`: the programs of one session
    // share their settings store (GSettings' dconf reads its database under the home).
    App(std::map<std::string, std::string> environment, const std::filesystem::path& home,
        const std::string& settings, std::vector<std::string> arguments = {}) {
        start(std::move(environment), home, settings, std::move(arguments), {});
    }
    ~App() {
        if (!mProcess->termination()) {
            mProcess->sendSignal(SIGTERM);
            if (!mProcess->waitFor(5)) mProcess->kill();
        }
    }
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    platform::Process& process() { return *mProcess; }
    std::string log() const {
        std::lock_guard lock(mLog->mutex);
        return mLog->text;
    }

private:
    void start(std::map<std::string, std::string> environment, const std::filesystem::path& home,
               const std::string& settings, std::vector<std::string> arguments,
               const std::map<std::string, std::string>& extraEnvironment) {
        environment["HOME"] = home.string();
        environment["XDG_CONFIG_HOME"] = (home / "config").string();
        environment["XDG_DATA_HOME"] = (home / "data").string();
        environment["XDG_CACHE_HOME"] = (home / "cache").string();
        environment["LANG"] = "C.UTF-8";
        for (const auto& [name, value] : extraEnvironment)
            environment[name] = value;
        std::filesystem::create_directories(home / "config/tessaly");
        std::ofstream(home / "config/tessaly/tessaly.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
               "<key>onboardingCompleted</key><true/>"
            << settings << "</dict></plist>\n";
        mProcess = platform::Process::launch({.executable = TESSALY_APP_PATH,
                                              .arguments = std::move(arguments),
                                              .environment = environment,
                                              .standardOutput = platform::ProcessStream::null,
                                              .standardError = platform::ProcessStream::pipe,
                                              .onErrorLine = [log = mLog](std::string line) {
                                                  std::lock_guard lock(log->mutex);
                                                  log->text += line + "\n";
                                              }});
    }

    struct Log {
        std::mutex mutex;
        std::string text;
    };
    std::unique_ptr<TemporaryDirectory> mScratch; // the home, when it is the app's own
    std::shared_ptr<Log> mLog = std::make_shared<Log>();
    std::shared_ptr<platform::Process> mProcess;
};

} // namespace tessaly::testing
