// The settings window and the desktop portal: the window's light or dark look follows the
// portal's colour scheme, and nothing the portal does (start only when D-Bus is asked for it,
// never answer, not be there at all) holds the window back. The built tessaly runs on Xvfb with
// Openbox and xcompmgr and a session bus of its own, driven by XTEST and watched from outside:
// the window's mapping, its pixels, and the stall watchdog's reports (a stall in a D-Bus call
// fails the test whatever its length).
#include "tests/X11Desktop/DesktopApp.hpp"
#include "tests/X11Desktop/DesktopTestSupport.hpp"
#include "tests/X11Desktop/SettingsSidebar.hpp"
#include "tests/X11Desktop/StandInPortal.hpp"
#include "tests/X11Desktop/XTestInput.hpp"

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <systemd/sd-bus.h>

#include <chrono>
#include <optional>
#include <string>

namespace tessaly::testing {
// Named, not anonymous: the desktop tests are compiled in batches.
namespace portal {

using platform::Bitmap;

// Past the first launch, with no weather, sound or wallpaper to start: the window is what runs.
constexpr const char* kQuietSettings = "<key>onboardingCompleted</key><true/>"
                                       "<key>askedAccessibilityOnce</key><true/>"
                                       "<key>weather.rainOn</key><false/>"
                                       "<key>sound.ambientOn</key><false/>"
                                       "<key>wallpaper.on</key><false/>";

// The mean brightness (0 to 255) of the sidebar's empty stretch below its upper rows, in window
// pixels: the glass there is light in the light look and dark in the dark one.
constexpr WindowBox kSidebarGlass{20, 360, 320, 440};
double brightness(const Bitmap& shot, const ClientWindow& window) {
    const auto picture = windowPicture(shot, window);
    double sum = 0;
    long count = 0;
    for (int y = kSidebarGlass.top; y < kSidebarGlass.bottom && y < picture.height(); ++y)
        for (int x = kSidebarGlass.left; x < kSidebarGlass.right && x < picture.width(); ++x) {
            const auto pixel = picture.pixel(x, y);
            sum += 0.3 * pixel.r + 0.59 * pixel.g + 0.11 * pixel.b;
            ++count;
        }
    return count ? sum / double(count) : 0;
}

// Whether a program owns `name` on the bus at `address`.
bool hasOwner(const std::string& address, const char* name) {
    sd_bus* bus = nullptr;
    int owned = 0;
    if (sd_bus_new(&bus) >= 0 && sd_bus_set_address(bus, address.c_str()) >= 0 && sd_bus_set_bus_client(bus, 1) >= 0 &&
        sd_bus_start(bus) >= 0) {
        sd_bus_message* reply = nullptr;
        if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "NameHasOwner", nullptr, &reply, "s", name) >= 0)
            sd_bus_message_read(reply, "b", &owned);
        sd_bus_message_unref(reply);
    }
    sd_bus_flush_close_unref(bus);
    return owned != 0;
}

class DesktopPortal : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* program : {"Xvfb", "openbox", "xcompmgr", "dbus-daemon"})
            if (!onPath(program)) GTEST_SKIP() << program << " is not installed (scripts/setup installs it)";
    }

    // The X session with a bus that starts installed services on demand or none.
    void startDesktop(bool busStartsServices) {
        x = std::make_unique<XvfbSession>(XvfbSession::Options{.width = kSidebarScreenWidth,
                                                                .height = kSidebarScreenHeight,
                                                                .sessionBus = true,
                                                                .busStartsServices = busStartsServices,
                                                                .windowManager = "openbox"});
        if (!x->isRunning()) GTEST_SKIP() << "no X server: " << x->failure();
        ASSERT_FALSE(x->busAddress().empty()) << "no private bus";
        screen = std::make_unique<TestConnection>(x->display());
        input = std::make_unique<XTestInput>(screen->get());
    }

    // The X session's end: the test's connections go first.
    void stopDesktop() {
        input.reset();
        screen.reset();
        x.reset();
    }

    // tessaly --settings; its window once it maps within `seconds` of the launch.
    // `settings`: entries beside the quiet ones.
    std::optional<ClientWindow> openSettings(std::unique_ptr<DesktopApp>& app, double seconds,
                                             const std::string& settings = {}) {
        app = std::make_unique<DesktopApp>(*x, DesktopApp::Options{.arguments = {"--settings"},
                                                                   .settings = kQuietSettings + settings});
        std::optional<ClientWindow> window;
        waitFor([&] { return bool(window = shownWindow(screen->get(), app->pid(), kSettingsWindowTitle)); }, seconds);
        return window;
    }

    std::unique_ptr<XvfbSession> x;
    std::unique_ptr<TestConnection> screen;
    std::unique_ptr<XTestInput> input;
};

