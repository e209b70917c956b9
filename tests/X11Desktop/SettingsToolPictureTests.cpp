// The desktop's own picture on a desktop that keeps it in its settings: a session that says it is
// GNOME (or Xfce), whose settings tool found on PATH is a stand-in keeping its values in files and
// announcing a changed picture in its monitoring mode, as the real tool does. The built program
// runs under Xvfb with Openbox and xcompmgr, driven by XTEST and watched through its window's
// pixels: a picture changed in the tool's settings reaches the shown pages within two seconds.
#include "tests/X11Desktop/DesktopTestSupport.hpp"

#include "Platform/Foundation/Process.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/System/GnomeDesktopPictures.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <X11/keysym.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>

namespace tessaly::testing {
// Named, not anonymous: the desktop tests are compiled in batches.
namespace tool_picture {

using platform::Bitmap;
using platform::Process;
using platform::ProcessStream;
using platform::Rgba8;

constexpr int kWidth = 1512, kHeight = 982;
const std::string kSettingsTitle = "tessaly Settings";
constexpr Rgba8 kGreen{30, 160, 70, 255};
constexpr Rgba8 kOrange{230, 130, 20, 255};

const std::string kQuiet = "<key>onboardingCompleted</key><true/><key>askedAccessibilityOnce</key><true/>"
                           "<key>weather.rainOn</key><false/><key>weather.snowOn</key><false/>"
                           "<key>weather.firefliesOn</key><false/><key>weather.glassDropsOn</key><false/>"
                           "<key>sky.on</key><false/><key>sound.ambientOn</key><false/>"
                           "<key>wallpaper.on</key><false/>";

// gsettings: each key a file "<schema> <key>" in the store, its value as the tool prints it;
// "monitor" prints what is added to the store's "announced" file.
constexpr const char* kStandInGsettings = R"SH(
case "$1" in
    get) cat "$store/$2 $3" 2>/dev/null || exit 1 ;;
    set) printf '%s\n' "$4" > "$store/$2 $3" ;;
    monitor) exec tail -n 0 -F "$store/announced" 2>/dev/null ;;
    *) exit 1 ;;
esac
)SH";

// xfconf-query: each property a file under the store's "properties" folder; "-m" prints what is
// added to the store's "announced" file.
constexpr const char* kStandInXfconf = R"SH(
properties="$store/properties"; property=""; value=""; list=0; set=0
while [ $# -gt 0 ]; do
    case "$1" in
        -c|-t) shift ;;
        -l) list=1 ;;
        -m) exec tail -n 0 -F "$store/announced" 2>/dev/null ;;
        -p) shift; property="$1" ;;
        -s) shift; value="$1"; set=1 ;;
    esac
    shift
done
if [ $list = 1 ]; then cd "$properties" && find . -type f | sed 's|^\.||' | sort; exit 0; fi
if [ $set = 1 ]; then mkdir -p "$properties$(dirname "$property")" && printf '%s\n' "$value" > "$properties$property"; exit 0; fi
cat "$properties$property" 2>/dev/null || exit 1
)SH";

constexpr const char* kXfceProperty = "/backdrop/screen0/monitor0/workspace0/last-image";

// Places in the settings window's layout (window pixels): the sidebar card's miniature, the Now
// page's hero and the General page's display card; the sidebar rows' label middles.
struct Area {
    int left, top, width, height;
};
constexpr Area kSidebarCard{30, 430, 204, 80};
constexpr Area kNowHero{300, 150, 780, 180};
constexpr Area kDisplayCard{640, 305, 100, 60};
constexpr int kNowRowY = 118, kGeneralRowY = 724;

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

// The accent red of the chosen sidebar row.
int accentPixels(const Bitmap& picture, int left, int top, int width, int height) {
    int count = 0;
    for (int y = std::max(top, 0); y < std::min(top + height, picture.height()); ++y)
        for (int x = std::max(left, 0); x < std::min(left + width, picture.width()); ++x) {
            const auto pixel = picture.pixel(x, y);
            count += pixel.r > 190 && pixel.g < 110 && pixel.b < 110;
        }
    return count;
}

