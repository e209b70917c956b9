#pragma once

#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Graphics/Geometry.hpp"
#include "TessalyEngine/Sky/Star.hpp"
#include "TessalyEngine/Sky/StarField.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace tessaly {

// The stars of one sky drawn into a single picture, so that a whole star field costs the
// compositor one layer instead of one layer per star.
//
// Each star is rasterised once, when the sheet is made, from its sprite image into a small patch
// of premultiplied colour at the sheet's scale. Drawing then only blends patches: a star's
// opacity is its base opacity (brighter stars stronger, dimmed near the horizon) times the
// visibility of its brightness tier times, while twinkling, its twinkle factor at that moment.
// A twinkle step redraws only the pixels under the twinkling stars, redrawing every star that
// overlaps them, so it gives the same pixels as a full redraw at the same moment.
//
// Stars are drawn tier by tier (faintest first), in the order of the field within a tier.
// Main thread only; immutable after construction apart from the bitmaps it draws into.
class StarSheet {
public:
    using Visibility = std::array<double, StarField::tierCount>;

    static constexpr int spriteSize = 32;
    static constexpr int spriteCount = 5;

    // The stars of a sky of `size` points, drawn at `scale` pixels per point.
    StarSheet(std::span<const Star> stars, platform::Size size, double scale);

    int pixelWidth() const { return mWidth; }
    int pixelHeight() const { return mHeight; }
    double scale() const { return mScale; }
    std::size_t starCount() const { return mStars.size(); }
    std::size_t twinklerCount() const { return mTwinklers.size(); }

    // A transparent bitmap of the sheet's size to draw into.
    platform::Bitmap makeBitmap() const;
    // Clears `sheet` and draws every star. With a twinkle time, twinkling stars are drawn at
    // their factor of that moment; without one, at full strength.
    void drawAll(platform::Bitmap& sheet, const Visibility& visibility,
                 std::optional<double> twinkleTime) const;
    // Redraws the pixels under the twinkling stars for the moment `time`; the rest of `sheet`
    // is left as it is.
    void drawTwinkles(platform::Bitmap& sheet, const Visibility& visibility, double time) const;

    // The star sprites, bluish (0) to warm (4): 32 x 32 premultiplied RGBA in sRGB, made once.
    static const std::array<platform::Bitmap, spriteCount>& starImages();
    // The sprite of a star of that warmth (-1...1).
    static int spriteIndex(double warmth);
    // A star's opacity before tiers and twinkles: 0.4...1 by brightness, dimmed near the horizon.
    static double baseOpacity(const Star& star);

private:
    struct PixelBox {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0; // x1, y1 exclusive
        bool isEmpty() const { return x1 <= x0 || y1 <= y0; }
    };
    struct Placed {
        Star star;
        int tier = 0;
        double opacity = 0;
        PixelBox box;
        std::vector<float> patch; // premultiplied r, g, b, a per pixel of box, 0...1
    };
    struct Twinkler {
        std::size_t star = 0;             // index into mStars
        std::vector<std::size_t> overlaps; // stars touching its box, in drawing order
    };

    void rasterise(Placed& placed) const;
    void findOverlaps();
    double strength(const Placed& placed, const Visibility& visibility,
                    std::optional<double> twinkleTime) const;
    static void blend(platform::Bitmap& sheet, const Placed& placed, double strength,
                      const PixelBox& clip);

    platform::Size mSize;
    int mWidth = 0;
    int mHeight = 0;
    double mScale = 1;
    std::vector<Placed> mStars; // drawing order
    std::vector<Twinkler> mTwinklers;
};

} // namespace tessaly
