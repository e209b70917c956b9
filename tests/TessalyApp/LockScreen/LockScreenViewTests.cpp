/*
 * Draws the lock screen, its cover and the music card into bitmaps, then checks chosen pixels,
 * picture sizes and text contrast; one test sends pointer clicks through a view host instead.
 * Sample holds the shared state: a model, a playing track and lyrics on a hand-driven loop, which
 * tests alter between renders. Sample and most checks use one flat background colour, so anything
 * drawn shows up as a difference from it. The pixel positions follow from the layout's
 * proportions, so moving a card or the pill means working them out again.
 */
#include "TessalyApp/LockScreen/LockScreenView.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/UI/RenderImage.hpp"
#include "Platform/UI/ViewHost.hpp"
#include "TessalyApp/LockScreen/LRCParser.hpp"
#include "TessalyApp/LockScreen/LockScreenCover.hpp"
#include "TessalyApp/LockScreen/LockScreenCoverLayout.hpp"
#include "TessalyApp/LockScreen/LockScreenMusicCard.hpp"
#include "TessalyApp/LockScreen/LockScreenProgressBar.hpp"
#include "TessalyApp/LockScreen/LyricsStore.hpp"
#include "TessalyApp/LockScreen/NowPlayingModel.hpp"
#include "tests/Support/TestPictureDecoder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace tessaly {
namespace {

using namespace platform;

// Returns no lookup and never calls back, so no answer can replace the lyrics that Sample or a
// test sets by hand.
class NoProvider final : public LyricsProviding {
public:
    std::shared_ptr<LyricsLookup> lyrics(const LyricsQuery&,
                                         std::function<void(LyricsAnswer)>) override {
        return nullptr;
    }
};

// Writes the picture out for a person to look at, but only when TESSALY_RENDER_DIR is set; the
// checks do not depend on it.
void keep(const Bitmap& picture, const char* name) {
    if (const char* folder = std::getenv("TESSALY_RENDER_DIR"))
        writeImageFile(std::filesystem::path(folder) / name, picture, ImageFormat::png);
}

// A drawn sample cover: a warm diagonal gradient with a pale disc.
std::shared_ptr<const Bitmap> sampleArtwork() {
    auto picture = std::make_shared<Bitmap>(
        320, 320, BitmapFormat{.layout = PixelLayout::rgba, .alphaMode = AlphaMode::straight});
    for (int y = 0; y < 320; ++y)
        for (int x = 0; x < 320; ++x) {
            // t stays below 1 (638 / 640 at the far corner), so red runs from 230 down to about
            // 110 and blue from 60 up to about 210, within the range of a byte.
            const double t = (x + y) / 640.0;
            const bool disc = (x - 200) * (x - 200) + (y - 120) * (y - 120) < 60 * 60;
            picture->setPixel(x, y,
                              disc ? Rgba8{250, 230, 200, 255}
                                   : Rgba8{std::uint8_t(230 - 120 * t), std::uint8_t(90 + 40 * t),
                                           std::uint8_t(60 + 150 * t), 255});
        }
    return picture;
}

// The scope is declared first because the members below take its loop while they are being built.
struct Sample {
    ManualMainLoopScope scope;
    std::shared_ptr<LockScreenModel> model = std::make_shared<LockScreenModel>();
    std::shared_ptr<NowPlayingModel> playing =
        NowPlayingModel::make(scope.loop(), NowPlayingHelper::make(scope.loop(), [] { return std::nullopt; }), tessaly::testing::pictureDecoder());
    std::shared_ptr<LyricsStore> lyrics = LyricsStore::make(std::make_shared<NoProvider>(), scope.loop());