enum class Desktop { gnome, xfce };

// Xvfb with Openbox, xcompmgr and a session bus; a home of the test's own; the desktop's settings
// tool on PATH, a stand-in whose picture is first a green one.
class ToolPictureDesktop {
public:
    static std::string missing() {
        for (const char* program : {"Xvfb", "openbox", "xcompmgr", "dbus-daemon"})
            if (programPath(program).empty()) return program;
        return {};
    }

    explicit ToolPictureDesktop(Desktop desktop) : kind(desktop) {
        x = std::make_unique<XvfbSession>(XvfbSession::Options{
            .width = kWidth, .height = kHeight, .compositor = true, .sessionBus = true, .windowManager = "openbox"});
        if (!x->isRunning()) return;
        const auto program = tools / (kind == Desktop::gnome ? "gsettings" : "xfconf-query");
        std::ofstream(program) << "#!/bin/sh\nstore='" << store.path().string() << "'\n"
                               << (kind == Desktop::gnome ? kStandInGsettings : kStandInXfconf);
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        std::ofstream(store / "announced") << "";
        for (const auto& [name, colour] : {std::pair{"green.png", kGreen}, std::pair{"orange.png", kOrange}}) {
            Bitmap picture(kWidth, kHeight);
            picture.fill(colour);
            platform::writeImageFile(store / name, picture, platform::ImageFormat::png);
        }
        showPicture(store / "green.png");
        environment = desktopSessionEnvironment(*x, home.path());
        environment["XDG_CURRENT_DESKTOP"] = kind == Desktop::gnome ? "GNOME" : "XFCE";
        environment["PATH"] = tools.path().string() + ":/usr/bin:/bin";
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        screen = std::make_unique<TestConnection>(x->display());
        input = std::make_unique<XTestInput>(screen->get());
    }
    ~ToolPictureDesktop() {
        if (app && !app->termination()) {
            app->terminate();
            if (!waitForEnd(*app, 10)) app->kill();
        }
    }

    // The tool's settings name `picture` as the desktop's; announced as the tool does once the
    // program listens.
    void showPicture(const std::filesystem::path& picture) {
        if (kind == Desktop::gnome) {
            const auto uri = platform::GnomeDesktopPictures::quoted(platform::GnomeDesktopPictures::fileURI(picture));
            std::ofstream(store / "org.gnome.desktop.background picture-uri") << uri << '\n';
            std::ofstream(store / "announced", std::ios::app) << "picture-uri: " << uri << '\n';
        } else {
            const auto file = store / ("properties" + std::string(kXfceProperty));
            std::filesystem::create_directories(file.parent_path());
            std::ofstream(file) << picture.string() << '\n';
            std::ofstream(store / "announced", std::ios::app) << "set: " << kXfceProperty << '\n';
        }
    }

