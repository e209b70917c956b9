// Makes the pictures the leaf-wind and zen-garden scenes ship, procedurally and deterministically:
//
//   tessaly-make-scene-textures <resource folder>
//       writes Scenes/leaf-wind/{ground_stone,ground_wood}_{albedo.jpg,normal.png},
//       Scenes/leaf-wind/leaves_{albedo,normal}.png, Scenes/zen-garden/sand_albedo.jpg,
//       Scenes/zen-garden/sand_normal.png and Scenes/zen-garden/rocks_{albedo,normal}.png
//   tessaly-make-scene-textures --zen-outlines <file>
//       writes the rock outline tables (signed distances measured on the rock sheet's alpha) as
//       C++ initialiser text, which the engine's ZenRocks includes.
//
// Normal maps hold tangent-space normals in RGB (y pointing down the picture); the ground's
// alpha is its roughness, the rock relief's alpha its height.

#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Graphics/ImageCodec.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace {

using tessaly::platform::Bitmap;
using tessaly::platform::BitmapFormat;
using tessaly::platform::ImageFormat;
using tessaly::platform::PixelLayout;
using tessaly::platform::AlphaMode;
using tessaly::platform::Rgba8;

constexpr double kPi = 3.14159265358979323846;

// A small deterministic hash in 0...1.
double hash(int x, int y, int salt) {
    // The casts come before the multiplications so that the sums wrap as unsigned numbers. Signed
    // overflow would be undefined, and negative coordinates stay valid input this way.
    std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u +
                      static_cast<std::uint32_t>(y) * 668265263u +
                      static_cast<std::uint32_t>(salt) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    // Keeps the low 24 bits, so the result reaches 0 but stays just under 1, at most
    // 16777215/16777216.
    return (h & 0xffffff) / double(0x1000000);
}

// Value noise that repeats every `period` units.
double noise(double x, double y, int period, int salt) {
    // Floor rather than a plain cast, so that negative coordinates also leave a fraction in 0...1.
    const int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
    double fx = x - ix, fy = y - iy;
    // Smoothstep has zero slope at both ends, so neighbouring lattice cells meet without a visible
    // crease. A fraction of 0.25 becomes 0.156, and 0.5 stays 0.5.
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    // The double modulo folds negative lattice points into range too: with period 8, -1 becomes 7
    // and 8 becomes 0. The right edge therefore reads the same corners as the left.
    const auto at = [&](int a, int b) {
        return hash(((a % period) + period) % period, ((b % period) + period) % period, salt);
    };
    const double top = at(ix, iy) + (at(ix + 1, iy) - at(ix, iy)) * fx;
    const double bottom = at(ix, iy + 1) + (at(ix + 1, iy + 1) - at(ix, iy + 1)) * fx;
    return top + (bottom - top) * fy;
}

// Tileable fractal noise over a picture of `size` pixels with `cells` base cells across.
double fbm(double x, double y, int size, int cells, int octaves, int salt) {
    double sum = 0, amplitude = 0.5, total = 0;
    // The noise period doubles together with the frequency. If the two went apart, the finer
    // octaves would no longer close at the picture's edge. The base period must be a whole number
    // for the same reason.
    int period = cells;
    for (int i = 0; i < octaves; ++i) {
        // Every octave takes its own salt, so a call uses the salts from salt to salt + octaves -
        // 1.
        sum += amplitude * noise(x / size * period, y / size * period, period, salt + i);
        total += amplitude;
        amplitude *= 0.5;
        period *= 2;
    }
    // Dividing by the summed amplitudes (0.9375 for four octaves) keeps the result in 0...1
    // whatever the octave count.
    return sum / total;
}

// Rounds to the nearest step and clamps before narrowing, as a value outside 0...255 would wrap in
// the cast. 0.5 gives 127.5 and rounds to 128, which is the middle value of the normal maps and
// the inside threshold in outlines().
std::uint8_t byte(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v * 255), 0L, 255L)); }

