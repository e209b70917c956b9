#pragma once

#include "Platform/Foundation/Process.hpp"
#include "tests/Support/TemporaryDirectory.hpp"
#include "tests/X11Desktop/XvfbSession.hpp"

#include <systemd/sd-bus.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tessaly::testing {

// GNOME's compositor, mutter, headless with one virtual monitor and its XWayland, as a GNOME
// session without its shell: a session bus of its own (where GSettings' dconf keeps the
// desktop's settings and mutter offers its remote-desktop input), a runtime folder and a home
// of the test's own. mutter runs as whoever runs the test (it does not refuse root). Input goes
// through mutter's remote-desktop session (which stands for the pointer: a headless mutter has
// no input device of its own), so the compositor itself routes every click, as it routes a
// mouse's. Everything started is ended when the session goes. `isRunning()` is false,
// with the reason in `failure()`, when mutter or its XWayland cannot start.
class MutterSession {
public:
    struct Options {
        int width = 1280;
        int height = 900;
        // GSettings of the desktop's to set before mutter starts: schema, key, value.
        std::vector<std::vector<std::string>> settings;
    };

    explicit MutterSession(Options options) : mWidth(options.width), mHeight(options.height) {
        namespace fs = std::filesystem;
        const std::string mutter = programPath("mutter");
        const std::string busDaemon = programPath("dbus-daemon");
        if (mutter.empty() || busDaemon.empty()) {
            mFailure = "mutter or dbus-daemon is not installed (scripts/setup installs them)";
            return;
        }
        fs::create_directories(mRuntime / "runtime");
        fs::permissions(mRuntime / "runtime", fs::perms::owner_all);
        mEnvironment = baseEnvironment();
        if (!startBus(busDaemon)) return;
        for (const auto& setting : options.settings) {
            std::vector<std::string> arguments{"set"};
            arguments.insert(arguments.end(), setting.begin(), setting.end());
            if (!gsettings(arguments)) {
                mFailure = "GSettings could not be written on the session's bus";
                return;
            }
        }
        mCompositor = platform::Process::launch({
            .executable = mutter,
            .arguments = {"--headless", "--wayland", "--wayland-display=" + std::string(kSocket),
                          "--virtual-monitor",
                          std::to_string(options.width) + "x" + std::to_string(options.height)},
            .environment = mEnvironment,
            .workingDirectory = mHome.path(),
            .standardOutput = platform::ProcessStream::null,
            .standardError = platform::ProcessStream::pipe,
            .onErrorLine =
                [log = mLog](std::string line) {
                    std::lock_guard lock(log->mutex);
                    log->text += line + "\n";
                },
        });
        if (!waitForXWayland()) return;
        if (!startInput()) {
            mFailure = "mutter's remote-desktop input could not be started";
            return;
        }
        mEnvironment["WAYLAND_DISPLAY"] = kSocket;
        mEnvironment["DISPLAY"] = mDisplay;
        mEnvironment["XAUTHORITY"] = mAuthority;
        mRunning = true;
    }

    ~MutterSession() {
        for (auto& client : mClients)
            if (client->isRunning()) {
                client->kill();
                client->waitFor(5);
            }
        if (mInput) sd_bus_flush_close_unref(mInput);
        for (auto* process : {&mCompositor, &mBus})
            if (*process && (*process)->isRunning()) {
                (*process)->terminate();
                if (!(*process)->waitFor(10)) (*process)->kill();
            }
    }
    MutterSession(const MutterSession&) = delete;
    MutterSession& operator=(const MutterSession&) = delete;

    bool isRunning() const { return mRunning; }
    std::string failure() const {
        std::lock_guard lock(mLog->mutex);
        return mFailure + (mLog->text.empty() ? "" : "; mutter said:\n" + mLog->text);
    }
    // DISPLAY of mutter's XWayland.
    const std::string& xDisplay() const { return mDisplay; }
    // The home folder of the session's programs (HOME and the XDG folders under it).
    const std::filesystem::path& home() const { return mHome.path(); }

