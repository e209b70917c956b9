// Paints the firefly meadow's picture: a dusk sky with a low moon, hills and a tree line, and a
// meadow whose grass fills the band below 80 % of the height, where the fireflies sleep.
// Deterministic. Usage: tessaly-make-meadow <resource folder>; writes
// <resource folder>/Scenes/firefly-meadow/meadow.jpg.

#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Graphics/Canvas.hpp"
#include "Platform/Graphics/Color.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Graphics/Path.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>

using namespace tessaly::platform;

namespace {

constexpr int kWidth = 1600;
constexpr int kHeight = 1000;

// A small deterministic generator (xorshift), so the picture is the same on every build.
struct Random {
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    double unit() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return double(state >> 11) * 0x1.0p-53;
    }
    double range(double a, double b) { return a + (b - a) * unit(); }
};

// A ridge line: the sum of a few sines, in pixels above `base`.
double ridge(double x, double base, double amplitude, double seed) {
    return base - amplitude * (0.55 * std::sin(x * 0.0043 + seed) + 0.3 * std::sin(x * 0.011 + 2 * seed) +
                               0.15 * std::sin(x * 0.029 + 3 * seed));
}

Path band(double base, double amplitude, double seed) {
    Path path;
    path.moveTo({0, double(kHeight)});
    for (int x = 0; x <= kWidth; x += 8) path.lineTo({double(x), ridge(x, base, amplitude, seed)});
    path.lineTo({double(kWidth), double(kHeight)});
    path.closeSubpath();
    return path;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tessaly-make-meadow <resource folder>\n");
        return 2;
    }
    try {
        Bitmap picture(kWidth, kHeight);
        Canvas canvas(picture);
        const double h = kHeight;
        // Dusk sky, deep blue above, a warm glow at the horizon.
        canvas.fillRect({0, 0, double(kWidth), h},
                        LinearGradient{{0, 0},
                                       {0, h * 0.62},
                                       {{0, Color::rgb(0.07f, 0.09f, 0.22f)},
                                        {0.6, Color::rgb(0.24f, 0.22f, 0.40f)},
                                        {1, Color::rgb(0.62f, 0.44f, 0.42f)}}});
        Random random;
        for (int i = 0; i < 160; ++i) {
            const double x = random.range(0, kWidth);
            const double y = random.range(0, h * 0.4);
            const double r = random.range(0.6, 1.6);
            canvas.fillPath(Path::ellipse({x - r, y - r, 2 * r, 2 * r}),
                            Color::white(float(random.range(0.25, 0.8))));
        }
        // The moon and its haze.
        canvas.fillPath(Path::ellipse({kWidth * 0.76 - 120, h * 0.17 - 120, 240, 240}),
                        RadialGradient{{kWidth * 0.76, h * 0.17}, 0, {kWidth * 0.76, h * 0.17}, 120,
                                       {{0, Color::rgb(1, 0.95f, 0.85f, 0.35f)},
                                        {1, Color::rgb(1, 0.95f, 0.85f, 0)}}});
        canvas.fillPath(Path::ellipse({kWidth * 0.76 - 34, h * 0.17 - 34, 68, 68}),
                        Color::rgb(0.98f, 0.95f, 0.86f));
        // Far hills, then a darker tree line.
        canvas.fillPath(band(h * 0.58, 40, 1.3), Color::rgb(0.16f, 0.20f, 0.27f));
        canvas.fillPath(band(h * 0.64, 26, 4.1), Color::rgb(0.07f, 0.11f, 0.12f));
        Path trees;
        for (int i = 0; i < 70; ++i) {
            const double x = random.range(0, kWidth);
            const double base = ridge(x, h * 0.64, 26, 4.1);
            const double top = base - random.range(40, 120);
            const double half = random.range(14, 30);
            trees.moveTo({x - half, base + 4});
            trees.quadTo({x - half * 0.9, top + 30}, {x, top});
            trees.quadTo({x + half * 0.9, top + 30}, {x + half, base + 4});
            trees.closeSubpath();
        }
        canvas.fillPath(trees, Color::rgb(0.05f, 0.08f, 0.09f));
        // The meadow: a field that grows darker towards the bottom.
        canvas.fillPath(band(h * 0.70, 10, 2.2),
                        LinearGradient{{0, h * 0.66},
                                       {0, h},
                                       {{0, Color::rgb(0.20f, 0.30f, 0.18f)},
                                        {0.4, Color::rgb(0.13f, 0.24f, 0.12f)},
                                        {1, Color::rgb(0.05f, 0.11f, 0.06f)}}});
        // Grass blades, densest in the band below 80 % where the fireflies sleep.
        for (int i = 0; i < 5200; ++i) {
            const double x = random.range(-10, kWidth + 10);
            const double y = h * (i < 1200 ? random.range(0.70, 0.80) : random.range(0.80, 1.02));
            const double tall = random.range(18, 60) * (0.5 + (y / h - 0.7) * 2);
            const double lean = random.range(-0.45, 0.45) * tall;
            const double shade = random.range(0.6, 1.25);
            Path blade;
            blade.moveTo({x, y});
            blade.quadTo({x + lean * 0.3, y - tall * 0.6}, {x + lean, y - tall});
            const float g = float(std::min(0.42 * shade * (1.15 - y / h * 0.6), 1.0));
            canvas.strokePath(blade, Color::rgb(g * 0.45f, g, g * 0.42f, 0.9f),
                              {.width = random.range(1.2, 2.6), .cap = LineCap::round});
        }
        const std::filesystem::path folder =
            std::filesystem::path(argv[1]) / "Scenes" / "firefly-meadow";
        std::filesystem::create_directories(folder);
        writeImageFile(folder / "meadow.jpg", picture, ImageFormat::jpeg, {.quality = 0.85});
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tessaly-make-meadow: %s\n", error.what());
        return 1;
    }
    return 0;
}
