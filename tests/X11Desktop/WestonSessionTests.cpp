// tessaly on a Wayland desktop without layer-shell: a headless weston with its XWayland, the
// built program run there as a user would, checked from outside (clicks an X client receives
// through the compositor's X server, and what tessaly says).
#include "tests/X11Desktop/DesktopTestSupport.hpp"

#include "Platform/Foundation/Process.hpp"
#include "tests/Support/TemporaryDirectory.hpp"
#include "tests/WaylandDesktop/SessionBus.hpp"
#include "tests/X11Desktop/ClickTarget.hpp"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <mutex>
#include <optional>
#include <sys/stat.h>

namespace tessaly::testing {
// Named, not anonymous: the desktop tests are compiled in batches.
namespace weston {

using platform::Process;
using platform::ProcessStream;

// A process whose standard error is kept, line by line.
class Logged {
public:
    Logged(const std::string& program, std::vector<std::string> arguments, std::map<std::string, std::string> environment) {
        mProcess = Process::launch(sanitized({.executable = program,
                                    .arguments = std::move(arguments),
                                    .environment = std::move(environment),
                                    .standardOutput = ProcessStream::null,
                                    .standardError = ProcessStream::pipe,
                                    .onErrorLine = [this](std::string line) {
                                        std::lock_guard lock(mMutex);
                                        mLog += line + "\n";
                                    }}));
    }
    ~Logged() {
        if (!mProcess->termination()) {
            mProcess->sendSignal(SIGTERM);
            if (!mProcess->waitFor(10)) mProcess->kill();
        }
    }
    std::string log() {
        std::lock_guard lock(mMutex);
        return mLog;
    }
    Process& process() { return *mProcess; }

private:
    // The log outlives the process: a dropped Process calls back no more, but until then its
    // watcher thread may still hand over lines.
    std::mutex mMutex;
    std::string mLog;
    std::shared_ptr<Process> mProcess;
};

// A headless weston with its XWayland in a runtime folder of its own, and a scratch home for
// tessaly with its settings file.
class WestonSession {
public:
    static constexpr const char* kSocket = "wayland-tessaly";

    WestonSession() {
        ::chmod(mRuntime.path().c_str(), 0700);
        mEnvironment = inheritedEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP",
                                 "DBUS_SESSION_BUS_ADDRESS", "GSETTINGS_BACKEND"})
            mEnvironment.erase(name);
        mEnvironment["XDG_RUNTIME_DIR"] = mRuntime.path().string();
        mCompositor = std::make_unique<Logged>(programPath("weston"),
                                               std::vector<std::string>{"--backend=headless-backend.so",
                                                                        std::string("--socket=") + kSocket,
                                                                        "--xwayland", "--idle-time=0",
                                                                        "--width=1024", "--height=640"},
                                               mEnvironment);
        // Weston names the X display it listens on once its XWayland is ready to start.
        waitFor([&] {
            const auto log = mCompositor->log();
            const std::string said = "xserver listening on display ";
            const auto at = log.find(said);
            if (at == std::string::npos) return false;
            const auto end = log.find('\n', at);
            mDisplay = log.substr(at + said.size(), end - at - said.size());
            return true;
        }, 30);
    }
    const std::string& display() const { return mDisplay; }
    std::string log() { return mCompositor->log(); }

