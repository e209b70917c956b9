/*
 * Tests what the full-screen preview shows and how its window behaves, from the choice of backdrop
 * up to real pixels and key events on an X server. Three tests share one fixture with a virtual
 * window server and a manual main loop: they change the wallpaper settings, call show() or
 * backdrop(), feed input straight into the window's host and turn the loop by hand before checking
 * the result. The X server test builds its own server and settings and runs in real time, so it
 * polls screenshots until a condition holds or a limit passes.
 */
#include "TessalyApp/Now/FullScreenPreview.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/UI/HostingWindow.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/Windowing/Virtual/VirtualWindowServer.hpp"
#include "Platform/Windowing/WindowLevel.hpp"
#include "Platform/Windowing/X11/X11WindowServer.hpp"
#include "TessalyApp/Now/SceneCatalog.hpp"
#include "TessalyApp/SettingsModels/WeatherSettings.hpp"
#include "TessalyApp/Wallpaper/WallpaperSettings.hpp"
#include "TessalyEngine/Scenes/SceneOptionStore.hpp"
#include "tests/Platform/Media/TestVideo.hpp"
#include "tests/Support/TemporaryDirectory.hpp"
#include "tests/TessalyApp/Now/NowTestSupport.hpp"
#include "tests/X11Desktop/DesktopTestSupport.hpp"
#include "tests/Support/TestPictureDecoder.hpp"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using namespace platform;
using Kind = FullScreenPreview::Backdrop::Kind;

// One flat colour lets a test recognise the picture from a single pixel, however it was scaled or
// cropped. The bytes are PNG whatever the file's extension; PNG loses nothing, so exact checks
// such as green 180 hold for `thumb.jpg` too.
void writePicture(const fs::path& file, int width, int height, Rgba8 colour) {
    fs::create_directories(file.parent_path());
    Bitmap bitmap(width, height);
    bitmap.fill(colour);
    writeImageFile(file, bitmap, ImageFormat::png);
}

// A catalogue of a picture, a video, the dice scene and two web scenes (one with a thumbnail).
struct PreviewFixture {
    // Members are built in the order they are declared: the loop has to exist before the server
    // that takes it, and `defaults` before the catalogue.
    ManualMainLoopScope scope;
    NotificationCenter centre;
    std::shared_ptr<VirtualWindowServer> server = VirtualWindowServer::make(scope.loop(), centre);
    testing::TemporaryDirectory root;
    UserDefaults defaults = testing::freshDefaults();
    std::shared_ptr<SceneCatalog> catalog =
        std::make_shared<SceneCatalog>(fs::path(TESSALY_RESOURCES_DIR) / "Scenes", defaults);
    // A suite of its own, apart from the catalogue's and the wallpaper's, so no stored key of one
    // can turn up in another.
    WeatherSettings settings{testing::freshDefaults()};
    std::shared_ptr<WallpaperSettings> wallpaper;

    PreviewFixture() {
        server->setScreens({testing::screen(1, {0, 0, 1512, 982}, "Built-in", true),
                            testing::screen(2, {1512, 0, 1920, 1080}, "Monitor")});
        // The screen helper sets no scale, so the first screen is changed in a copy and the list
        // handed back. 1512 points at a scale of 2 make 3024 pixels, the limit that backdrop()
        // below passes on.
        auto screens = server->screens();
        screens[0].backingScaleFactor = 2;
        server->setScreens(screens);
        // Wider than 3024 pixels, so that a test can see it being reduced.
        writePicture(root / "big.png", 4000, 2000, {20, 120, 200, 255});
        writePicture(root / "desktop.png", 600, 400, {200, 60, 30, 255});
        writePicture(root / "web-garden" / "thumb.jpg", 300, 200, {40, 180, 60, 255});
        // Both manifests hold just an id and a title. What sets the two folders apart is the
        // thumbnail written above, so a different backdrop can come from nothing else.
        for (const auto* web : {"web-garden", "web-bare"}) {
            fs::create_directories(root / web);
            std::ofstream(root / web / "scene.json") << R"({"id": ")" << web << R"(", "title": "Web"})";
        }
        // The fixture does not write `clip.mp4`. Choosing a video backdrop is tested without the
        // file; the test that plays it writes it first.
        const std::vector<Wallpaper> list{
            {.id = "big", .title = "Big", .source = {.url = root / "big.png"}},
            {.id = "clip", .title = "Clip", .source = {.url = root / "clip.mp4", .kind = WallpaperSource::Kind::video}},
            {.id = "dice", .title = "Dice", .source = {.url = fs::path(TESSALY_RESOURCES_DIR) / "Scenes" / "dice", .kind = WallpaperSource::Kind::scene}},
            {.id = "web-garden", .title = "Web", .source = {.url = root / "web-garden", .kind = WallpaperSource::Kind::scene}},
            {.id = "web-bare", .title = "Bare", .source = {.url = root / "web-bare", .kind = WallpaperSource::Kind::scene}}};
        // The predicate accepts every wallpaper without looking at the disk, so the clip counts
        // even while its file is missing.
        wallpaper = std::make_shared<WallpaperSettings>(testing::freshDefaults(), list, [](const Wallpaper&) { return true; });
    }

