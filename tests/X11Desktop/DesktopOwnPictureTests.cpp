// The desktop's own picture as a user of a bare X11 desktop sets it: a picture setter (as feh
// does) leaves a pixmap on the root, tessaly's wallpaper is off, and the built program under
// Xvfb with Openbox and xcompmgr shows that picture where it shows "the desktop picture"; a
// picked wallpaper picture that cannot be read gives way to it. Driven by XTEST and the settings
// file, read from outside through pixels and the program's log.
#include "tests/X11Desktop/DesktopTestSupport.hpp"
#include "tests/X11Desktop/DesktopWindowOf.hpp"
#include "tests/X11Desktop/XTestInput.hpp"

#include "Platform/Foundation/Process.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <X11/Xatom.h>
#include <X11/keysym.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>

namespace tessaly::testing {
// Named, not anonymous: the desktop tests are compiled in batches.
namespace own_picture {

using platform::Bitmap;
using platform::Process;
using platform::ProcessStream;
using platform::Rgba8;

constexpr int kWidth = 1512, kHeight = 982;
const std::string kSettingsTitle = "tessaly Settings";
// The picture the picture setter leaves: a green no part of tessaly's own look has.
constexpr Rgba8 kGreen{30, 160, 70, 255};

const std::string kQuiet = "<key>onboardingCompleted</key><true/><key>askedAccessibilityOnce</key><true/>"
                           "<key>weather.rainOn</key><false/><key>weather.snowOn</key><false/>"
                           "<key>weather.firefliesOn</key><false/><key>weather.glassDropsOn</key><false/>"
                           "<key>sky.on</key><false/><key>sound.ambientOn</key><false/>";

// The picture a picture setter leaves next: an orange, as far from that green as from tessaly's look.
constexpr Rgba8 kOrange{230, 130, 20, 255};

bool isGreen(Rgba8 pixel) {
    return std::abs(pixel.r - kGreen.r) <= 12 && std::abs(pixel.g - kGreen.g) <= 12 && std::abs(pixel.b - kGreen.b) <= 12;
}

// The share of a rectangle's pixels that are the root picture's green.
double greenShare(const Bitmap& picture, int left, int top, int width, int height) {
    int green = 0, all = 0;
    for (int y = std::max(top, 0); y < std::min(top + height, picture.height()); ++y)
        for (int x = std::max(left, 0); x < std::min(left + width, picture.width()); ++x, ++all)
            green += isGreen(picture.pixel(x, y));
    return all ? double(green) / all : 0;
}

// Xvfb with Openbox, xcompmgr and a session bus; a home of the test's own, with a wallpaper
// catalogue cached from a server that no longer answers, one of whose pictures was downloaded and
// has since been damaged.
class OwnPictureDesktop {
public:
    static std::string missing() {
        for (const char* program : {"Xvfb", "openbox", "xcompmgr", "dbus-daemon"})
            if (programPath(program).empty()) return program;
        return {};
    }

    OwnPictureDesktop() {
        x = std::make_unique<XvfbSession>(XvfbSession::Options{
            .width = kWidth, .height = kHeight, .compositor = true, .sessionBus = true, .windowManager = "openbox"});
        if (!x->isRunning()) return;
        environment = desktopSessionEnvironment(*x, home.path());
        const auto gallery = home / "data/tessaly/Wallpapers";
        std::filesystem::create_directories(gallery / "files");
        std::ofstream(gallery / "catalog.base") << kGalleryBase;
        std::ofstream(gallery / "catalog.json")
            << R"({"collections": [{"id": "kept", "title": "Kept", "blurb": "Downloaded earlier."}],
                  "wallpapers": [{"id": "kept-harbour", "file": "harbour.jpg", "title": "Kept Harbour",
                                  "collection": "kept", "light": "dusk"}]})";
        // The download cut short by a full disk: the start of a JPEG and nothing more.
        std::ofstream(gallery / "files/kept-harbour.jpg", std::ios::binary) << std::string("\xFF\xD8\xFF\xE0\0\x10JFIF", 11);
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        screen = std::make_unique<TestConnection>(x->display());
        input = std::make_unique<XTestInput>(screen->get());
    }
    ~OwnPictureDesktop() {
        for (auto& app : apps)
            if (!app->termination()) {
                app->terminate();
                if (!waitForEnd(*app, 10)) app->kill();
            }
        apps.clear();
    }