    // tessaly's environment in this session, with `settings` (property-list XML entries) as its
    // settings file; `extra` added.
    std::map<std::string, std::string> appEnvironment(const std::string& settings,
                                                      const std::map<std::string, std::string>& extra = {}) {
        std::filesystem::create_directories(mHome.path() / "config/tessaly");
        std::ofstream(mHome.path() / "config/tessaly/tessaly.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
               "<key>onboardingCompleted</key><true/>" << settings << "</dict></plist>\n";
        auto environment = mEnvironment;
        environment["DISPLAY"] = mDisplay;
        environment["WAYLAND_DISPLAY"] = kSocket;
        environment["XDG_SESSION_TYPE"] = "wayland";
        environment["HOME"] = mHome.path().string();
        environment["XDG_CONFIG_HOME"] = (mHome.path() / "config").string();
        environment["XDG_DATA_HOME"] = (mHome.path() / "data").string();
        environment["XDG_CACHE_HOME"] = (mHome.path() / "cache").string();
        for (const auto& [name, value] : extra) environment[name] = value;
        return environment;
    }
    const std::filesystem::path& home() const { return mHome.path(); }

private:
    TemporaryDirectory mRuntime;
    TemporaryDirectory mHome;
    std::map<std::string, std::string> mEnvironment;
    std::unique_ptr<Logged> mCompositor;
    std::string mDisplay;
};

#define TESSALY_START_WESTON(session)                                                               \
    if (programPath("weston").empty()) GTEST_SKIP() << "no weston";                                 \
    WestonSession session;                                                                          \
    ASSERT_FALSE(session.display().empty()) << "weston did not start its XWayland:\n" << session.log()

const std::string kCannotShow = "weather over windows and live wallpapers need a desktop with layer-shell";

// Weston offers no layer-shell: with the weather on, tessaly leaves every window clickable (an X
// client behind where the weather would fall still gets its click), covers nothing, and says
// once what it cannot show. The click is faked with XTEST inside XWayland, which weston's own
// routing of the pointer never sees; what that routing needs is that no window of tessaly's lies
// over the screen, checked on the X server's window tree.
TEST(WaylandWithoutLayerShell, WestonKeepsEveryWindowClickable) {
    TESSALY_START_WESTON(weston);
    ClickTarget target(weston.display());
    ASSERT_TRUE(target.isOpen()) << "no connection to weston's XWayland at " << weston.display() << ":\n"
                                 << weston.log();
    ASSERT_TRUE(waitFor([&] { return target.isViewable(); }, 20)) << weston.log();
    std::this_thread::sleep_for(std::chrono::seconds(1)); // the window manager has placed it
    ASSERT_TRUE(target.receivesAClick(10)) << "no click reached the window even without tessaly";

    Logged app(TESSALY_APP_PATH, {},
               weston.appEnvironment("<key>weather.rainOn</key><true/><key>weather.snowOn</key><true/>"));
    ASSERT_TRUE(waitFor([&] { return app.log().find(kCannotShow) != std::string::npos; }, 30))
        << "tessaly did not say what it cannot show:\n" << app.log();
    // The weather starts right after; give it time to have mapped anything it would.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_FALSE(app.process().termination()) << app.log();
    EXPECT_FALSE(target.somethingCoversTheScreen());
    EXPECT_TRUE(target.receivesAClick(10)) << "the click did not reach the window with tessaly running:\n" << app.log();
    const auto log = app.log();
    EXPECT_NE(log.find("without layer-shell"), std::string::npos) << log;
    EXPECT_EQ(log.find(kCannotShow, log.find(kCannotShow) + 1), std::string::npos) << "said once:\n" << log;
}

// A stand-in for the desktop's notification server on a session bus: it owns
// org.freedesktop.Notifications and keeps the icon, summary and body of each notice asked for.
class StandInNotifications {
public:
    struct Notice {
        std::string application, icon, summary, body;
    };