    // An empty id switches the wallpaper off but leaves the earlier selection in place, so the
    // "off" case also shows that a remembered id is not used.
    FullScreenPreview::Backdrop backdrop(std::optional<std::string> id) {
        wallpaper->setOn(id.has_value());
        if (id) wallpaper->setSelectedID(*id);
        return FullScreenPreview::backdrop(*wallpaper, 3024, catalog.get(), *server, *tessaly::testing::pictureDecoder());
    }
};

// One fixture runs through the whole test, so the order counts: the check for "no desktop picture
// yet" has to come before the desktop picture is set.
TEST(FullScreenPreview, ChoosesWhatFillsTheScreen) {
    PreviewFixture f;
    // A picture is read at most as large as the screen's longer side in pixels.
    auto shown = f.backdrop("big");
    ASSERT_EQ(shown.kind, Kind::picture);
    // 4000 by 2000 brought down to a longer side of 3024 is a factor of 0.756.
    EXPECT_EQ(shown.picture->width(), 3024);

    EXPECT_EQ(f.backdrop("clip").kind, Kind::video);
    // Set in the catalogue's store before the backdrop is asked for; the 7 found in the result
    // shows that the stored options travel with the scene.
    f.catalog->store().set("7", "count", *f.catalog->manifest("dice"));
    shown = f.backdrop("dice");
    ASSERT_EQ(shown.kind, Kind::scene);
    EXPECT_EQ(shown.options.at("count"), "7");

    // A web scene has no native still: its folder's thumbnail, else black.
    shown = f.backdrop("web-garden");
    ASSERT_EQ(shown.kind, Kind::picture);
    // Green 180 belongs to the thumbnail alone: `big.png` has 120 and `desktop.png` 60.
    EXPECT_EQ(shown.picture->pixel(10, 10).g, 180);
    EXPECT_EQ(f.backdrop("web-bare").kind, Kind::none);

    // The wallpaper off: the main screen's own desktop picture, whichever screen opens it.
    EXPECT_EQ(f.backdrop(std::nullopt).kind, Kind::none) << "no desktop picture yet";
    ASSERT_TRUE(f.server->setDesktopImageURL((f.root / "desktop.png").string(), *f.server->mainScreen()));
    shown = f.backdrop(std::nullopt);
    ASSERT_EQ(shown.kind, Kind::picture);
    // Red 200 comes from `desktop.png`; `big.png` has 20 and the thumbnail 40.
    EXPECT_EQ(shown.picture->pixel(1, 1).r, 200);
}