    // Sets the desktop picture as feh does: a pixmap as the root's background, named by both
    // _XROOTPMAP_ID and ESETROOT_PMAP_ID.
    void setRootPicture(Rgba8 colour) {
        const unsigned long pixmap = publishDesktopPicture(display(), colour, kWidth, kHeight);
        XChangeProperty(display(), screen->root(), XInternAtom(display(), "ESETROOT_PMAP_ID", False), XA_PIXMAP, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&pixmap), 1);
        XSync(display(), False);
    }

    // tessaly with these settings, its standard error kept for the log.
    std::shared_ptr<Process> launch(const std::string& settings, std::vector<std::string> arguments) {
        std::filesystem::create_directories(home / "config/tessaly");
        std::ofstream(home / "config/tessaly/tessaly.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" << kQuiet << settings
            << "<key>wallpaper.remoteBaseURL</key><string>" << kGalleryBase << "</string></dict></plist>\n";
        auto app = launchKeepingErrors(
            {.executable = TESSALY_APP_PATH, .arguments = std::move(arguments), .environment = environment}, mLog);
        apps.push_back(app);
        return app;
    }
    // A second launch, as a user's: the running tessaly opens its settings window.
    bool openSettings() {
        auto second = Process::launch(sanitized({.executable = TESSALY_APP_PATH,
                                                 .arguments = {"--settings"},
                                                 .environment = environment,
                                                 .standardOutput = ProcessStream::null,
                                                 .standardError = ProcessStream::null}));
        return bool(waitForEnd(*second, 20));
    }
    bool quit(Process& app) {
        app.terminate();
        const auto ended = waitForEnd(app, 20);
        return ended && ended->succeeded();
    }
    std::string log() {
        return mLog.text();
    }
    Display* display() const { return screen->get(); }

    // The settings window of `app` once it shows and has the keyboard, with its picture still.
    std::optional<ClientWindow> settingsWindow(const Process& app) {
        std::optional<ClientWindow> window;
        if (!waitFor([&] { return bool(window = shownWindow(display(), app.processIdentifier(), kSettingsTitle)); }, 30))
            return std::nullopt;
        activateAndWait(display(), window->id);
        return window;
    }
    // The settings window's pixels once `done` holds for them, at most `seconds`.
    Bitmap settingsPixelsWhen(const ClientWindow& window, const std::function<bool(const Bitmap&)>& done,
                              double seconds = 15) {
        Bitmap picture;
        waitFor([&] { return done(picture = windowPicture(display(), window.id)); }, seconds);
        return picture;
    }

    static constexpr const char* kGalleryBase = "http://127.0.0.1:9/";

    TemporaryDirectory home;
    std::unique_ptr<XvfbSession> x;
    std::map<std::string, std::string> environment;
    std::unique_ptr<TestConnection> screen;
    std::unique_ptr<XTestInput> input;
    std::vector<std::shared_ptr<Process>> apps;

private:
    KeptOutput mLog;
};

#define TESSALY_START_OWN_PICTURE_DESKTOP(desktop)                                                        \
    if (const auto absent = OwnPictureDesktop::missing(); !absent.empty())                               \
        GTEST_SKIP() << absent << " is not installed (scripts/setup installs it)";                       \
    OwnPictureDesktop desktop;                                                                            \
    if (!desktop.x->isRunning()) GTEST_SKIP() << "no X server: " << desktop.x->failure()

// The accent red the page's emphasised notes are written in.
bool isAccent(Rgba8 pixel) { return pixel.r > 190 && pixel.g < 110 && pixel.b < 110; }

int accentPixels(const Bitmap& picture, int left, int top, int width, int height) {
    int count = 0;
    for (int y = std::max(top, 0); y < std::min(top + height, picture.height()); ++y)
        for (int x = std::max(left, 0); x < std::min(left + width, picture.width()); ++x) count += isAccent(picture.pixel(x, y));
    return count;
}

