/*
 * Paints a miniature desktop: a wallpaper or starry gradient at the back, a sample window and a
 * bottom panel in front. The setters only store state; layout then works out the panel and window
 * rectangles, and draw paints them. Those rectangles are in logical points with y down, and draw
 * maps them to the view with a single scale factor. The part chosen lets one view paint just the
 * back or just the front, and mirror gives a second view the same geometry.
 */
#include "TessalyEngine/Overlay/MockDesktopView.hpp"

#include "Platform/Graphics/Canvas.hpp"
#include "Platform/Graphics/Color.hpp"
#include "Platform/Graphics/Path.hpp"
#include "TessalyEngine/Core/FastRandom.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace tessaly {
namespace {

using namespace platform;

constexpr std::uint64_t kStarSeed = 0xA57E0001;

// Panel measures in logical points at full size. dockWidth adds them up and drawDock steps through
// them, so a change to one sum needs the same change in the other, or the icons no longer fill the
// bar evenly. The height of 64 is one 48-point icon with 8 points above and below.
constexpr float kIconSize = 48;
constexpr float kIconGap = 6;
constexpr float kSeparatorWidth = 13;
constexpr float kDockMargin = 8;
constexpr float kEmptyDockWidth = 620;
constexpr float kDockHeight = 64;

const Color kWindowBody = Color::rgb8(244, 244, 242);
const Color kTitleBar = Color::rgb8(228, 228, 225);
const Color kTextLine = Color::rgb8(201, 201, 197);
const Color kTitleGlyph = Color::rgb8(96, 96, 94);
// Fractions of the text column, which is the window's width less 24 points on each side.
const std::array<float, 6> kTextLineWidths{0.9f, 0.7f, 0.82f, 0.5f, 0.76f, 0.6f};
const Color kPanelBody = Color::rgb8(0x1F, 0x22, 0x29).withAlpha(0.9f);
const Color kPanelAccent = Color::rgb8(0x35, 0x84, 0xE4);
const std::array<Color, 4> kPanelLaunchers{Color::rgb8(0x4A, 0x90, 0xD9), Color::rgb8(0x3A, 0x3F, 0x4B),
                                           Color::rgb8(0xE0, 0x6C, 0x2E), Color::rgb8(0x8E, 0x6B, 0xC9)};

ImageDrawOptions highQuality() {
    ImageDrawOptions options;
    options.quality = InterpolationQuality::high;
    return options;
}

Rect rect(ScreenRect r) {
    return {r.x, r.y, r.width, r.height};
}

std::vector<MockDesktopView::Star> makeStars() {
    // Each view starts its generator from the same constant and draws x, y and a in that order, so
    // an added or reordered draw moves the stars.
    FastRandom random(kStarSeed);
    std::vector<MockDesktopView::Star> stars;
    stars.reserve(MockDesktopView::kStarCount);
    for (int i = 0; i < MockDesktopView::kStarCount; ++i) {
        MockDesktopView::Star star;
        star.x = random.unit();
        // The factor squeezes the stars towards the top, away from the bright lower end of the
        // gradient.
        star.y = 0.6f * random.unit();
        star.a = random.unit();
        stars.push_back(star);
    }
    return stars;
}

} // namespace

MockDesktopView::MockDesktopView() : mStars(makeStars()) {}

void MockDesktopView::setPart(Part part) {
    mPart = part;
    mNeedsDisplay = true;
}

void MockDesktopView::setLogicalSize(Float2 size) {
    mLogicalSize = size;
    mNeedsDisplay = true;
}

void MockDesktopView::setWindowRect(ScreenRect rect) {
    mWindowRect = rect;
    mNeedsDisplay = true;
}

// Asks for no redraw because the flag alone changes no pixels; it decides whether the next layout
// may replace the window's rectangle.
void MockDesktopView::setWindowPlaced(bool placed) {
    mWindowPlaced = placed;
}

