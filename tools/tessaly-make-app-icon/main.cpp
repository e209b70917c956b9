// Draws the application icon, "AppIcon.png" (1024 x 1024), into the folder given as the last
// argument: a rounded square of evening sky with the menu-bar umbrella in white. The same icon at
// the icon theme's usual sizes goes to "icons/hicolor/<n>x<n>/apps/app.tessaly.Tessaly.png",
// which an install copies into the desktop's icon theme.
#include "Platform/Graphics/Canvas.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Graphics/Path.hpp"
#include "TessalyApp/MenuBarIcon.hpp"

#include <filesystem>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    using namespace tessaly::platform;
    if (argc < 2) {
        std::cerr << "usage: tessaly-make-app-icon <resource folder>\n";
        return 2;
    }
    const std::filesystem::path folder = argv[argc - 1];
    constexpr int side = 1024;
    Bitmap bitmap(side, side);
    {
        Canvas canvas(bitmap);
        const Rect square{100, 100, 824, 824};
        const auto shape = Path::roundedRect(square, 185);
        canvas.fillPath(shape, LinearGradient{.start = {512, 100},
                                              .end = {512, 924},
                                              .stops = {{0, Color::rgb8(28, 46, 99)},
                                                        {0.6, Color::rgb8(82, 96, 170)},
                                                        {1, Color::rgb8(232, 150, 120)}}});
        canvas.strokePath(shape, Color::white(0.18f), {.width = 6});
        Bitmap glyph(560, 560);
        {
            Canvas glyphCanvas(glyph);
            tessaly::MenuBarIcon::draw(glyphCanvas, {0, 0, 560, 560}, Color::white());
        }
        canvas.drawBitmap(glyph, {232, 232, 560, 560});
    }
    try {
        std::filesystem::create_directories(folder);
        writeImageFile(folder / "AppIcon.png", bitmap, ImageFormat::png);
        for (const int size : {16, 24, 32, 48, 64, 128, 256, 512}) {
            Bitmap scaled(size, size);
            {
                Canvas canvas(scaled);
                canvas.drawBitmap(bitmap, {0, 0, double(size), double(size)});
            }
            const auto edge = std::to_string(size);
            const auto apps = folder / "icons" / "hicolor" / (edge + "x" + edge) / "apps";
            std::filesystem::create_directories(apps);
            writeImageFile(apps / "app.tessaly.Tessaly.png", scaled, ImageFormat::png);
        }
    } catch (const std::exception& error) {
        std::cerr << "tessaly-make-app-icon: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