// Places in the settings window's layout (window pixels): the sidebar card's miniature, the Now
// page's hero, the General page's display card and the line above the gallery.
struct Area {
    int left, top, width, height;
};
constexpr Area kSidebarCard{30, 430, 204, 80};
constexpr Area kNowHero{300, 150, 780, 180};
constexpr Area kDisplayCard{640, 305, 100, 60};
constexpr Area kGalleryLine{290, 198, 610, 22};
// The sidebar rows of the Wallpaper and General sections: their label's middle.
constexpr int kNowRowY = 118, kWallpaperRowY = 230, kGeneralRowY = 724;

double greenShare(const Bitmap& picture, const Area& area) {
    return greenShare(picture, area.left, area.top, area.width, area.height);
}

// The share of an area's pixels that are `colour`.
double colourShare(const Bitmap& picture, Rgba8 colour, const Area& area) {
    int matching = 0, all = 0;
    for (int y = std::max(area.top, 0); y < std::min(area.top + area.height, picture.height()); ++y)
        for (int x = std::max(area.left, 0); x < std::min(area.left + area.width, picture.width()); ++x, ++all) {
            const auto pixel = picture.pixel(x, y);
            matching += std::abs(pixel.r - colour.r) <= 12 && std::abs(pixel.g - colour.g) <= 12 &&
                        std::abs(pixel.b - colour.b) <= 12;
        }
    return all ? double(matching) / all : 0;
}

// Shows a section by its Control+digit shortcut, pressed again now and then until the sidebar
// shows its row (the label's middle `rowY` down the window) chosen; false when it never does.
bool showSection(OwnPictureDesktop& desktop, const ClientWindow& window, KeySym digit, int rowY) {
    int polls = 0;
    return waitFor(
        [&] {
            if (polls++ % 40 == 0) desktop.input->shortcut(digit);
            return accentPixels(windowPicture(desktop.display(), window.id), 16, rowY - 10, 184, 20) >= 20;
        },
        15);
}

// With tessaly's wallpaper off, the picture a picture setter left on the root shows in the
// sidebar card, the Now hero and the General page's display card. With a picked picture that
// cannot be read (a download cut short), the wallpaper window shows that same picture instead of
// black, the log says why once, and the Wallpaper page says it above the gallery.
TEST(DesktopOwnPicture, ShowsInTheSettingsCardsAndInPlaceOfAnUnreadablePicture) {
    TESSALY_START_OWN_PICTURE_DESKTOP(desktop);
    desktop.setRootPicture(kGreen);
    auto app = desktop.launch("<key>wallpaper.on</key><false/>", {"--settings"});
    const auto window = desktop.settingsWindow(*app);
    ASSERT_TRUE(window) << "the settings window did not show; tessaly said:\n" << desktop.log();
    const auto now = desktop.settingsPixelsWhen(*window, [](const Bitmap& shown) {
        return greenShare(shown, kSidebarCard) > 0.8 && greenShare(shown, kNowHero) > 0.8;
    });
    keep(now, "own-picture-now");
    EXPECT_GT(greenShare(now, kSidebarCard), 0.8) << "the sidebar card's miniature";
    EXPECT_GT(greenShare(now, kNowHero), 0.8) << "the Now page's hero";
    ASSERT_TRUE(showSection(desktop, *window, XK_7, kGeneralRowY)) << "the General page did not show";
    const auto general = desktop.settingsPixelsWhen(
        *window, [](const Bitmap& shown) { return greenShare(shown, kDisplayCard) > 0.8; });
    keep(general, "own-picture-general");
    EXPECT_GT(greenShare(general, kDisplayCard), 0.8) << "the General page's display card";
    // The gallery's usual line, with its one small accent mark, while every picture reads.
    ASSERT_TRUE(showSection(desktop, *window, XK_4, kWallpaperRowY)) << "the Wallpaper page did not show";
    const auto usual = desktop.settingsPixelsWhen(*window, [](const Bitmap& picture) {
        return accentPixels(picture, kGalleryLine.left, kGalleryLine.top, kGalleryLine.width, kGalleryLine.height) > 0;
    });
    EXPECT_LT(accentPixels(usual, kGalleryLine.left, kGalleryLine.top, kGalleryLine.width, kGalleryLine.height), 100);
    ASSERT_TRUE(desktop.quit(*app)) << desktop.log();

    app = desktop.launch("<key>wallpaper.on</key><true/><key>wallpaper.selected</key><string>kept-harbour</string>", {});
    ::Window wallpaper = 0;
    ASSERT_TRUE(waitFor(
        [&] {
            return (wallpaper = desktopWindowOf(desktop.display(), app->processIdentifier(), kWidth, kHeight)) != 0;
        },
        30))
        << "no wallpaper window; tessaly said:\n" << desktop.log();
    Bitmap shown;
    EXPECT_TRUE(waitFor([&] { return greenShare(shown = windowPicture(desktop.display(), wallpaper), 0, 0, kWidth, kHeight) > 0.95; }, 15))
        << "the wallpaper window shows " << greenShare(shown, 0, 0, kWidth, kHeight) << " green";
    keep(shown, "own-picture-wallpaper");

    ASSERT_TRUE(desktop.openSettings());
    const auto again = desktop.settingsWindow(*app);
    ASSERT_TRUE(again) << desktop.log();
    ASSERT_TRUE(showSection(desktop, *again, XK_4, kWallpaperRowY)) << "the Wallpaper page did not show";
    const auto page = desktop.settingsPixelsWhen(*again, [](const Bitmap& picture) {
        return accentPixels(picture, kGalleryLine.left, kGalleryLine.top, kGalleryLine.width, kGalleryLine.height) > 300;
    });
    keep(page, "own-picture-wallpaper-page");
    EXPECT_GT(accentPixels(page, kGalleryLine.left, kGalleryLine.top, kGalleryLine.width, kGalleryLine.height), 300)
        << "the note above the gallery";

    const auto log = desktop.log();
    std::size_t said = 0;
    for (auto at = log.find("kept-harbour.jpg cannot be read"); at != std::string::npos;
         at = log.find("kept-harbour.jpg cannot be read", at + 1))
        ++said;
    EXPECT_EQ(said, 1u) << log;
}