// Every case opens the same preview object again, so the test also covers reopening after a close.
// A picture is selected for the table of cases, because over a live scene a double click does not
// close.
TEST(FullScreenPreview, OpensOnceOverTheWholeScreenAndClosesOnItsKeysAndADoubleClick) {
    PreviewFixture f;
    auto preview = FullScreenPreview::make({.server = f.server, .pictureDecoder = tessaly::testing::pictureDecoder(), .catalog = f.catalog});
    f.wallpaper->setSelectedID(std::string("big"));
    f.wallpaper->setOn(true);
    const auto second = f.server->screens()[1];

    struct Case {
        const char* name;
        std::function<void(HostingWindow&)> act;
        bool closes;
    };
    // Control-Q is the counterexample: a handler that closed on any key held with Control would
    // pass the other cases and fail this one. The double click is a press with a click count of 2,
    // then a release at the same point.
    const std::vector<Case> cases{
        {"Escape", [](HostingWindow& w) { w.host().keyDown({.special = SpecialKey::escape}); }, true},
        {"Control-W", [](HostingWindow& w) { w.host().keyDown({.characters = "w", .modifiers = Mods::control}); }, true},
        {"Control-Q", [](HostingWindow& w) { w.host().keyDown({.characters = "q", .modifiers = Mods::control}); }, false},
        {"a double click", [](HostingWindow& w) { w.host().pointerDown({300, 300}, PointerButton::primary, 2); w.host().pointerUp({300, 300}); }, true},
    };
    for (const auto& c : cases) {
        preview->show(f.settings, *f.wallpaper, second);
        ASSERT_TRUE(preview->isOpen()) << c.name;
        // Held in a local, so that its visibility can still be read once the preview may have
        // closed.
        const auto window = preview->hosting()->window();
        EXPECT_EQ(window->frame(), second.frame);
        // Two levels above the main menu, so the menu does not cover the preview.
        EXPECT_EQ(window->level(), WindowLevel::kMainMenu + 2);
        EXPECT_TRUE(window->isKeyWindow());
        // No screen means the main one, as the end of this test shows, while the preview is open
        // on the second. A show() that did not stop at "already open" would have reason to move or
        // replace the window.
        preview->show(f.settings, *f.wallpaper, std::nullopt);
        EXPECT_EQ(preview->hosting()->window(), window) << "a second show changes nothing";

        // Drawn once before the input, so the press at (300, 300) meets content that has been laid
        // out.
        preview->hosting()->displayIfNeeded();
        c.act(*preview->hosting());
        // Work that the input left on the loop has to run before the state is checked.
        f.scope.loop().runPending();
        EXPECT_EQ(preview->isOpen(), !c.closes) << c.name;
        EXPECT_EQ(window->isVisible(), !c.closes) << c.name;
        // After Control-Q this is what shuts the window. In the other cases the preview is closed
        // already, so close() must also be harmless when repeated.
        preview->close();
    }

    // Over a live scene a double click plays with the scene instead.
    f.wallpaper->setSelectedID(std::string("dice"));
    preview->show(f.settings, *f.wallpaper, std::nullopt);
    ASSERT_TRUE(preview->isOpen());
    EXPECT_EQ(preview->hosting()->window()->frame(), f.server->mainScreen()->frame);
    preview->hosting()->displayIfNeeded();
    preview->hosting()->host().pointerDown({300, 300}, PointerButton::primary, 2);
    preview->hosting()->host().pointerUp({300, 300});
    f.scope.loop().runPending();
    EXPECT_TRUE(preview->isOpen());
    preview->close();
    EXPECT_FALSE(preview->isOpen());
    // Three seconds of the loop's own time let whatever the closed scene left there run while the
    // fixture still lives.
    f.scope.loop().advance(3);
}