    Sample() {
        // The loop's date equals the clock's anchor, so the track stands at exactly 74 s until a
        // test advances the loop.
        scope.loop().setDate(1'797'236'060);
        playing->show(
            {.title = "Harbour Lights", .artist = "The Quiet Tides", .album = "Low Water"},
            {.elapsed = 74, .anchor = 1'797'236'060, .rate = 1, .isPlaying = true, .duration = 213},
            sampleArtwork());
        lyrics->state =
            LRCParser::parse("[01:05.00]Rain on the window\n[01:12.00]Lights across the bay\n"
                             "[01:19.00]We wait for the morning\n[01:26.00]Sky turning grey");
        // 74 s is 1:14, between the lines at 1:12 and 1:19, so the second line, index 1, is the
        // one being sung. The index is set by hand to agree with the clock.
        lyrics->lineIndex = 1;
        model->showsPlayer = true;
        model->showsLyrics = true;
        model->showsWallpaperChrome = true;
        model->setOpensCover(true);
    }

    // At the default scale of 1 one point is one pixel, which lets the tests use layout positions
    // directly as pixel coordinates.
    Bitmap render(const char* file, Size size = {1280, 800}, double scale = 1) {
        const auto picture = renderImage(
            LockScreenView{.model = model,
                           .playing = playing,
                           .lyrics = lyrics,
                           .size = size,
                           .surface = LockScreenSurface::flat},
            {.size = size, .scale = scale, .background = Color::fromRgba8({48, 72, 110, 255})});
        keep(picture, file);
        return picture;
    }
};

// The three numbers are the background colour that render uses and must change with it. Summing
// the channel differences and asking for more than 24 lets slight rounding or faint shading still
// pass as background.
bool differsFromBackground(const Bitmap& picture, int x, int y) {
    const auto p = unpremultiplied(picture.pixel(x, y));
    return std::abs(p.r - 48) + std::abs(p.g - 72) + std::abs(p.b - 110) > 24;
}

TEST(LockScreenProgressBar, RowTimesAndFill) {
    const PlaybackClock clock{
        .elapsed = 10, .anchor = 100, .rate = 1, .isPlaying = true, .duration = 200};
    // 10 s of 200 leaves 190 s, shown as -3:10. The fill is the same share of the bar: 12.4 is 10
    // / 200 of 248 points.
    auto row = LockScreenProgressBar::row(clock, 100, std::nullopt);
    EXPECT_EQ(row.elapsedText, "0:10");
    EXPECT_EQ(row.remainingText, "-3:10");
    EXPECT_DOUBLE_EQ(row.fillWidth, 12.4);
    row = LockScreenProgressBar::row({.elapsed = 0, .isPlaying = true, .duration = 200}, 0,
                                     std::nullopt);
    EXPECT_DOUBLE_EQ(row.fillWidth, 5) << "at least 5 points with a duration";
    // An elapsed time past the end is held at the duration: 300 becomes 200 s, or 3:20, and the
    // remaining time stops at zero instead of going negative.
    row = LockScreenProgressBar::row({.elapsed = 300, .duration = 200}, 0, std::nullopt);
    EXPECT_EQ(row.elapsedText, "3:20");
    EXPECT_EQ(row.remainingText, "-0:00");
    // The anchor is 0 and the time asked for is 5, so a playing clock that started at 30 s reads
    // 35.
    row = LockScreenProgressBar::row({.elapsed = 30, .anchor = 0, .isPlaying = true}, 5,
                                     std::nullopt);
    EXPECT_EQ(row.elapsedText, "0:35") << "counts up without a duration";
    EXPECT_EQ(row.remainingText, "");
    EXPECT_DOUBLE_EQ(row.fillWidth, 0);
    // The last argument is the dragged position as a share of the track: 0.5 of 200 s is 100 s, or
    // 1:40, although the clock itself still stands at 10 s.
    row = LockScreenProgressBar::row(clock, 100, 0.5);
    EXPECT_EQ(row.elapsedText, "1:40") << "the drag shows where it would seek";
}

TEST(LockScreenView, CardsClockAndPillOverTheWallpaper) {
    Sample sample;
    const auto picture = sample.render("lock-screen.png");
    EXPECT_TRUE(differsFromBackground(picture, 640, 0.47 * 800)) << "the music card";
    // The card is centred on 640 and so spans 450 to 830. One probe lies 3 pixels inside its left
    // edge and the next 4 pixels outside, which pins the width.
    EXPECT_TRUE(differsFromBackground(picture, 640 - 190 + 3, 0.47 * 800)) << "card is 380 wide";
    EXPECT_FALSE(differsFromBackground(picture, 640 - 190 - 4, 0.47 * 800));
    EXPECT_TRUE(differsFromBackground(picture, 640, 0.94 * 800)) << "the pill";

    // The same spot as the pill check above, now with the chrome off.
    sample.model->showsWallpaperChrome = false;
    const auto bare = sample.render("lock-screen-no-chrome.png");
    EXPECT_FALSE(differsFromBackground(bare, 640, 0.94 * 800)) << "no pill without the chrome";

    sample.playing->show({.title = ""}, {}, nullptr);
    // The track is cleared directly, so the check rests on there being no track and not on how an
    // empty title is treated.
    sample.playing->track = std::nullopt;
    const auto empty = sample.render("lock-screen-no-track.png");
    EXPECT_FALSE(differsFromBackground(empty, 640, 0.47 * 800)) << "no card without a track";
}

TEST(LockScreenView, CoverReplacesEverythingElse) {
    Sample sample;
    sample.model->showsCover = true;
    const auto cover = sample.render("cover.png", {1440, 900});
    // The artwork's centre is taken from the layout itself, so this check follows the cover if its
    // proportions change.
    const LockScreenCoverLayout layout({1440, 900}, true);
    const auto centre =
        unpremultiplied(cover.pixel(int(layout.artworkCenter.x), int(layout.artworkCenter.y)));
    // The background's red is 48, so a value above 120 can only come from something drawn over it.
    EXPECT_GT(centre.r, 120) << "the artwork large on the left";
    sample.lyrics->state = LyricsStore::NotFound{};
    sample.render("cover-no-lyrics.png", {1440, 900});
    // With the player hidden as well, the spot where the pill would sit must show plain
    // background.
    sample.model->showsPlayer = false;
    const auto hidden = sample.render("cover-hidden.png", {1440, 900});
    EXPECT_FALSE(differsFromBackground(hidden, 720, int(0.94 * 900)))
        << "no pill while the cover is open";
}

TEST(LockScreenMusicCard, CompactCardIsLower) {
    Sample sample;
    // No size is given, so the card's own layout decides how large the picture is.
    const auto normal =
        renderImage(AnyView(LockScreenMusicCard{.track = *sample.playing->track.get(),
                                                .playing = sample.playing}),
                    {.scale = 2,
                     .appearance = ColorScheme::dark,
                     .background = Color::fromRgba8({48, 72, 110, 255})});
    keep(normal, "music-card.png");
    // Pixels at scale 2: the card is 380 by 170 points, and the compact one below is 144 points
    // high.
    EXPECT_EQ(normal.width(), 760);
    EXPECT_EQ(normal.height(), 340);
    const auto compact = renderImage(
        AnyView(LockScreenMusicCard{
            .track = *sample.playing->track.get(), .playing = sample.playing, .compact = true}),
        {.scale = 2,
         .appearance = ColorScheme::dark,
         .background = Color::fromRgba8({48, 72, 110, 255})});
    keep(compact, "music-card-compact.png");
    EXPECT_EQ(compact.height(), 288);
}

} // namespace
} // namespace tessaly

namespace tessaly {
namespace {

TEST(LockScreenView, ClicksOpenAndCloseTheCoverAndDriveThePlayer) {
    Sample sample;
    // The cover is first made unavailable, so that the same click can be shown to do nothing
    // before it is allowed.
    sample.model->setOpensCover(false);
    platform::ViewHost host(LockScreenView{.model = sample.model,
                                           .playing = sample.playing,
                                           .lyrics = sample.lyrics,
                                           .size = {1280, 800},
                                           .surface = LockScreenSurface::flat},
                            {}, sample.scope.loop());
    host.setSize({1280, 800});
    host.update();
    // The update after each press and release lets the view take up the changed model before the
    // next click is aimed at it.
    const auto click = [&](platform::Point at) {
        host.pointerDown(at);
        host.pointerUp(at);
        host.update();
    };
    // The card's top is at 0.47 H - 85: artwork at (466..524, 307..365), bar at y 388, keys at 425.
    const platform::Point artwork{495, 336};
    // This is the middle of the artwork box given above: (466 + 524) / 2 = 495 and (307 + 365) / 2
    // = 336.
    click(artwork);
    EXPECT_FALSE(sample.model->showsCover.get()) << "opening the cover is not offered";
    sample.model->setOpensCover(true);
    host.update();
    click(artwork);
    EXPECT_TRUE(sample.model->showsCover.get());

    click({1280 * 0.85, 800 * 0.85}); // beside the compact card
    EXPECT_FALSE(sample.model->showsCover.get()) << "a click on the backdrop closes the cover";

    // The cover is closed again by now, so the keys and the bar are back at their places on the
    // full-size card.
    click({640, 425});
    EXPECT_FALSE(sample.playing->clock->isPlaying) << "the play key pauses at once";
    click({640, 388});
    // x = 640 is the middle of the bar, so the target is half of 213 s, or 106.5 s. The tolerance
    // covers a small offset between the click and the bar's exact centre.
    EXPECT_NEAR(sample.playing->clock->elapsed, 106.5, 1.5) << "a click on the bar seeks there";
}

} // namespace
} // namespace tessaly

namespace tessaly {
namespace {

// Relative luminance (0 … 1) of an opaque sRGB pixel.
double luminance(Rgba8 p) {
    const auto linear = [](std::uint8_t v) {
        const double c = v / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(p.r) + 0.7152 * linear(p.g) + 0.0722 * linear(p.b);
}

// How the brightest pixels of a box (the white text) stand out from the box's typical pixel (what
// lies around the text), as a contrast ratio.
double textContrast(const Bitmap& picture, int left, int top, int right, int bottom) {
    // The box must lie inside the picture and must not be empty, because the sorted values are
    // indexed without a check.
    std::vector<double> values;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            values.push_back(luminance(unpremultiplied(picture.pixel(x, y))));
    std::sort(values.begin(), values.end());
    // The text's brightness is taken just below the top, so a few stray pixels cannot set it. A
    // box of 300 by 80 has 24000 pixels, and index 23952 leaves 47 at or above it.
    const double text = values[values.size() * 998 / 1000];
    // The median stands for the surroundings, which holds as long as the glyphs cover less than
    // half of the box.
    const double around = values[values.size() / 2];
    // The added 0.05 keeps the ratio finite on pure black and caps it at 1.05 / 0.05 = 21 for
    // white on black.
    return (text + 0.05) / (around + 0.05);
}

TEST(LockScreenView, ClockAndDimmedLyricsStayLegibleOnPaleAndDarkWallpapers) {
    Sample sample;
    struct Case {
        Rgba8 wallpaper;
        const char* file;
    };
    // The pale and white cases are the hard ones. White text has luminance 1 at most, so a ratio
    // of 3 needs surroundings of 0.30 or less, far darker than these wallpapers, and the view has
    // to shade them itself.
    for (const auto c : {Case{{238, 234, 226, 255}, "lock-screen-pale.png"},
                         Case{{252, 252, 252, 255}, "lock-screen-white.png"},
                         Case{{22, 26, 36, 255}, "lock-screen-dark.png"}}) {
        const auto picture = renderImage(LockScreenView{.model = sample.model,
                                                        .playing = sample.playing,
                                                        .lyrics = sample.lyrics,
                                                        .size = {1280, 800},
                                                        .surface = LockScreenSurface::flat},
                                         {.size = Size{1280, 800},
                                          .background = Color::fromRgba8(c.wallpaper)});
        keep(picture, c.file);
        // The clock's time around (0.5 W, 0.17 H); the dimmed line above the sung one, under the
        // music card (the column's top is at 0.47 H − 85, the lyrics 170 + 14 below it).
        EXPECT_GE(textContrast(picture, 490, 100, 790, 180), 3.0) << c.file << ": the clock";
        // 0.47 × 800 − 85 + 184 = 475 gives the top of this box. The limit is lower than the
        // clock's because this line is dimmed on purpose.
        EXPECT_GE(textContrast(picture, 440, 475, 840, 501), 2.0) << c.file << ": a dimmed line";
    }

    // Without lyrics to show, nothing shades the wallpaper under the card.
    sample.lyrics->state = LyricsStore::NotFound{};
    const Rgba8 pale{238, 234, 226, 255};
    const auto bare = renderImage(LockScreenView{.model = sample.model,
                                                 .playing = sample.playing,
                                                 .lyrics = sample.lyrics,
                                                 .size = {1280, 800},
                                                 .surface = LockScreenSurface::flat},
                                  {.size = Size{1280, 800}, .background = Color::fromRgba8(pale)});
    // An exact match, without the tolerance used elsewhere, so even faint shading left behind in
    // the lyrics area fails the test.
    EXPECT_EQ(unpremultiplied(bare.pixel(640, 518)), pale);
}

} // namespace
} // namespace tessaly
