/*
 * Checks the lock screen settings page and its preview, both through the notes they put into words
 * and through the pixels they draw. The fixture joins real settings, mirror, wallpaper and live
 * wallpaper objects on one manually run loop, and page() gathers them into a view. Tests change
 * those shared objects first and then ask for a fresh page, whose notes or rendering must follow.
 * Rendered pictures are also handed to keepPicture under a fixed name. One test hosts the page
 * live with a held-back decoder to show that drawing does not wait for a picture.
 */
#include "TessalyApp/LockScreen/LockScreenPage.hpp"

#include "Platform/Foundation/DistributedNotificationCenter.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Graphics/Canvas.hpp"
#include "Platform/Graphics/IsolatedDecoder.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/System/RecordingDesktopPictures.hpp"
#include "Platform/UI/RenderImage.hpp"
#include "Platform/UI/ViewHost.hpp"
#include "TessalyApp/LockScreen/LiveWallpaperService.hpp"
#include "TessalyApp/LockScreen/LockScreenMirror.hpp"
#include "TessalyApp/LockScreen/LockScreenModel.hpp"
#include "TessalyApp/LockScreen/LockScreenPreview.hpp"
#include "TessalyApp/LockScreen/LockScreenSettings.hpp"
#include "TessalyApp/Wallpaper/FilePresence.hpp"
#include "TessalyApp/Wallpaper/ThumbnailCache.hpp"
#include "TessalyApp/Wallpaper/WallpaperSettings.hpp"
#include "tests/Support/KeptPictures.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tessaly {
namespace {

using namespace platform;

// A drawn desktop picture: a night sky fading to a warm horizon.
std::shared_ptr<const Bitmap> sampleDesktop() {
    auto picture = std::make_shared<Bitmap>(
        480, 300, BitmapFormat{.layout = PixelLayout::rgba, .alphaMode = AlphaMode::straight});
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 480; ++x) {
            // t runs from 0 at the top to just under 1 in the last row, so the channels stay
            // within a byte. Row 0 is (30, 40, 90) and row 150, with t = 0.5, is (115, 75, 100).
            const double t = y / 300.0;
            picture->setPixel(x, y,
                              Rgba8{std::uint8_t(30 + 170 * t), std::uint8_t(40 + 70 * t),
                                    std::uint8_t(90 + 20 * t), 255});
        }
    return picture;
}

std::shared_ptr<const Bitmap> sampleCover() {
    auto picture = std::make_shared<Bitmap>(
        232, 232, BitmapFormat{.layout = PixelLayout::rgba, .alphaMode = AlphaMode::straight});
    // Red falls from 200 to 123 across the width (231 / 3 = 77) and blue rises from 80 to 195 down
    // the height (231 / 2 = 115), so neither wraps around in its byte.
    for (int y = 0; y < 232; ++y)
        for (int x = 0; x < 232; ++x)
            picture->setPixel(x, y, Rgba8{std::uint8_t(200 - x / 3), 110, std::uint8_t(80 + y / 2), 255});
    return picture;
}

struct PageFixture : ::testing::Test {
    // Declaration order matters here: root is taken from folder, and the later members use root,
    // defaults and the loop in their initialisers. Moving one of them above what it uses would
    // read an object that is not built yet.
    ManualMainLoopScope scope;
    testing::TemporaryDirectory folder;
    std::filesystem::path root = folder.path();
    UserDefaults defaults{"lock-screen-page-tests"};
    LockScreenSettings settings{defaults, true};
    std::shared_ptr<LockScreenMirror> mirror = std::make_shared<LockScreenMirror>(
        defaults, std::make_shared<RecordingDesktopPictures>(), root / "Lock Screen", scope.loop());
    // The list starts empty and the predicate accepts every wallpaper, so no test depends on files
    // being present on the machine.
    std::shared_ptr<WallpaperSettings> wallpaper = std::make_shared<WallpaperSettings>(
        defaults, std::vector<Wallpaper>{}, [](const Wallpaper&) { return true; });
    platform::DistributedNotificationCenter distributed{root / "notify", scope.loop()};
    std::shared_ptr<LiveWallpaperService> live = std::make_shared<LiveWallpaperService>(
        LiveWallpaperService::Collaborators{.folder = root / "exchange"}, scope.loop(), distributed);