// Colours are mixed as linear light throughout and pass through here last, just before byte(). The
// clamp keeps pow away from negative input. Linear 0.5 becomes about 0.735, stored as 188.
double srgb(double linear) {
    linear = std::clamp(linear, 0.0, 1.0);
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

Bitmap rgbaBitmap(int w, int h) {
    return Bitmap(w, h, BitmapFormat{PixelLayout::rgba, AlphaMode::straight});
}

// Normals from a height field (heights in pixels of relief), tileable when `wrap` is set.
Bitmap normals(const std::vector<double>& height, int w, int h, double strength, bool wrap,
               const std::function<double(int, int)>& alpha) {
    Bitmap out = rgbaBitmap(w, h);
    // Neighbours past the border either come from the opposite side, for ground that repeats, or
    // repeat the border pixel, for sheets whose opposite edges have nothing to do with each other.
    const auto at = [&](int x, int y) {
        if (wrap) {
            x = (x % w + w) % w;
            y = (y % h + h) % h;
        } else {
            x = std::clamp(x, 0, w - 1);
            y = std::clamp(y, 0, h - 1);
        }
        return height[std::size_t(y) * w + x];
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // A central difference spans two pixels, hence the 0.5. Heights of 2 on the left and 4
            // on the right at strength 1 give a slope of 1, so the normal leans left with nx =
            // -0.707, stored as 37.
            const double dx = (at(x + 1, y) - at(x - 1, y)) * 0.5 * strength;
            const double dy = (at(x, y + 1) - at(x, y - 1)) * 0.5 * strength;
            // y runs down the picture; the shaders negate the stored y.
            double nx = -dx, ny = dy, nz = 1;
            const double l = std::sqrt(nx * nx + ny * ny + nz * nz);
            nx /= l;
            ny /= l;
            nz /= l;
            out.setPixel(x, y, {byte(0.5 + 0.5 * nx), byte(0.5 + 0.5 * ny), byte(0.5 + 0.5 * nz),
                                byte(alpha(x, y))});
        }
    return out;
}

void write(const std::filesystem::path& path, const Bitmap& bitmap, ImageFormat format) {
    // The folder must exist before the encoder opens the file. Folders that are already there are
    // no error, and a failure throws up to main.
    std::filesystem::create_directories(path.parent_path());
    tessaly::platform::writeImageFile(path, bitmap, format, {.quality = 0.86});
}

// Flagstones: jittered cells with grout between them.
void stoneGround(const std::filesystem::path& folder) {
    const int size = 512, normalSize = 256, cells = 5;
    struct Site {
        double x, y;
        double tone;
    };
    std::vector<Site> sites;
    // The jitter keeps a site between 0.2 and 0.8 of its own cell, so two sites cannot fall
    // together and no stone shrinks to nothing. Cell 2 with a hash of 0.5 lands at 2.5 / 5 = 0.5.
    for (int j = 0; j < cells; ++j)
        for (int i = 0; i < cells; ++i)
            sites.push_back({(i + 0.2 + 0.6 * hash(i, j, 1)) / cells,
                             (j + 0.2 + 0.6 * hash(i, j, 2)) / cells, hash(i, j, 3)});
    // Distance to the nearest site and the gap to the second nearest, on the torus.
    const auto cellAt = [&](double u, double v, double& edge, double& tone) {
        tone = 0;
        // 9 is larger than any distance possible here, so the first site tested always replaces
        // it.
        double best = 9, second = 9;
        for (const Site& s : sites)
            for (int oy = -1; oy <= 1; ++oy)
                for (int ox = -1; ox <= 1; ++ox) {
                    // The site is tried at nine offsets, one picture width or height apart. A
                    // pixel at the left edge thus sees the stones at the right edge, and the
                    // picture tiles.
                    const double d = std::hypot(u - s.x - ox, v - s.y - oy);
                    if (d < best) {
                        // The old nearest has to move down to second before it is overwritten.
                        // Otherwise the gap between the two would be wrong whenever a closer site
                        // turns up later in the loop.
                        second = best;
                        best = d;
                        tone = s.tone;
                    } else if (d < second) {
                        second = d;
                    }
                }
        // Zero exactly where two stones are equally near, growing towards a stone's middle.
        // Multiplying by the cell count measures it in cells rather than picture widths.
        edge = (second - best) * cells;
    };
    Bitmap albedo = rgbaBitmap(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            double edge = 0, tone = 0;
            // Positions are passed as fractions of the picture, so the 512-pixel albedo and the
            // 256-pixel normal map get the same stones in the same places.
            cellAt(double(x) / size, double(y) / size, edge, tone);
            const double grit = fbm(x, y, size, 24, 4, 10);
            const double mottle = fbm(x, y, size, 6, 3, 20);
            // 0 in the joint and 1 on the stone, despite the name: a gap of 0.05 gives 0, 0.08
            // gives 0.5 and 0.11 gives 1.
            const double grout = std::clamp((edge - 0.05) / 0.06, 0.0, 1.0);
            double r = 0.30 + 0.10 * tone + 0.10 * mottle + 0.08 * grit;
            double g = 0.28 + 0.09 * tone + 0.09 * mottle + 0.08 * grit;
            double b = 0.25 + 0.07 * tone + 0.08 * mottle + 0.08 * grit;
            // Joints keep 35% of the stone's brightness.
            const double dark = 0.35 + 0.65 * grout;
            albedo.setPixel(x, y, {byte(srgb(r * dark)), byte(srgb(g * dark)),
                                   byte(srgb(b * dark)), 255});
        }
    write(folder / "ground_stone_albedo.jpg", albedo, ImageFormat::jpeg);
    std::vector<double> height(std::size_t(normalSize) * normalSize);
    std::vector<double> rough(height.size());
    for (int y = 0; y < normalSize; ++y)
        for (int x = 0; x < normalSize; ++x) {
            double edge = 0, tone = 0;
            cellAt(double(x) / normalSize, double(y) / normalSize, edge, tone);
            const double grout = std::clamp((edge - 0.04) / 0.08, 0.0, 1.0);
            // Stones stand 3 pixels of relief above the joints, with up to 1.2 of fine roughness
            // on top.
            height[std::size_t(y) * normalSize + x] =
                3.0 * grout + 1.2 * fbm(x, y, normalSize, 16, 4, 30);
            // Roughness runs from 0.55 on the stone to 0.90 in the joint and ends up in the normal
            // map's alpha.
            rough[std::size_t(y) * normalSize + x] = 0.55 + 0.35 * (1 - grout);
        }
    write(folder / "ground_stone_normal.png",
          normals(height, normalSize, normalSize, 1.0, true,
                  [&](int x, int y) { return rough[std::size_t(y) * normalSize + x]; }),
          ImageFormat::png);
}

// Deck boards running across, with grain and dark gaps.
void woodGround(const std::filesystem::path& folder) {
    const int size = 512, normalSize = 256, boards = 4;
    const auto board = [&](double v, double u, double& gap, double& grain, int& index) {
        const double b = v * boards;
        // v stays below 1, so the index is 0 to 3. For v = 0.3, b is 1.2: board 1, with f = 0.2
        // and a gap of 0.4.
        index = static_cast<int>(std::floor(b));
        const double f = b - index;
        // 0 at either long edge of the board and 1 along its middle.
        gap = std::min(f, 1 - f) * 2;
        // Slides the grain along the board by a different amount per board, so that neighbours do
        // not line up. The noise repeats over the full width, so the shift leaves the left and
        // right edges matching.
        const double shift = hash(index, 0, 7);
        // About four and a half waves across the board, bent by the noise into wavy lines. The
        // result lies in -1...1.
        grain = std::sin((f * 9 + 3 * fbm((u + shift) * 256, f * 64, 256, 4, 3, 40 + index)) * kPi);
    };
    Bitmap albedo = rgbaBitmap(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            double gap, grain;
            int index;
            board(double(y) / size, double(x) / size, gap, grain, index);
            const double tone = hash(index, 1, 8);
            // Running y eight times faster squeezes the noise across the boards and leaves streaks
            // along them. The factor has to stay whole for the pattern to close at the bottom
            // edge.
            const double streak = fbm(x, y * 8, size, 8, 4, 50 + index);
            // 0 in the gap and 1 on the board; the colour falls to 15% where it is 0.
            const double open = std::clamp((gap - 0.03) / 0.04, 0.0, 1.0);
            const double k = (0.8 + 0.2 * tone) * (0.85 + 0.15 * grain) * (0.8 + 0.3 * streak);
            albedo.setPixel(x, y, {byte(srgb(0.32 * k * (0.15 + 0.85 * open))),
                                   byte(srgb(0.18 * k * (0.15 + 0.85 * open))),
                                   byte(srgb(0.09 * k * (0.15 + 0.85 * open))), 255});
        }
    write(folder / "ground_wood_albedo.jpg", albedo, ImageFormat::jpeg);
    std::vector<double> height(std::size_t(normalSize) * normalSize);
    for (int y = 0; y < normalSize; ++y)
        for (int x = 0; x < normalSize; ++x) {
            double gap, grain;
            int index;
            board(double(y) / normalSize, double(x) / normalSize, gap, grain, index);
            // The gaps are 4 pixels deep, while the grain adds only 0.4 either way.
            height[std::size_t(y) * normalSize + x] =
                4.0 * std::clamp((gap - 0.02) / 0.06, 0.0, 1.0) + 0.4 * grain;
        }
    write(folder / "ground_wood_normal.png",
          normals(height, normalSize, normalSize, 1.0, true, [](int, int) { return 0.7; }),
          ImageFormat::png);
}

// A leaf's outline radius at angle a (radians, 0 pointing to the tip) for kind k, in cell units.
double leafRadius(int kind, double a) {
    // All the terms below repeat after a full turn, because their frequencies are whole numbers
    // or, for the 2.5, sit inside an absolute value. The jump of atan2 on the stem side therefore
    // leaves no step in the outline.
    const double c = std::cos(a);
    if (kind < 8) {
        // Maple: five pointed lobes.
        const double lobes = std::pow(std::abs(std::cos(2.5 * a)), 0.6);
        const double teeth = 0.03 * std::sin(a * (18 + kind));
        return (0.2 + 0.25 * lobes + 0.03 * hash(kind, 0, 60)) * (0.85 + 0.15 * c) + teeth;
    }
    if (kind < 14) {
        // Elm: an oval, pointed at the tip and finely toothed.
        const double oval = 0.28 / std::sqrt(std::pow(std::sin(a), 2) + 0.36 * c * c);
        return std::min(0.44, oval * (0.6 + 0.1 * c)) * (1 + 0.025 * std::sin(a * 40)) *
               (0.92 + 0.08 * hash(kind, 1, 61));
    }
    // Oak and birch: round lobes, or a small triangle.
    if (kind == 14) return 0.3 + 0.08 * std::cos(7 * a) * (0.5 + 0.5 * c) + 0.04 * c;
    return 0.3 / std::sqrt(std::pow(std::sin(a), 2) + 0.5 * c * c) * 0.62 * (1 + 0.03 * std::sin(30 * a));
}

void leafSheet(const std::filesystem::path& folder) {
    // Cells of 256 pixels keep each leaf its own texels far down the mip chain, where the
    // shadows of high leaves sample.
    const int cell = 256, size = 4 * cell;
    Bitmap albedo = rgbaBitmap(size, size);
    std::vector<double> height(std::size_t(size) * size, 0);
    const std::array<std::array<double, 3>, 16> colours = {{
        {0.55, 0.06, 0.02}, {0.70, 0.18, 0.02}, {0.75, 0.35, 0.03}, {0.45, 0.05, 0.03},
        {0.80, 0.45, 0.05}, {0.60, 0.12, 0.04}, {0.65, 0.28, 0.02}, {0.50, 0.20, 0.05},
        {0.70, 0.52, 0.08}, {0.62, 0.46, 0.06}, {0.75, 0.58, 0.12}, {0.55, 0.42, 0.08},
        {0.68, 0.50, 0.15}, {0.60, 0.40, 0.05}, {0.42, 0.22, 0.06}, {0.70, 0.60, 0.20}}};
    for (int kind = 0; kind < 16; ++kind) {
        // Four kinds to a row: kind 6 starts at pixel (512, 256).
        const int ox = (kind % 4) * cell, oy = (kind / 4) * cell;
        // Up to a quarter radian either way. It turns the outline and the side veins, while the
        // stem and the midrib follow px and stay upright.
        const double tilt = (hash(kind, 2, 62) - 0.5) * 0.5;
        for (int y = 0; y < cell; ++y)
            for (int x = 0; x < cell; ++x) {
                // Leaf axis points up the cell; the stem runs down.
                // A margin round each leaf keeps its neighbours out of the blurred mip levels.
                const double px = ((x + 0.5) / cell - 0.5) / 0.9, py = ((y + 0.5) / cell - 0.5) / 0.9;
                // The swapped arguments measure the angle from straight up, so a point above the
                // centre gives 0, the tip.
                const double a = std::atan2(px, -py) - tilt;
                const double r = std::hypot(px, py);
                const double edge = leafRadius(kind, a);
                // Coverage is 0.5 exactly on the outline and fades over little more than a pixel,
                // which smooths the edge.
                const double inside = std::clamp((edge - r) * cell / 1.5 + 0.5, 0.0, 1.0);
                // The stem ends at 0.47, inside the cell, so it does not reach the leaf in the row
                // below.
                const bool stem = std::abs(px) < 0.012 && py > 0 && py < 0.47;
                double alpha = std::max(inside, stem ? 1.0 : 0.0);
                // The first term is the midrib. The second follows rays from the centre, every 36
                // degrees for maples and every 20 for the rest; multiplying by r keeps those veins
                // from widening outwards like wedges. The sum can reach 1.6, which still leaves
                // the shade below positive.
                const double vein =
                    std::exp(-std::pow(px / 0.008, 2)) * (py < 0.3 ? 1 : 0) +
                    0.6 * std::exp(-std::pow(std::sin(a * (kind < 8 ? 5 : 9)) * r / 0.01, 2)) *
                        (r < edge * 0.9 ? 1 : 0);
                const double mottle = fbm(ox + x, oy + y, size, 32, 4, 70 + kind);
                const auto& c = colours[kind];
                // The tiny addend guards the division should the radius be zero.
                const double shade = (0.75 + 0.45 * mottle) * (1 - 0.35 * vein) *
                                     (0.85 + 0.3 * std::clamp(r / (edge + 1e-6), 0.0, 1.0));
                const double brown = std::clamp((r / (edge + 1e-6) - 0.8) * 3, 0.0, 1.0) * 0.4;
                // Colour is worked out even where alpha is 0, so the pixels round a blade hold
                // leaf colour, not black, when the sheet is filtered.
                albedo.setPixel(ox + x, oy + y,
                                {byte(srgb((c[0] * (1 - brown) + 0.25 * brown) * shade)),
                                 byte(srgb((c[1] * (1 - brown) + 0.12 * brown) * shade)),
                                 byte(srgb((c[2] * (1 - brown) + 0.04 * brown) * shade)),
                                 byte(alpha)});
                // The blade rises over the outer sixth of a unit to 2 pixels, and a full-strength
                // midrib cuts 1.2 back out. Alpha flattens all of this outside the leaf, leaving
                // only the mottle.
                height[std::size_t(oy + y) * size + ox + x] =
                    alpha * (2.0 * std::clamp((edge - r) * 6, 0.0, 1.0) - 1.2 * vein) +
                    0.6 * mottle;
            }
    }
    write(folder / "leaves_albedo.png", albedo, ImageFormat::png);
    write(folder / "leaves_normal.png",
          normals(height, size, size, 1.2, false, [](int, int) { return 1.0; }),
          ImageFormat::png);
}

void sand(const std::filesystem::path& folder) {
    const int size = 512, normalSize = 256;
    Bitmap albedo = rgbaBitmap(size, size);
    // Grains around a mean linear colour of (0.36, 0.31, 0.25), the colour the shader divides by.
    double sum[3] = {0, 0, 0};
    std::vector<std::array<double, 3>> linear(std::size_t(size) * size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double grain = hash(x, y, 80);
            // Halving the coordinates gives one value to a block of 2 x 2 pixels, so specks are
            // larger than grains. About 3% turn dark and 2% light.
            const double speck = hash(x / 2, y / 2, 81);
            const double cloud = fbm(x, y, size, 8, 3, 82);
            double k = 0.75 + 0.35 * grain + 0.25 * cloud;
            std::array<double, 3> c = {0.36 * k, 0.31 * k, 0.25 * k};
            if (speck > 0.97) c = {0.12, 0.11, 0.10};
            if (speck < 0.02) c = {0.62, 0.58, 0.52};
            linear[std::size_t(y) * size + x] = c;
            for (int i = 0; i < 3; ++i) sum[i] += c[i];
        }
    const double target[3] = {0.36, 0.31, 0.25};
    // A second pass is needed because the mean is known only once all pixels exist. Each channel
    // is scaled to its target while still linear: if red averaged 0.378, every red would be
    // multiplied by 0.36 / 0.378 = 0.952.
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const auto& c = linear[std::size_t(y) * size + x];
            Rgba8 p{};
            std::uint8_t* channel[3] = {&p.r, &p.g, &p.b};
            for (int i = 0; i < 3; ++i)
                *channel[i] = byte(srgb(c[i] * target[i] / (sum[i] / (double(size) * size))));
            p.a = 255;
            albedo.setPixel(x, y, p);
        }
    write(folder / "sand_albedo.jpg", albedo, ImageFormat::jpeg);
    // The per-pixel hash needs no period, as neighbouring values are unrelated anyway; only the
    // smooth fbm part has to wrap.
    std::vector<double> height(std::size_t(normalSize) * normalSize);
    for (int y = 0; y < normalSize; ++y)
        for (int x = 0; x < normalSize; ++x)
            height[std::size_t(y) * normalSize + x] =
                1.5 * hash(x, y, 83) + 2.0 * fbm(x, y, normalSize, 32, 3, 84);
    write(folder / "sand_normal.png",
          normals(height, normalSize, normalSize, 0.6, true, [](int, int) { return 1.0; }),
          ImageFormat::png);
}