void MockDesktopView::setWallpaper(Image wallpaper) {
    mWallpaper = std::move(wallpaper);
    mNeedsDisplay = true;
}

void MockDesktopView::setShowsWindow(bool shows) {
    mShowsWindow = shows;
    mNeedsDisplay = true;
}

void MockDesktopView::setShowsChrome(bool shows) {
    mShowsChrome = shows;
    mNeedsDisplay = true;
}

void MockDesktopView::setDockIcons(std::vector<Image> icons) {
    mDockIcons = std::move(icons);
    mNeedsDisplay = true;
}

// The panel's natural width, before any shrinking. A null image stands for a separator and adds 13
// points with no gap of its own. Four icons and one separator give 13 + 4 * 48 + 3 * 6 + 16 = 239.
// With separators alone, the max keeps the gap term from going negative.
float MockDesktopView::dockWidth(const std::vector<Image>& items) {
    if (items.empty()) return kEmptyDockWidth;
    const auto separators = std::count(items.begin(), items.end(), nullptr);
    const float k = float(separators);
    const float icons = float(items.size()) - k;
    return kSeparatorWidth * k + kIconSize * icons + kIconGap * std::max(icons - 1, 0.0f) +
           2 * kDockMargin;
}

// Does not store the size: it must match the one given to setLogicalSize, which draw uses. Run it
// again after changing the icons, since setDockIcons leaves the old panel rectangle in place.
void MockDesktopView::layout(Float2 logicalSize) {
    const float width = logicalSize.x, height = logicalSize.y;
    const bool hasItems = !mDockIcons.empty();
    const float natural = dockWidth(mDockIcons);
    // With icons, width and height shrink by the same ratio: a natural width of 1840 on a desktop
    // 1000 wide becomes 920, and the height 32. Without icons only the width is capped, to 500
    // here, and the height stays 64.
    const float dockWidth = std::min(natural, width * (hasItems ? 0.92f : 0.5f));
    const float dockHeight = hasItems ? kDockHeight * dockWidth / natural : kDockHeight;
    mDockRect = {(width - dockWidth) / 2, height - dockHeight - 8, dockWidth, dockHeight};
    if (!mWindowPlaced) {
        // On a 1440 by 900 desktop without icons the panel starts at y 828, so (828 - 70) * 0.8 =
        // 606 is cut to 270 and the window is centred at y 315. On low desktops the window moves
        // up to stay 40 points above the panel, but not higher than y 40.
        const float windowHeight = std::min(std::max((mDockRect.y - 70) * 0.8f, 120.0f), 270.0f);
        const float windowY =
            std::max(std::min((height - windowHeight) / 2, mDockRect.y - windowHeight - 40), 40.0f);
        mWindowRect = {width * 0.12f, windowY, 440, windowHeight};
    }
    // Runs for a placed window too, so one positioned on a larger desktop is pulled back into
    // view.
    clampWindow(logicalSize);
    mNeedsDisplay = true;
}

// At least 80 points of the window stay on the desktop sideways, and its title bar stays
// between the top and bottom margins.
void MockDesktopView::clampWindow(Float2 logicalSize) {
    // A window 440 wide may go as far left as x -360, which leaves its right 80 points showing.
    // The upper limit is applied last and wins if the desktop is too small for both.
    mWindowRect.x = std::min(std::max(mWindowRect.x, 80 - mWindowRect.width), logicalSize.x - 80);
    mWindowRect.y = std::min(std::max(mWindowRect.y, 30.0f), logicalSize.y - 60);
}

// Copies geometry, icons and visibility but not the part or the wallpaper, so a foreground view
// can follow a background one.
void MockDesktopView::mirror(const MockDesktopView& other) {
    mLogicalSize = other.mLogicalSize;
    mWindowRect = other.mWindowRect;
    mDockRect = other.mDockRect;
    mShowsWindow = other.mShowsWindow;
    mShowsChrome = other.mShowsChrome;
    mDockIcons = other.mDockIcons;
    // Keeps a later layout of this view from putting the copied window back at its default place.
    mWindowPlaced = true;
    mNeedsDisplay = true;
}