// A video wallpaper plays behind the weather; closing the preview stops it and lets its
// decoding threads go.
TEST(FullScreenPreview, PlaysAVideoWallpaperUntilItCloses) {
    PreviewFixture f;
    // Two flat greys far apart, 20 and 220, so a single pixel tells which frame shows. At 8 frames
    // a second a frame lasts 0.125 s, the step the loop is advanced by below.
    testing::writeTestVideo(f.root / "clip.mp4", 64, 40, 8, {{20, 20, 20, 255}, {220, 220, 220, 255}});
    // The thread count once it has held still for a tenth of a second (5 s at most): a closed
    // video's decoding thread, never waited for, ends by itself soon after.
    const auto threads = [] {
        // Linux lists each thread of the process as one entry in this folder.
        const auto count = [] { return std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator()); };
        auto last = count();
        // Measured on the real clock, since threads end in real time and not in the time of the
        // manual loop.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        auto since = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (const auto now = count(); now != last) {
                last = now;
                // Every change restarts the tenth of a second: a count that drops from 9 to 8
                // after 40 ms is returned at about 140 ms.
                since = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - since >= std::chrono::milliseconds(100)) {
                break;
            }
        }
        return last;
    };
    auto preview = FullScreenPreview::make({.server = f.server, .pictureDecoder = tessaly::testing::pictureDecoder(), .catalog = f.catalog});
    f.wallpaper->setOn(true);
    // A picture first: what the weather keeps running between previews counts as before.
    f.wallpaper->setSelectedID(std::string("big"));
    preview->show(f.settings, *f.wallpaper, std::nullopt);
    preview->hosting()->displayIfNeeded();
    f.scope.loop().advance(0.5);
    preview->close();
    // The same steps follow the video's close below, so the two counts are taken under like
    // conditions.
    f.scope.loop().runPending();
    f.scope.loop().advance(1);
    const auto before = threads();

    f.wallpaper->setSelectedID(std::string("clip"));
    preview->show(f.settings, *f.wallpaper, std::nullopt);
    ASSERT_TRUE(preview->isOpen());
    // The grey of the video frame the window shows (the frame cut to the screen's shape).
    const auto shown = [&]() -> int {
        // Brings the display list up to date; otherwise the search would find the frame of an
        // earlier drawing.
        preview->hosting()->displayIfNeeded();
        for (const auto& record : preview->hosting()->host().displayList().records)
            if (const auto* image = std::get_if<ImageRecord>(&record); image && image->bitmap->height() == 40)
                return image->bitmap->pixel(image->bitmap->width() / 2, 20).g;
        // -1 is 21 away from 20 and 221 away from 220, so "no frame" can pass neither of the
        // waits, which allow less than 12.
        return -1;
    };
    const auto waitFor = [&](const std::function<bool()>& done) { return testing::waitForDecoding(f.scope.loop(), done); };
    // Video compression shifts colours a little, hence a tolerance in place of an exact grey.
    ASSERT_TRUE(waitFor([&] { return std::abs(shown() - 20) < 12; })) << "the first frame";
    ASSERT_TRUE(waitFor([&] {
        // Each try moves playback on by one frame. The clip loops over its two greys, so a try
        // that lands on the dark one is followed by another.
        f.scope.loop().advance(0.125);
        return std::abs(shown() - 220) < 12;
    })) << "the next frame of the loop";
    preview->close();
    f.scope.loop().runPending();
    f.scope.loop().advance(1);
    // An exact match: a decoding thread still alive would make this count higher than the one
    // taken before.
    EXPECT_EQ(threads(), before);
}

// The tolerance includes its limit and holds for each colour channel by itself; alpha is ignored.
// With 50, {70, 150, 230} still counts as the sky colour {30, 110, 190}, while pure red is 225 off
// in its first channel.
bool near(Rgba8 a, Rgba8 b, int tolerance) {
    return std::abs(int(a.r) - b.r) <= tolerance && std::abs(int(a.g) - b.g) <= tolerance && std::abs(int(a.b) - b.b) <= tolerance;
}