// A rock's outline radius in rock-local units (1 = half the cell) at angle a.
double rockRadius(int kind, double a) {
    double r = 0.74;
    // The waves start at two, since a single wave round the circle would mostly shift the rock off
    // centre. Whole numbers of waves close the outline.
    for (int h = 2; h <= 5; ++h)
        r += 0.1 / h * std::sin(h * a + 6.28 * hash(kind, h, 90)) * (0.5 + hash(kind, h, 91));
    // The waves can add up to 0.19, which would give 0.93. The cap leaves at least 6 pixels of the
    // 64-pixel half cell free round the rock.
    return std::min(r, 0.9);
}

// Pixels along one side of a rock's cell. The sheet and the outline tables both convert to
// rock-local units with it, so one unit is 64 pixels.
constexpr int kRockCell = 128;

// Whether a rock-local point lies inside the rock (the alpha of the sheet, before smoothing).
double rockCover(int kind, double lx, double ly) {
    const double r = std::hypot(lx, ly);
    const double edge = rockRadius(kind, std::atan2(ly, lx));
    // Returns a fraction, not a yes or no: 0.5 on the outline, with a ramp 1.2 pixels wide across
    // it.
    return std::clamp((edge - r) * kRockCell / 2 / 1.2 + 0.5, 0.0, 1.0);
}