void MockDesktopView::draw(Canvas& canvas, Size viewSize) const {
    // Written as negated comparisons so that NaN is turned away along with zero and negative
    // widths, before the division below.
    if (!(viewSize.width > 0) || !(mLogicalSize.x > 0)) return;
    canvas.save();
    // Taken from the width alone, so the view must have the logical size's proportions or the
    // bottom is cut off or left bare.
    const double scale = viewSize.width / double(mLogicalSize.x);
    canvas.scale(scale, scale);
    if (mPart != Part::foreground) drawBackground(canvas);
    if (mPart != Part::background) {
        if (mShowsWindow) drawWindow(canvas);
        if (mShowsChrome) drawDock(canvas);
    }
    canvas.restore();
}

void MockDesktopView::drawBackground(Canvas& canvas) const {
    const double width = mLogicalSize.x, height = mLogicalSize.y;
    const Rect desktop{0, 0, width, height};
    if (mWallpaper && !mWallpaper->isEmpty()) {
        // Fill the desktop keeping the picture's proportions, centred, cropped at the edges.
        const double imageWidth = mWallpaper->width(), imageHeight = mWallpaper->height();
        // The larger ratio covers both sides: a 1000 by 1000 picture on a 1440 by 900 desktop is
        // scaled by 1.44 and starts at y -270. The clip cuts off the overhang.
        const double scale = std::max(width / imageWidth, height / imageHeight);
        const double drawnWidth = imageWidth * scale, drawnHeight = imageHeight * scale;
        canvas.save();
        canvas.clipToRect(desktop);
        canvas.drawBitmap(
            *mWallpaper,
            {(width - drawnWidth) / 2, (height - drawnHeight) / 2, drawnWidth, drawnHeight},
            highQuality());
        canvas.restore();
        return;
    }
    canvas.fillRect(desktop, LinearGradient{{0, 0},
                                            {0, height},
                                            {{0, Color::rgb8(0x0B, 0x10, 0x26)},
                                             {0.55, Color::rgb8(0x2A, 0x2A, 0x5C)},
                                             {0.85, Color::rgb8(0x7A, 0x4A, 0x78)},
                                             {1, Color::rgb8(0xD9, 0x82, 0x5A)}}});
    for (const auto& star : mStars)
        canvas.fillRect({width * star.x, height * star.y, 1.4, 1.4},
                        Color::white(0.25f + 0.5f * star.a));
}

// Shadow offsets are meant with y up the screen: the window's shadow falls 18 points below it,
// the Dock's rises 6 points above it.
void MockDesktopView::drawWindow(Canvas& canvas) const {
    const auto frame = rect(mWindowRect);
    const auto outline = Path::roundedRect(frame, 12, CornerStyle::circular);
    // The shadow is set between save and restore so that it falls from the body only, not from the
    // title bar and text drawn later.
    canvas.save();
    canvas.setShadow(Shadow{.offset = {0, 18}, .blur = 40, .color = Color::black(0.45f)});
    canvas.fillPath(outline, kWindowBody);
    canvas.restore();

    canvas.save();
    // The clip rounds the title bar's square top corners and cuts text lines that do not fit. At a
    // height of 270 the sixth line ends at 200; at 120 the third, from 114 to 122, is cut and the
    // rest vanish.
    canvas.clip(outline);
    canvas.fillRect({frame.x, frame.y, frame.width, 34}, kTitleBar);
    // A Linux window's title bar: the title in the middle, and symbolic minimise, maximise and
    // close glyphs at the right end.
    canvas.fillRect({frame.x + frame.width / 2 - 44, frame.y + 14, 88, 7}, Color::rgb8(150, 150, 147));
    // The centre of the close glyph, halfway down the 34-point title bar. The other two are placed
    // from it, with centres 26 and 52 points to the left.
    const double right = frame.x + frame.width - 18, middle = frame.y + 17;
    const StrokeStyle pen{.width = 1.6, .cap = LineCap::round};
    Path close;
    close.moveTo({right - 4, middle - 4});
    close.lineTo({right + 4, middle + 4});
    close.moveTo({right + 4, middle - 4});
    close.lineTo({right - 4, middle + 4});
    canvas.strokePath(close, kTitleGlyph, pen);
    canvas.strokePath(Path::rect({right - 30, middle - 4, 8, 8}), kTitleGlyph, pen);
    Path minimise;
    minimise.moveTo({right - 56, middle + 3.5});
    minimise.lineTo({right - 48, middle + 3.5});
    canvas.strokePath(minimise, kTitleGlyph, pen);
    for (std::size_t i = 0; i < kTextLineWidths.size(); ++i)
        canvas.fillRect({frame.x + 24, frame.y + 62 + 26.0 * double(i),
                         (frame.width - 48) * kTextLineWidths[i], 8},
                        kTextLine);
    canvas.restore();
}