    // The view points at the fixture's settings but takes its own copies of the shared pointers. A
    // test that replaces wallpaper or another shared member must do so before it calls page(), or
    // the view keeps the former object.
    LockScreenPage page(bool available = true) {
        return {.choices = &settings,
                .mirror = mirror,
                .wallpaper = wallpaper,
                .live = live,
                .available = available,
                .screen = Size{1440, 900},
                .background = [] { return sampleDesktop(); },
                .artwork = [] { return sampleCover(); }};
    }

    // The size is in points and the scale is 2, so the bitmap measures 1240 by 1720 pixels. The
    // background is chosen to suit the scheme.
    Bitmap render(const LockScreenPage& view, ColorScheme scheme, const std::string& name) {
        auto picture = renderImage(AnyView(view), {.size = Size{620, 860},
                                                   .scale = 2,
                                                   .appearance = scheme,
                                                   .background = scheme == ColorScheme::dark
                                                                     ? Color::fromRgba8({28, 28, 32, 255})
                                                                     : Color::fromRgba8({236, 236, 240, 255})});
        testing::keepPicture(name, picture);
        return picture;
    }
};

TEST_F(PageFixture, RendersInLightAndDark) {
    settings.setPlayer(true);
    settings.setLyrics(true);
    settings.setLiveWallpaper(true);
    live->setStatus(LiveWallpaperStatus::failed);
    const auto light = render(page(), ColorScheme::light, "lock-screen-page-light.png");
    const auto dark = render(page(), ColorScheme::dark, "lock-screen-page-dark.png");
    EXPECT_EQ(light.width(), 1240);
    // Pixel (620, 1400) is point (310, 700): the middle of the width and well down the page. A
    // difference there shows that the scheme reached the drawing.
    EXPECT_NE(light.pixel(620, 1400), dark.pixel(620, 1400));

    settings.setPlayer(false);
    settings.setAppearance(LockScreenAppearance::frosted);
    // This rendering has no expectation of its own; it exercises drawing with the page unavailable
    // and the frosted look, and keeps the picture.
    render(page(false), ColorScheme::light, "lock-screen-page-unavailable.png");
}

TEST_F(PageFixture, LiveNoteFollowsRouteSwitchAndStatus) {
    struct Case {
        bool wanted;
        LiveWallpaperStatus status;
        const char* startsWith;
        bool emphasised;
        bool retry;
    };
    // The first row pairs a failed status with the switch off: the plain description must win,
    // without emphasis or retry. Of the statuses tried with the switch on, three ask for emphasis
    // and only the failed one also offers a retry.
    const Case cases[] = {
        {false, LiveWallpaperStatus::failed, "Makes tessaly", false, false},
        {true, LiveWallpaperStatus::off, "Makes tessaly", false, false},
        {true, LiveWallpaperStatus::starting, "Waiting for the desktop to show it\u2026", false, false},
        {true, LiveWallpaperStatus::needsWallpaper, "Turn on a wallpaper", true, false},
        {true, LiveWallpaperStatus::otherCopy, "Another copy", true, false},
        {true, LiveWallpaperStatus::showing, "Showing on the Lock Screen.", false, false},
        {true, LiveWallpaperStatus::failed, "The desktop did not show", true, true},
    };
    for (const auto& c : cases) {
        settings.setLiveWallpaper(c.wanted);
        live->setStatus(c.status);
        const auto note = page().liveNote();
        // Searching backwards from position 0 can match only at the very start, so a result of 0
        // means that the note begins with the expected words. The note is taken from a new page
        // for each case.
        EXPECT_EQ(note.text.rfind(c.startsWith, 0), 0u) << note.text;
        EXPECT_EQ(note.emphasised, c.emphasised) << c.startsWith;
        EXPECT_EQ(note.offersRetry, c.retry) << c.startsWith;
    }

    // The window route shows its own note but keeps emphasis and Try Again from the status.
    defaults.set(LockScreenSettings::wallpaperRouteKey, PropertyList(std::string("window")));
    // The last case of the loop left the switch on and the status at failed. That is why emphasis
    // and the retry are expected here although the text now comes from the route.
    const auto note = page().liveNote();
    EXPECT_EQ(note.text.rfind("The wallpaper keeps moving", 0), 0u) << note.text;
    EXPECT_TRUE(note.emphasised);
    EXPECT_TRUE(note.offersRetry);
}