    void launch() {
        std::filesystem::create_directories(home / "config/tessaly");
        std::ofstream(home / "config/tessaly/tessaly.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" << kQuiet
            << "</dict></plist>\n";
        app = launchKeepingErrors(
            {.executable = TESSALY_APP_PATH, .arguments = {"--settings"}, .environment = environment}, mLog);
    }
    bool quit() {
        app->terminate();
        const auto ended = waitForEnd(*app, 20);
        return ended && ended->succeeded();
    }
    std::string log() {
        return mLog.text();
    }
    Display* display() const { return screen->get(); }

    std::optional<ClientWindow> settingsWindow() {
        std::optional<ClientWindow> window;
        if (!waitFor([&] { return bool(window = shownWindow(display(), app->processIdentifier(), kSettingsTitle)); }, 30))
            return std::nullopt;
        activateAndWait(display(), window->id);
        return window;
    }
    Bitmap pixelsWhen(const ClientWindow& window, const std::function<bool(const Bitmap&)>& done, double seconds = 15) {
        Bitmap picture;
        waitFor([&] { return done(picture = windowPicture(display(), window.id)); }, seconds);
        return picture;
    }
    // Shows a section by its Control+digit shortcut until the sidebar shows its row chosen.
    bool showSection(const ClientWindow& window, KeySym digit, int rowY) {
        int polls = 0;
        return waitFor(
            [&] {
                if (polls++ % 40 == 0) input->shortcut(digit);
                return accentPixels(windowPicture(display(), window.id), 16, rowY - 10, 184, 20) >= 20;
            },
            15);
    }

    Desktop kind;
    TemporaryDirectory home, tools, store;
    std::unique_ptr<XvfbSession> x;
    std::map<std::string, std::string> environment;
    std::unique_ptr<TestConnection> screen;
    std::unique_ptr<XTestInput> input;
    std::shared_ptr<Process> app;

private:
    KeptOutput mLog;
};

class SettingsToolPicture : public ::testing::TestWithParam<Desktop> {};

// The picture in the tool's settings shows in the sidebar card and the General page's display
// card; changed there (and announced), both show the new one within two seconds, and so does the
// Now page's hero once Control+1 shows it.
TEST_P(SettingsToolPicture, ANewPictureInTheToolsSettingsReachesTheShownPagesWithinTwoSeconds) {
    if (const auto absent = ToolPictureDesktop::missing(); !absent.empty())
        GTEST_SKIP() << absent << " is not installed (scripts/setup installs it)";
    ToolPictureDesktop desktop(GetParam());
    if (!desktop.x->isRunning()) GTEST_SKIP() << "no X server: " << desktop.x->failure();
    desktop.launch();
    const auto window = desktop.settingsWindow();
    ASSERT_TRUE(window) << "the settings window did not show; tessaly said:\n" << desktop.log();
    const auto read = desktop.pixelsWhen(
        *window, [](const Bitmap& shown) { return colourShare(shown, kGreen, kSidebarCard) > 0.8; });
    ASSERT_GT(colourShare(read, kGreen, kSidebarCard), 0.8) << "the sidebar card before the change\n" << desktop.log();
    ASSERT_TRUE(desktop.showSection(*window, XK_7, kGeneralRowY)) << "the General page did not show";
    const auto first = desktop.pixelsWhen(
        *window, [](const Bitmap& shown) { return colourShare(shown, kGreen, kDisplayCard) > 0.8; });
    ASSERT_GT(colourShare(first, kGreen, kDisplayCard), 0.8) << "the display card before the change";

    desktop.showPicture(desktop.store / "orange.png");
    const auto general = desktop.pixelsWhen(
        *window,
        [](const Bitmap& shown) {
            return colourShare(shown, kOrange, kDisplayCard) > 0.8 && colourShare(shown, kOrange, kSidebarCard) > 0.8;
        },
        2);
    keep(general, std::string("tool-picture-changed-general-") + (GetParam() == Desktop::gnome ? "gnome" : "xfce"));
    EXPECT_GT(colourShare(general, kOrange, kDisplayCard), 0.8) << "the General page's display card";
    EXPECT_GT(colourShare(general, kOrange, kSidebarCard), 0.8) << "the sidebar card's miniature";

    ASSERT_TRUE(desktop.showSection(*window, XK_1, kNowRowY)) << "the Now page did not show";
    const auto now = desktop.pixelsWhen(
        *window, [](const Bitmap& shown) { return colourShare(shown, kOrange, kNowHero) > 0.8; }, 2);
    EXPECT_GT(colourShare(now, kOrange, kNowHero), 0.8) << "the Now page's hero";
    ASSERT_TRUE(desktop.quit()) << desktop.log();
}

INSTANTIATE_TEST_SUITE_P(Desktops, SettingsToolPicture, ::testing::Values(Desktop::gnome, Desktop::xfce),
                         [](const ::testing::TestParamInfo<Desktop>& info) {
                             return info.param == Desktop::gnome ? "GNOME" : "Xfce";
                         });

} // namespace tool_picture
} // namespace tessaly::testing
