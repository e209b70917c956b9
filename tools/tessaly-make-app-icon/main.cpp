// Draws the application icon, "AppIcon.png" (1024 x 1024), into the folder given as the last
// argument: a rounded square of evening sky with the menu-bar umbrella in white and a light rim,
// which keeps the square's navy top apart from a dark panel. The same icon at the icon theme's
// usual sizes goes to "icons/hicolor/<n>x<n>/apps/app.tessaly.Tessaly.png", which an install
// copies into the desktop's icon theme. Each size is drawn at its own size; the two smallest
// (16 and 24 pixels) fill their square and carry a glyph drawn pixel by pixel for them
// (MenuBarIcon::pixelGlyph), since the umbrella's cuts and ribs blur into grey below 32 pixels.
#include "Platform/Graphics/Canvas.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Graphics/Path.hpp"
#include "TessalyApp/MenuBarIcon.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <string>

namespace {

using namespace tessaly::platform;

LinearGradient sky(double top, double bottom) {
    return LinearGradient{.start = {0, top},
                          .end = {0, bottom},
                          .stops = {{0, Color::rgb8(36, 58, 122)}, {0.6, Color::rgb8(86, 100, 176)}, {1, Color::rgb8(232, 150, 120)}}};
}

// The icon as drawn at `side` pixels from 32 up: the square keeps the theme's margin around it.
Bitmap large(int side) {
    Bitmap bitmap(side, side);
    Canvas canvas(bitmap);
    const double unit = side / 1024.0;
    const Rect square{100 * unit, 100 * unit, 824 * unit, 824 * unit};
    const auto shape = Path::roundedRect(square, 185 * unit);
    canvas.fillPath(shape, sky(square.y, square.y + square.height));
    // A light rim at least a pixel wide, inside the square's edge.
    const double rim = std::max(1.0, 12 * unit);
    canvas.strokePath(Path::roundedRect({square.x + rim / 2, square.y + rim / 2, square.width - rim, square.height - rim},
                                        185 * unit - rim / 2),
                      Color::white(0.5f), {.width = rim});
    // The glyph on a bitmap of its own (its cuts clear pixels), at whole pixels.
    const int glyphSide = int(std::lround(560 * unit));
    const int origin = (side - glyphSide) / 2;
    Bitmap glyph(glyphSide, glyphSide);
    {
        Canvas glyphCanvas(glyph);
        tessaly::MenuBarIcon::draw(glyphCanvas, {0, 0, double(glyphSide), double(glyphSide)}, Color::white());
    }
    canvas.drawBitmap(glyph, {double(origin), double(origin), double(glyphSide), double(glyphSide)});
    return bitmap;
}

// The icon at 16 or 24 pixels: the square fills it, its one-pixel rim light, the glyph the
// pixel design of that size, centred on whole pixels.
Bitmap small(int side) {
    Bitmap bitmap(side, side);
    Canvas canvas(bitmap);
    const Rect square{0, 0, double(side), double(side)};
    const double radius = side * 0.22;
    canvas.fillPath(Path::roundedRect(square, radius), sky(0, side));
    canvas.strokePath(Path::roundedRect({0.5, 0.5, side - 1.0, side - 1.0}, radius - 0.5), Color::white(0.6f), {.width = 1});
    const auto& rows = tessaly::MenuBarIcon::pixelGlyph(side < 24 ? 10 : 14);
    const int origin = (side - int(rows.size())) / 2;
    for (std::size_t y = 0; y < rows.size(); ++y)
        for (std::size_t x = 0; x < rows[y].size(); ++x)
            if (rows[y][x] == '#') canvas.fillRect({double(origin + int(x)), double(origin + int(y)), 1, 1}, Color::white());
    return bitmap;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: tessaly-make-app-icon <resource folder>\n";
        return 2;
    }
    const std::filesystem::path folder = argv[argc - 1];
    try {
        std::filesystem::create_directories(folder);
        writeImageFile(folder / "AppIcon.png", large(1024), ImageFormat::png);
        for (const int size : {16, 24, 32, 48, 64, 128, 256, 512}) {
            const auto edge = std::to_string(size);
            const auto apps = folder / "icons" / "hicolor" / (edge + "x" + edge) / "apps";
            std::filesystem::create_directories(apps);
            writeImageFile(apps / "app.tessaly.Tessaly.png", size < 32 ? small(size) : large(size), ImageFormat::png);
        }
    } catch (const std::exception& error) {
        std::cerr << "tessaly-make-app-icon: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