void MockDesktopView::drawDock(Canvas& canvas) const {
    // A Linux desktop's floating panel: a dark bar with slightly rounded corners, over a soft
    // shadow, with a thin light edge.
    const auto frame = rect(mDockRect);
    // The radius follows the height, so a shrunken bar keeps its look: 11.52 at 64 points high,
    // 5.76 at 32.
    const auto outline =
        Path::roundedRect(frame, std::min(0.18 * frame.height, 12.0), CornerStyle::circular);
    canvas.save();
    canvas.setShadow(Shadow{.offset = {0, -6}, .blur = 18, .color = Color::black(0.3f)});
    canvas.fillPath(outline, kPanelBody);
    canvas.restore();
    canvas.strokePath(outline, Color::white(0.12f), StrokeStyle{.width = 0.8, .dashes = {}});

    if (mDockIcons.empty()) {
        drawPanelPlaceholder(canvas, frame);
        return;
    }
    // Recovers the ratio layout shrank the bar by, so icons, gaps and margins shrink with it.
    const double scale = frame.width / double(dockWidth(mDockIcons));
    const double icon = kIconSize * scale;
    double x = frame.x + kDockMargin * scale;
    for (const auto& image : mDockIcons) {
        if (!image) {
            canvas.fillRect(
                {x + 3.5 * scale - 0.5, frame.y + 0.18 * frame.height, 1, 0.64 * frame.height},
                Color::white(0.35f));
            x += kSeparatorWidth * scale;
            continue;
        }
        // An empty image is not painted but still takes its slot, as dockWidth counted it.
        if (!image->isEmpty())
            canvas.drawBitmap(*image, {x, frame.y + (frame.height - icon) / 2, icon, icon},
                              highQuality());
        x += icon + kIconGap * scale;
    }
}