// Where nothing can stand over the lock (X11), each row says what works here instead of a
// warning stacked on the rows: the screensaver draws the cards, the mirror names the desktop's
// own picture, and the live wallpaper row is calm and switched off.
TEST_F(PageFixture, WithoutWindowsOverTheLockEachRowNamesTheRouteThatWorks) {
    settings.setPlayer(true);
    settings.setLiveWallpaper(true);
    // Failed is the status that would bring emphasis and a retry where the route exists, so the
    // calm note below proves that the missing route takes precedence.
    live->setStatus(LiveWallpaperStatus::failed);
    auto here = page(false);
    here.mirrorRoute = "the X11 root window's picture";
    EXPECT_NE(here.playerNote().find("tessaly --lock-screen-saver"), std::string::npos) << here.playerNote();
    EXPECT_NE(here.playerNote().find("shown, not clicked"), std::string::npos);
    EXPECT_NE(here.mirrorNote().find("the X11 root window's picture"), std::string::npos);
    EXPECT_FALSE(here.hasLiveRoute());
    const auto note = here.liveNote();
    EXPECT_FALSE(note.emphasised);
    EXPECT_FALSE(note.offersRetry);
    EXPECT_NE(note.text.find("screensaver"), std::string::npos);
    // What cannot be seen of the lock is said in the player's own note.
    here.lockUnobserved = "neither logind nor a screensaver service reports the screen lock";
    // The reason given in lockUnobserved must follow the colon word for word, which shows that the
    // note carries the supplied text and not a general remark.
    EXPECT_NE(here.playerNote().find("cannot see the lock here: neither logind"), std::string::npos);
    render(here, ColorScheme::dark, "lock-screen-page-x11.png");

    // Where windows can stand over the lock, the notes are the usual ones.
    EXPECT_EQ(page().playerNote().rfind("What is playing, on the Lock Screen", 0), 0u);
    // The same settings and the same failed status give an emphasised note once the page is
    // available, so availability alone made the difference above.
    EXPECT_TRUE(page().liveNote().emphasised);
}

// On screen the preview's pictures are read on the thumbnail cache's queue: a decoder that does
// not answer leaves the page drawn at once in the plain blue-grey, and the picture comes in when
// it is read.
TEST_F(PageFixture, OnScreenThePicturesComeFromTheCacheWithoutWaitingForIt) {
    const Rgba8 green{20, 200, 40, 255};
    Bitmap bitmap(160, 100);
    bitmap.fill(green);
    writeImageFile(root / "green.png", bitmap, ImageFormat::png);
    // This file is the gate for the decoder script: it does not exist yet, and creating it later
    // lets the waiting script continue.
    const auto go = root / "go";
    {
        // Starts the real decoder once the test lets it go.
        std::ofstream slow(root / "slow-decoder");
        // The script looks for the gate up to 400 times with 0.05 s between tries, about 20 s in
        // all, and then goes on even without it, so a failed test leaves no script waiting
        // forever. The exec replaces the shell with the real decoder and passes on the arguments
        // unchanged.
        slow << "#!/bin/sh\nfor i in $(seq 400); do [ -e '" << go.string() << "' ] && break; sleep 0.05; done\n"
             << "exec '" << (std::filesystem::path(TESSALY_TOOLS_DIR) / IsolatedDecoder::kProgramName).string()
             << "' \"$@\"\n";
    }
    // A newly written file is not executable, and the decoder is started as a program, so the
    // owner needs the execute permission first.
    std::filesystem::permissions(root / "slow-decoder", std::filesystem::perms::owner_all);
    const auto decoder = std::make_shared<IsolatedDecoder>(IsolatedDecoder::Options{.program = root / "slow-decoder"});
    const auto thumbnails = ThumbnailCache::make(&scope.loop(), decoder, FilePresence::make(scope.loop()));
    // The fixture's wallpaper is replaced before page() is called, because the view copies the
    // pointer at that moment.
    wallpaper = std::make_shared<WallpaperSettings>(
        defaults, std::vector<Wallpaper>{{.id = "green", .title = "Green", .source = {.url = root / "green.png"}}},
        [](const Wallpaper&) { return true; });
    wallpaper->setOn(true);
    wallpaper->setSelectedID("green");

    auto view = page();
    // Without the two picture sources of the fixture the background has to come through the
    // thumbnail cache, which is the path under test.
    view.background = nullptr;
    view.artwork = nullptr;
    view.thumbnails = thumbnails.get();
    ViewHost host(AnyView(view), Environment{}, scope.loop());
    host.setSize({620, 860});
    // Updates the host before drawing, so that a picture which has arrived since the last call can
    // be seen. It samples every fourth pixel both ways, 155 by 215 points, and counts those whose
    // three channel differences add up to less than 30. The subtraction is done in int, so a
    // negative difference is handled correctly.
    const auto greenPixels = [&] {
        host.update();
        Bitmap shot(620, 860);
        Canvas canvas(shot);
        host.draw(canvas);
        int count = 0;
        for (int y = 0; y < 860; y += 4)
            for (int x = 0; x < 620; x += 4) {
                const auto p = unpremultiplied(shot.pixel(x, y));
                count += std::abs(p.r - green.r) + std::abs(p.g - green.g) + std::abs(p.b - green.b) < 30;
            }
        return count;
    };
    // This must be checked before the gate is opened; afterwards a zero would no longer show that
    // the first drawing came without the picture.
    EXPECT_EQ(greenPixels(), 0) << "the page waited for the decoder";
    std::ofstream(go) << "";
    // Each test of the condition draws the page again while the loop runs, for up to 20 s. More
    // than 200 samples, each standing for 16 pixels, means an area of over 3200 pixels, too much
    // for a few stray matches.
    EXPECT_TRUE(scope.loop().runUntil([&] { return greenPixels() > 200; }, 20)) << "the picture never came";
}

