// tessaly driven as a user drives it on a Linux desktop: Xvfb with Openbox, xcompmgr and
// xfce4-panel, the built program started with a home of its own, and nothing but real input
// (XTEST keys and clicks, the window manager's close). What it does is read from outside: the
// windows the X server shows, the clipboard through xclip, the screen, the process's end.
#include "tests/X11Desktop/DesktopTestSupport.hpp"
#include "tests/X11Desktop/XTestInput.hpp"

#include "Platform/Foundation/Process.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <fstream>

namespace tessaly::testing {
namespace {

using platform::Bitmap;
using platform::Process;
using platform::ProcessStream;
using platform::ProcessTermination;

const std::string kSettingsTitle = "tessaly Settings";
const std::string kTourTitle = "Welcome to tessaly";

// Runs a program to its end; its standard output, or none when it failed.
std::optional<std::string> runToEnd(const std::string& program, std::vector<std::string> arguments,
                               const std::map<std::string, std::string>& environment) {
    std::string output;
    std::mutex mutex;
    auto process = Process::launch({.executable = programPath(program),
                                    .arguments = std::move(arguments),
                                    .environment = environment,
                                    .standardOutput = ProcessStream::pipe,
                                    .standardError = ProcessStream::null,
                                    .onOutputLine = [&](std::string line) {
                                        std::lock_guard lock(mutex);
                                        if (!output.empty()) output += "\n";
                                        output += line;
                                    }});
    const auto ended = process->waitFor(10);
    if (!ended || !ended->succeeded()) return std::nullopt;
    std::lock_guard lock(mutex);
    return output;
}

// The desktop: X server, window manager, compositing manager, a session bus, the panel, and a
// keyboard layout with dead keys (US international: ' then e types é). One for the suite.
class JourneyDesktop {
public:
    static std::string missing() {
        for (const char* program : {"Xvfb", "openbox", "xcompmgr", "xfce4-panel", "dbus-daemon", "setxkbmap", "xclip"})
            if (programPath(program).empty()) return program;
        return {};
    }

    JourneyDesktop() {
        x = std::make_unique<XvfbSession>(XvfbSession::Options{
            .width = 1280, .height = 900, .compositor = true, .sessionBus = true, .windowManager = "openbox"});
        if (!x->isRunning()) return;
        environment = desktopSessionEnvironment(*x, home.path());
        environment.erase("TESSALY_X11_PRESENT"); // presented as tessaly chooses
        layoutSet = runToEnd("setxkbmap", {"-display", x->display(), "us", "-variant", "intl"}, environment).has_value();
        writePanelConfiguration();
        panel = Process::launch({.executable = programPath("xfce4-panel"),
                                 .arguments = {"--disable-wm-check"},
                                 .environment = environment,
                                 .standardOutput = ProcessStream::null,
                                 .standardError = ProcessStream::null});
        // The test's own connection, opened after the layout changed so it reads the new one.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        screen = std::make_unique<TestConnection>(x->display());
        input = std::make_unique<XTestInput>(screen->get());
    }
    ~JourneyDesktop() {
        if (panel && !panel->termination()) panel->kill();
        if (panel) panel->waitFor(3);
    }

    // tessaly with this desktop's home, its standard error kept for failure messages.
    std::shared_ptr<Process> launch(std::vector<std::string> arguments) {
        auto env = environment;
        env["TESSALY_X11_PRESENT"] = "shm";
        return launchKeepingErrors(
            {.executable = TESSALY_APP_PATH, .arguments = std::move(arguments), .environment = env}, mLog);
    }
    std::string log() {
        return mLog.text();
    }

    Display* display() const { return screen->get(); }
    std::optional<ClientWindow> shown(const Process& app, const std::string& name) const {
        return shownWindow(display(), app.processIdentifier(), name);
    }
    // Waits for a window of tessaly's to show, and for its first frame to settle.
    std::optional<ClientWindow> waitForWindow(const Process& app, const std::string& name, double seconds = 30) const {
        std::optional<ClientWindow> window;
        waitFor([&] { return bool(window = shown(app, name)); }, seconds);
        return window;
    }
    bool waitUntilGone(const Process& app, const std::string& name, double seconds = 10) const {
        return waitFor([&] { return !shown(app, name); }, seconds);
    }
    std::optional<std::string> clipboard() const {
        return runToEnd("xclip", {"-o", "-selection", "clipboard"}, environment);
    }

