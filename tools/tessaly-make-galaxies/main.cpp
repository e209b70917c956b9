// Makes the galaxy photographs of the cosmos scene: face-on spiral galaxies centred in a square
// picture whose edges lie at −1 and 1 of the galaxy's plane, fading to black well inside the edge.
//
//   tessaly-make-galaxies <resource folder>
//
// writes Scenes/cosmos/pinwheel.jpg, whirlpool.jpg and phantom.jpg. The pictures are procedural
// (logarithmic spiral arms over an exponential disk, a bulge, dust lanes and knots of young stars
// from seeded value noise), so the same program always writes the same files.

#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Graphics/ImageCodec.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <numbers>
#include <string>
#include <vector>

namespace {

using namespace tessaly::platform;

constexpr int kSize = 512;
constexpr double kPi = std::numbers::pi;

struct Style {
    std::string id;
    int arms;
    // Pitch of the logarithmic spiral: larger winds more loosely.
    double pitch;
    // +1 or −1: the direction the arms trail in.
    double winding;
    double armWidth;
    double bulge;
    double dust;
    double knots;
    // Flocculent galaxies break their arms into many short pieces.
    double patchiness;
    double extent;
    std::uint32_t seed;
};

// Smooth value noise on a lattice from a seeded hash.
struct Noise {
    std::uint32_t seed;
    double hash(int x, int y) const {
        std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u +
                          static_cast<std::uint32_t>(y) * 668265263u + seed * 2246822519u;
        h = (h ^ (h >> 13)) * 1274126177u;
        return static_cast<double>((h ^ (h >> 16)) & 0xffffff) / 16777215.0;
    }
    double at(double x, double y) const {
        const int xi = static_cast<int>(std::floor(x)), yi = static_cast<int>(std::floor(y));
        const double fx = x - xi, fy = y - yi;
        const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
        const double a = hash(xi, yi), b = hash(xi + 1, yi), c = hash(xi, yi + 1),
                     d = hash(xi + 1, yi + 1);
        return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
    }
    double fbm(double x, double y, int octaves = 5) const {
        double sum = 0, amplitude = 0.5;
        for (int i = 0; i < octaves; ++i) {
            sum += amplitude * at(x, y);
            x = x * 2.03 + 17.1;
            y = y * 2.03 + 3.7;
            amplitude *= 0.5;
        }
        return sum;
    }
};

double smoothstep(double a, double b, double x) {
    const double t = std::clamp((x - a) / (b - a), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

Bitmap makeGalaxy(const Style& style) {
    Bitmap bitmap(kSize, kSize);
    const Noise noise{style.seed};
    const Noise fine{style.seed * 7 + 3};
    for (int j = 0; j < kSize; ++j)
        for (int i = 0; i < kSize; ++i) {
            const double x = (i + 0.5) / kSize * 2 - 1;
            const double y = (j + 0.5) / kSize * 2 - 1;
            const double r = std::hypot(x, y);
            const double theta = std::atan2(y, x);
            // Angle of the arms at this radius: a logarithmic spiral.
            const double spiral = style.winding * std::log(std::max(r, 0.02)) / style.pitch;
            double arm = 0;
            for (int k = 0; k < style.arms; ++k) {
                double d = theta - spiral - 2 * kPi * k / style.arms;
                d = std::remainder(d, 2 * kPi);
                arm += std::exp(-d * d / (style.armWidth * style.armWidth));
            }
            const double warp = noise.fbm(x * 4 + 11, y * 4 - 5);
            const double patches =
                style.patchiness > 0
                    ? smoothstep(0.35, 0.75, fine.fbm(x * 9, y * 9)) * style.patchiness +
                          (1 - style.patchiness)
                    : 1.0;
            arm *= patches * (0.6 + 0.8 * warp);
            const double disk = std::exp(-r / (0.3 * style.extent));
            const double outer = 1 - smoothstep(0.6 * style.extent, 0.95 * style.extent, r);
            const double bulge = std::exp(-std::pow(r / (0.06 * style.bulge), 1.1));
            const double lane = style.dust *
                                smoothstep(0.45, 0.8, noise.fbm(x * 12 + 3, y * 12 + 8)) *
                                std::exp(-r / 0.5) * (0.4 + 0.6 * arm);
            const double knots =
                style.knots * arm * arm *
                std::pow(std::max(fine.fbm(x * 28 + 1, y * 28 + 2, 3) - 0.45, 0.0) * 3, 3);

            // Old yellow light in the middle, young blue light in the arms, pink knots.
            double red = 1.0 * bulge * 1.4 + disk * (0.35 + 0.55 * arm) * 0.9 + knots * 1.0;
            double green = 0.86 * bulge * 1.3 + disk * (0.35 + 0.6 * arm) * 0.95 + knots * 0.45;
            double blue = 0.62 * bulge * 1.1 + disk * (0.32 + 0.85 * arm) * 1.1 + knots * 0.75;
            const double keep = outer * (1 - std::clamp(lane, 0.0, 0.85));
            red *= keep;
            green *= keep;
            blue *= keep;
            auto byte = [](double v) {
                const double encoded = 1 - std::exp(-1.6 * v);
                return static_cast<std::uint8_t>(std::clamp(encoded * 255 + 0.5, 0.0, 255.0));
            };
            bitmap.setPixel(i, j, {byte(red), byte(green), byte(blue), 255});
        }
    return bitmap;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: tessaly-make-galaxies <resource folder>\n";
        return 2;
    }
    const std::filesystem::path folder = std::filesystem::path(argv[1]) / "Scenes" / "cosmos";
    const Style styles[] = {
        {"pinwheel", 4, 0.42, 1, 0.42, 1.0, 0.5, 1.0, 0.0, 1.0, 11},
        {"whirlpool", 2, 0.30, 1, 0.5, 1.3, 0.9, 0.8, 0.0, 0.9, 23},
        {"phantom", 3, 0.36, -1, 0.55, 0.7, 0.4, 1.2, 0.6, 0.8, 37},
    };
    try {
        std::filesystem::create_directories(folder);
        for (const Style& style : styles)
            writeImageFile(folder / (style.id + ".jpg"), makeGalaxy(style), ImageFormat::jpeg,
                           {.quality = 0.85});
    } catch (const std::exception& error) {
        std::cerr << "tessaly-make-galaxies: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