Bitmap rockAlbedo(std::vector<double>& height) {
    const int w = 4 * kRockCell, h = 3 * kRockCell;
    Bitmap albedo = rgbaBitmap(w, h);
    // Sized and cleared here for the caller. Eleven kinds fill a 4 x 3 sheet, so the last cell
    // keeps height 0.
    height.assign(std::size_t(w) * h, 0);
    for (int kind = 0; kind < 11; ++kind) {
        const int ox = (kind % 4) * kRockCell, oy = (kind / 4) * kRockCell;
        const bool granite = kind == 0;
        const bool rusty = kind == 1 || kind == 2 || kind == 4 || kind == 6 || kind == 8;
        for (int y = 0; y < kRockCell; ++y)
            for (int x = 0; x < kRockCell; ++x) {
                const double lx = (x + 0.5) / kRockCell * 2 - 1, ly = (y + 0.5) / kRockCell * 2 - 1;
                const double cover = rockCover(kind, lx, ly);
                const double edge = rockRadius(kind, std::atan2(ly, lx));
                // Distance relative to the outline in this direction, so the dome reaches zero at
                // the rock's edge whatever its shape. At 0.6 of the way out the dome is still 0.8.
                const double rel = std::clamp(std::hypot(lx, ly) / edge, 0.0, 1.0);
                const double dome = std::sqrt(std::max(0.0, 1 - rel * rel));
                const double bumps = fbm(ox + x, oy + y, 512, 16, 4, 100 + kind);
                const double speck = hash(ox + x, oy + y, 101);
                double r, g, b;
                if (granite) {
                    const double k = 0.45 + 0.2 * bumps + (speck > 0.9 ? -0.25 : 0) + (speck < 0.05 ? 0.15 : 0);
                    r = k;
                    g = k * 0.97;
                    b = k * 0.93;
                } else if (rusty) {
                    const double k = 0.5 + 0.5 * bumps;
                    r = 0.32 * k + 0.05 * speck;
                    g = 0.15 * k + 0.03 * speck;
                    b = 0.07 * k + 0.02 * speck;
                } else {
                    // Moss gathers on the high middle: with average bumps it starts at a dome of
                    // 0.35 and is complete at 0.85.
                    const double moss = std::clamp((dome - 0.35) * 2 + (bumps - 0.5) * 2, 0.0, 1.0);
                    const double k = 0.22 + 0.15 * bumps + 0.05 * speck;
                    r = k * (1 - moss) + 0.07 * moss * (0.7 + 0.6 * bumps);
                    g = k * (1 - moss) + 0.10 * moss * (0.7 + 0.6 * bumps);
                    b = k * 0.95 * (1 - moss) + 0.035 * moss;
                }
                albedo.setPixel(ox + x, oy + y,
                                {byte(srgb(r)), byte(srgb(g)), byte(srgb(b)), byte(cover)});
                // The weights add up to 1, so the height stays in 0...1 and can be stored directly
                // as alpha.
                height[std::size_t(oy + y) * w + ox + x] =
                    cover * (0.85 * std::pow(dome, 0.7) + 0.15 * bumps);
            }
    }
    return albedo;
}