    TemporaryDirectory home;
    std::unique_ptr<XvfbSession> x;
    std::map<std::string, std::string> environment;
    std::shared_ptr<Process> panel;
    std::unique_ptr<TestConnection> screen;
    std::unique_ptr<XTestInput> input;
    bool layoutSet = false;

private:
    void writePanelConfiguration() {
        const auto folder = home / "config" / "xfce4" / "xfconf" / "xfce-perchannel-xml";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "xfce4-panel.xml")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<channel name=\"xfce4-panel\" version=\"1.0\">\n"
               " <property name=\"configver\" type=\"int\" value=\"2\"/>\n"
               " <property name=\"panels\" type=\"array\">\n  <value type=\"int\" value=\"1\"/>\n"
               "  <property name=\"panel-1\" type=\"empty\">\n"
               "   <property name=\"position\" type=\"string\" value=\"p=8;x=0;y=0\"/>\n"
               "   <property name=\"length\" type=\"uint\" value=\"100\"/>\n"
               "   <property name=\"position-locked\" type=\"bool\" value=\"true\"/>\n"
               "   <property name=\"size\" type=\"uint\" value=\"32\"/>\n"
               "   <property name=\"plugin-ids\" type=\"array\">\n    <value type=\"int\" value=\"1\"/>\n"
               "    <value type=\"int\" value=\"2\"/>\n   </property>\n"
               "  </property>\n </property>\n"
               " <property name=\"plugins\" type=\"empty\">\n"
               "  <property name=\"plugin-1\" type=\"string\" value=\"tasklist\"/>\n"
               "  <property name=\"plugin-2\" type=\"string\" value=\"systray\"/>\n"
               " </property>\n</channel>\n";
    }

    KeptOutput mLog;
};

class Journey : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (JourneyDesktop::missing().empty()) desktop = std::make_unique<JourneyDesktop>();
    }
    static void TearDownTestSuite() { desktop.reset(); }
    void SetUp() override {
        if (const auto absent = JourneyDesktop::missing(); !absent.empty())
            GTEST_SKIP() << absent << " is not installed (scripts/setup installs it)";
        if (!desktop->x->isRunning()) GTEST_SKIP() << "no X server: " << desktop->x->failure();
    }
    void TearDown() override {
        // Every tessaly a case started is gone before the next starts (one runs per session).
        for (auto& app : apps)
            if (!app->termination()) {
                app->terminate();
                if (!waitForEnd(*app, 10)) app->kill();
            }
    }
    std::shared_ptr<Process> launch(std::vector<std::string> arguments) {
        auto app = desktop->launch(std::move(arguments));
        apps.push_back(app);
        return app;
    }
    // A later launch hands its request to the running tessaly and ends.
    void handOver(const std::string& request) {
        const auto second = desktop->launch({request});
        EXPECT_EQ(waitForEnd(*second, 15), (ProcessTermination{.status = 0})) << desktop->log();
    }

    static std::unique_ptr<JourneyDesktop> desktop;
    std::vector<std::shared_ptr<Process>> apps;
};

std::unique_ptr<JourneyDesktop> Journey::desktop;

// The sidebar rows of the settings window, top to bottom, as the section shortcuts number them
// (Control+1 Now ... Control+6 Sound, Control+7 General, Control+8 Info): their label's middle in
// window pixels.
constexpr int kRowsY[] = {119, 156, 193, 230, 267, 304, 724, 761};

// The accent colour the chosen row's label and symbol are drawn in.
bool isAccentRed(platform::Rgba8 pixel) { return pixel.r > 190 && pixel.g < 110 && pixel.b < 110; }