// On an X server: the preview covers the screen above another window, draws the picture with
// rain falling over it, and goes on Escape.
TEST(FullScreenPreviewOnX11, CoversTheScreenWithTheWallpaperAndWeatherAndClosesOnEscape) {
    TESSALY_START_X(x);
    // The test's own connection, apart from the window server's. Screenshots and key presses thus
    // reach the preview from outside, as from another program.
    tessaly::testing::TestConnection connection(x.display());
    MainLoop& loop = MainLoop::shared();
    NotificationCenter centre;
    const auto server = X11WindowServer::connect(loop, centre, x.display());
    ASSERT_NE(server, nullptr);
    // Takes turns between X events and the loop for at least `seconds` of real time. The short
    // slices keep an event from waiting long while the loop runs.
    const auto pump = [&](double seconds) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) {
            server->processPendingEvents();
            loop.runFor(0.03);
        }
    };

    testing::TemporaryDirectory root;
    // Names a folder in which the screenshots are kept for viewing; without it they go to the
    // temporary folder.
    const char* chosen = std::getenv("TESSALY_PAGE_PICTURES");
    const fs::path out = chosen ? fs::path(chosen) : root.path();
    const Rgba8 sky{30, 110, 190, 255};
    writePicture(root / "sky.png", 800, 520, sky);
    auto wallpaper = std::make_shared<WallpaperSettings>(
        testing::freshDefaults(), std::vector<Wallpaper>{{.id = "sky", .title = "Sky", .source = {.url = root / "sky.png"}}},
        [](const Wallpaper&) { return true; });
    wallpaper->setSelectedID(std::string("sky"));
    wallpaper->setOn(true);
    WeatherSettings settings{testing::freshDefaults()};
    settings.setRainOn(true);
    settings.setRainAmount(1);

    // An ordinary window underneath, red.
    const auto other = HostingWindow::make(server, {200, 200, 400, 300}, Rectangle().fill(Color::rgb(1, 0, 0)),
                                           {.kind = WindowKind::window, .styleMask = WindowStyle::kTitled});
    other->window()->makeKeyAndOrderFront();
    pump(0.5);
    // A screenshot once `done` holds (or after `seconds`), turning the loop meanwhile.
    const auto shootWhen = [&](const std::function<bool(const Bitmap&)>& done, double seconds = 10) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds * testing::kWaitScale);
        for (;;) {
            pump(0.1);
            auto shot = connection.screenshot();
            // The last screenshot is returned after a timeout as well, which is why the callers
            // test the same condition again on the result. The condition is asked first, so a good
            // picture that comes late still counts.
            if (done(shot) || std::chrono::steady_clock::now() > until) return shot;
        }
    };
    // The window spans 200 to 600 across and 200 to 500 up from the bottom, so its centre is (400,
    // 350). A screenshot counts rows from the top, which makes that row 982 - 350 = 632.
    const auto red = [](const Bitmap& shot) { return near(shot.pixel(400, 982 - 350), {255, 0, 0, 255}, 40); };
    // Without this, the later check that red has gone would also pass if the window had never
    // appeared.
    ASSERT_TRUE(red(shootWhen(red))) << "the other window shows";

    auto preview = FullScreenPreview::make({.server = server, .pictureDecoder = tessaly::testing::pictureDecoder()});
    preview->show(settings, *wallpaper, std::nullopt);
    ASSERT_TRUE(preview->isOpen());
    // The picture fills the screen, over the other window.
    const auto covered = [&](const Bitmap& shot) {
        int sky_ = 0;
        for (int y = 100; y < 900; y += 50)
            for (int x_ = 100; x_ < 1400; x_ += 50) sky_ += near(shot.pixel(x_, y), sky, 50);
        return sky_ > 300;
    };
    const auto shot = shootWhen(covered);
    // Written before the assertion, so the picture is there to look at when the check fails.
    writeImageFile(out / "full-screen-preview-x11.png", shot, ImageFormat::png);
    ASSERT_TRUE(covered(shot));
    EXPECT_FALSE(red(shot)) << "the preview stands above the other window";

    // Rain falls over it: the picture changes from one moment to the next (the first drops take a
    // while to fall on a loaded machine).
    int changed = 0;
    Bitmap later;
    // Ends as soon as more than 20 points differ, or when the scaled 20 seconds are up. Each round
    // compares with the first screenshot, not with the one before it.
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(20 * testing::kWaitScale);
         changed <= 20 && std::chrono::steady_clock::now() < until;) {
        pump(0.5);
        later = connection.screenshot();
        // Counted afresh for every screenshot, so a few stray points per round cannot add up to a
        // pass.
        changed = 0;
        for (int y = 0; y < 982; y += 4)
            for (int x_ = 0; x_ < 1512; x_ += 4) changed += !near(later.pixel(x_, y), shot.pixel(x_, y), 24);
    }
    writeImageFile(out / "full-screen-preview-x11-rain.png", later, ImageFormat::png);
    EXPECT_GT(changed, 20) << "raindrops move over the picture";

    // The test extension takes key codes, which depend on the server's keyboard map, so the code
    // for Escape is looked up.
    const KeyCode escape = XKeysymToKeycode(connection.get(), XK_Escape);
    XTestFakeKeyEvent(connection.get(), escape, True, CurrentTime);
    XTestFakeKeyEvent(connection.get(), escape, False, CurrentTime);
    // Sends the buffered press and release and waits until the server has handled them; without it
    // they could stay in this connection's buffer while the loop below waits.
    XSync(connection.get(), False);
    for (int i = 0; i < 100 && preview->isOpen(); ++i) pump(0.05);
    EXPECT_FALSE(preview->isOpen());
    EXPECT_TRUE(red(shootWhen(red))) << "the desktop shows again";
}

} // namespace
} // namespace tessaly
