/*
 * Computes the sky picture, single sky samples and the sun disc in linear light and encodes them
 * through one shared table. pixels() and color() reduce the scene to a Setup, take the gradient
 * for a height and let shade() add cloud and sun glow. pixels() runs fixed bands of rows on worker
 * threads, which only read the Setup, table and cloud field and each write their own rows. disc()
 * needs no Setup and yields a picture with transparency.
 */
#include "TessalyEngine/Sky/SkyRaster.hpp"

#include "TessalyEngine/Sky/CloudField.hpp"
#include "TessalyEngine/Sky/SkyPalette.hpp"

#include "Platform/Foundation/MainLoop.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

namespace tessaly::SkyRaster {
namespace {

// Linear 0...4 in steps of 1/1024, plus one closing entry that serves as the upper neighbour of
// the last step.
constexpr int kTableSize = 4097;
using EncodeTable = std::array<float, kTableSize>;

double clamp01(double x) {
    return std::min(std::max(x, 0.0), 1.0);
}
double smoothstep(double x) {
    const double c = clamp01(x);
    return c * c * (3 - 2 * c);
}
float smoothstepF(float x) {
    const float c = std::min(std::max(x, 0.0f), 1.0f);
    return c * c * (3 - 2 * c);
}

struct Rgb {
    float r = 0, g = 0, b = 0;
};

Rgb operator+(Rgb a, Rgb b) {
    return {a.r + b.r, a.g + b.g, a.b + b.b};
}
Rgb operator-(Rgb a, Rgb b) {
    return {a.r - b.r, a.g - b.g, a.b - b.b};
}
Rgb operator*(Rgb a, float k) {
    return {a.r * k, a.g * k, a.b * k};
}
Rgb operator*(float k, Rgb a) {
    return a * k;
}
Rgb mix(Rgb a, Rgb b, float f) {
    return a + (b - a) * f;
}

// The sRGB decoding curve, needed because light adds up correctly only in linear values: an
// encoded 0.5 is about 0.214 linear.
double linearComponent(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

Rgb linear(const SkyColor& color) {
    return {static_cast<float>(linearComponent(color.red)),
            static_cast<float>(linearComponent(color.green)),
            static_cast<float>(linearComponent(color.blue))};
}

// Linear light 0...4 through a soft shoulder above 0.5 (approaching, never reaching, 1) and the
// sRGB encoding, times 255; built once, on first use, by whichever thread comes first.
const EncodeTable& encodeTable() {
    static const EncodeTable table = [] {
        EncodeTable entries{};
        for (int i = 0; i < kTableSize; ++i) {
            double x = i / 1024.0;
            // Both parts meet at 0.5 with slope 1, so no edge shows. A linear 1.0 becomes about
            // 0.816 and encodes to about 233, which leaves room for brighter glow.
            if (x >= 0.5) x = 0.5 + 0.5 * (1 - std::exp(-2 * (x - 0.5)));
            const double encoded =
                x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055;
            entries[static_cast<std::size_t>(i)] = static_cast<float>(encoded * 255);
        }
        return entries;
    }();
    return table;
}

[[gnu::always_inline]] inline float lookup(const EncodeTable& table, float linearValue) {
    // A value of 0.1 gives 102.4: entry 102 plus 0.4 of the step to entry 103. The cap below keeps
    // the index at 4095 or less, so the entry after it exists, and makes infinity convertible to
    // int.
    float p = linearValue * 1024;
    if (!(p > 0)) p = 0; // negative or not a number
    if (p > 4095.99f) p = 4095.99f;
    const int i = static_cast<int>(p);
    return table[static_cast<std::size_t>(i)] +
           (p - static_cast<float>(i)) *
               (table[static_cast<std::size_t>(i) + 1] - table[static_cast<std::size_t>(i)]);
}

// Everything of a picture that does not depend on the pixel.
struct Setup {
    Rgb zenith, mid, horizon, sunlight;
    float coreAmplitude = 0, coreReach = 1; // reach = 1 / fall-off distance
    float haloAmplitude = 0, haloReach = 1;
    float wideAmplitude = 0, wideReach = 1;
    float scaleX = 1, scaleY = 1;
    float cloudOpacity = 0, lit = 0, rim = 0;
    float sunX = 0, sunY = 0, aspect = 1;

    explicit Setup(const SkyScene& scene) {
        const double e = scene.sunElevation;
        const SkyLook look = SkyPalette::look(e);
        zenith = linear(look.zenith);
        mid = linear(look.mid);
        horizon = linear(look.horizon);
        sunlight = linear(SkyPalette::sunlight(e));

        // t is 0 from 25 degrees up and 1 at the horizon and below; s fades the halo and wide glow
        // out between -1 and -16 degrees.
        const double t = clamp01(1 - e / 25);
        const double s = smoothstep((e + 16) / 15);
        // sunRadius() is a fraction of the shorter side, but shade() measures in picture heights,
        // so a narrow picture needs a conversion: an aspect of 0.5 halves the fall-off, while one
        // of 1 or more leaves it alone. Below 0.01 the divisor stays at 100, which also avoids
        // dividing by an aspect of zero.
        const double coreFalloff =
            scene.aspect < 0.01 ? 2 * SkyPalette::sunRadius(e) / 100
                                : 2 * SkyPalette::sunRadius(e) / std::max(1 / scene.aspect, 1.0);
        coreAmplitude = static_cast<float>((3.2 - 1.4 * t) * look.sunVisibility);
        coreReach = 1 / static_cast<float>(coreFalloff);
        haloAmplitude = static_cast<float>(s * (0.3 + 0.6 * t));
        haloReach = 1 / static_cast<float>(0.085 * (1 + t));
        wideAmplitude = static_cast<float>(s * (0.05 + 0.75 * t));
        wideReach = 1 / static_cast<float>(0.36 + 0.06 * t);

        // The glow flattens into a wide ellipse as the sun sinks.
        scaleX = static_cast<float>(1 - 0.5 * t);
        // At the horizon the scales are 0.5 and 2.2, so the glow reaches 4.4 times as far sideways
        // as upwards.
        scaleY = static_cast<float>(1 + 1.2 * t + 0.3 * clamp01(-e / 10));

        // Zero at -11 degrees and below or without cover, which lets pixels() do without a cloud
        // field; the elevation part is full from -3 degrees up.
        cloudOpacity = static_cast<float>(smoothstep((e + 11) / 8) * clamp01(scene.cloudCover));
        lit = static_cast<float>(smoothstep((e + 5) / 17));
        // Sunlit cloud edges belong to a low sun: they build up from -8 to -1 degrees and fade
        // again from 5 to 18.
        rim = static_cast<float>(smoothstep((e + 8) / 7) * (1 - smoothstep((e - 5) / 13)));

        sunX = static_cast<float>(scene.sunX);
        sunY = static_cast<float>(scene.sunY);
        aspect = static_cast<float>(scene.aspect);
    }

    // h runs from 0 at the top to 1 at the bottom. The blend to `mid` ends at 0.78 and the one to
    // `horizon` starts at 0.42, so they overlap and no band shows; the bottom row is nearly pure
    // horizon.
    Rgb base(float v) const {
        const float h = 1 - std::min(std::max(v, 0.0f), 1.0f);
        const float a = smoothstepF(h / 0.78f);
        const float b = std::pow(smoothstepF((h - 0.42f) / (1 - 0.42f)), 1.25f);
        return mix(mix(zenith, mid, a), horizon, b);
    }

    float dx(float u) const { return (u - sunX) * aspect; }
    float dy(float v) const { return v - sunY; }

    // The linear colour of a pixel at (dx, dy) from the sun, over the gradient colour `base`,
    // under a cloud of thickness `thickness` (0 where there is none).
    [[gnu::always_inline]] Rgb shade(float dx, float dy, Rgb colour, float thickness) const {
        // The stretched distance shapes the glow only; the cloud lighting below uses the plain
        // one.
        const float sdx = scaleX * dx, sdy = scaleY * dy;
        const float r = std::sqrt(sdx * sdx + sdy * sdy);
        float glow = 0;
        if (coreAmplitude > 0) glow += coreAmplitude * std::exp(-r * coreReach);
        if (haloAmplitude > 0) glow += haloAmplitude * std::exp(-r * haloReach);
        if (wideAmplitude > 0) glow += wideAmplitude * std::exp(-r * wideReach);

        float attenuation = 1;
        const float cloud = cloudOpacity * thickness;
        // Thinner cloud would move the colour by less than 0.2 % of the way, so its square root
        // and exponential are skipped.
        if (cloud > 0.002f) {
            const float near = std::exp(-std::sqrt(dx * dx + dy * dy) / 0.55f);
            // Thick cloud is darker, from 0.86 down to 0.6 in full light. As the light goes, grey
            // gives way to 62 % of the sky colour behind, so night clouds are dark shapes and not
            // grey ones.
            const float grey = (0.86f - 0.26f * thickness) * lit;
            const Rgb shadow = (1 - lit) * 0.62f * colour;
            const float rimAmount = (1 - 0.45f * thickness) * (1.25f * near + 0.2f) * rim;
            const Rgb cloudColour = shadow + Rgb{grey, grey, grey} + rimAmount * sunlight;
            // At most 0.9 of the cloud colour is mixed in, so some sky still shows through the
            // thickest cloud.
            colour = colour + (cloudColour - colour) * (0.9f * cloud);
            attenuation = 1 - 0.5f * cloud;
        }
        // The glow is added after the cloud so that the sun shines through it, at half strength
        // under full cloud.
        return colour + glow * attenuation * sunlight;
    }
};

std::uint8_t ditheredByte(const EncodeTable& table, float linearValue, float dither) {
    // The 0.5 cancels the dither's lower limit, and the cast cuts off the fraction: a level of
    // 100.3 becomes 101 in about 30 % of pixels and 100 in the rest, which hides steps in smooth
    // gradients.
    const float value =
        std::min(std::max(lookup(table, linearValue) + dither + 0.5f, 0.0f), 255.0f);
    return static_cast<std::uint8_t>(value);
}

} // namespace

float encoded(float linearValue) {
    return lookup(encodeTable(), linearValue);
}

std::vector<std::uint8_t> pixels(int width, int height, const SkyScene& scene, int maximumWorkers) {
    if (width < 1 || height < 1) return {};
    const Setup setup(scene);
    const EncodeTable& table = encodeTable();
    std::shared_ptr<const CloudField> field;
    if (setup.cloudOpacity > 0) field = CloudField::shared(width, height, scene.seed);

    // Infinity and not-a-number must go before the cast to int below, which is undefined for them.
    const double drift = std::isfinite(scene.cloudDrift) ? scene.cloudDrift : 0;
    // A drift of -0.25 over 400 columns gives 0.75 * 400 = 300. The remainder is needed for tiny
    // negative drifts, whose fraction rounds up to 1 and would give a shift equal to the width.
    const int shift = static_cast<int>((drift - std::floor(drift)) * width) % width;

    std::vector<float> columnDx(static_cast<std::size_t>(width));
    for (int column = 0; column < width; ++column)
        columnDx[static_cast<std::size_t>(column)] =
            setup.dx(static_cast<float>((column + 0.5) / width));

    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    // Filled with 255, so the alpha bytes are already opaque and the loop writes only the three
    // colours.
    std::vector<std::uint8_t> bytes(rowBytes * static_cast<std::size_t>(height), 255);
    // The count depends on the height and not on `maximumWorkers`, because the dither is seeded
    // per band and the picture would otherwise change with the number of threads.
    const int bands = std::min(height, 8);

    platform::concurrentPerform(
        bands,
        [&](int band) {
            // Each band's dither sequence is fixed by its index, so the result does not depend
            // on which thread draws which band or when.
            std::uint32_t state = static_cast<std::uint32_t>(band + 1) * 0x9E3779B9u;
            // Each band ends where the next begins, so no row is missed or written by two threads:
            // with 10 rows, band 3 takes rows 3 and 4 and band 4 starts at 5.
            const int firstRow = band * height / bands;
            const int endRow = (band + 1) * height / bands;
            for (int row = firstRow; row < endRow; ++row) {
                const float v = static_cast<float>(1 - (row + 0.5) / height);
                const Rgb base = setup.base(v);
                const float dy = setup.dy(v);
                const float* clouds =
                    field ? field->values().data() + static_cast<std::size_t>(row) * width
                          : nullptr;
                std::uint8_t* out = bytes.data() + static_cast<std::size_t>(row) * rowBytes;
                int cloudColumn = shift;
                for (int column = 0; column < width; ++column) {
                    state = state * 1664525u + 1013904223u;
                    // The upper 24 bits fit a float exactly and give -0.5 to just under 0.5. The
                    // three channels share the value.
                    const float dither = static_cast<float>(state >> 8) * 0x1.0p-24f - 0.5f;
                    const float thickness = clouds ? clouds[cloudColumn] : 0.0f;
                    if (++cloudColumn == width) cloudColumn = 0;
                    const Rgb colour = setup.shade(columnDx[static_cast<std::size_t>(column)], dy,
                                                   base, thickness);
                    out[0] = ditheredByte(table, colour.r, dither);
                    out[1] = ditheredByte(table, colour.g, dither);
                    out[2] = ditheredByte(table, colour.b, dither);
                    out += 4;
                }
            }
        },
        maximumWorkers);
    return bytes;
}

// One undithered sample by the same steps as a pixel. The cloud comes from a 256 by 160 field
// whatever the picture's size, so samples with the same seed share one cache entry; thickness()
// wraps the drifted position.
SkyColor color(double u, double v, const SkyScene& scene) {
    const Setup setup(scene);
    const EncodeTable& table = encodeTable();
    float thickness = 0;
    if (scene.cloudCover > 0)
        thickness = CloudField::shared(256, 160, scene.seed)->thickness(u + scene.cloudDrift, v);
    const float vf = static_cast<float>(v);
    const Rgb colour =
        setup.shade(setup.dx(static_cast<float>(u)), setup.dy(vf), setup.base(vf), thickness);
    return {lookup(table, colour.r) / 255.0, lookup(table, colour.g) / 255.0,
            lookup(table, colour.b) / 255.0};
}

// Draws the disc in a square four disc radii wide, leaving room for the corona. Colours are
// premultiplied by the coverage, so the picture must be composited that way.
std::vector<std::uint8_t> disc(int size, double sunElevation) {
    if (size < 1) return {};
    const EncodeTable& table = encodeTable();
    const double e = sunElevation;
    const double low = clamp01(1 - e / 12); // 1 at and below the horizon, 0 from 12 degrees up
    // The two edges are coloured as if at different elevations, so a low sun is redder at its
    // lower edge; at 12 degrees and above the lower offset is gone.
    const Rgb top = linear(SkyPalette::sunlight(e + 1.5));
    const Rgb bottom = linear(SkyPalette::sunlight(e - 0.8 * low));
    const auto gain = static_cast<float>(3 + 3.9 * (1 - low) * (1 - low));
    const auto edge = static_cast<float>(0.16 - 0.06 * low);
    const auto corona = static_cast<float>(0.5 - 0.12 * low);
    const float half = static_cast<float>(size) / 2;

    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size) * size * 4, 0);
    std::uint8_t* out = bytes.data();
    for (int i = 0; i < size; ++i) {
        const float y = ((static_cast<float>(i) + 0.5f - half) / half) * 2;
        // The lower edge takes the redder colour.
        const Rgb rowColour =
            gain * mix(top, bottom, std::min(std::max((y + 1) * 0.5f, 0.0f), 1.0f));
        for (int j = 0; j < size; ++j, out += 4) {
            const float x = ((static_cast<float>(j) + 0.5f - half) / half) * 2;
            const float r = std::sqrt(x * x + y * y); // in disc radii
            // Pixels out here keep their initial transparent zeros. The corona's factor (1 -
            // outside) squared also reaches 0 at r = 2, so no seam shows.
            if (r >= 2) continue;
            const float outside = std::max(r - 1, 0.0f);
            const float glow = std::exp(-outside / 0.22f);
            // Full up to 1 - edge, half at the rim and zero from 1 + edge outwards, which smooths
            // the outline.
            const float body = smoothstepF((1 + edge - r) / (2 * edge));
            // The corona fills only what the body leaves uncovered, so the two join without a
            // bright ring.
            const float coverage =
                std::min(body + (1 - outside) * (1 - outside) * corona * glow * (1 - body), 1.0f);
            // Lifts the centre by 0.5 in linear light, falling to nothing at the rim.
            const float brighten = 0.5f * std::max(1 - r * r, 0.0f);
            out[0] = static_cast<std::uint8_t>(lookup(table, rowColour.r + brighten) * coverage);
            out[1] = static_cast<std::uint8_t>(lookup(table, rowColour.g + brighten) * coverage);
            out[2] = static_cast<std::uint8_t>(lookup(table, rowColour.b + brighten) * coverage);
            out[3] = static_cast<std::uint8_t>(coverage * 255);
        }
    }
    return bytes;
}

} // namespace tessaly::SkyRaster