// The section the sidebar shows chosen (1-based, as its shortcut), or 0 when none stands out.
int chosenRow(const Bitmap& shot, const ClientWindow& window) {
    int best = 0, bestCount = 0;
    for (int row = 0; row < 8; ++row) {
        int count = 0;
        for (int y = kRowsY[row] - 10; y <= kRowsY[row] + 10; ++y)
            for (int x = 16; x < 200; ++x) {
                const int sx = window.x + x, sy = window.y + y;
                if (sx >= 0 && sy >= 0 && sx < shot.width() && sy < shot.height() && isAccentRed(shot.pixel(sx, sy)))
                    ++count;
            }
        if (count > bestCount) best = row + 1, bestCount = count;
    }
    return bestCount >= 20 ? best : 0;
}

// The Sound page's link field, in window pixels.
struct JourneyPoint {
    int x = 0, y = 0;
};
constexpr JourneyPoint kLinkField{520, 325};
// The window's own close button (12 pixels wide, 22 from the left, its middle 28 down).
// From the right edge: close stands alone at the right in the default button layout.
constexpr JourneyPoint kCloseButton{25, 28};

// Root pixels over the link field and round it, every fourth one.
std::vector<std::pair<int, int>> linkFieldPoints(const ClientWindow& window) {
    std::vector<std::pair<int, int>> points;
    for (int y = kLinkField.y - 20; y <= kLinkField.y + 20; y += 4)
        for (int x = kLinkField.x - 140; x <= kLinkField.x + 140; x += 4) points.push_back({window.x + x, window.y + y});
    return points;
}

int waitForChosenRow(const JourneyDesktop& desktop, const ClientWindow& window, int wanted) {
    int chosen = 0;
    waitFor([&] { return (chosen = chosenRow(desktop.screen->screenshot(), window)) == wanted; }, 5);
    return chosen;
}

// Typing follows the keyboard: Shift and a dead key type what they say, and the field's text
// comes back whole through the clipboard. Section keys work while the field has the keyboard
// (Control+3 is not Escape), and Control+W closes the window without ending tessaly.
TEST_F(Journey, TypedTextFollowsTheKeyboardAndSectionKeysWorkInAField) {
    ASSERT_TRUE(desktop->layoutSet) << "setxkbmap could not set a layout with dead keys";
    const auto app = launch({"--settings"});
    auto settings = desktop->waitForWindow(*app, kSettingsTitle);
    ASSERT_TRUE(settings) << "the settings window did not show; tessaly said:\n" << desktop->log();
    // The first launch opens the tour too, which may come after the settings window; once it
    // is there, the settings window takes the keyboard.
    EXPECT_TRUE(desktop->waitForWindow(*app, kTourTitle)) << "the tour did not open on a first launch";
    settings = desktop->shown(*app, kSettingsTitle);
    ASSERT_TRUE(settings);
    ASSERT_TRUE(activateAndWait(desktop->display(), settings->id)) << "the settings window never had the keyboard";
    auto& input = *desktop->input;

    ASSERT_TRUE(input.shortcut(XK_6));
    EXPECT_EQ(waitForChosenRow(*desktop, *settings, 6), 6) << "Control+6 did not show the Sound section";
    keep(desktop->screen->screenshot(), "journey-sound");
    // The link field heads the page: clicked once the page has come in and stands still, and
    // typed into once it shows it has the keyboard (its caret or ring).
    const auto fieldPoints = linkFieldPoints(*settings);
    const auto still = desktop->screen->screenshotWhenStill(fieldPoints);
    input.click(settings->x + kLinkField.x, settings->y + kLinkField.y);
    desktop->screen->screenshotWhen([&](const Bitmap& shot) {
        return std::any_of(fieldPoints.begin(), fieldPoints.end(), [&](const auto& point) {
            return shot.pixel(point.first, point.second) != still.pixel(point.first, point.second);
        });
    });
    ASSERT_TRUE(input.type("Ab?!"));
    ASSERT_TRUE(input.tap(XK_dead_acute));
    ASSERT_TRUE(input.tap(XK_e));
    input.shortcut(XK_a);
    input.shortcut(XK_c);
    std::optional<std::string> copied;
    waitFor([&] { return (copied = desktop->clipboard()) && *copied == "Ab?!é"; }, 5);
    EXPECT_EQ(copied.value_or("(nothing)"), "Ab?!é");
    keep(desktop->screen->screenshot(), "journey-typed");

    // The field keeps the keyboard; Control+3 and Control+8 (Escape and Delete as control
    // characters) still pick their sections.
    ASSERT_TRUE(input.shortcut(XK_3));
    EXPECT_EQ(waitForChosenRow(*desktop, *settings, 3), 3) << "Control+3 did not show the Sky section";
    keep(desktop->screen->screenshot(), "journey-sky");
    ASSERT_TRUE(input.shortcut(XK_8));
    EXPECT_EQ(waitForChosenRow(*desktop, *settings, 8), 8) << "Control+8 did not show the Info section";

    ASSERT_TRUE(input.shortcut(XK_w));
    EXPECT_TRUE(desktop->waitUntilGone(*app, kSettingsTitle)) << "Control+W did not close the settings window";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(app->termination()) << desktop->log();
    app->terminate();
    EXPECT_EQ(waitForEnd(*app, 30), (ProcessTermination{.status = 0})) << desktop->log();
}