    // The environment of a program of this GNOME session: on its compositor and its XWayland,
    // on its session bus, with its runtime folder and home.
    std::map<std::string, std::string> environment() const { return mEnvironment; }

    // Runs the `gsettings` tool in the session; its output without the last line break, or no
    // value when it failed.
    std::optional<std::string> gsettings(std::vector<std::string> arguments) const {
        const std::string tool = programPath("gsettings");
        if (tool.empty()) return std::nullopt;
        auto outcome = platform::Process::run({.executable = tool,
                                               .arguments = std::move(arguments),
                                               .environment = mEnvironment,
                                               .standardError = platform::ProcessStream::null});
        if (!outcome.termination.succeeded()) return std::nullopt;
        while (!outcome.output.empty() && outcome.output.back() == '\n') outcome.output.pop_back();
        return outcome.output;
    }

    // Moves mutter's pointer to a place of the monitor (top-left pixels) and clicks the left
    // button there. False when mutter's remote-desktop input refused.
    bool click(int x, int y) {
        // Relative motion is unaccelerated and stops at the monitor's edges: first to its top-left
        // corner, from wherever the pointer was, then to the place.
        if (!notify("NotifyPointerMotionRelative", "dd", -4.0 * (mWidth + mHeight), -4.0 * (mWidth + mHeight)) ||
            !notify("NotifyPointerMotionRelative", "dd", double(x), double(y)))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        constexpr int kLeftButton = 0x110; // BTN_LEFT
        const bool clicked = notify("NotifyPointerButton", "ib", kLeftButton, 1) &&
                             notify("NotifyPointerButton", "ib", kLeftButton, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return clicked;
    }

    // Starts a native Wayland window of one colour (RRGGBB) under `appId`; it runs until the
    // session ends. `onLine` hears what it says (see tools/tessaly-wayland-client).
    std::shared_ptr<platform::Process> startClient(const std::string& appId, const std::string& color,
                                                   std::function<void(std::string)> onLine) {
        auto client = platform::Process::launch({
            .executable = std::string(TESSALY_TOOLS_DIR) + "/tessaly-wayland-client",
            .arguments = {"--color", color, "--app-id", appId},
            .environment = mEnvironment,
            .standardOutput = platform::ProcessStream::pipe,
            .standardError = platform::ProcessStream::null,
            .onOutputLine = std::move(onLine),
        });
        mClients.push_back(client);
        return client;
    }

private:
    static constexpr const char* kSocket = "wayland-tessaly";
    static constexpr const char* kRemoteDesktop = "org.gnome.Mutter.RemoteDesktop";

    std::map<std::string, std::string> baseEnvironment() const {
        auto environment = inheritedEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "SWAYSOCK",
                                 "DBUS_SESSION_BUS_ADDRESS", "GSETTINGS_BACKEND"})
            environment.erase(name);
        const auto& home = mHome.path();
        environment["XDG_RUNTIME_DIR"] = (mRuntime / "runtime").string();
        environment["HOME"] = home.string();
        environment["XDG_CONFIG_HOME"] = (home / "config").string();
        environment["XDG_DATA_HOME"] = (home / "data").string();
        environment["XDG_CACHE_HOME"] = (home / "cache").string();
        environment["XDG_SESSION_TYPE"] = "wayland";
        environment["XDG_CURRENT_DESKTOP"] = "GNOME";
        return environment;
    }

    // The session bus: programs it starts on demand (dconf's writer) get the session's folders.
    bool startBus(const std::string& busDaemon) {
        auto address = std::make_shared<std::pair<std::mutex, std::string>>();
        mBus = platform::Process::launch({
            .executable = busDaemon,
            .arguments = {"--session", "--nofork", "--print-address=1"},
            .environment = mEnvironment,
            .standardOutput = platform::ProcessStream::pipe,
            .standardError = platform::ProcessStream::null,
            .onOutputLine =
                [address](std::string line) {
                    std::lock_guard lock(address->first);
                    if (address->second.empty()) address->second = line;
                },
        });
        const bool up = waitFor(
            [&] {
                std::lock_guard lock(address->first);
                return !address->second.empty() || !mBus->isRunning();
            },
            20);
        std::lock_guard lock(address->first);
        if (!up || address->second.empty()) {
            mFailure = "the session bus did not start";
            return false;
        }
        mEnvironment["DBUS_SESSION_BUS_ADDRESS"] = address->second;
        return true;
    }

    // mutter names its XWayland's display when it has made it; clients need the key it wrote.
    bool waitForXWayland() {
        namespace fs = std::filesystem;
        const std::string said = "Using public X11 display ";
        const bool up = waitFor(
            [&] {
                if (!mCompositor->isRunning()) return true;
                std::lock_guard lock(mLog->mutex);
                const auto at = mLog->text.find(said);
                if (at == std::string::npos) return false;
                const auto end = mLog->text.find_first_of(",\n", at);
                mDisplay = mLog->text.substr(at + said.size(), end - at - said.size());
                for (const auto& entry : fs::directory_iterator(mRuntime / "runtime"))
                    if (entry.path().filename().string().starts_with(".mutter-Xwaylandauth."))
                        mAuthority = entry.path().string();
                return !mAuthority.empty() && fs::exists(mRuntime / "runtime" / kSocket);
            },
            30);
        if (!up || !mCompositor->isRunning() || mDisplay.empty()) {
            mFailure = "mutter did not start with its XWayland";
            return false;
        }
        return true;
    }

    // A remote-desktop session of mutter's, over a connection of the test's own to the session
    // bus; mutter offers it once it has started, a moment after its XWayland.
    bool startInput() {
        if (sd_bus_new(&mInput) < 0 ||
            sd_bus_set_address(mInput, mEnvironment.at("DBUS_SESSION_BUS_ADDRESS").c_str()) < 0 ||
            sd_bus_set_bus_client(mInput, 1) < 0 || sd_bus_start(mInput) < 0)
            return false;
        const bool made = waitFor(
            [&] {
                sd_bus_error error = SD_BUS_ERROR_NULL;
                sd_bus_message* reply = nullptr;
                const char* path = nullptr;
                const bool answered = sd_bus_call_method(mInput, kRemoteDesktop, "/org/gnome/Mutter/RemoteDesktop",
                                                         kRemoteDesktop, "CreateSession", &error, &reply, "") >= 0 &&
                                      sd_bus_message_read(reply, "o", &path) >= 0;
                if (answered) mInputSession = path;
                sd_bus_message_unref(reply);
                sd_bus_error_free(&error);
                return answered;
            },
            20);
        if (!made || !notify("Start", "")) return false;
        // mutter makes its virtual pointer with the first motion, and only then do its clients get
        // a pointer: made before any client starts, so that a window's first click is not lost.
        const bool moved = notify("NotifyPointerMotionRelative", "dd", 1.0, 1.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return moved;
    }

    template <typename... Arguments>
    bool notify(const char* method, const char* signature, Arguments... arguments) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        const int result = sd_bus_call_method(mInput, kRemoteDesktop, mInputSession.c_str(),
                                              "org.gnome.Mutter.RemoteDesktop.Session", method, &error, nullptr,
                                              signature, arguments...);
        sd_bus_error_free(&error);
        return result >= 0;
    }

    int mWidth = 0;
    int mHeight = 0;
    TemporaryDirectory mRuntime;
    TemporaryDirectory mHome;
    std::map<std::string, std::string> mEnvironment;
    std::shared_ptr<platform::Process> mBus;
    std::shared_ptr<platform::Process> mCompositor;
    std::vector<std::shared_ptr<platform::Process>> mClients;
    sd_bus* mInput = nullptr;
    std::string mInputSession;
    std::string mDisplay;
    std::string mAuthority;
    struct Log {
        std::mutex mutex;
        std::string text;
    };
    std::shared_ptr<Log> mLog = std::make_shared<Log>();
    std::string mFailure;
    bool mRunning = false;
};

} // namespace tessaly::testing
