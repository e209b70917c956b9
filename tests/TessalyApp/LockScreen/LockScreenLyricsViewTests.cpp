/*
 * Renders the lock screen's lyrics, clock and cover time to bitmaps and checks bands of pixel rows
 * for ink and brightness, without reference pictures. The lyrics tests write the state and line
 * index straight into a shared store, and each render reads them from there, so no lookup or
 * playback is needed. Each test first makes a manual main loop scope, whose loop the stores are
 * built on and whose date the clock test sets.
 */
#include "TessalyApp/LockScreen/LockScreenClock.hpp"
#include "TessalyApp/LockScreen/LockScreenLyrics.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/UI/RenderImage.hpp"
#include "Platform/UI/Stacks.hpp"
#include "TessalyApp/LockScreen/LRCParser.hpp"
#include "TessalyApp/LockScreen/LyricsStore.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tessaly {
namespace {

using namespace platform;

// Drops the callback and starts no lookup, so no answer overwrites the state a test puts in the
// store.
class NoProvider final : public LyricsProviding {
public:
    std::shared_ptr<LyricsLookup> lyrics(const LyricsQuery&,
                                         std::function<void(LyricsAnswer)>) override {
        return nullptr;
    }
};

const char* kSample = "[00:01.00]Rain on the window\n[00:05.00]Lights across the bay\n"
                      "[00:09.00]\n[00:12.00]We wait for the morning\n[00:16.00]Sky turning grey";

// Renders for people to look at when TESSALY_RENDER_DIR names a folder.
void keep(const Bitmap& picture, const char* name) {
    if (const char* folder = std::getenv("TESSALY_RENDER_DIR"))
        writeImageFile(std::filesystem::path(folder) / name, picture, ImageFormat::png);
}

// The brightest pixel in a band of rows: where text is drawn.
int brightestIn(const Bitmap& picture, int top, int bottom) {
    // A band with no pixel above alpha 200 gives 0, so text dimmed by transparency also counts as
    // dark.
    int best = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < picture.width(); ++x) {
            // Undoing the premultiplication gives the text's own colour, and its lowest channel
            // then measures whiteness: (255, 200, 40) counts as 40, white as 255.
            const auto p = unpremultiplied(picture.pixel(x, y));
            if (p.a > 200) best = std::max(best, int(std::min({p.r, p.g, p.b})));
        }
    return best;
}

// Needs a picture rendered without a background, since an opaque one would count as ink in every
// row.
bool anyInk(const Bitmap& picture, int top, int bottom) {
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (picture.pixel(x, y).a > 40) return true;
    return false;
}

TEST(LockScreenLyrics, StackedLinesFillTheirSlots) {
    ManualMainLoopScope scope;
    auto store = LyricsStore::make(std::make_shared<NoProvider>(), scope.loop());
    store->state = LRCParser::parse(kSample);
    const auto background = Color::fromRgba8({40, 60, 90, 255});
    struct Case {
        std::optional<std::size_t> line;
        bool above, current, below;
        const char* file;
    };
    // Three rows of 26 points, 4 apart: 0-26, 30-56, 60-86.
    const Case cases[] = {
        {std::nullopt, false, true, true, "lyrics-before-first.png"},
        {1, true, true, false, "lyrics-middle.png"}, // the next line is a pause: empty
        {2, true, true, true, "lyrics-pause.png"},
        {4, true, true, false, "lyrics-last.png"},
    };
    for (const auto& c : cases) {
        store->lineIndex = c.line;
        const auto picture = renderImage(
            LockScreenLyrics{.lyrics = store, .style = LockScreenLyrics::Style::stacked()},
            {.size = Size{540, 86}, .scale = 2, .background = background});
        keep(picture, c.file);
        // With no background, alpha comes from the view alone, and at scale 1 a pixel row is one
        // point, as the bands below expect.
        const auto plain = renderImage(
            LockScreenLyrics{.lyrics = store, .style = LockScreenLyrics::Style::stacked()},
            {.size = Size{540, 86}, .scale = 1});
        // Each band stays 4 rows inside its slot, 4-22 within 0-26, so a glyph just crossing a
        // slot's edge is not counted for the neighbour.
        EXPECT_EQ(anyInk(plain, 4, 22), c.above) << c.file;
        EXPECT_EQ(anyInk(plain, 34, 52), c.current) << c.file;
        EXPECT_EQ(anyInk(plain, 64, 82), c.below) << c.file;
        EXPECT_GT(brightestIn(plain, 30, 56), 240) << "the current line is white: " << c.file;
        // An empty slot measures 0 and would pass the dimness check with nothing drawn.
        if (c.above) {
            EXPECT_LT(brightestIn(plain, 0, 26), 200) << "neighbours are dimmed: " << c.file;
        }
    }
}