// Control+, opens the settings window from the tour; every way of closing a window (Alt+F4,
// the window manager's close as a task list asks for it) hides the settings window or closes the
// tour and leaves tessaly running; Control+Q quits with status 0.
TEST_F(Journey, MenuKeysAndEveryCloseRouteLeaveTessalyRunning) {
    auto& input = *desktop->input;
    Display* display = desktop->display();
    const auto app = launch({"--tour"});
    const auto focus = [&](const ClientWindow& window) { return activateAndWait(display, window.id); };
    const auto runsOn = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        return !app->termination();
    };

    auto tour = desktop->waitForWindow(*app, kTourTitle);
    ASSERT_TRUE(tour) << "the tour did not show; tessaly said:\n" << desktop->log();
    ASSERT_TRUE(focus(*tour)) << "the tour never had the keyboard";
    ASSERT_TRUE(input.shortcut(XK_comma));
    auto settings = desktop->waitForWindow(*app, kSettingsTitle, 10);
    ASSERT_TRUE(settings) << "Control+, did not open the settings window";

    ASSERT_TRUE(focus(*settings)) << "the settings window never had the keyboard";
    ASSERT_TRUE(input.tap(XK_F4, {XK_Alt_L}));
    EXPECT_TRUE(desktop->waitUntilGone(*app, kSettingsTitle)) << "Alt+F4 left the settings window";
    ASSERT_TRUE(runsOn()) << "Alt+F4 on the settings window ended tessaly:\n" << desktop->log();

    tour = desktop->shown(*app, kTourTitle);
    ASSERT_TRUE(tour);
    requestClose(display, tour->id);
    EXPECT_TRUE(desktop->waitUntilGone(*app, kTourTitle)) << "the window manager's close left the tour";
    ASSERT_TRUE(runsOn()) << "closing the tour ended tessaly:\n" << desktop->log();

    handOver("--settings");
    settings = desktop->waitForWindow(*app, kSettingsTitle, 10);
    ASSERT_TRUE(settings);
    requestClose(display, settings->id);
    EXPECT_TRUE(desktop->waitUntilGone(*app, kSettingsTitle)) << "the window manager's close left the settings window";
    ASSERT_TRUE(runsOn()) << "closing the settings window ended tessaly:\n" << desktop->log();

    handOver("--tour");
    tour = desktop->waitForWindow(*app, kTourTitle, 10);
    ASSERT_TRUE(tour);
    ASSERT_TRUE(focus(*tour)) << "the tour never had the keyboard";
    ASSERT_TRUE(input.tap(XK_F4, {XK_Alt_L}));
    EXPECT_TRUE(desktop->waitUntilGone(*app, kTourTitle)) << "Alt+F4 left the tour";
    ASSERT_TRUE(runsOn()) << "Alt+F4 on the tour ended tessaly:\n" << desktop->log();

    handOver("--settings");
    settings = desktop->waitForWindow(*app, kSettingsTitle, 10);
    ASSERT_TRUE(settings);
    ASSERT_TRUE(focus(*settings)) << "the settings window never had the keyboard";
    ASSERT_TRUE(input.shortcut(XK_q));
    EXPECT_EQ(waitForEnd(*app, 15), (ProcessTermination{.status = 0})) << "Control+Q did not quit:\n" << desktop->log();
}