// Whatever the portal does, the window maps within 3 s of the launch and answers its section
// keys within 2 s each: a portal that has taken its name and never answers, the machine's own
// portal started on demand by D-Bus, and no portal at all.
TEST_F(DesktopPortal, TheSettingsWindowNeverWaitsForThePortal) {
    enum class Portal { silent, startedOnDemand, none };
    for (const auto kind : {Portal::silent, Portal::startedOnDemand, Portal::none}) {
        SCOPED_TRACE(kind == Portal::silent ? "a portal that never answers"
                     : kind == Portal::none ? "no portal"
                                            : "the portal started on demand");
        startDesktop(kind == Portal::startedOnDemand);
        if (HasFatalFailure() || IsSkipped()) return;
        std::optional<StandInPortal> silent;
        if (kind == Portal::silent) {
            silent.emplace(x->busAddress(), StandInPortal::Options{.answerAfter = std::nullopt});
            ASSERT_TRUE(silent->isReady());
        }
        std::unique_ptr<DesktopApp> app;
        auto window = openSettings(app, 3);
        ASSERT_TRUE(window) << "the settings window did not map within 3 s; tessaly said:\n" << app->log();
        ASSERT_TRUE(activateAndWait(screen->get(), window->id)) << "the settings window never had the keyboard";
        window = shownWindow(screen->get(), app->pid(), kSettingsWindowTitle);
        ASSERT_TRUE(window);
        EXPECT_TRUE(sidebarAnswers(*screen, *input, *window, XK_8)) << "Control+8 went unanswered";
        EXPECT_TRUE(sidebarAnswers(*screen, *input, *window, XK_1)) << "Control+1 went unanswered";
        if (silent) {
            EXPECT_EQ(silent->questions(), std::vector<std::string>{"ReadOne"});
        }
        // Asked for, the machine's portal was started by the bus.
        if (kind == Portal::startedOnDemand) {
            EXPECT_TRUE(waitFor([&] { return hasOwner(x->busAddress(), "org.freedesktop.portal.Desktop"); }, 10))
                << "the bus started no portal (scripts/setup installs xdg-desktop-portal)";
        }
        app.reset();
        silent.reset();
        stopDesktop();
    }
}

// The portal answers late (dark), then changes to light. Where nobody has chosen a look the
// window takes the late answer and follows the change; where the user chose the light look the
// answer leaves it, but a change the portal announces later is followed (to dark here).
TEST_F(DesktopPortal, TheWindowsLookFollowsALatePortal) {
    for (const bool chosen : {false, true}) {
        SCOPED_TRACE(chosen ? "the user chose the light look" : "nobody chose a look");
        startDesktop(false);
        if (HasFatalFailure() || IsSkipped()) return;
        StandInPortal portal(x->busAddress(), {.scheme = 1, .answerAfter = 1.5});
        ASSERT_TRUE(portal.isReady());
        std::unique_ptr<DesktopApp> app;
        const auto window = openSettings(app, 3, chosen ? "<key>ui.darkAppearance</key><false/>" : "");
        ASSERT_TRUE(window) << "the settings window did not map within 3 s; tessaly said:\n" << app->log();
        // About 204 light and 67 dark, with the cross-fade between them.
        const auto isLight = [&](const Bitmap& shot) { return brightness(shot, *window) > 190; };
        const auto isDark = [&](const Bitmap& shot) { return brightness(shot, *window) < 80; };
        if (chosen) {
            ASSERT_TRUE(waitFor([&] { return portal.answered() == 1; }, 5)) << "the portal was not asked";
            const auto kept = screen->screenshotWhen(isDark, 1);
            EXPECT_TRUE(isLight(kept)) << "the portal's answer overrode the user's look: " << brightness(kept, *window);
            portal.change(1);
            const auto dark = screen->screenshotWhen(isDark, 5);
            EXPECT_TRUE(isDark(dark)) << "the portal's change did not reach the window: " << brightness(dark, *window);
        } else {
            const auto dark = screen->screenshotWhen(isDark, 5);
            keep(dark, "portal-dark");
            EXPECT_TRUE(isDark(dark)) << "the portal's late answer did not reach the window: "
                                      << brightness(dark, *window);
            portal.change(2);
            const auto light = screen->screenshotWhen(isLight, 5);
            keep(light, "portal-light");
            EXPECT_TRUE(isLight(light)) << "the portal's change did not reach the window: "
                                        << brightness(light, *window);
        }
        app.reset();
        stopDesktop();
    }
}

} // namespace portal
} // namespace tessaly::testing
