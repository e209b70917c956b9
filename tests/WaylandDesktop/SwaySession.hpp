#pragma once

#include "Platform/Foundation/Process.hpp"
#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace tessaly::testing {

// The full name of a program found on PATH; empty when none is there.
inline std::string programOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    const std::string folders = path ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= folders.size();) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::string file = folders.substr(start, end - start) + "/" + program;
        if (end > start && access(file.c_str(), X_OK) == 0) return file;
        start = end + 1;
    }
    return {};
}

// Polls `done` every 50 ms until it holds (true) or `seconds` have gone (false).
inline bool waitUntil(const std::function<bool()>& done, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// A headless sway of the test's own (no GPU: the pixman renderer), with its configuration, its
// runtime folder and its sockets in a folder of the test's own. sway refuses to run as root: a
// test run as root starts it as the unprivileged "nobody" (through setpriv), in a folder that
// user owns; clients of the test, root or not, reach its socket by its full path. Everything
// started is ended when the session goes. `isRunning()` is false, with the reason in
// `failure()`, when sway cannot start.
class SwaySession {
public:
    struct Options {
        int width = 640;
        int height = 480;
        // More lines for sway's configuration.
        std::vector<std::string> configuration;
        // More variables for sway's environment, which the programs it starts (its bar) inherit.
        std::map<std::string, std::string> environment;
    };

    explicit SwaySession(Options options) {
        namespace fs = std::filesystem;
        const std::string sway = programOnPath("sway");
        if (sway.empty()) {
            mFailure = "sway is not installed (scripts/setup installs it)";
            return;
        }
        auto pattern = (fs::temp_directory_path() / "tessaly-sway-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            mFailure = "no temporary folder";
            return;
        }
        mFolder = pattern;
        mLayout = {options.width, options.height};
        std::ofstream config(mFolder / "config");
        config << "output HEADLESS-1 resolution " << options.width << "x" << options.height
               << " position 0 0\n"
               << "default_border none\nfocus_follows_mouse no\nxwayland disable\n";
        for (const auto& line : options.configuration)
            config << line << "\n";
        config.close();
        std::vector<std::string> arguments{"-c", (mFolder / "config").string()};
        std::string executable = sway;
        if (geteuid() == 0) {
            // The folder is nobody's: sway wants its runtime folder its own and private.
            const std::string setpriv = programOnPath("setpriv");
            if (setpriv.empty()) {
                mFailure = "sway cannot run as root, and setpriv is missing to start it as nobody";
                return;
            }
            for (const auto& path : {mFolder, mFolder / "config"})
                if (chown(path.c_str(), kNobody, kNobody) != 0) {
                    mFailure = "cannot hand the session's folder to nobody";
                    return;
                }
            arguments.insert(arguments.begin(),
                             {"--reuid=" + std::to_string(kNobody),
                              "--regid=" + std::to_string(kNobody), "--clear-groups", "--", sway});
            executable = setpriv;
        }
        chmod(mFolder.c_str(), 0700);
        std::map<std::string, std::string> environment{{"XDG_RUNTIME_DIR", mFolder.string()},
                                                       {"HOME", mFolder.string()},
                                                       {"PATH", "/usr/bin:/bin"},
                                                       {"WLR_BACKENDS", "headless"},
                                                       {"WLR_RENDERER", "pixman"},
                                                       {"WLR_LIBINPUT_NO_DEVICES", "1"}};
        environment.insert(options.environment.begin(), options.environment.end());
        mProcess = platform::Process::launch({
            .executable = executable,
            .arguments = arguments,
            .environment = environment,
            .workingDirectory = mFolder,
            .standardOutput = platform::ProcessStream::null,
            .standardError = platform::ProcessStream::pipe,
            .onErrorLine =
                [log = mLog](std::string line) {
                    std::lock_guard lock(log->mutex);
                    log->text += line + "\n";
                },
        });
        const bool up = waitUntil(
            [&] {
                if (!mProcess->isRunning()) return true;
                for (const auto& entry : fs::directory_iterator(mFolder))
                    if (entry.path().filename().string().starts_with("sway-ipc."))
                        mIpcSocket = entry.path();
                return !mIpcSocket.empty() && fs::exists(mFolder / "wayland-1");
            },
            20);
        if (!up || !mProcess->isRunning()) {
            mFailure = "sway did not start";
            mIpcSocket.clear();
            return;
        }
        mRunning = true;
    }

    ~SwaySession() {
        for (auto& client : mClients)
            if (client->isRunning()) {
                client->kill();
                client->waitFor(5);
            }
        if (mProcess && mProcess->isRunning()) {
            mProcess->terminate();
            if (!mProcess->waitFor(5)) mProcess->kill();
        }
        std::error_code ignored;
        if (!mFolder.empty()) std::filesystem::remove_all(mFolder, ignored);
    }
    SwaySession(const SwaySession&) = delete;
    SwaySession& operator=(const SwaySession&) = delete;

    bool isRunning() const { return mRunning; }
    // The compositor's process (0 when it did not start), for benchmarks that measure it.
    pid_t processIdentifier() const { return mProcess ? mProcess->processIdentifier() : 0; }
    std::string failure() const {
        std::lock_guard lock(mLog->mutex);
        return mFailure + (mLog->text.empty() ? "" : "; sway said:\n" + mLog->text);
    }
    // SWAYSOCK for clients that speak sway's IPC: the socket's full path.
    std::string ipcSocket() const { return mIpcSocket.string(); }
    // WAYLAND_DISPLAY for clients: the socket's full path.
    std::string waylandDisplay() const { return (mFolder / "wayland-1").string(); }

    // The environment a client of this compositor runs in: this process's, on this compositor,
    // with no X display, and with a runtime folder of its own (`home`).
    std::map<std::string, std::string> clientEnvironment(const std::filesystem::path& home) const {
        std::map<std::string, std::string> environment;
        for (char** variable = environ; *variable; ++variable) {
            const std::string entry(*variable);
            if (const auto equals = entry.find('='); equals != std::string::npos)
                environment[entry.substr(0, equals)] = entry.substr(equals + 1);
        }
        for (const char* name :
             {"DISPLAY", "XDG_SESSION_TYPE", "SWAYSOCK", "DBUS_SESSION_BUS_ADDRESS"})
            environment.erase(name);
        environment["WAYLAND_DISPLAY"] = waylandDisplay();
        environment["XDG_RUNTIME_DIR"] = home.string();
        return environment;
    }

    // The environment tessaly runs in on this compositor with `home` as its home: its settings
    // `settings` (a property list) written there, its configuration, data and cache folders and
    // its runtime folder below it.
    std::map<std::string, std::string> appEnvironment(const TemporaryDirectory& home,
                                                      const std::string& settings) const {
        std::filesystem::create_directories(home / "config/tessaly");
        std::filesystem::create_directories(home / "runtime");
        std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
        std::ofstream(home / "config/tessaly/tessaly.plist") << settings;
        auto environment = clientEnvironment(home / "runtime");
        environment["HOME"] = home.path().string();
        environment["XDG_CONFIG_HOME"] = (home / "config").string();
        environment["XDG_DATA_HOME"] = (home / "data").string();
        environment["XDG_CACHE_HOME"] = (home / "cache").string();
        return environment;
    }

    // Runs a command of sway's (swaymsg); its standard output, or no value when it failed.
    std::optional<std::string> message(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), {"-s", mIpcSocket.string()});
        return run("swaymsg", arguments);
    }
    // Runs a client program to its end on this compositor (grim, wtype, wl-paste).
    std::optional<std::string> run(const std::string& program,
                                   std::vector<std::string> arguments) const {
        const std::string path = programOnPath(program);
        if (path.empty()) return std::nullopt;
        TemporaryDirectory runtime;
        auto outcome = platform::Process::run({.executable = path,
                                               .arguments = std::move(arguments),
                                               .environment = clientEnvironment(runtime.path()),
                                               .standardError = platform::ProcessStream::null});
        if (!outcome.termination.succeeded()) return std::nullopt;
        return outcome.output;
    }

    // A screenshot of one output (all of them when empty), through grim.
    std::optional<platform::Bitmap> screenshot(const std::string& output = {}) const {
        TemporaryDirectory folder;
        const auto file = folder / "shot.png";
        std::vector<std::string> arguments;
        if (!output.empty()) arguments = {"-o", output};
        arguments.push_back(file.string());
        if (!run("grim", arguments)) return std::nullopt;
        try {
            return platform::decodeImageFile(file);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    // Moves the pointer to a place of the first output (top-left points) through a virtual
    // pointer of the compositor's, and clicks the left button there when asked.
    bool point(int x, int y, bool click) const { return pointWith(x, y, click ? "click" : ""); }
    // Moves the pointer there and clicks the middle button (which pastes the primary selection).
    bool middleClick(int x, int y) const { return pointWith(x, y, "middle"); }
    // Moves the pointer there and clicks the right button.
    bool rightClick(int x, int y) const { return pointWith(x, y, "right"); }
    // Moves the pointer there and double-clicks the left button.
    bool doubleClick(int x, int y) const { return pointWith(x, y, "double"); }
    // Moves the pointer there and turns a wheel `notches` notches (down when positive).
    bool wheel(int x, int y, int notches) const { return pointWith(x, y, "wheel", {std::to_string(notches)}); }
    // Presses the left button at a place of the first output (top-left points) and drags the
    // pointer round a circle of `radius` points about it for `seconds`, then lets go.
    bool drag(int x, int y, int radius, double seconds) const {
        return pointWith(x, y, "drag", {std::to_string(radius), std::to_string(seconds)});
    }

private:
    bool pointWith(int x, int y, const std::string& press,
                   const std::vector<std::string>& more = {}) const {
        std::vector<std::string> arguments{std::to_string(mLayout.first),
                                           std::to_string(mLayout.second), std::to_string(x),
                                           std::to_string(y)};
        if (!press.empty()) arguments.push_back(press);
        arguments.insert(arguments.end(), more.begin(), more.end());
        TemporaryDirectory runtime;
        return platform::Process::run(
                   {.executable = std::string(TESSALY_TOOLS_DIR) + "/tessaly-wayland-pointer",
                    .arguments = arguments,
                    .environment = clientEnvironment(runtime.path()),
                    .standardError = platform::ProcessStream::null})
            .termination.succeeded();
    }

public:
    // Starts a native window of one colour (RRGGBB) under `appId`; it runs until the session ends.
    // `onLine` hears what it says (see tools/tessaly-wayland-client).
    std::shared_ptr<platform::Process> startClient(const std::string& appId,
                                                   const std::string& color,
                                                   std::function<void(std::string)> onLine = {}) {
        auto runtime = std::make_shared<TemporaryDirectory>();
        auto client = platform::Process::launch({
            .executable = std::string(TESSALY_TOOLS_DIR) + "/tessaly-wayland-client",
            .arguments = {"--color", color, "--app-id", appId},
            .environment = clientEnvironment(runtime->path()),
            .standardOutput =
                onLine ? platform::ProcessStream::pipe : platform::ProcessStream::null,
            .standardError = platform::ProcessStream::null,
            .onOutputLine = std::move(onLine),
        });
        mRuntimes.push_back(std::move(runtime));
        mClients.push_back(client);
        return client;
    }

private:
    static constexpr uid_t kNobody = 65534;
    std::filesystem::path mFolder;
    std::filesystem::path mIpcSocket;
    std::pair<int, int> mLayout;
    std::shared_ptr<platform::Process> mProcess;
    std::vector<std::shared_ptr<platform::Process>> mClients;
    std::vector<std::shared_ptr<TemporaryDirectory>> mRuntimes;
    struct Log {
        std::mutex mutex;
        std::string text;
    };
    std::shared_ptr<Log> mLog = std::make_shared<Log>();
    std::string mFailure;
    bool mRunning = false;
};

} // namespace tessaly::testing