// A click made the moment the window shows is taken: here on the window's own close button,
// which hides the settings window and leaves tessaly running.
TEST_F(Journey, AClickRightAfterTheWindowShowsIsTaken) {
    const auto app = launch({"--settings"});
    std::optional<ClientWindow> settings;
    ASSERT_TRUE(waitFor([&] { return bool(settings = desktop->shown(*app, kSettingsTitle)); }, 30))
        << "the settings window did not show; tessaly said:\n" << desktop->log();
    // The close button: alone at the window's top-right, the desktop's default button layout.
    desktop->input->click(settings->x + settings->width - kCloseButton.x, settings->y + kCloseButton.y);
    EXPECT_TRUE(desktop->waitUntilGone(*app, kSettingsTitle)) << "the click was dropped";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(app->termination()) << desktop->log();
}

// The X server going away ends tessaly with a message and a status of its own, never by a
// signal (an abort or a crash, as when Xlib's exit() raced the other threads).
TEST(JourneyAlone, LosingTheXServerEndsTessalyWithoutACrash) {
    if (const auto absent = JourneyDesktop::missing(); !absent.empty())
        GTEST_SKIP() << absent << " is not installed (scripts/setup installs it)";
    XvfbSession x({.width = 1024, .height = 768, .compositor = true, .sessionBus = true, .windowManager = "openbox"});
    if (!x.isRunning()) GTEST_SKIP() << "no X server: " << x.failure();
    TemporaryDirectory home;
    std::mutex mutex;
    std::string log;
    auto app = Process::launch(sanitized({.executable = TESSALY_APP_PATH,
                                .arguments = {"--settings"},
                                .environment = std::map<std::string, std::string>{
                                    {"DISPLAY", x.display()},
                                    {"DBUS_SESSION_BUS_ADDRESS", x.busAddress()},
                                    {"HOME", home.path().string()},
                                    {"XDG_CONFIG_HOME", (home / "config").string()},
                                    {"XDG_DATA_HOME", (home / "data").string()},
                                    {"XDG_CACHE_HOME", (home / "cache").string()},
                                    {"PATH", "/usr/bin:/bin"},
                                    {"TESSALY_X11_PRESENT", "shm"}},
                                .standardOutput = ProcessStream::null,
                                .standardError = ProcessStream::pipe,
                                .onErrorLine = [&](std::string line) {
                                    std::lock_guard lock(mutex);
                                    log += line + "\n";
                                }}));
    {
        // The test's own connection goes before the server does.
        TestConnection screen(x.display());
        ASSERT_TRUE(waitFor([&] { return bool(shownWindow(screen.get(), app->processIdentifier(), kSettingsTitle)); }, 30));
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    ::kill(x.serverProcess(), SIGTERM);
    const auto ended = waitForEnd(*app, 20);
    ASSERT_TRUE(ended) << "tessaly kept running without its X server";
    EXPECT_EQ(ended->reason, ProcessTermination::Reason::exit) << "ended by signal " << ended->status;
    EXPECT_EQ(ended->status, 1);
    std::lock_guard lock(mutex);
    EXPECT_NE(log.find("lost the connection to the X server"), std::string::npos) << log;
}

// The X server goes away at a busy moment: it stops answering (held, as a stalled server is)
// while tessaly has work under way, then ends, and tessaly carries on sending to a connection that
// is gone: the first launch's tour, due meanwhile, opens (its window and properties, the icon
// among them), or the weather and the settings window draw. It ends all the same, with status 1
// and its message, never by a signal, and never keeps running.
TEST(JourneyAlone, LosingTheXServerAtABusyMomentEndsTessaly) {
    if (const auto absent = JourneyDesktop::missing(); !absent.empty())
        GTEST_SKIP() << absent << " is not installed (scripts/setup installs it)";
    struct Moment {
        const char* name;
        std::vector<std::string> arguments;
        std::string settings;  // the settings file's entries, when it has any
        std::string heldAt;    // the window of tessaly whose showing holds the server (empty: its first)
        double held = 0;       // seconds held before the server ends
    };
    const Moment moments[] = {
        // The tour opens on its own a moment after the first launch's first window: the server
        // is held from that window on until the tour is due.
        {"opening the first launch's tour", {}, "", "", 2.0},
        {"drawing the weather and the settings window", {"--settings"},
         "<key>onboardingCompleted</key><true/><key>weather.snowOn</key><true/>", kSettingsTitle, 0.5},
    };
    for (const auto& moment : moments) {
        SCOPED_TRACE(moment.name);
        XvfbSession x({.width = 1024, .height = 768, .compositor = true, .sessionBus = true,
                       .windowManager = "openbox"});
        if (!x.isRunning()) GTEST_SKIP() << "no X server: " << x.failure();
        TemporaryDirectory home;
        if (!moment.settings.empty()) {
            std::filesystem::create_directories(home / "config/tessaly");
            std::ofstream(home / "config/tessaly/tessaly.plist")
                << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" << moment.settings
                << "</dict></plist>\n";
        }
        std::mutex mutex;
        std::string log;
        auto app = Process::launch(sanitized({.executable = TESSALY_APP_PATH,
                                    .arguments = moment.arguments,
                                    .environment = std::map<std::string, std::string>{
                                        {"DISPLAY", x.display()},
                                        {"DBUS_SESSION_BUS_ADDRESS", x.busAddress()},
                                        {"HOME", home.path().string()},
                                        {"XDG_CONFIG_HOME", (home / "config").string()},
                                        {"XDG_DATA_HOME", (home / "data").string()},
                                        {"XDG_CACHE_HOME", (home / "cache").string()},
                                        {"PATH", "/usr/bin:/bin"},
                                        {"TESSALY_X11_PRESENT", "shm"}},
                                    .standardOutput = ProcessStream::null,
                                    .standardError = ProcessStream::pipe,
                                    .onErrorLine = [&](std::string line) {
                                        std::lock_guard lock(mutex);
                                        log += line + "\n";
                                    }}));
        const auto logSoFar = [&] {
            std::lock_guard lock(mutex);
            return log;
        };
        bool shown = false;
        {
            // The test's own connection goes before the server is held.
            TestConnection screen(x.display());
            shown = waitFor([&] {
                const auto windows = clientWindowsOf(screen.get(), app->processIdentifier());
                return std::any_of(windows.begin(), windows.end(), [&](const ClientWindow& window) {
                    return window.viewable && (moment.heldAt.empty() || window.name == moment.heldAt);
                });
            }, 30);
        }
        ASSERT_TRUE(shown) << "tessaly showed no window; it said:\n" << logSoFar();
        ::kill(x.serverProcess(), SIGSTOP);
        std::this_thread::sleep_for(std::chrono::duration<double>(moment.held));
        // The server ends (left for the session to reap).
        const pid_t server = x.serverProcess();
        ::kill(server, SIGKILL);
        siginfo_t info{};
        ::waitid(P_PID, id_t(server), &info, WEXITED | WNOWAIT);
        const auto ended = waitForEnd(*app, 30);
        if (!ended) app->kill();
        ASSERT_TRUE(ended) << "tessaly kept running without its X server; it said:\n" << logSoFar();
        EXPECT_EQ(ended->reason, ProcessTermination::Reason::exit)
            << "ended by signal " << ended->status << "; it said:\n"
            << logSoFar();
        EXPECT_EQ(ended->status, 1);
        EXPECT_NE(logSoFar().find("lost the connection to the X server"), std::string::npos) << logSoFar();
    }
}

}  // namespace
}  // namespace tessaly::testing