TEST(LockScreenLyrics, StatusTextsAndNothing) {
    ManualMainLoopScope scope;
    auto store = LyricsStore::make(std::make_shared<NoProvider>(), scope.loop());
    const auto render = [&] {
        return renderImage(
            LockScreenLyrics{.lyrics = store, .style = LockScreenLyrics::Style::stacked()},
            {.size = Size{540, 86}});
    };
    EXPECT_FALSE(anyInk(render(), 0, 86)) << "idle shows nothing";
    store->state = LyricsStore::Loading{};
    const auto loading = render();
    EXPECT_FALSE(anyInk(loading, 0, 24)) << "26 points from the top";
    EXPECT_TRUE(anyInk(loading, 26, 50));
    // A failed lookup leaves the view as blank as idle does, with no error text.
    store->state = LyricsStore::Failed{};
    EXPECT_FALSE(anyInk(render(), 0, 86));
    store->state = LyricsStore::Instrumental{};
    EXPECT_TRUE(anyInk(render(), 26, 50));
}

TEST(LockScreenLyrics, SideStyleForTheCover) {
    ManualMainLoopScope scope;
    auto store = LyricsStore::make(std::make_shared<NoProvider>(), scope.loop());
    store->state = LRCParser::parse(kSample);
    store->lineIndex = 3;
    // Only kept for people to look at: the assertions below compare styles, not pixels.
    const auto picture = renderImage(
        LockScreenLyrics{.lyrics = store, .style = LockScreenLyrics::Style::side(0.8)},
        {.size = Size{600, 420}, .scale = 1, .background = Color::fromRgba8({30, 30, 40, 255})});
    keep(picture, "lyrics-side.png");
    EXPECT_EQ(LockScreenLyrics::Style::side(0.8), LockScreenLyrics::Style::side(0.8));
    EXPECT_FALSE(LockScreenLyrics::Style::side(0.8) == LockScreenLyrics::Style::side(1));
    EXPECT_EQ(LockScreenLyrics::Style::stacked(), (LockScreenLyrics::Style{.scale = 3}));
}

TEST(LockScreenClock, DrawsDateAndTimeNeverTooSmall) {
    ManualMainLoopScope scope;
    // A fixed date keeps the drawn text from following the real time.
    scope.loop().setDate(1'797'236'060);
    const auto picture =
        renderImage(AnyView(LockScreenClock{.height = 900}),
                    {.scale = 2, .background = Color::fromRgba8({50, 70, 110, 255})});
    keep(picture, "clock.png");
    EXPECT_GT(picture.height(), 2 * (0.11 * 900));
    const auto small = renderImage(AnyView(LockScreenClock{.height = 100}), {});
    // The share of the height checked above, 0.11, would give only 11 points here, so passing 64
    // shows that the minimum sizes take over.
    EXPECT_GT(small.height(), 48 + 16) << "48 and 16 points at least";
    const auto cover =
        renderImage(AnyView(LockScreenCoverTime{}),
                    {.scale = 2, .background = Color::fromRgba8({50, 70, 110, 255})});
    keep(cover, "cover-time.png");
    EXPECT_GT(cover.width(), cover.height());
}

} // namespace
} // namespace tessaly