    explicit StandInNotifications(const SessionBus& bus) : mBus(bus.connect()) {
        if (!mBus || sd_bus_request_name(mBus, "org.freedesktop.Notifications", 0) < 0 ||
            sd_bus_add_object(mBus, nullptr, "/org/freedesktop/Notifications", notify, this) < 0)
            return;
        mServing = true;
        mThread = std::thread([this] {
            while (!mStop) {
                while (sd_bus_process(mBus, nullptr) > 0) {
                }
                sd_bus_wait(mBus, 100'000);
            }
        });
    }
    ~StandInNotifications() {
        mStop = true;
        if (mThread.joinable()) mThread.join();
        if (mBus) sd_bus_flush_close_unref(mBus);
    }
    bool isServing() const { return mServing; }
    std::vector<Notice> notices() {
        std::lock_guard lock(mMutex);
        return mNotices;
    }

private:
    static int notify(sd_bus_message* message, void* data, sd_bus_error*) {
        if (!sd_bus_message_is_method_call(message, "org.freedesktop.Notifications", "Notify")) return 0;
        const char *application = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
        std::uint32_t replaces = 0;
        if (sd_bus_message_read(message, "susss", &application, &replaces, &icon, &summary, &body) < 0) return -EINVAL;
        auto& self = *static_cast<StandInNotifications*>(data);
        {
            std::lock_guard lock(self.mMutex);
            self.mNotices.push_back({application, icon, summary, body});
        }
        return sd_bus_reply_method_return(message, "u", std::uint32_t(self.mNotices.size()));
    }

    sd_bus* mBus = nullptr;
    bool mServing = false;
    std::atomic<bool> mStop{false};
    std::thread mThread;
    std::mutex mMutex;
    std::vector<Notice> mNotices;
};

// Weston cannot show the weather: the desktop's notification server is asked once to say so, in
// plain words, naming no icon it could not find.
TEST(WaylandWithoutLayerShell, WestonIsToldInANotificationOnce) {
    TESSALY_START_WESTON(weston);
    SessionBus bus;
    ASSERT_FALSE(bus.address().empty()) << "no session bus could start";
    StandInNotifications server(bus);
    TemporaryDirectory noIcons;
    ASSERT_TRUE(server.isServing()) << "the stand-in notification server could not take its name";
    Logged app(TESSALY_APP_PATH, {},
               weston.appEnvironment("<key>weather.rainOn</key><true/>",
                                     {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}, {"XDG_DATA_DIRS", noIcons.path().string()}}));
    ASSERT_TRUE(waitFor([&] { return !server.notices().empty(); }, 30))
        << "no notification came; tessaly said:\n" << app.log();
    // Time for a second one, which must not come.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const auto notices = server.notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].application, "tessaly");
    EXPECT_NE(notices[0].summary.find("cannot show the weather"), std::string::npos) << notices[0].summary;
    EXPECT_EQ(notices[0].body, "This desktop does not let tessaly show weather over windows; the wallpaper still shows.");
    // Run from the build folder, with no icon theme holding tessaly's icon: the notice names none.
    EXPECT_EQ(notices[0].icon, "");
    EXPECT_FALSE(app.process().termination()) << app.log();
}

// In a GNOME session (its background setting kept in GSettings' key-file backend here) the live
// sky reaches the desktop's own background as a picture tessaly wrote; quitting gives the
// user's background back. Read with the `gsettings` tool, as the desktop would.
TEST(WaylandWithoutLayerShell, GnomeGetsTheSkyAsItsBackgroundUntilQuit) {
    const auto tool = programPath("gsettings");
    if (tool.empty()) GTEST_SKIP() << "no gsettings tool";
    TESSALY_START_WESTON(weston);
    const std::map<std::string, std::string> gnome{{"XDG_CURRENT_DESKTOP", "GNOME"}, {"GSETTINGS_BACKEND", "keyfile"}};
    const auto environment = weston.appEnvironment("<key>sky.on</key><true/><key>weather.rainOn</key><false/>", gnome);
    const auto gsettings = [&](std::vector<std::string> arguments) -> std::optional<std::string> {
        auto outcome = Process::run({.executable = tool, .arguments = std::move(arguments),
                                     .environment = environment, .standardError = ProcessStream::null});
        if (!outcome.termination.succeeded()) return std::nullopt;
        while (!outcome.output.empty() && outcome.output.back() == '\n') outcome.output.pop_back();
        return outcome.output;
    };
    const std::string own = "'file:///pictures/own.png'";
    for (const char* key : {"picture-uri", "picture-uri-dark"})
        if (!gsettings({"set", "org.gnome.desktop.background", key, own})) GTEST_SKIP() << "no GNOME desktop schemas";
    const auto picture = [&] { return gsettings({"get", "org.gnome.desktop.background", "picture-uri"}).value_or(""); };

    Logged app(TESSALY_APP_PATH, {}, environment);
    const auto folder = "file://" + (weston.home() / "data/tessaly/Background/").string();
    ASSERT_TRUE(waitFor([&] { return picture().find(folder) != std::string::npos; }, 30))
        << "the sky did not reach the background: " << picture() << "\n" << app.log();
    const auto shown = picture();
    EXPECT_EQ(gsettings({"get", "org.gnome.desktop.background", "picture-uri-dark"}), shown);
    const auto file = std::filesystem::path(shown.substr(std::string("'file://").size(), shown.size() - 9));
    EXPECT_TRUE(std::filesystem::is_regular_file(file)) << file;

    app.process().sendSignal(SIGTERM);
    ASSERT_TRUE(app.process().waitFor(20)) << app.log();
    EXPECT_EQ(picture(), own);
    EXPECT_EQ(gsettings({"get", "org.gnome.desktop.background", "picture-uri-dark"}), own);
    EXPECT_FALSE(std::filesystem::exists(file));
}

} // namespace weston
} // namespace tessaly::testing
