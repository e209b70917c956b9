/*
 * Draws a star field into one bitmap by blending small patches prepared in advance. The
 * constructor sorts the stars into tiers, computes a pixel box for each, rasterises its patch from
 * a tinted sprite and finally records which stars overlap each twinkling one. drawAll() clears the
 * bitmap and blends the patches in stored order; drawTwinkles() then repeats that work only inside
 * the boxes of twinkling stars. It therefore needs a bitmap already filled by drawAll() with the
 * same visibility, since pixels outside those boxes keep their old values.
 */
#include "TessalyEngine/Sky/StarSheet.hpp"

#include "Platform/Foundation/Verify.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace tessaly {

using platform::Bitmap;

namespace {

// Every patch pixel averages this many samples a side, so stars of one or two pixels keep their
// brightness wherever they fall between pixel centres.
constexpr int kSamplesPerSide = 4;
// The side of the grid cells, in pixels, used to find stars that overlap a twinkling one.
constexpr int kCellSize = 32;

// Index 0...4 maps to a tint of -1...1. Index 4 scales red, green and blue by 1, 0.9 and 0.66;
// index 0 by 0.76, 0.9 and 1.
Bitmap makeSprite(int index) {
    const double a = index / 2.0 - 1;
    const double redFactor = a <= 0 ? 1 + 0.24 * a : 1;
    const double greenFactor = 1 - 0.1 * std::abs(a);
    const double blueFactor = 1 - 0.34 * std::max(a, 0.0);
    constexpr int n = StarSheet::spriteSize;
    Bitmap sprite(n, n, {.layout = platform::PixelLayout::rgba,
                         .alphaMode = platform::AlphaMode::premultiplied});
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const double dy = (i + 0.5) / n * 2 - 1;
            const double dx = (j + 0.5) / n * 2 - 1;
            const double p = dy * dy + dx * dx;
            if (p >= 1) continue;
            // The sum reaches about 1.25 at the centre, so the cap gives a flat, fully opaque core
            // inside the soft glow. The same value serves as alpha, and the tint factors never
            // exceed 1, so no colour exceeds alpha, as premultiplied pixels require.
            const double h = std::min(1.15 * std::exp(-9 * p) + 0.1 * (1 - p) * (1 - p), 1.0) * 255;
            sprite.setPixel(j, i, {static_cast<std::uint8_t>(h * redFactor),
                                   static_cast<std::uint8_t>(h * greenFactor),
                                   static_cast<std::uint8_t>(h * blueFactor),
                                   static_cast<std::uint8_t>(h)});
        }
    }
    return sprite;
}

// A bilinear sample of a premultiplied sprite at texel coordinates (texel centres at k + 0.5);
// outside the sprite it is transparent.
std::array<float, 4> sample(const Bitmap& sprite, double u, double v) {
    // Shifting by half a texel puts texel centres on whole numbers. At u = 0.25 the left neighbour
    // is -1 with weight 0.25; it is skipped below, so the edge fades to 0.75 of texel 0. Floor is
    // needed because a cast would turn -0.25 into 0.
    const double fx = u - 0.5, fy = v - 0.5;
    const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
    const double tx = fx - x0, ty = fy - y0;
    std::array<float, 4> result{};
    for (int dy = 0; dy <= 1; ++dy) {
        for (int dx = 0; dx <= 1; ++dx) {
            const int x = x0 + dx, y = y0 + dy;
            if (x < 0 || y < 0 || x >= sprite.width() || y >= sprite.height()) continue;
            const double weight = (dx ? tx : 1 - tx) * (dy ? ty : 1 - ty);
            const auto texel = sprite.pixel(x, y);
            result[0] += static_cast<float>(weight * texel.r / 255.0);
            result[1] += static_cast<float>(weight * texel.g / 255.0);
            result[2] += static_cast<float>(weight * texel.b / 255.0);
            result[3] += static_cast<float>(weight * texel.a / 255.0);
        }
    }
    return result;
}

} // namespace

const std::array<Bitmap, StarSheet::spriteCount>& StarSheet::starImages() {
    static const std::array<Bitmap, spriteCount> images = {makeSprite(0), makeSprite(1), makeSprite(2),
                                                           makeSprite(3), makeSprite(4)};
    return images;
}

int StarSheet::spriteIndex(double warmth) {
    // Five steps of 0.5 in warmth: 0.3 gives 2.6, which rounds to sprite 3. The clamp keeps warmth
    // outside -1...1 within the array.
    return static_cast<int>(std::clamp(std::round((warmth + 1) * 2), 0.0, 4.0));
}

double StarSheet::baseOpacity(const Star& star) {
    return (0.4 + 0.6 * star.brightness) * StarField::extinction(star.y);
}

