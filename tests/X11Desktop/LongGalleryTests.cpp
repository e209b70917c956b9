// The wallpaper gallery with a catalogue of 10,000 wallpapers, as a user reaches both of its ends:
// by End, Home and Page Down with nothing clicked first, and by dragging the scroll bar's knob.
// The built program runs under Xvfb with Openbox, its catalogue cached from a server that no
// longer answers; the thumbnails of the first and the last rows are on disk, each a plain colour
// that tells its wallpaper, so the screen shows which rows are in sight.
#include "tests/X11Desktop/DesktopTestSupport.hpp"
#include "tests/X11Desktop/XTestInput.hpp"

#include "Platform/Foundation/Process.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <X11/keysym.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

namespace tessaly::testing {
// Named, not anonymous: the desktop tests are compiled in batches.
namespace long_gallery {

using platform::Bitmap;
using platform::Process;
using platform::ProcessStream;
using platform::Rgba8;

constexpr int kWidth = 1512, kHeight = 982;
constexpr int kCount = 10'000;
// Wallpapers with a thumbnail on disk: the first 150 and the last 25.
constexpr int kFirstMarked = 150, kLastMarked = 25;
const std::string kSettingsTitle = "tessaly Settings";
const std::string kBase = "http://127.0.0.1:9/";

// The colour of a marked wallpaper's thumbnail: red-green for the first ones, blue-green for the
// last, the green counting in steps the screen keeps apart.
Rgba8 markOf(int index) {
    if (index < kFirstMarked) return {230, std::uint8_t(20 + (index / 5) * 7), 20, 255};
    return {20, std::uint8_t(20 + (index - (kCount - kLastMarked)) / 5 * 40), 230, 255};
}

// Where marked thumbnails show on the screen, by the row of wallpapers they belong to (first rows
// 0 to 29, last rows 1995 to 1999): the highest and lowest pixel of each row, and the right edge
// of them all.
struct Marks {
    std::map<int, std::pair<int, int>> rows;
    int right = 0;
    bool has(int row) const { return rows.contains(row); }
    bool operator==(const Marks&) const = default;
    int top(int row) const { return rows.at(row).first; }
    int bottom(int row) const { return rows.at(row).second; }
};

Marks marksIn(const Bitmap& shot, int left, int top, int width, int height) {
    Marks marks;
    for (int y = std::max(top, 0); y < std::min(top + height, shot.height()); ++y)
        for (int x = std::max(left, 0); x < std::min(left + width, shot.width()); ++x) {
            const auto p = shot.pixel(x, y);
            std::optional<int> row;
            if (std::abs(p.r - 230) <= 3 && std::abs(p.b - 20) <= 3 && p.g >= 17) {
                const int step = int(std::lround((p.g - 20) / 7.0));
                if (step >= 0 && step < kFirstMarked / 5 && std::abs(p.g - (20 + step * 7)) <= 2)
                    row = step;
            } else if (std::abs(p.r - 20) <= 3 && std::abs(p.b - 230) <= 3 && p.g >= 17) {
                const int step = int(std::lround((p.g - 20) / 40.0));
                if (step >= 0 && step < kLastMarked / 5 && std::abs(p.g - (20 + step * 40)) <= 3)
                    row = (kCount - kLastMarked) / 5 + step;
            }
            if (!row) continue;
            auto [at, fresh] = marks.rows.try_emplace(*row, y, y);
            at->second.first = std::min(at->second.first, y);
            at->second.second = std::max(at->second.second, y);
            marks.right = std::max(marks.right, x);
        }
    return marks;
}

// Xvfb with Openbox and a session bus; a home with the 10,000 wallpapers' catalogue cached.
class LongGalleryDesktop {
public:
    static std::string missing() {
        for (const char* program : {"Xvfb", "openbox", "dbus-daemon"})
            if (programPath(program).empty()) return program;
        return {};
    }