// A picture setter puts another picture on the root while the settings window shows the General
// page: its display card and the sidebar card show the new picture within two seconds, without
// a visit to another page; so does the Now page's hero once Control+1 shows it.
TEST(DesktopOwnPicture, ANewRootPictureReachesTheShownPagesWithinTwoSeconds) {
    TESSALY_START_OWN_PICTURE_DESKTOP(desktop);
    desktop.setRootPicture(kGreen);
    auto app = desktop.launch("<key>wallpaper.on</key><false/>", {"--settings"});
    const auto window = desktop.settingsWindow(*app);
    ASSERT_TRUE(window) << "the settings window did not show; tessaly said:\n" << desktop.log();
    // The first picture is read and shown before the General page is made.
    const auto read = desktop.settingsPixelsWhen(
        *window, [](const Bitmap& shown) { return colourShare(shown, kGreen, kSidebarCard) > 0.8; });
    ASSERT_GT(colourShare(read, kGreen, kSidebarCard), 0.8) << "the sidebar card before the change";
    ASSERT_TRUE(showSection(desktop, *window, XK_7, kGeneralRowY)) << "the General page did not show";
    const auto first = desktop.settingsPixelsWhen(
        *window, [](const Bitmap& shown) { return colourShare(shown, kGreen, kDisplayCard) > 0.8; });
    ASSERT_GT(colourShare(first, kGreen, kDisplayCard), 0.8) << "the display card before the change";

    desktop.setRootPicture(kOrange);
    const auto general = desktop.settingsPixelsWhen(
        *window,
        [](const Bitmap& shown) {
            return colourShare(shown, kOrange, kDisplayCard) > 0.8 && colourShare(shown, kOrange, kSidebarCard) > 0.8;
        },
        2);
    keep(general, "own-picture-changed-general");
    EXPECT_GT(colourShare(general, kOrange, kDisplayCard), 0.8) << "the General page's display card";
    EXPECT_GT(colourShare(general, kOrange, kSidebarCard), 0.8) << "the sidebar card's miniature";

    ASSERT_TRUE(showSection(desktop, *window, XK_1, kNowRowY)) << "the Now page did not show";
    const auto now = desktop.settingsPixelsWhen(
        *window, [](const Bitmap& shown) { return colourShare(shown, kOrange, kNowHero) > 0.8; }, 2);
    keep(now, "own-picture-changed-now");
    EXPECT_GT(colourShare(now, kOrange, kNowHero), 0.8) << "the Now page's hero";
    ASSERT_TRUE(desktop.quit(*app)) << desktop.log();
}

} // namespace own_picture
} // namespace tessaly::testing