// Without items, what a panel shows: the applications menu at the left, a few launchers, the
// sample window's task (lit, with an underline), and the tray and clock at the right.
void MockDesktopView::drawPanelPlaceholder(Canvas& canvas, const Rect& frame) const {
    // Everything is sized from the bar's height: at 64 a tile is about 35.8 and a gap 14.3. The
    // left group grows rightwards through x and the right group leftwards through right, and
    // neither checks the other. In a bar 620 wide they end near 403 and 485, which leaves room for
    // one more launcher at about 50 points.
    const double h = frame.height, middle = frame.y + h / 2;
    const double tile = std::min(h * 0.56, 36.0), gap = tile * 0.4;
    double x = frame.x + h * 0.25;
    const auto square = [&](double left) { return Rect{left, middle - tile / 2, tile, tile}; };
    // The applications menu: a round badge with a grid of dots.
    const auto menu = square(x);
    canvas.fillPath(Path::ellipse(menu), kPanelAccent);
    // Dot centres lie at 0.3, 0.5 and 0.7 of the tile; taking off 0.05 turns a centre into the
    // corner of a dot 0.1 wide.
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            canvas.fillPath(Path::ellipse({menu.x + tile * (0.3 + 0.2 * column) - tile * 0.05,
                                           menu.y + tile * (0.3 + 0.2 * row) - tile * 0.05, tile * 0.1,
                                           tile * 0.1}),
                            Color::white(0.95f));
    x += tile + gap;
    canvas.fillRect({x, middle - tile * 0.35, 1, tile * 0.7}, Color::white(0.2f));
    x += gap;
    // Launchers: files, terminal, web browser, text editor, each a tile with a light mark.
    for (const auto& launcher : kPanelLaunchers) {
        const auto box = square(x);
        canvas.fillPath(Path::roundedRect(box, tile * 0.22, CornerStyle::circular), launcher);
        canvas.fillRect({box.x + tile * 0.25, box.y + tile * 0.42, tile * 0.5, tile * 0.12},
                        Color::white(0.85f));
        canvas.fillRect({box.x + tile * 0.25, box.y + tile * 0.6, tile * 0.32, tile * 0.1},
                        Color::white(0.6f));
        x += tile + gap;
    }
    // The sample window's task: lit, a window glyph and a title, underlined in the accent.
    const Rect task{x, middle - tile / 2 - 3, tile * 3.4, tile + 6};
    canvas.fillPath(Path::roundedRect(task, 6, CornerStyle::circular), Color::white(0.12f));
    canvas.fillRect({task.x + 8, middle - tile * 0.22, tile * 0.5, tile * 0.44}, kWindowBody);
    canvas.fillRect({task.x + 8, middle - tile * 0.22, tile * 0.5, tile * 0.12}, kTitleBar);
    canvas.fillRect({task.x + 14 + tile * 0.5, middle - 2, tile * 1.9, 4}, Color::white(0.55f));
    // Inset by 6 points, the corner radius, so the underline stays on the straight part of the
    // edge.
    canvas.fillRect({task.x + 6, task.maxY() - 2.5, task.width - 12, 2.5}, kPanelAccent);
    // The tray and the clock at the right end.
    double right = frame.maxX() - h * 0.3;
    canvas.fillRect({right - tile * 1.1, middle - 5, tile * 1.1, 4}, Color::white(0.85f));
    canvas.fillRect({right - tile * 0.8, middle + 3, tile * 0.8, 3}, Color::white(0.5f));
    right -= tile * 1.1 + gap;
    for (int i = 0; i < 3; ++i) {
        const double d = tile * 0.36;
        canvas.fillPath(Path::ellipse({right - d, middle - d / 2, d, d}), Color::white(0.7f));
        right -= d + gap * 0.8;
    }
}

std::optional<Bitmap> MockDesktopView::sampleDesktopImage(Size size, Image wallpaper,
                                                          std::vector<Image> dockIcons,
                                                          bool showsWindow, bool showsChrome) {
    if (!(size.width > 1 && size.height > 1)) return std::nullopt;
    MockDesktopView view;
    view.setWallpaper(std::move(wallpaper));
    view.setDockIcons(std::move(dockIcons));
    view.setShowsWindow(showsWindow);
    view.setShowsChrome(showsChrome);
    // Keeps the default logical width and derives the height from the picture's proportions, so
    // the one scale in draw fits both directions.
    const Float2 logical{kDefaultLogicalSize.x,
                         float(size.height * double(kDefaultLogicalSize.x) / size.width)};
    view.setLogicalSize(logical);
    // Comes after the icons are set, because the panel's width is worked out from them.
    view.layout(logical);
    // Rounded up so a fractional size keeps its last partial pixel: 100.5 gives 101 pixels, while
    // draw still scales by 100.5.
    Bitmap picture(int(std::ceil(size.width)), int(std::ceil(size.height)));
    {
        // The inner scope ends the canvas before the bitmap it draws into is returned.
        Canvas canvas(picture);
        view.draw(canvas, size);
    }
    return picture;
}

} // namespace tessaly
