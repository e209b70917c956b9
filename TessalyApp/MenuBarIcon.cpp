/*
 * Produces one glyph, a canopy seen from above with one half solid, in several forms. draw()
 * builds it from curves, and image(), tinted() and glyph() each run it over a new bitmap; image()
 * alone keeps its results, in a map behind a mutex. pixelGlyph() holds the shape as two fixed
 * grids, and symbolicSVG() turns the larger one into vector rectangles. previewPNG() sets the
 * drawn glyph at two sizes on a light and a dark band.
 */
#include "TessalyApp/MenuBarIcon.hpp"

#include "Platform/Graphics/Canvas.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Graphics/Path.hpp"

#include <cmath>
#include <map>
#include <mutex>
#include <numbers>

namespace tessaly::MenuBarIcon {

using platform::BlendMode;
using platform::Canvas;
using platform::Color;
using platform::Path;
using platform::Point;
using platform::Rect;

void draw(Canvas& canvas, Rect rect, Color color) {
    // Lengths scale with u, an eighteenth of the width. At width 18, w is 1.25 and R is 7.475, so
    // the stroke's outer edge reaches 8.1 from the centre, inside the half width of 9.
    const double u = rect.width / 18;
    const double cx = rect.x + rect.width / 2;
    const double cy = rect.y + rect.height / 2;
    const double w = 1.25 * u;
    const double R = 8.1 * u - w / 2;
    // Control points lie at 0.86 R, inside the chord's middle at about 0.95 R, so the edge between
    // two tips bows inward.
    const double r = 0.86 * R;
    // Ten tips 36 degrees apart; the start is -pi/2 + 0.17, a slight turn off the vertical.
    const auto theta = [](int k) { return -1.4007963267948966 + k * 2 * std::numbers::pi / 10; };
    const auto tip = [&](int k) { return Point{cx + R * std::cos(theta(k % 10)), cy + R * std::sin(theta(k % 10))}; };
    const auto control = [&](int k) {
        const double angle = theta(k) + std::numbers::pi / 10;
        return Point{cx + r * std::cos(angle), cy + r * std::sin(angle)};
    };
    const platform::StrokeStyle round{.width = w, .cap = platform::LineCap::round, .join = platform::LineJoin::round};

    canvas.save();
    Path canopy;
    canopy.moveTo(tip(0));
    for (int k = 0; k < 10; ++k) canopy.quadTo(control(k), tip(k + 1));
    canopy.closeSubpath();

    Path half;
    half.moveTo({cx, cy});
    half.lineTo(tip(0));
    for (int k = 0; k < 5; ++k) half.quadTo(control(k), tip(k + 1));
    half.closeSubpath();
    canvas.fillPath(half, color);
    canvas.strokePath(canopy, color, round);

    Path ribs;
    // Tips 5 to 9 and 0 border the open half; 1 to 4 lie in the solid one and are cut out below.
    for (int k : {5, 6, 7, 8, 9, 0}) {
        ribs.moveTo({cx, cy});
        ribs.lineTo(tip(k));
    }
    auto ribStyle = round;
    ribStyle.width = 0.9 * u;
    canvas.strokePath(ribs, color, ribStyle);

    // Clearing erases what is already on the canvas, so it has to come after the fill and strokes;
    // black only supplies coverage, not colour.
    canvas.setBlendMode(BlendMode::clear);
    Path cuts;
    for (int k = 1; k <= 4; ++k) {
        // The round cap reaches back from 2.4 u to 2 u and so runs into the 2.2 u hole made next;
        // the far end stops short of the rim, which stays closed.
        cuts.moveTo({cx + 2.4 * u * std::cos(theta(k)), cy + 2.4 * u * std::sin(theta(k))});
        cuts.lineTo({cx + (R - w) * std::cos(theta(k)), cy + (R - w) * std::sin(theta(k))});
    }
    auto cutStyle = round;
    cutStyle.width = 0.8 * u;
    canvas.strokePath(cuts, Color::black(), cutStyle);
    canvas.fillPath(Path::ellipse({cx - 2.2 * u, cy - 2.2 * u, 4.4 * u, 4.4 * u}), Color::black());
    canvas.setBlendMode(BlendMode::normal);
    // Drawn after the hole and in normal mode, the hub of radius 1.4 u keeps a clear ring 0.8 u
    // wide around it.
    canvas.fillPath(Path::ellipse({cx - 1.4 * u, cy - 1.4 * u, 2.8 * u, 2.8 * u}), color);
    canvas.restore();
}

const platform::Bitmap& image(double scale) {
    static std::mutex lock;
    static std::map<double, platform::Bitmap> images;
    // Held while drawing too, so two threads never draw the same scale twice. The returned
    // reference stays valid because a std::map doesn't move its entries and none is removed.
    std::lock_guard guard(lock);
    auto found = images.find(scale);
    if (found != images.end()) return found->second;
    const int side = static_cast<int>(std::lround(kPoints * scale));
    platform::Bitmap bitmap(side, side);
    {
        // Scoped so that the canvas is gone before its bitmap is moved into the map.
        Canvas canvas(bitmap);
        draw(canvas, {0, 0, double(side), double(side)});
    }
    return images.emplace(scale, std::move(bitmap)).first->second;
}

platform::Bitmap tinted(double scale, platform::Color color) {
    const int side = static_cast<int>(std::lround(kPoints * scale));
    platform::Bitmap bitmap(side, side);
    Canvas canvas(bitmap);
    draw(canvas, {0, 0, double(side), double(side)}, color);
    return bitmap;
}

namespace {

// The glyph alone on transparent pixels, so clearing cuts only the glyph.
platform::Bitmap glyph(int pixels, Color color) {
    platform::Bitmap bitmap(pixels, pixels);
    Canvas canvas(bitmap);
    draw(canvas, {0, 0, double(pixels), double(pixels)}, color);
    return bitmap;
}

} // namespace

const std::vector<std::string>& pixelGlyph(int pixels) {
    // The canopy from above as in draw(): the right half solid, the left an outline (with ribs
    // running in to the hub where there is room for them), the hub set apart from the solid half
    // by a clear ring.
    static const std::vector<std::string> ten = {
        "...####...",
        ".##..####.",
        ".#...####.",
        "#......###",
        "#...##.###",
        "#...##.###",
        "#......###",
        ".#...####.",
        ".##..####.",
        "...####...",
    };
    static const std::vector<std::string> fourteen = {
        ".....####.....",
        "...##..####...",
        "..#....#####..",
        ".#.#...######.",
        ".#..#..######.",
        "#........#####",
        "#####.##.#####",
        "#####.##.#####",
        "#........#####",
        ".#..#..######.",
        ".#.#...######.",
        "..#....#####..",
        "...##..####...",
        ".....####.....",
    };
    // Sizes between the two get the smaller grid, 12 for instance ten rows, so callers have to
    // take the size from the rows.
    return pixels >= 14 ? fourteen : ten;
}

std::string symbolicSVG() {
    // One rectangle per run of covered pixels in a row, all in a single path (strokes and masks
    // would not survive the recolouring).
    constexpr int kGrid = 16;
    const auto& rows = pixelGlyph(14);
    const int origin = (kGrid - int(rows.size())) / 2;
    std::string path;
    for (std::size_t y = 0; y < rows.size(); ++y)
        for (std::size_t x = 0; x < rows[y].size();) {
            if (rows[y][x] != '#') {
                ++x;
                continue;
            }
            // The top row's run from x 5 to 8 gives end 9 and, shifted by the margin of (16 - 14)
            // / 2 = 1, "M6 1h4v1h-4z".
            std::size_t end = x;
            while (end < rows[y].size() && rows[y][end] == '#') ++end;
            path += "M" + std::to_string(origin + int(x)) + " " + std::to_string(origin + int(y)) + "h" +
                    std::to_string(end - x) + "v1h-" + std::to_string(end - x) + "z";
            x = end;
        }
    // The grey comes through the colour scheme's text class, which Plasma's icon loader sets to its
    // panel's text colour; GTK's and GNOME Shell's loaders recolour any fill of a symbolic icon.
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" viewBox=\"0 0 16 16\">"
           "<defs><style type=\"text/css\" id=\"current-color-scheme\">.ColorScheme-Text { color:#bebebe; }</style></defs>"
           "<path class=\"ColorScheme-Text\" style=\"fill:currentColor\" d=\"" + path + "\"/></svg>\n";
}

std::optional<std::vector<std::uint8_t>> previewPNG() {
    platform::Bitmap bitmap(632, 960);
    {
        Canvas canvas(bitmap);
        struct Band {
            double top;
            Color background, glyph;
        };
        // Pixel coordinates, top-left: the light band is the upper one.
        for (const auto& band : {Band{0, Color::rgb(0.96f, 0.96f, 0.96f), Color::black(0.85f)},
                                 Band{480, Color::rgb(0.12f, 0.12f, 0.12f), Color::white()}}) {
            canvas.fillRect({0, band.top, 632, 480}, band.background);
            // Both glyphs are centred on the band's middle at 240: 80 + 160 and 222 + 18.
            canvas.drawBitmap(glyph(320, band.glyph), {80, band.top + 80, 320, 320});
            canvas.drawBitmap(glyph(36, band.glyph), {480, band.top + 222, 36, 36});
        }
    }
    try {
        return platform::encodeImage(bitmap, platform::ImageFormat::png);
    } catch (const platform::ImageError&) {
        return std::nullopt;
    }
}

} // namespace tessaly::MenuBarIcon