StarSheet::StarSheet(std::span<const Star> stars, platform::Size size, double scale) : mSize(size), mScale(scale) {
    platform::verify(scale > 0 && size.width >= 0 && size.height >= 0, "a star sheet needs a size and a scale");
    // At least one pixel a side, so a sky of zero size still has a bitmap to draw into.
    mWidth = std::max(1, static_cast<int>(std::lround(size.width * scale)));
    mHeight = std::max(1, static_cast<int>(std::lround(size.height * scale)));
    const auto tiers = StarField::tiers(stars);
    for (int tier = 0; tier < StarField::tierCount; ++tier) {
        for (const auto& star : tiers[tier].stars) {
            Placed placed;
            placed.star = star;
            placed.tier = tier;
            placed.opacity = baseOpacity(star);
            // rasterise() works out the same side again; the two must agree, or the box would cut
            // off or misplace the sprite.
            const double side = 2.6 * star.diameter;
            const double centreX = star.x * size.width;
            // Star heights count from the bottom, bitmap rows from the top.
            const double centreY = (1 - star.y) * size.height;
            // Rounding outwards includes partly covered pixels. With side 2.6, centre 10 and scale
            // 2, the span 17.4...22.6 becomes pixels 17 up to, but not including, 23.
            placed.box.x0 = std::max(0, static_cast<int>(std::floor((centreX - side / 2) * scale)));
            placed.box.y0 = std::max(0, static_cast<int>(std::floor((centreY - side / 2) * scale)));
            placed.box.x1 = std::min(mWidth, static_cast<int>(std::ceil((centreX + side / 2) * scale)));
            placed.box.y1 = std::min(mHeight, static_cast<int>(std::ceil((centreY + side / 2) * scale)));
            // Stars with no pixel on the sheet are dropped, so starCount() can be lower than the
            // number passed in.
            if (placed.box.isEmpty()) continue;
            rasterise(placed);
            // The index is the slot the star is about to take, so this must come before the
            // push_back into mStars.
            if (star.twinkle.kind != Star::Twinkle::Kind::steady)
                mTwinklers.push_back(Twinkler{mStars.size(), {}});
            mStars.push_back(std::move(placed));
        }
    }
    // Runs last because it needs the boxes and final indices of all the stars.
    findOverlaps();
}

void StarSheet::rasterise(Placed& placed) const {
    const auto& sprite = starImages()[spriteIndex(placed.star.warmth)];
    const double side = 2.6 * placed.star.diameter;
    // The sprite's top-left corner in points, and texels per point.
    const double left = placed.star.x * mSize.width - side / 2;
    const double top = (1 - placed.star.y) * mSize.height - side / 2;
    const double texelsPerPoint = spriteSize / side;
    const auto& box = placed.box;
    // The patch starts at zero because the samples below are added up in it, row by row, four
    // floats per pixel.
    placed.patch.assign(static_cast<std::size_t>((box.x1 - box.x0) * (box.y1 - box.y0)) * 4, 0.f);
    constexpr double share = 1.0 / (kSamplesPerSide * kSamplesPerSide);
    std::size_t at = 0;
    for (int y = box.y0; y < box.y1; ++y) {
        for (int x = box.x0; x < box.x1; ++x, at += 4) {
            for (int sy = 0; sy < kSamplesPerSide; ++sy) {
                for (int sx = 0; sx < kSamplesPerSide; ++sx) {
                    // Sample points lie at 1/8, 3/8, 5/8 and 7/8 of the pixel, converted to points
                    // and then to texels of the sprite.
                    const double pointX = (x + (sx + 0.5) / kSamplesPerSide) / mScale;
                    const double pointY = (y + (sy + 0.5) / kSamplesPerSide) / mScale;
                    const auto value = sample(sprite, (pointX - left) * texelsPerPoint,
                                              (pointY - top) * texelsPerPoint);
                    for (int c = 0; c < 4; ++c) placed.patch[at + c] += static_cast<float>(value[c] * share);
                }
            }
        }
    }
}

// Sorts all stars into a coarse grid, so that a twinkling star is compared only with those sharing
// a cell instead of the whole field.
void StarSheet::findOverlaps() {
    if (mTwinklers.empty()) return;
    // Rounded up, so a width of 100 gives 4 columns. Boxes are clipped to the sheet, so a column
    // stays below this count and cell numbers do not collide.
    const int columns = (mWidth + kCellSize - 1) / kCellSize;
    std::unordered_map<int, std::vector<std::size_t>> cells;
    const auto eachCell = [&](const PixelBox& box, auto&& visit) {
        // The far edge is exclusive, hence the -1: a box covering pixels 30 and 31 stays in cell
        // 0.
        for (int row = box.y0 / kCellSize; row <= (box.y1 - 1) / kCellSize; ++row)
            for (int column = box.x0 / kCellSize; column <= (box.x1 - 1) / kCellSize; ++column)
                visit(row * columns + column);
    };
    for (std::size_t index = 0; index < mStars.size(); ++index)
        eachCell(mStars[index].box, [&](int cell) { cells[cell].push_back(index); });
    for (auto& twinkler : mTwinklers) {
        const auto& box = mStars[twinkler.star].box;
        eachCell(box, [&](int cell) {
            for (const auto index : cells[cell]) {
                const auto& other = mStars[index].box;
                // Sharing a cell is not enough; the boxes must share a pixel. A star passes this
                // test against itself, which is how drawTwinkles() comes to redraw the twinkling
                // star too.
                if (other.x0 < box.x1 && box.x0 < other.x1 && other.y0 < box.y1 && box.y0 < other.y1)
                    twinkler.overlaps.push_back(index);
            }
        });
        // Sorted indices restore drawing order, on which the blended result depends. Sorting also
        // brings together the duplicates from stars that share several cells, as std::unique
        // needs.
        std::sort(twinkler.overlaps.begin(), twinkler.overlaps.end());
        twinkler.overlaps.erase(std::unique(twinkler.overlaps.begin(), twinkler.overlaps.end()),
                                twinkler.overlaps.end());
    }
}