void rocks(const std::filesystem::path& folder) {
    std::vector<double> height;
    Bitmap albedo = rockAlbedo(height);
    write(folder / "rocks_albedo.png", albedo, ImageFormat::png);
    const int w = 4 * kRockCell, h = 3 * kRockCell;
    // Strength 40 turns the 0...1 heights into pixels of relief. The same array, unscaled, becomes
    // the alpha channel.
    write(folder / "rocks_normal.png",
          normals(height, w, h, 40.0, false,
                  [&](int x, int y) { return height[std::size_t(y) * w + x]; }),
          ImageFormat::png);
}

// Signed distances from each rock's outline, measured on the sheet's alpha: 48 x 48 samples per
// kind at rock-local (-1 + 2i/47, -1 + 2j/47), negative inside, in rock-local units.
void outlines(const std::filesystem::path& file) {
    std::vector<double> height;
    // Draws the sheet again through the same function that rocks() uses, so the tables match the
    // shipped alpha. The heights are not needed here.
    const Bitmap albedo = rockAlbedo(height);
    std::ofstream out(file);
    out << "// Made by tools/tessaly-make-scene-textures --zen-outlines from the rock sheet's "
           "alpha.\n";
    for (int kind = 0; kind < 11; ++kind) {
        const int ox = (kind % 4) * kRockCell, oy = (kind / 4) * kRockCell;
        // Points outside the cell count as outside the rock, which keeps the neighbouring rocks on
        // the sheet out of the measurement. The threshold 128 is a coverage of one half, the
        // outline itself.
        const auto inside = [&](int x, int y) {
            if (x < 0 || y < 0 || x >= kRockCell || y >= kRockCell) return false;
            return albedo.pixel(ox + x, oy + y).a >= 128;
        };
        // Centres of the inside pixels with at least one outside neighbour above, below, left or
        // right. Distances are measured to these centres.
        std::vector<std::pair<double, double>> boundary;
        for (int y = 0; y < kRockCell; ++y)
            for (int x = 0; x < kRockCell; ++x)
                if (inside(x, y) && (!inside(x + 1, y) || !inside(x - 1, y) ||
                                     !inside(x, y + 1) || !inside(x, y - 1)))
                    boundary.push_back({(x + 0.5) / kRockCell * 2 - 1, (y + 0.5) / kRockCell * 2 - 1});
        out << "{";
        // Rows run down the rock with i changing fastest, so sample (i, j) is entry j * 48 + i of
        // its kind.
        for (int j = 0; j < 48; ++j)
            for (int i = 0; i < 48; ++i) {
                const double lx = -1 + 2.0 * i / 47, ly = -1 + 2.0 * j / 47;
                double best = 1e9;
                for (const auto& [bx, by] : boundary) best = std::min(best, std::hypot(lx - bx, ly - by));
                // The last sample lies at exactly 1, which would give pixel 128; the clamp brings
                // it back to 127.
                const int px = std::clamp(static_cast<int>((lx + 1) / 2 * kRockCell), 0, kRockCell - 1);
                const int py = std::clamp(static_cast<int>((ly + 1) / 2 * kRockCell), 0, kRockCell - 1);
                // The size comes from the nearest boundary pixel and the sign from the alpha of
                // the pixel under the sample.
                const double d = inside(px, py) ? -best : best;
                char text[24];
                // The second f and the comma are literal text, so -0.0213 is written as a float
                // constant, "-0.0213f,".
                std::snprintf(text, sizeof text, "%.4ff,", d);
                out << text;
            }
        out << "},\n";
    }
}

} // namespace

int main(int argc, char** argv) {
    try {
        // Tested before the argument count below, which would otherwise reject this three-argument
        // form.
        if (argc == 3 && std::string(argv[1]) == "--zen-outlines") {
            outlines(argv[2]);
            return 0;
        }
        if (argc != 2) {
            std::cerr << "usage: tessaly-make-scene-textures <resource folder>\n"
                         "       tessaly-make-scene-textures --zen-outlines <file>\n";
            // Exit status 2 means wrong arguments, 1 a failure while making the files.
            return 2;
        }
        const std::filesystem::path root = argv[1];
        const auto leaves = root / "Scenes" / "leaf-wind";
        const auto zen = root / "Scenes" / "zen-garden";
        // The five generators share no state and depend only on fixed salts, so their order does
        // not matter and a rerun computes the same pixels.
        stoneGround(leaves);
        woodGround(leaves);
        leafSheet(leaves);
        sand(zen);
        rocks(zen);
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "tessaly-make-scene-textures: " << error.what() << "\n";
        return 1;
    }
}