    LongGalleryDesktop() {
        x = std::make_unique<XvfbSession>(XvfbSession::Options{.width = kWidth,
                                                               .height = kHeight,
                                                               .compositor = false,
                                                               .sessionBus = true,
                                                               .windowManager = "openbox"});
        if (!x->isRunning()) return;
        environment = desktopSessionEnvironment(*x, home.path());
        writeCatalogue(home / "data/tessaly/Wallpapers");
        std::filesystem::create_directories(home / "config/tessaly");
        std::ofstream(home / "config/tessaly/tessaly.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
               "<key>onboardingCompleted</key><true/><key>askedAccessibilityOnce</key><true/>"
               "<key>weather.rainOn</key><false/><key>weather.snowOn</key><false/>"
               "<key>weather.firefliesOn</key><false/><key>weather.glassDropsOn</key><false/>"
               "<key>sky.on</key><false/><key>sound.ambientOn</key><false/><key>wallpaper.on</"
               "key><false/>"
               "<key>wallpaper.remoteBaseURL</key><string>"
            << kBase << "</string></dict></plist>\n";
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        screen = std::make_unique<TestConnection>(x->display());
        input = std::make_unique<XTestInput>(screen->get());
    }
    ~LongGalleryDesktop() {
        if (app && !app->termination()) {
            app->terminate();
            if (!waitForEnd(*app, 10)) app->kill();
        }
    }

    void launch() {
        app = Process::launch(sanitized({.executable = TESSALY_APP_PATH,
                                         .arguments = {"--settings"},
                                         .environment = environment,
                                         .standardOutput = ProcessStream::null,
                                         .standardError = ProcessStream::pipe,
                                         .onErrorLine = said.sink()}));
    }
    std::string log() const { return said.text(); }
    // The settings window (which tessaly opens as it starts) once it shows, given the keyboard and
    // settled in place; none when it never shows.
    std::optional<ClientWindow> activeSettings() {
        std::optional<ClientWindow> window;
        if (!waitFor([&] { return bool(window = shownWindow(screen->get(), app->processIdentifier(), kSettingsTitle)); },
                     30))
            return std::nullopt;
        activateAndWait(screen->get(), window->id);
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        return shownWindow(screen->get(), app->processIdentifier(), kSettingsTitle);
    }

    TemporaryDirectory home;
    std::unique_ptr<XvfbSession> x;
    std::map<std::string, std::string> environment;
    std::unique_ptr<TestConnection> screen;
    std::unique_ptr<XTestInput> input;
    std::shared_ptr<Process> app;
    KeptOutput said;

private:
    static void writeCatalogue(const std::filesystem::path& gallery) {
        std::filesystem::create_directories(gallery / "thumbs");
        nlohmann::json json;
        json["collections"] = {{{"id", "city"}, {"title", "City"}, {"blurb", "Streets at night."}}};
        auto& list = json["wallpapers"] = nlohmann::json::array();
        for (int i = 0; i < kCount; ++i) {
            const auto id = "r" + std::to_string(i);
            list.push_back({{"id", id},
                            {"file", "files/" + id + ".jpg"},
                            {"title", "Remote " + std::to_string(i)},
                            {"collection", "city"},
                            {"light", "day"},
                            {"size", 4'000'000},
                            {"thumb", "t/" + id + ".png"}});
            if (i >= kFirstMarked && i < kCount - kLastMarked) continue;
            Bitmap thumbnail(32, 20);
            thumbnail.fill(markOf(i));
            const auto bytes = platform::encodeImage(thumbnail, platform::ImageFormat::png);
            std::ofstream(gallery / "thumbs" / (id + ".png"), std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        std::ofstream(gallery / "catalog.json") << json.dump();
        std::ofstream(gallery / "catalog.base") << kBase;
    }
};

// Opens the Wallpaper section (Control+4, pressed again now and then until it shows) and waits
// until its first rows show and have stopped changing: the same marks in two screenshots a
// quarter of a second apart, so every thumbnail of the rows in sight has come in and the marks'
// right edge is the gallery's. False when the first row never shows.
bool showFirstRows(LongGalleryDesktop& desktop, const std::function<Marks()>& marks, Marks& shown) {
    Marks earlier;
    int polls = 0;
    return waitFor(
        [&] {
            if (polls++ % 8 == 0) desktop.input->shortcut(XK_4);
            earlier = std::exchange(shown, marks());
            if (shown.has(0) && shown == earlier) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            return false;
        },
        30);
}

// The gallery with 10,000 wallpapers: with nothing clicked in it, End goes to its end, Home to
// its first row, and Page Down moves it by most of what it shows; a drag of the scroll bar's knob
// to the bottom goes to the end again.
TEST(LongGallery, KeysAndTheScrollBarReachBothEnds) {
    if (const auto absent = LongGalleryDesktop::missing(); !absent.empty())
        GTEST_SKIP() << absent << " is not installed (scripts/setup installs it)";
    LongGalleryDesktop desktop;
    if (!desktop.x->isRunning()) GTEST_SKIP() << "no X server: " << desktop.x->failure();
    desktop.launch();
    const auto window = desktop.activeSettings();
    ASSERT_TRUE(window) << "the settings window did not show; tessaly said:\n" << desktop.log();
    const auto marks = [&] {
        return marksIn(desktop.screen->screenshot(), window->x, window->y, window->width,
                       window->height);
    };
    // The Wallpaper section (Control+4), once its first rows show.
    Marks shown;
    ASSERT_TRUE(showFirstRows(desktop, marks, shown)) << "the gallery's first row did not show; tessaly said:\n"
                                                      << desktop.log();
    keep(desktop.screen->screenshot(), "long-gallery-top");
    const int firstTop = shown.top(0);
    const int lastRow = kCount / 5 - 1;

    // At the end nothing moves further: Page Down leaves every row where it is. (The built-in
    // wallpapers follow the catalogue's, in the gallery's last two rows.)
    const auto staysAtTheEnd = [&] {
        const Marks atEnd = marks();
        desktop.input->tap(XK_Next);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return marks().rows == atEnd.rows;
    };
    desktop.input->tap(XK_End);
    EXPECT_TRUE(waitFor([&] { return (shown = marks()).has(lastRow); }, 15))
        << "End did not show the last row";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(staysAtTheEnd()) << "End stopped short of the end";
    keep(desktop.screen->screenshot(), "long-gallery-end");
    desktop.input->tap(XK_Home);
    EXPECT_TRUE(waitFor([&] { return (shown = marks()).has(0) && shown.top(0) == firstTop; }, 15))
        << "Home did not show the first row where it was";

    // Page Down: the rows move up by most of what the gallery shows, far more than a wheel's notch.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const Marks before = marks();
    ASSERT_TRUE(before.has(0));
    const int shownRows = int(before.rows.size());
    desktop.input->tap(XK_Next);
    EXPECT_TRUE(waitFor([&] { return !(shown = marks()).has(0); }, 10))
        << "Page Down left the first row in sight";
    int moved = 0;
    for (const auto& [row, span] : shown.rows)
        if (before.has(row)) moved = before.top(row) - span.first;
    const int seen = before.bottom(before.rows.rbegin()->first) - before.top(0);
    EXPECT_GT(moved, seen / 2) << "Page Down moved " << moved << " of " << seen
                               << " pixels in sight";
    EXPECT_LT(moved, seen + 60) << "Page Down moved past a page";
    EXPECT_GE(shownRows, 3);

    // Back at the top, the knob stands at the top of the track, along the gallery's right edge
    // just above its first row; dragged to the bottom, the last row shows.
    desktop.input->tap(XK_Home);
    ASSERT_TRUE(waitFor([&] { return (shown = marks()).has(0) && shown.top(0) == firstTop; }, 15));
    const int barX = shown.right - 2, knobY = firstTop + 2;
    desktop.input->movePointer(barX, knobY + 40);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    desktop.input->drag(barX, knobY, barX, window->y + window->height + 20, 20);
    EXPECT_TRUE(waitFor([&] { return (shown = marks()).has(lastRow); }, 15))
        << "the knob dragged to the bottom did not show the last row";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(staysAtTheEnd()) << "the knob dragged to the bottom stopped short of the end";
    keep(desktop.screen->screenshot(), "long-gallery-dragged");
    EXPECT_FALSE(desktop.app->termination()) << desktop.log();
}

// The scroll bar's knob as drawn: the pixels near the gallery's right edge that the knob darkens
// when it shows (`shown`) over the same place without it (`hidden`), black at 45 %. Empty when
// none do.
struct DrawnKnob {
    int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
    bool found() const { return right >= 0; }
    int middleX() const { return (left + right) / 2; }
};

DrawnKnob knobIn(const Bitmap& hidden, const Bitmap& shown, int fromX, int toX, int fromY, int toY) {
    DrawnKnob knob;
    for (int y = std::max(fromY, 0); y < std::min(toY, shown.height()); ++y)
        for (int x = std::max(fromX, 0); x < std::min(toX, shown.width()); ++x) {
            const auto before = hidden.pixel(x, y), after = shown.pixel(x, y);
            if (before.r + before.g + before.b < 90) continue;
            const auto darkened = [](int was, int now) { return std::abs(now - was * 0.55) <= 5; };
            if (!darkened(before.r, after.r) || !darkened(before.g, after.g) || !darkened(before.b, after.b)) continue;
            knob.left = std::min(knob.left, x), knob.right = std::max(knob.right, x);
            knob.top = std::min(knob.top, y), knob.bottom = std::max(knob.bottom, y);
        }
    return knob;
}

// With 10,000 wallpapers the knob is drawn long enough to take, and a press anywhere on what is
// drawn of it, its top and bottom rows too, takes it: a short drag moves the gallery far past its
// first rows (a press beside the knob would move it a page, and leave some of them in sight).
TEST(LongGallery, APressAnywhereOnTheDrawnKnobTakesIt) {
    if (const auto absent = LongGalleryDesktop::missing(); !absent.empty())
        GTEST_SKIP() << absent << " is not installed (scripts/setup installs it)";
    LongGalleryDesktop desktop;
    if (!desktop.x->isRunning()) GTEST_SKIP() << "no X server: " << desktop.x->failure();
    desktop.launch();
    const auto window = desktop.activeSettings();
    ASSERT_TRUE(window) << "the settings window did not show; tessaly said:\n" << desktop.log();
    const auto marks = [&] {
        return marksIn(desktop.screen->screenshot(), window->x, window->y, window->width, window->height);
    };
    Marks shown;
    ASSERT_TRUE(showFirstRows(desktop, marks, shown)) << "the gallery's first row did not show; tessaly said:\n"
                                                      << desktop.log();
    const int firstTop = shown.top(0), right = shown.right;
    const int barX = right - 2;
    const auto anyFirstRow = [](const Marks& m) {
        return std::any_of(m.rows.begin(), m.rows.end(), [](const auto& row) { return row.first < kFirstMarked / 5; });
    };

    for (const char* where : {"top", "middle", "bottom"}) {
        SCOPED_TRACE(std::string("a press on the knob's ") + where + " row");
        desktop.input->tap(XK_Home);
        ASSERT_TRUE(waitFor([&] { return (shown = marks()).has(0) && shown.top(0) == firstTop; }, 15));
        // The knob as drawn: the pointer away from the gallery long enough for it to go, then on
        // the bar.
        desktop.input->movePointer(window->x + 100, window->y + 400);
        std::this_thread::sleep_for(std::chrono::milliseconds(1600));
        const Bitmap hidden = desktop.screen->screenshot();
        desktop.input->movePointer(barX, window->y + window->height / 2);
        DrawnKnob knob;
        waitFor(
            [&] {
                knob = knobIn(hidden, desktop.screen->screenshot(), right - 24, right + 24, window->y,
                              window->y + window->height);
                return knob.found();
            },
            5);
        ASSERT_TRUE(knob.found()) << "no knob showed with the pointer on the scroll bar";
        EXPECT_GE(knob.bottom - knob.top + 1, 24) << "the knob is drawn too short to take";
        const int pressY = std::string(where) == "top" ? knob.top : std::string(where) == "bottom" ? knob.bottom
                                                                                              : (knob.top + knob.bottom) / 2;
        desktop.input->drag(knob.middleX(), pressY, knob.middleX(), pressY + 40, 10);
        EXPECT_TRUE(waitFor([&] { return !anyFirstRow(shown = marks()); }, 10))
            << "the drag moved the gallery no further than a page: the press did not take the knob";
    }
    keep(desktop.screen->screenshot(), "long-gallery-knob-taken");
    EXPECT_FALSE(desktop.app->termination()) << desktop.log();
}

} // namespace long_gallery
} // namespace tessaly::testing