Bitmap StarSheet::makeBitmap() const { return Bitmap(mWidth, mHeight); }

double StarSheet::strength(const Placed& placed, const Visibility& visibility,
                           std::optional<double> twinkleTime) const {
    // The array holds one visibility per tier, so stars of a tier fade together. Opacity 0.7,
    // visibility 0.5 and twinkle factor 0.4 give 0.14.
    double value = placed.opacity * visibility[placed.tier];
    if (twinkleTime) value *= placed.star.twinkle.opacityFactor(*twinkleTime);
    return value;
}

// Source-over blending of a premultiplied patch: scaling all four channels by the strength fades
// the star, and what lies beneath keeps the share 1 - alpha.
void StarSheet::blend(Bitmap& sheet, const Placed& placed, double strength, const PixelBox& clip) {
    if (strength <= 0) return;
    const auto& box = placed.box;
    const int x0 = std::max(box.x0, clip.x0), x1 = std::min(box.x1, clip.x1);
    const int y0 = std::max(box.y0, clip.y0), y1 = std::min(box.y1, clip.y1);
    const auto factor = static_cast<float>(strength);
    const int patchWidth = box.x1 - box.x0;
    for (int y = y0; y < y1; ++y) {
        auto row = sheet.row(y);
        // The patch is indexed from its own box, not the clip. In a patch 6 pixels wide, starting
        // one row down and two pixels in skips (6 + 2) * 4 = 32 floats.
        const float* source = placed.patch.data() + (static_cast<std::size_t>((y - box.y0) * patchWidth + (x0 - box.x0)) * 4);
        for (int x = x0; x < x1; ++x, source += 4) {
            const float alpha = source[3] * factor;
            if (alpha <= 0) continue;
            const float keep = 1 - alpha;
            std::uint8_t* pixel = row.data() + static_cast<std::size_t>(x) * 4;
            // The sheet is BGRA; the patch is RGBA.
            const float red = source[0] * factor * 255 + pixel[2] * keep;
            const float green = source[1] * factor * 255 + pixel[1] * keep;
            const float blue = source[2] * factor * 255 + pixel[0] * keep;
            const float opacity = alpha * 255 + pixel[3] * keep;
            // Adding 0.5 makes the truncating cast round to nearest, and the cap keeps the value
            // within a byte.
            pixel[0] = static_cast<std::uint8_t>(std::min(blue + 0.5f, 255.f));
            pixel[1] = static_cast<std::uint8_t>(std::min(green + 0.5f, 255.f));
            pixel[2] = static_cast<std::uint8_t>(std::min(red + 0.5f, 255.f));
            pixel[3] = static_cast<std::uint8_t>(std::min(opacity + 0.5f, 255.f));
        }
    }
}

void StarSheet::drawAll(Bitmap& sheet, const Visibility& visibility,
                        std::optional<double> twinkleTime) const {
    platform::verify(sheet.width() == mWidth && sheet.height() == mHeight, "a star sheet bitmap of the sheet's size");
    auto bytes = sheet.bytes();
    // blend() adds onto what is there, so leftovers of an earlier drawing would show through.
    std::memset(bytes.data(), 0, bytes.size());
    const PixelBox everything{0, 0, mWidth, mHeight};
    for (const auto& placed : mStars) blend(sheet, placed, strength(placed, visibility, twinkleTime), everything);
}

void StarSheet::drawTwinkles(Bitmap& sheet, const Visibility& visibility, double time) const {
    platform::verify(sheet.width() == mWidth && sheet.height() == mHeight, "a star sheet bitmap of the sheet's size");
    for (const auto& twinkler : mTwinklers) {
        // Where the boxes of two twinkling stars overlap, the later one clears and fully redraws
        // the shared pixels for the same moment, so nothing is blended twice.
        const auto& box = mStars[twinkler.star].box;
        for (int y = box.y0; y < box.y1; ++y) {
            auto row = sheet.row(y);
            std::memset(row.data() + static_cast<std::size_t>(box.x0) * 4, 0,
                        static_cast<std::size_t>(box.x1 - box.x0) * 4);
        }
        for (const auto index : twinkler.overlaps) {
            const auto& placed = mStars[index];
            // Clipping to the box matters: a neighbour may reach beyond it, where its pixels were
            // not cleared and would be blended a second time.
            blend(sheet, placed, strength(placed, visibility, time), box);
        }
    }
}

} // namespace tessaly