TEST(LockScreenPreviewSample, ApplyShowsChoicesAndPillOnlyOnTheWindowRoute) {
    ManualMainLoopScope scope;
    LockScreenPreview::Sample sample(nullptr);
    using Route = LockScreenRules::WallpaperRoute;
    sample.apply({.player = false, .lyrics = true, .liveWallpaper = true}, true, Route::window);
    EXPECT_FALSE(sample.model->showsPlayer.get());
    // Lyrics were asked for but the player was not, and lyrics are not shown without it.
    EXPECT_FALSE(sample.model->showsLyrics.get());
    EXPECT_TRUE(sample.model->showsWallpaperChrome.get());
    EXPECT_TRUE(sample.model->showsPill.get());

    // The same sample is used again, so this also checks that a later call replaces what the
    // earlier one set: the player appears and the pill goes, although the route is still the
    // window one.
    sample.apply({.player = true, .lyrics = false, .liveWallpaper = true,
                  .appearance = LockScreenAppearance::frosted},
                 false, Route::window);
    EXPECT_TRUE(sample.model->showsPlayer.get());
    EXPECT_FALSE(sample.model->showsLyrics.get());
    EXPECT_EQ(sample.model->appearance.get(), LockScreenAppearance::frosted);
    EXPECT_FALSE(sample.model->showsPill.get());

    // Compared with the first call, the route is now the system one while the live wallpaper
    // choice and the second argument are unchanged, so the route is what hides the pill. With the
    // player on as well, lyrics now appear.
    sample.apply({.player = true, .lyrics = true, .liveWallpaper = true}, true, Route::system);
    EXPECT_TRUE(sample.model->showsLyrics.get());
    EXPECT_FALSE(sample.model->showsPill.get());
}

TEST(LockScreenPreview, RendersWithoutScreenOrPicturesInTheBlueGrey) {
    ManualMainLoopScope scope;
    UserDefaults defaults{"lock-screen-preview-tests"};
    LockScreenSettings settings{defaults, true};
    // Both schemes must give the same corner colour, because the fallback background does not
    // follow the appearance.
    for (const auto scheme : {ColorScheme::light, ColorScheme::dark}) {
        const auto picture = renderImage(
            AnyView(LockScreenPreview{.choices = {.player = true, .lyrics = true},
                                      .wallpaperOn = true,
                                      .settings = &settings}),
            {.size = Size{560, 300}, .scale = 2, .appearance = scheme});
        testing::keepPicture(scheme == ColorScheme::dark ? "lock-screen-preview-dark.png"
                                                : "lock-screen-preview-light.png",
                    picture);
        // At scale 2 this pixel lies about one point in from the top left corner, where the bare
        // background is expected. The colour is unpremultiplied first so that the channels can be
        // compared as plain values.
        const auto corner = unpremultiplied(picture.pixel(2, 2));
        EXPECT_EQ(corner.r, 27);
        EXPECT_EQ(corner.g, 42);
        EXPECT_EQ(corner.b, 58);
    }
}

} // namespace
} // namespace tessaly
