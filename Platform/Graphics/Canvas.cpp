#include "Platform/Graphics/Canvas.hpp"
#include "Platform/Graphics/BlurCache.hpp"

#include "Platform/Foundation/Verify.hpp"
#include "Platform/Graphics/Codecs/CodecSupport.hpp"
#include "Platform/Graphics/Text/TextLayoutImpl.hpp"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <numbers>
#include <span>
#include <unordered_map>

namespace tessaly::platform {

namespace {

// ---- blur -----------------------------------------------------------------------------------

// Division of a box sum by the box's width, rounded to nearest, as a multiplication: `(sum +
// width / 2) * magic >> 32` with magic = ceil(2^32 / width) gives exactly what the division does
// while (sum + width / 2) * width stays under 2^32 (sums of at most 255 per sample over boxes of
// at most a few thousand samples). A division costs some twenty times a multiplication, once per
// sample and pass.
struct BoxDivision {
    explicit BoxDivision(int width)
        : half(unsigned(width) / 2), magic(std::uint32_t(((std::uint64_t(1) << 32) + unsigned(width) - 1) / unsigned(width))) {}
    std::uint8_t operator()(unsigned sum) const {
        return std::uint8_t((std::uint64_t(sum + half) * magic) >> 32);
    }
    unsigned half;
    std::uint32_t magic;
};

// One box pass of width 2 radius + 1 over `count` samples in a row, outside samples 0.
void boxPass(const std::uint8_t* in, std::uint8_t* out, int count, int radius, BoxDivision divide) {
    unsigned sum = 0;
    for (int i = 0; i < std::min(radius, count); ++i) sum += in[i];
    for (int i = 0; i < count; ++i) {
        if (i + radius < count) sum += in[i + radius];
        if (i - radius - 1 >= 0) sum -= in[i - radius - 1];
        out[i] = divide(sum);
    }
}

// The same pass down the columns of `rows` rows of `length` bytes, every byte its own column: a
// running sum for each column, carried row by row, so each row is read and written whole (the
// loops over a row vectorise) instead of a column being walked a stride at a time.
//
// A row whose whole box is rows like it (the straight middle of a card's shadow mask, most of
// it) comes out as it went in: it is copied, and the sums are made again where the rows change.
void boxPassDown(const std::uint8_t* in, std::ptrdiff_t inStride, std::uint8_t* out, std::ptrdiff_t outStride,
                 int length, int rows, int radius, BoxDivision divide, std::uint32_t* sums) {
    // How many rows up to each one hold the same bytes as it.
    std::vector<int> alike(static_cast<std::size_t>(rows), 1);
    for (int y = 1; y < rows; ++y)
        if (std::memcmp(in + y * inStride, in + (y - 1) * inStride, std::size_t(length)) == 0)
            alike[std::size_t(y)] = alike[std::size_t(y - 1)] + 1;
    bool summed = false;
    for (int y = 0; y < rows; ++y) {
        const int top = y - radius, bottom = y + radius;
        std::uint8_t* row = out + y * outStride;
        if (top >= 0 && bottom < rows && alike[std::size_t(bottom)] > 2 * radius) {
            std::memcpy(row, in + y * inStride, std::size_t(length));
            summed = false;
            continue;
        }
        if (!summed) {
            std::fill(sums, sums + length, 0u);
            for (int from = std::max(top, 0); from <= std::min(bottom, rows - 1); ++from) {
                const std::uint8_t* added = in + from * inStride;
                for (int x = 0; x < length; ++x) sums[x] += added[x];
            }
            summed = true;
        } else {
            if (bottom < rows) {
                const std::uint8_t* added = in + bottom * inStride;
                for (int x = 0; x < length; ++x) sums[x] += added[x];
            }
            if (top - 1 >= 0) {
                const std::uint8_t* dropped = in + (top - 1) * inStride;
                for (int x = 0; x < length; ++x) sums[x] -= dropped[x];
            }
        }
        for (int x = 0; x < length; ++x)
            row[x] = std::uint8_t((std::uint64_t(sums[x] + divide.half) * divide.magic) >> 32);
    }
}

// The largest copy a blur keeps for the next one on its thread.
constexpr std::size_t kKeptBlurBytes = std::size_t(2) << 20;

// Three box passes along rows then along columns approximate a Gaussian (the box width from
// the usual 3 sqrt(2 pi) / 4 sigma rule, made odd so each pass stays centred).
void blurPixels(std::uint8_t* data, int width, int height, std::ptrdiff_t stride, int channels,
                double sigma) {
    if (sigma <= 0.2 || width <= 0 || height <= 0) return;
    int boxWidth = int(std::floor(sigma * 3 * std::sqrt(2 * std::numbers::pi) / 4 + 0.5));
    if (boxWidth % 2 == 0) ++boxWidth;
    const int radius = boxWidth / 2;
    if (radius == 0) return;
    const BoxDivision divide(boxWidth);
    std::vector<std::uint8_t> a(static_cast<std::size_t>(width)), b(a.size());
    // A row like the one before it blurs as that one did (the rows across a card's middle).
    const std::size_t rowBytes = std::size_t(width) * std::size_t(channels);
    std::vector<std::uint8_t> before(rowBytes), blurredBefore(rowBytes);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* line = data + y * stride;
        if (y > 0 && std::memcmp(line, before.data(), rowBytes) == 0) {
            std::memcpy(line, blurredBefore.data(), rowBytes);
            continue;
        }
        std::memcpy(before.data(), line, rowBytes);
        for (int c = 0; c < channels; ++c) {
            for (int x = 0; x < width; ++x) a[x] = line[x * channels + c];
            boxPass(a.data(), b.data(), width, radius, divide);
            boxPass(b.data(), a.data(), width, radius, divide);
            boxPass(a.data(), b.data(), width, radius, divide);
            for (int x = 0; x < width; ++x) line[x * channels + c] = b[x];
        }
        std::memcpy(blurredBefore.data(), line, rowBytes);
    }
    // Down the columns: the picture into a copy and back, twice, then the last pass's copy back.
    const int length = width * channels;
    std::vector<std::uint32_t> sums(static_cast<std::size_t>(length));
    // A copy of a usual size is kept for the next blur on this thread (fresh, it is page faults
    // again); a larger one is pixel memory of its own (whole huge pages), left unfilled as the
    // first pass writes all of it.
    using Pixels = std::vector<std::uint8_t, PixelAllocator<std::uint8_t>>;
    thread_local Pixels kept;
    Pixels single;
    const std::size_t bytes = std::size_t(length) * std::size_t(height);
    Pixels& copy = bytes <= kKeptBlurBytes ? kept : single;
    if (copy.size() < bytes) copy.resize(bytes);
    boxPassDown(data, stride, copy.data(), length, length, height, radius, divide, sums.data());
    boxPassDown(copy.data(), length, data, stride, length, height, radius, divide, sums.data());
    boxPassDown(data, stride, copy.data(), length, length, height, radius, divide, sums.data());
    for (int y = 0; y < height; ++y)
        std::memcpy(data + y * stride, copy.data() + std::size_t(y) * std::size_t(length), std::size_t(length));
}

// ---- cairo translations ---------------------------------------------------------------------

cairo_operator_t operatorFor(BlendMode mode) {
    switch (mode) {
    case BlendMode::normal: return CAIRO_OPERATOR_OVER;
    case BlendMode::multiply: return CAIRO_OPERATOR_MULTIPLY;
    case BlendMode::screen: return CAIRO_OPERATOR_SCREEN;
    case BlendMode::overlay: return CAIRO_OPERATOR_OVERLAY;
    case BlendMode::darken: return CAIRO_OPERATOR_DARKEN;
    case BlendMode::lighten: return CAIRO_OPERATOR_LIGHTEN;
    case BlendMode::colorDodge: return CAIRO_OPERATOR_COLOR_DODGE;
    case BlendMode::colorBurn: return CAIRO_OPERATOR_COLOR_BURN;
    case BlendMode::hardLight: return CAIRO_OPERATOR_HARD_LIGHT;
    case BlendMode::softLight: return CAIRO_OPERATOR_SOFT_LIGHT;
    case BlendMode::difference: return CAIRO_OPERATOR_DIFFERENCE;
    case BlendMode::exclusion: return CAIRO_OPERATOR_EXCLUSION;
    case BlendMode::hue: return CAIRO_OPERATOR_HSL_HUE;
    case BlendMode::saturation: return CAIRO_OPERATOR_HSL_SATURATION;
    case BlendMode::color: return CAIRO_OPERATOR_HSL_COLOR;
    case BlendMode::luminosity: return CAIRO_OPERATOR_HSL_LUMINOSITY;
    case BlendMode::plusLighter: return CAIRO_OPERATOR_ADD;
    case BlendMode::clear: return CAIRO_OPERATOR_CLEAR;
    case BlendMode::copy: return CAIRO_OPERATOR_SOURCE;
    case BlendMode::sourceIn: return CAIRO_OPERATOR_IN;
    case BlendMode::sourceOut: return CAIRO_OPERATOR_OUT;
    case BlendMode::sourceAtop: return CAIRO_OPERATOR_ATOP;
    case BlendMode::destinationOver: return CAIRO_OPERATOR_DEST_OVER;
    case BlendMode::destinationIn: return CAIRO_OPERATOR_DEST_IN;
    case BlendMode::destinationOut: return CAIRO_OPERATOR_DEST_OUT;
    case BlendMode::xorMode: return CAIRO_OPERATOR_XOR;
    }
    return CAIRO_OPERATOR_OVER;
}

cairo_filter_t filterFor(InterpolationQuality quality) {
    switch (quality) {
    case InterpolationQuality::none: return CAIRO_FILTER_NEAREST;
    case InterpolationQuality::low: return CAIRO_FILTER_BILINEAR;
    case InterpolationQuality::medium: return CAIRO_FILTER_BILINEAR;
    // BEST sharpens upscaled pictures into blocks; GOOD is bilinear up and box-filtered down.
    case InterpolationQuality::high: return CAIRO_FILTER_GOOD;
    }
    return CAIRO_FILTER_GOOD;
}

struct PatternDeleter {
    void operator()(cairo_pattern_t* pattern) const { cairo_pattern_destroy(pattern); }
};
using PatternPtr = std::unique_ptr<cairo_pattern_t, PatternDeleter>;

struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

struct ContextDeleter {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
using ContextPtr = std::unique_ptr<cairo_t, ContextDeleter>;

void addStops(cairo_pattern_t* pattern, const std::vector<GradientStop>& stops, double alpha) {
    for (const GradientStop& stop : stops)
        cairo_pattern_add_color_stop_rgba(pattern, std::clamp(stop.location, 0.0, 1.0), stop.color.r,
                                          stop.color.g, stop.color.b, stop.color.a * alpha);
}

// The premultiplied colour at `location` of a list of stops (sorted by location).
std::array<double, 4> premultipliedAt(const std::vector<GradientStop>& stops, double location) {
    const auto premultiply = [](const Color& c) {
        return std::array<double, 4>{c.r * c.a, c.g * c.a, c.b * c.a, c.a};
    };
    if (stops.empty()) return {0, 0, 0, 0};
    if (location <= stops.front().location) return premultiply(stops.front().color);
    for (std::size_t i = 1; i < stops.size(); ++i) {
        if (location > stops[i].location) continue;
        const double span = stops[i].location - stops[i - 1].location;
        const double f = span > 0 ? (location - stops[i - 1].location) / span : 1;
        const auto a = premultiply(stops[i - 1].color), b = premultiply(stops[i].color);
        return {a[0] + (b[0] - a[0]) * f, a[1] + (b[1] - a[1]) * f, a[2] + (b[2] - a[2]) * f,
                a[3] + (b[3] - a[3]) * f};
    }
    return premultiply(stops.back().color);
}

// The standard deviation in device pixels of a blur given in user units, bounded so that a wild
// value costs a large blur at worst, never an overflow.
double blurSigma(double blur, double scale) {
    const double sigma = blur / 2 * scale;
    return std::isfinite(sigma) ? std::clamp(sigma, 0.0, 512.0) : 0.0;
}

// Dash lengths Cairo accepts: none negative and not all zero; anything else draws solid.
bool usableDashes(const std::vector<double>& dashes) {
    bool anyLength = false;
    for (double dash : dashes) {
        if (!(dash >= 0) || !std::isfinite(dash)) return false;
        anyLength = anyLength || dash > 0;
    }
    return anyLength;
}

struct DeviceBox {
    int x = 0, y = 0, width = 0, height = 0;
    bool isEmpty() const { return width <= 0 || height <= 0; }
};

DeviceBox intersect(DeviceBox a, DeviceBox b) {
    const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
    return {x0, y0, x1 - x0, y1 - y0};
}

// ---- shadow masks ---------------------------------------------------------------------------

// What a filled shape's blurred shadow mask depends on: the shape in device pixels (path and
// transform), the fill's alpha, and the shadow's offset and blur in device pixels. The shadow's
// colour is applied when the mask is composited, so it is not part of it. Where the shape lies
// in whole device pixels is not part of it either: the mask is kept relative to a whole pixel
// of the shape (see keptShadowPlace), so the same shape drawn elsewhere takes the same mask.
struct ShadowMaskKey {
    Path path;
    Paint paint;
    double alpha = 1;
    cairo_fill_rule_t rule = CAIRO_FILL_RULE_WINDING;
    cairo_antialias_t antialias = CAIRO_ANTIALIAS_DEFAULT;
    std::array<double, 6> matrix{};
    double dx = 0, dy = 0, sigma = 0;
    bool operator==(const ShadowMaskKey&) const = default;
};

// A blurred A8 mask covering `work` (device pixels, relative to the origin it is kept at) in
// full, whatever the clip was.
struct ShadowMask {
    std::vector<std::uint8_t> pixels;
    int stride = 0;
    DeviceBox work;
    // Device pixels that the shape casting the shadow covers wholly (empty when none are known):
    // where an opaque fill of the shape is drawn over its shadow, none of the shadow shows.
    DeviceBox covered;
    // For a shape's coverage: a box of pixels with none (empty when none is worth leaving out),
    // the inside of an outline, which compositing the mask leaves alone.
    DeviceBox uncovered;
};

// The last few pictures made from a key, most recently used first, within a count and a byte
// bound (the newest is kept whatever its size). Each holds only pixels computed from its key, so
// whoever draws the same thing gets the same picture, and sharing them across canvases is what
// saves the blur. Entries are read only once stored; a mutex guards the list because canvases
// may draw on several threads.
std::size_t keptBytes(const ShadowMask& mask) { return mask.pixels.size(); }
std::size_t keptBytes(const Bitmap& picture) { return picture.bytes().size(); }

// Entries are found through a hash of their key (keyHash), not by a walk along the list: a
// gallery's frame looks hundreds of shapes up among hundreds kept, and each step of such a walk
// reads a list node from cold memory.
template <typename Key, typename Picture> class KeptPictures {
public:
    KeptPictures(std::size_t maxBytes, std::size_t maxEntries) : mMaxBytes(maxBytes), mMaxEntries(maxEntries) {}

    std::shared_ptr<const Picture> find(const Key& key) {
        const std::lock_guard lock(mMutex);
        const auto [first, last] = mByHash.equal_range(keyHash(key));
        for (auto found = first; found != last; ++found) {
            const auto it = found->second;
            if (!(it->first == key)) continue;
            mEntries.splice(mEntries.begin(), mEntries, it); // most recently used first
            return mEntries.front().second;
        }
        return nullptr;
    }

    void insert(Key key, std::shared_ptr<const Picture> picture) {
        const std::lock_guard lock(mMutex);
        mBytes += keptBytes(*picture);
        const std::uint64_t hash = keyHash(key);
        mEntries.emplace_front(std::move(key), std::move(picture));
        mByHash.emplace(hash, mEntries.begin());
        while (mEntries.size() > 1 && (mBytes > mMaxBytes || mEntries.size() > mMaxEntries)) {
            const auto oldest = std::prev(mEntries.end());
            const auto [first, last] = mByHash.equal_range(keyHash(oldest->first));
            for (auto found = first; found != last; ++found)
                if (found->second == oldest) {
                    mByHash.erase(found);
                    break;
                }
            mBytes -= keptBytes(*oldest->second);
            mEntries.pop_back();
        }
    }

private:
    using Entries = std::list<std::pair<Key, std::shared_ptr<const Picture>>>;
    const std::size_t mMaxBytes, mMaxEntries;
    std::mutex mMutex;
    Entries mEntries;
    std::unordered_multimap<std::uint64_t, typename Entries::iterator> mByHash;
    std::size_t mBytes = 0;
};

// What the coverage of a shape of one colour depends on: its outline moved to its box's
// whole-unit corner, the transform with its whole device pixels left out, how it is filled or
// stroked, and the antialiasing. The same tile outline, badge or icon drawn elsewhere on the same
// fraction of a pixel has the same coverage, moved.
struct ShapeMaskKey {
    std::uint64_t hash = 0; // of the rest, compared first
    Path path;
    std::array<double, 6> matrix{};
    cairo_fill_rule_t rule = CAIRO_FILL_RULE_WINDING;
    cairo_antialias_t antialias = CAIRO_ANTIALIAS_DEFAULT;
    std::optional<StrokeStyle> stroke; // none: filled
    bool operator==(const ShapeMaskKey&) const = default;
};

std::uint64_t mixHash(std::uint64_t hash, double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return (hash ^ bits) * 0x100000001b3ull;
}

// What kept pictures are found by (equal keys, equal hashes).
std::uint64_t keyHash(const ShapeMaskKey& key) { return key.hash; }
std::uint64_t keyHash(const ShadowMaskKey& key) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const double v : key.matrix) hash = mixHash(hash, v);
    for (const double v : {key.alpha, key.dx, key.dy, key.sigma, double(key.path.elements().size())})
        hash = mixHash(hash, v);
    return hash;
}

// The steps per user unit a kept shape's outline is drawn to.
constexpr double kShapeUnits = 1024;
// How many places within a device pixel a kept shape's coverage is drawn at, along each axis.
constexpr double kShapePlaces = 16;

// The shapes seen once, by their key's hash: a shape's coverage is kept the second time it is
// drawn, so shapes drawn only once (a canvas view's particles) do not push the shapes drawn again
// and again out of the cache.
class SeenShapes {
public:
    // True when `hash` was seen before; notes it otherwise.
    bool seenBefore(std::uint64_t hash) {
        const std::lock_guard lock(mMutex);
        if (std::find(mHashes.begin(), mHashes.end(), hash) != mHashes.end()) return true;
        mHashes[mNext] = hash;
        mNext = (mNext + 1) % mHashes.size();
        return false;
    }

private:
    std::mutex mMutex;
    std::array<std::uint64_t, 512> mHashes{};
    std::size_t mNext = 0;
};

// What a glass picture depends on: the device pixels it covers, its blur and filter, and a hash
// of what lay behind it.
struct BackdropKey {
    int left = 0, top = 0, width = 0, height = 0;
    double sigma = 0;
    BackdropFilter filter;
    std::uint64_t hash = 0;
    bool operator==(const BackdropKey&) const = default;
};
std::uint64_t keyHash(const BackdropKey& key) { return key.hash; }

// Shadow masks larger than this are drawn each time, clipped, rather than kept whole.
constexpr std::size_t kMaxMaskBytes = std::size_t(8) << 20;

// What the shadow of a layer's group depends on besides the group's pixels: where the group
// lies and the part of its shadow drawn (device pixels), the transform, the layer's alpha and
// the shadow's offset and blur in device pixels.
struct GroupShadowKey {
    DeviceBox area, work;
    std::array<double, 6> matrix{};
    double dx = 0, dy = 0, sigma = 0, alpha = 1;
    cairo_antialias_t antialias = CAIRO_ANTIALIAS_DEFAULT;
    bool operator==(const GroupShadowKey& other) const {
        const auto same = [](DeviceBox a, DeviceBox b) {
            return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
        };
        return same(area, other.area) && same(work, other.work) && matrix == other.matrix && dx == other.dx &&
               dy == other.dy && sigma == other.sigma && alpha == other.alpha && antialias == other.antialias;
    }
};

// The shadow masks of the last few layer groups, each with a copy of the group's pixels: a group
// drawn again with the same pixels at the same place (text over a live picture, frame after
// frame) costs a comparison and a composite instead of a blur. A mutex guards the list because
// canvases may draw on several threads; entries are read only once stored.
class GroupShadowCache {
public:
    std::shared_ptr<const ShadowMask> find(const GroupShadowKey& key, std::span<const std::uint8_t> group) {
        const std::lock_guard lock(mMutex);
        for (auto it = mEntries.begin(); it != mEntries.end(); ++it) {
            if (!(it->key == key) || it->group.size() != group.size() ||
                std::memcmp(it->group.data(), group.data(), group.size()) != 0)
                continue;
            mEntries.splice(mEntries.begin(), mEntries, it); // most recently used first
            return mEntries.front().mask;
        }
        return nullptr;
    }

    void insert(const GroupShadowKey& key, std::span<const std::uint8_t> group, std::shared_ptr<const ShadowMask> mask) {
        if (group.size() + mask->pixels.size() > kMaxBytes / 2) return;
        const std::lock_guard lock(mMutex);
        mEntries.push_front({key, std::vector<std::uint8_t>(group.begin(), group.end()), std::move(mask)});
        mBytes += bytesOf(mEntries.front());
        while (mEntries.size() > 1 && (mBytes > kMaxBytes || mEntries.size() > kMaxEntries)) {
            mBytes -= bytesOf(mEntries.back());
            mEntries.pop_back();
        }
    }

private:
    struct Entry {
        GroupShadowKey key;
        std::vector<std::uint8_t> group;
        std::shared_ptr<const ShadowMask> mask;
    };
    static std::size_t bytesOf(const Entry& entry) { return entry.group.size() + entry.mask->pixels.size(); }

    static constexpr std::size_t kMaxBytes = std::size_t(16) << 20;
    static constexpr std::size_t kMaxEntries = 8;
    std::mutex mMutex;
    std::list<Entry> mEntries;
    std::size_t mBytes = 0;
};

// A box of an A8 `mask` whose pixels are all `value`, for convex shapes (cards, panels,
// capsules, and the insides of their outlines): the larger of the band grown up and down from the
// longest run of `value` across the middle row and the band grown left and right from the
// longest run down the middle column. Empty when the middle has no such pixel.
DeviceBox evenBand(const std::uint8_t* mask, int width, int height, int stride, std::uint8_t value) {
    if (width <= 0 || height <= 0) return {};
    const auto at = [&](int x, int y) { return mask[std::ptrdiff_t(y) * stride + x]; };
    // The longest run of `value` along a line of `length` read by `pixel(i)`.
    const auto longestRun = [value](int length, const auto& pixel) {
        std::pair<int, int> best{0, 0}; // start, length
        for (int i = 0; i < length;) {
            if (pixel(i) != value) {
                ++i;
                continue;
            }
            const int start = i;
            while (i < length && pixel(i) == value) ++i;
            if (i - start > best.second) best = {start, i - start};
        }
        return best;
    };
    const auto fullRow = [&](int y, int x0, int count) {
        for (int x = x0; x < x0 + count; ++x)
            if (at(x, y) != value) return false;
        return true;
    };
    const auto fullColumn = [&](int x, int y0, int count) {
        for (int y = y0; y < y0 + count; ++y)
            if (at(x, y) != value) return false;
        return true;
    };
    DeviceBox across, down;
    if (const auto [start, length] = longestRun(width, [&](int x) { return at(x, height / 2); }); length > 0) {
        int top = height / 2, bottom = top + 1;
        while (top > 0 && fullRow(top - 1, start, length)) --top;
        while (bottom < height && fullRow(bottom, start, length)) ++bottom;
        across = {start, top, length, bottom - top};
    }
    if (const auto [start, length] = longestRun(height, [&](int y) { return at(width / 2, y); }); length > 0) {
        int left = width / 2, right = left + 1;
        while (left > 0 && fullColumn(left - 1, start, length)) --left;
        while (right < width && fullColumn(right, start, length)) ++right;
        down = {left, start, right - left, length};
    }
    const auto area = [](DeviceBox box) { return std::int64_t(box.width) * box.height; };
    return area(down) > area(across) ? down : across;
}

DeviceBox fullBand(const std::uint8_t* mask, int width, int height, int stride) {
    return evenBand(mask, width, height, stride, 255);
}

// Below this many pixels, the inside of an outline is composited with the rest of its mask: each
// band drawn on its own costs a composite's setting up, about what reading that many mask
// pixels does.
constexpr std::int64_t kMinUncovered = std::int64_t(1) << 15;

// The inside of a shape's outline that its kept `mask` leaves without coverage, when it is worth
// leaving out of compositing the mask.
DeviceBox uncoveredInside(const std::uint8_t* mask, int width, int height, int stride) {
    const DeviceBox box = evenBand(mask, width, height, stride, 0);
    // At least eight pixels wide: the band right of it may start up to three pixels inside it.
    return box.width >= 8 && std::int64_t(box.width) * box.height >= kMinUncovered ? box : DeviceBox{};
}

// Whether an operator leaves the destination alone where the mask has no coverage (most do;
// these clear it).
bool boundedByMask(cairo_operator_t op) {
    return op != CAIRO_OPERATOR_IN && op != CAIRO_OPERATOR_OUT && op != CAIRO_OPERATOR_DEST_IN &&
           op != CAIRO_OPERATOR_DEST_ATOP;
}

} // namespace

void gaussianBlur(Bitmap& bitmap, double sigma) {
    blurPixels(bitmap.bytes().data(), bitmap.width(), bitmap.height(),
               std::ptrdiff_t(bitmap.bytesPerRow()), 4, sigma);
}

struct BlurCache::Impl {
    // Shape shadows drawn again in the same place (a panel under a region redrawn frame after
    // frame) cost one composite instead of a blur.
    KeptPictures<ShadowMaskKey, ShadowMask> masks{std::size_t(48) << 20, 64};
    GroupShadowCache groups;
    // Glass by where it is, its filter and what lay behind it (a hash of the backdrop).
    KeptPictures<BackdropKey, Bitmap> backdrops{std::size_t(24) << 20, 16};
    // The coverage of shapes of one colour drawn again and again (a gallery's tile outlines,
    // placeholders and badges as it scrolls): Cairo's rasteriser costs tens of microseconds for a
    // shape with curves, however small; putting a colour through a kept mask costs what its pixels do.
    KeptPictures<ShapeMaskKey, ShadowMask> shapes{std::size_t(32) << 20, 512};
    SeenShapes seenShapes;
};

BlurCache::BlurCache() : mImpl(std::make_unique<Impl>()) {}
BlurCache::~BlurCache() = default;

// ---- the canvas -----------------------------------------------------------------------------

struct Canvas::Impl {
    struct State {
        BlendMode blendMode = BlendMode::normal;
        double alpha = 1;
        std::optional<Shadow> shadow;
        // Set by a transform that cannot be inverted (a scale by 0, a NaN): nothing can be drawn
        // until restore(). Cairo would instead fail for good and draw nothing ever again.
        bool degenerate = false;
    };
    struct OpenLayer {
        LayerOptions options;
        State outer;
        std::size_t savedDepth;
    };

    Bitmap& target;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    State state;
    std::vector<State> saved;
    std::vector<OpenLayer> layers;
    BlurCache::Impl* blurs; // the blurs kept between canvases; none: each is blurred

    Impl(Bitmap& target, BlurCache* cache) : target(target), blurs(cache ? &cache->impl() : nullptr) {
        surface = cairo_image_surface_create_for_data(target.bytes().data(), CAIRO_FORMAT_ARGB32,
                                                      target.width(), target.height(),
                                                      int(target.bytesPerRow()));
        verify(cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS, "cairo could not wrap the bitmap");
        cr = cairo_create(surface);
        verify(cairo_status(cr) == CAIRO_STATUS_SUCCESS, "cairo could not draw into the bitmap");
    }

    ~Impl() {
        cairo_destroy(cr);
        cairo_surface_finish(surface);
        cairo_surface_destroy(surface);
    }

    DeviceBox targetBox() const { return {0, 0, target.width(), target.height()}; }

    // The device-space box of a user-space rectangle under the current transform.
    DeviceBox deviceBoxOf(double x0, double y0, double x1, double y1) const {
        double xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
        double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
        for (int i = 0; i < 4; ++i) {
            cairo_user_to_device(cr, &xs[i], &ys[i]);
            minX = std::min(minX, xs[i]);
            maxX = std::max(maxX, xs[i]);
            minY = std::min(minY, ys[i]);
            maxY = std::max(maxY, ys[i]);
        }
        const auto limit = [](double v) { return std::clamp(v, -1e7, 1e7); };
        const int left = int(std::floor(limit(minX))), top = int(std::floor(limit(minY)));
        return {left, top, int(std::ceil(limit(maxX))) - left, int(std::ceil(limit(maxY))) - top};
    }

    DeviceBox clipBox() const {
        double x0, y0, x1, y1;
        cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
        return intersect(deviceBoxOf(x0, y0, x1, y1), targetBox());
    }

    // The part of an outline's path that can reach the clip: the segments whose points, widened
    // by `reach` (user units), come near the clip's box; each run of them as an open subpath. Every
    // cut end lies in a dropped segment, farther from the clip than a join or a cap there reaches,
    // so no pixel inside the clip changes. None when every segment is kept, or when the path has a
    // subpath without segments (a lone point may draw a dot).
    std::optional<Path> partNearClip(const Path& path, double reach) const {
        double cx0, cy0, cx1, cy1;
        cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
        cx0 -= reach, cy0 -= reach, cx1 += reach, cy1 += reach;
        Path part;
        bool dropped = false, penDown = false, whole = true, hasSegment = true;
        bool lonePoint = false;
        Point start;
        path.forEachSegment([&](const Path::Element& e, Point from, Point to, double x0, double y0, double x1, double y1) {
            if (e.verb == Path::Verb::moveTo) {
                lonePoint = lonePoint || !hasSegment;
                start = to;
                penDown = false;
                whole = true;
                hasSegment = false;
                return;
            }
            hasSegment = true;
            if (x1 < cx0 || x0 > cx1 || y1 < cy0 || y0 > cy1) {
                dropped = true;
                penDown = whole = false;
                return;
            }
            if (!penDown) part.moveTo(from);
            penDown = true;
            switch (e.verb) {
            case Path::Verb::lineTo: part.lineTo(to); break;
            case Path::Verb::quadTo: part.quadTo(e.points[0], to); break;
            case Path::Verb::cubicTo: part.cubicTo(e.points[0], e.points[1], to); break;
            case Path::Verb::close:
                if (whole) part.closeSubpath();
                else part.lineTo(start);
                break;
            case Path::Verb::moveTo: break;
            }
        });
        if (lonePoint) return std::nullopt;
        if (!hasSegment || !dropped) return std::nullopt;
        return part;
    }

    // How many device pixels one user unit spans (the geometric mean of the two axes).
    double userScale() const {
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        return std::sqrt(std::fabs(m.xx * m.yy - m.xy * m.yx));
    }

    void setPath(cairo_t* context, const Path& path) const {
        cairo_new_path(context);
        for (const Path::Element& e : path.elements()) {
            const Point* p = e.points;
            switch (e.verb) {
            case Path::Verb::moveTo: cairo_move_to(context, p[0].x, p[0].y); break;
            case Path::Verb::lineTo: cairo_line_to(context, p[0].x, p[0].y); break;
            case Path::Verb::quadTo: {
                double x0, y0;
                cairo_get_current_point(context, &x0, &y0);
                cairo_curve_to(context, x0 + 2.0 / 3 * (p[0].x - x0), y0 + 2.0 / 3 * (p[0].y - y0),
                               p[1].x + 2.0 / 3 * (p[0].x - p[1].x),
                               p[1].y + 2.0 / 3 * (p[0].y - p[1].y), p[1].x, p[1].y);
                break;
            }
            case Path::Verb::cubicTo:
                cairo_curve_to(context, p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y);
                break;
            case Path::Verb::close: cairo_close_path(context); break;
            }
        }
    }

    // A pattern for the paint with the canvas alpha folded in, for drawing under `context`'s
    // current transform. `area` is the box of `context`'s pixels the drawing can touch (conic
    // gradients are rasterised by us, there).
    PatternPtr makePattern(cairo_t* context, const Paint& paint, double alpha, DeviceBox area) const {
        if (const auto* color = std::get_if<Color>(&paint))
            return PatternPtr(cairo_pattern_create_rgba(color->r, color->g, color->b, color->a * alpha));
        if (const auto* linear = std::get_if<LinearGradient>(&paint)) {
            PatternPtr pattern(cairo_pattern_create_linear(linear->start.x, linear->start.y,
                                                           linear->end.x, linear->end.y));
            addStops(pattern.get(), linear->stops, alpha);
            cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_PAD);
            return pattern;
        }
        if (const auto* radial = std::get_if<RadialGradient>(&paint)) {
            PatternPtr pattern(cairo_pattern_create_radial(
                radial->startCenter.x, radial->startCenter.y, radial->startRadius,
                radial->endCenter.x, radial->endCenter.y, radial->endRadius));
            addStops(pattern.get(), radial->stops, alpha);
            cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_PAD);
            return pattern;
        }
        return makeConicPattern(context, std::get<ConicGradient>(paint), alpha, area);
    }

    // Conic gradients are ours: the colours of the device pixels in `area` are computed from
    // each pixel centre's angle around the centre in user space.
    PatternPtr makeConicPattern(cairo_t* context, const ConicGradient& conic, double alpha,
                                DeviceBox area) const {
        if (area.isEmpty()) return PatternPtr(cairo_pattern_create_rgba(0, 0, 0, 0));
        constexpr int kTableSize = 1024;
        std::vector<std::uint32_t> table(kTableSize + 1);
        std::vector<GradientStop> stops = conic.stops;
        std::ranges::stable_sort(stops, {}, &GradientStop::location);
        for (int i = 0; i <= kTableSize; ++i) {
            const auto c = premultipliedAt(stops, double(i) / kTableSize);
            const auto byte = [&](double v) { return std::uint32_t(std::lround(std::clamp(v * alpha, 0.0, 1.0) * 255)); };
            table[i] = byte(c[3]) << 24 | byte(c[0]) << 16 | byte(c[1]) << 8 | byte(c[2]);
        }
        SurfacePtr image(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, area.width, area.height));
        if (cairo_surface_status(image.get()) != CAIRO_STATUS_SUCCESS)
            return PatternPtr(cairo_pattern_create_rgba(0, 0, 0, 0));
        cairo_matrix_t toUser;
        cairo_get_matrix(context, &toUser);
        cairo_matrix_t toDevice = toUser;
        if (cairo_matrix_invert(&toUser) != CAIRO_STATUS_SUCCESS)
            return PatternPtr(cairo_pattern_create_rgba(0, 0, 0, 0));
        std::uint8_t* data = cairo_image_surface_get_data(image.get());
        const int stride = cairo_image_surface_get_stride(image.get());
        for (int y = 0; y < area.height; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(data + std::ptrdiff_t(y) * stride);
            for (int x = 0; x < area.width; ++x) {
                double ux = area.x + x + 0.5, uy = area.y + y + 0.5;
                cairo_matrix_transform_point(&toUser, &ux, &uy);
                double turn = (std::atan2(uy - conic.center.y, ux - conic.center.x) - conic.startAngle) /
                              (2 * std::numbers::pi);
                turn -= std::floor(turn);
                row[x] = table[std::size_t(turn * kTableSize + 0.5)];
            }
        }
        cairo_surface_mark_dirty(image.get());
        PatternPtr pattern(cairo_pattern_create_for_surface(image.get()));
        // User space -> device space -> the raster's pixels.
        toDevice.x0 -= area.x;
        toDevice.y0 -= area.y;
        cairo_pattern_set_matrix(pattern.get(), &toDevice);
        cairo_pattern_set_filter(pattern.get(), CAIRO_FILTER_NEAREST);
        return pattern;
    }

    // Runs one drawing operation: first its shadow, when one is set, then the operation itself
    // with the current blend mode. `draw(context, area)` draws under the context's transform
    // (which may be offset for a shadow); `userBounds` is what the operation can touch.
    // A filled shape passes `fill` (its path, paint and rule): its shadow mask is then kept and
    // reused while the shape is drawn again at the same place.
    struct FillShape {
        const Path& path;
        const Paint& paint;
        cairo_fill_rule_t rule;
    };
    // A layer's group passes its pixels (`group`, premultiplied ARGB32 rows of the group's
    // surface): its shadow mask is then kept with them and reused while the group holds the same
    // pixels at the same place.
    template <typename Draw>
    void perform(Rect userBounds, Draw&& draw, std::optional<FillShape> fill = std::nullopt,
                 std::span<const std::uint8_t> group = {}) {
        const DeviceBox area = deviceBoxOf(userBounds.minX(), userBounds.minY(), userBounds.maxX(),
                                           userBounds.maxY());
        if (state.shadow && state.shadow->color.a > 0 && !(fill && drawKeptShadow(*state.shadow, area, draw, *fill)) &&
            !(!group.empty() && drawKeptGroupShadow(*state.shadow, area, draw, group)))
            drawShadow(*state.shadow, area, draw);
        cairo_set_operator(cr, operatorFor(state.blendMode));
        draw(cr, intersect(area, targetBox()));
    }

    // Draws the shadow of a filled shape from a mask of the whole shape, kept for the next time
    // the same shape is drawn at the same place. Each pixel inside the shadow's box sees the same
    // shape within the blur's reach as drawShadow's clipped mask does, so both put the same
    // pixels. False when the mask would be too large to keep (drawShadow does it then).
    // Where a shadow falls for a shape whose device box is `area`: its offset and blur in device
    // pixels, and the shape's box moved by the offset and widened by the blur.
    struct ShadowPlace {
        double dx = 0, dy = 0, sigma = 0;
        int margin = 0, shiftX = 0, shiftY = 0;
        DeviceBox whole;
    };
    ShadowPlace placeShadow(const Shadow& shadow, DeviceBox area) const {
        ShadowPlace p;
        p.dx = shadow.offset.x, p.dy = shadow.offset.y;
        cairo_user_to_device_distance(cr, &p.dx, &p.dy);
        p.sigma = blurSigma(shadow.blur, userScale());
        p.margin = int(std::ceil(3 * p.sigma)) + 1;
        p.shiftX = int(std::floor(p.dx)), p.shiftY = int(std::floor(p.dy));
        p.whole = {area.x + p.shiftX - p.margin, area.y + p.shiftY - p.margin, area.width + 2 * p.margin + 1,
                   area.height + 2 * p.margin + 1};
        return p;
    }

    // The shape drawn again, moved by the shadow's offset, into an A8 `mask` covering `work`
    // (device pixels), then blurred. With `covered`, the device pixels the shape itself covers
    // wholly (a band across its middle, one pixel in from where the mask has it full: the offset's
    // fraction of a pixel moved the shape in the mask) go there.
    template <typename Draw>
    void drawShadowMask(cairo_surface_t* mask, DeviceBox work, DeviceBox area, const ShadowPlace& p, Draw& draw,
                        DeviceBox* covered = nullptr) const {
        {
            ContextPtr context(cairo_create(mask));
            cairo_matrix_t m;
            cairo_get_matrix(cr, &m);
            m.x0 += p.dx - work.x;
            m.y0 += p.dy - work.y;
            cairo_set_matrix(context.get(), &m);
            cairo_set_antialias(context.get(), cairo_get_antialias(cr));
            const DeviceBox shifted{area.x + p.shiftX - work.x, area.y + p.shiftY - work.y, area.width + 1,
                                    area.height + 1};
            draw(context.get(), intersect(shifted, {0, 0, work.width, work.height}));
        }
        cairo_surface_flush(mask);
        if (covered) {
            const DeviceBox band = fullBand(cairo_image_surface_get_data(mask), work.width, work.height,
                                            cairo_image_surface_get_stride(mask));
            *covered = band.isEmpty() ? DeviceBox{}
                                      : DeviceBox{work.x + band.x - p.shiftX + 1, work.y + band.y - p.shiftY + 1,
                                                  band.width - 2, band.height - 2};
        }
        blurPixels(cairo_image_surface_get_data(mask), work.width, work.height, cairo_image_surface_get_stride(mask), 1,
                   p.sigma);
        cairo_surface_mark_dirty(mask);
    }

    // The shadow's colour put through `mask` (covering `work`) inside `box`, leaving out `hidden`
    // (what is drawn next covers it); the mask already carries the canvas's alpha.
    void compositeShadow(const Shadow& shadow, cairo_surface_t* mask, DeviceBox work, DeviceBox box,
                         DeviceBox hidden = {}) {
        hidden = intersect(hidden, box);
        if (hidden.isEmpty()) return compositeShadowPart(shadow, mask, work, box);
        // The bands above and below the hidden box, and the parts left and right of it.
        const int hiddenRight = hidden.x + hidden.width, hiddenBottom = hidden.y + hidden.height;
        for (const DeviceBox part : {DeviceBox{box.x, box.y, box.width, hidden.y - box.y},
                                     DeviceBox{box.x, hiddenBottom, box.width, box.y + box.height - hiddenBottom},
                                     DeviceBox{box.x, hidden.y, hidden.x - box.x, hidden.height},
                                     DeviceBox{hiddenRight, hidden.y, box.x + box.width - hiddenRight, hidden.height}})
            if (!part.isEmpty()) compositeShadowPart(shadow, mask, work, part);
    }

    void compositeShadowPart(const Shadow& shadow, cairo_surface_t* mask, DeviceBox work, DeviceBox box) {
        cairo_save(cr);
        cairo_identity_matrix(cr);
        // The path of the shape casting the shadow may still be set (a path is not part of what
        // cairo_save keeps): added to it, the box would clip to both, which Cairo can only do
        // with a mask of the clip, made again for each composite.
        cairo_new_path(cr);
        cairo_rectangle(cr, box.x, box.y, box.width, box.height);
        cairo_clip(cr);
        cairo_set_operator(cr, operatorFor(state.blendMode));
        cairo_set_source_rgba(cr, shadow.color.r, shadow.color.g, shadow.color.b, shadow.color.a);
        cairo_mask_surface(cr, mask, work.x, work.y);
        cairo_restore(cr);
    }

    // Draws the shadow of a filled shape from a mask of the whole shape, kept for the next time
    // the same shape is drawn at the same place. Each pixel inside the shadow's box sees the same
    // shape within the blur's reach as drawShadow's clipped mask does, so both put the same
    // pixels. False when the mask would be too large to keep (drawShadow does it then).
    template <typename Draw> bool drawKeptShadow(const Shadow& shadow, DeviceBox area, Draw& draw, const FillShape& fill) {
        const ShadowPlace p = placeShadow(shadow, area);
        const DeviceBox box = intersect(p.whole, clipBox());
        if (box.isEmpty()) return true;
        const DeviceBox work{p.whole.x - p.margin, p.whole.y - p.margin, p.whole.width + 2 * p.margin,
                             p.whole.height + 2 * p.margin};
        const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, work.width);
        if (blurs == nullptr || stride <= 0 ||
            std::size_t(stride) * std::size_t(work.height) > kMaxMaskBytes)
            return false;

        KeptShadowPlace place = keptShadowPlace(fill, p);
        std::shared_ptr<const ShadowMask> mask = blurs->masks.find(place.key);
        if (!mask) {
            auto made = makeShadowMask(work, stride, area, p, draw, true);
            if (!made) return false;
            made->work.x -= place.originX, made->work.y -= place.originY;
            if (!made->covered.isEmpty()) made->covered.x -= place.originX, made->covered.y -= place.originY;
            mask = made;
            blurs->masks.insert(std::move(place.key), std::move(made));
        }
        // An opaque fill drawn over the shadow hides it where the shape covers pixels wholly (a
        // card's shadow under the card, composited for every frame of what the card shows).
        DeviceBox hidden;
        if (!mask->covered.isEmpty() && coversWhatIsUnder(fill))
            hidden = {mask->covered.x + place.originX, mask->covered.y + place.originY, mask->covered.width,
                      mask->covered.height};
        return compositeKeptShadow(shadow, *mask, box, hidden, place.originX, place.originY);
    }

    // A filled shape's mask key, and the whole device pixel its mask is kept relative to. A shape
    // of one colour is keyed by its outline moved to its box's whole-unit corner, by where that
    // corner falls within a device pixel and by its colour's alpha alone: the same card, key or
    // knob drawn elsewhere on the same fraction of a pixel, or in another colour, takes the mask
    // blurred for the first (a page of toggles blurs one shadow, not one per toggle). Other paints
    // lie in user space with the shape, so for them only the transform's whole pixels are left out.
    struct KeptShadowPlace {
        ShadowMaskKey key;
        int originX = 0, originY = 0;
    };
    KeptShadowPlace keptShadowPlace(const FillShape& fill, const ShadowPlace& p) const {
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        const auto* color = std::get_if<Color>(&fill.paint);
        Point corner;
        if (color) {
            const Rect bounds = fill.path.controlBounds();
            corner = {std::floor(bounds.x), std::floor(bounds.y)};
        }
        // Where the corner lies in device pixels; far off (or not finite), the shape keeps its
        // place in the key.
        const double x = m.xx * corner.x + m.xy * corner.y + m.x0, y = m.yx * corner.x + m.yy * corner.y + m.y0;
        const bool placed = std::fabs(x) < 1e7 && std::fabs(y) < 1e7;
        if (!placed) corner = {};
        KeptShadowPlace place;
        place.originX = placed ? int(std::floor(x)) : 0;
        place.originY = placed ? int(std::floor(y)) : 0;
        place.key = {.path = color && (corner.x != 0 || corner.y != 0)
                                 ? fill.path.transformed(AffineTransform::translation(-corner.x, -corner.y))
                                 : fill.path,
                     .paint = color ? Paint(Color{0, 0, 0, color->a}) : fill.paint,
                     .alpha = state.alpha,
                     .rule = fill.rule,
                     .antialias = cairo_get_antialias(cr),
                     .matrix = {m.xx, m.yx, m.xy, m.yy, placed ? x - place.originX : m.x0,
                                placed ? y - place.originY : m.y0},
                     .dx = p.dx,
                     .dy = p.dy,
                     .sigma = p.sigma};
        return place;
    }

    // A mask for a shadow covering `work` (rows `stride` bytes apart), drawn and blurred, with the
    // pixels the shape covers wholly when `findCovered`; null when Cairo cannot draw into it.
    template <typename Draw>
    std::shared_ptr<ShadowMask> makeShadowMask(DeviceBox work, int stride, DeviceBox area, const ShadowPlace& p,
                                               Draw& draw, bool findCovered) const {
        auto made = std::make_shared<ShadowMask>();
        made->stride = stride;
        made->work = work;
        made->pixels.assign(std::size_t(stride) * std::size_t(work.height), 0);
        SurfacePtr surface(
            cairo_image_surface_create_for_data(made->pixels.data(), CAIRO_FORMAT_A8, work.width, work.height, stride));
        if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
        drawShadowMask(surface.get(), work, area, p, draw, findCovered ? &made->covered : nullptr);
        return made;
    }

    // The shadow's colour put through a kept `mask` (kept relative to the device pixel `originX`,
    // `originY`) inside `box`, leaving out `hidden`; false when Cairo cannot read the mask.
    bool compositeKeptShadow(const Shadow& shadow, const ShadowMask& mask, DeviceBox box, DeviceBox hidden = {},
                             int originX = 0, int originY = 0) {
        // Cairo only reads the mask; the cast does not lead to writes.
        SurfacePtr surface(cairo_image_surface_create_for_data(const_cast<std::uint8_t*>(mask.pixels.data()),
                                                               CAIRO_FORMAT_A8, mask.work.width, mask.work.height,
                                                               mask.stride));
        if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return false;
        const DeviceBox work{mask.work.x + originX, mask.work.y + originY, mask.work.width, mask.work.height};
        compositeShadow(shadow, surface.get(), work, box, hidden);
        return true;
    }

    // Whether drawing `fill` now leaves nothing of what lay under the pixels it covers wholly:
    // an opaque colour put over at full alpha, under a clip of whole device pixels (at a clip's
    // soft edge what lies under still shows).
    bool coversWhatIsUnder(const FillShape& fill) const {
        const auto* color = std::get_if<Color>(&fill.paint);
        if (!color || color->a < 1 || state.alpha < 1 || state.blendMode != BlendMode::normal) return false;
        cairo_save(cr);
        cairo_identity_matrix(cr);
        cairo_rectangle_list_t* clips = cairo_copy_clip_rectangle_list(cr);
        cairo_restore(cr);
        bool whole = clips->status == CAIRO_STATUS_SUCCESS;
        for (int i = 0; whole && i < clips->num_rectangles; ++i) {
            const cairo_rectangle_t& r = clips->rectangles[i];
            whole = r.x == std::floor(r.x) && r.y == std::floor(r.y) && r.width == std::floor(r.width) &&
                    r.height == std::floor(r.height);
        }
        cairo_rectangle_list_destroy(clips);
        return whole;
    }

    // Draws the shadow of a layer's group from a mask kept with a copy of the group's pixels, made
    // as drawShadow makes it (so both put the same pixels) when no group with these pixels was
    // drawn at this place before. False when the mask would be too large to keep.
    template <typename Draw>
    bool drawKeptGroupShadow(const Shadow& shadow, DeviceBox area, Draw& draw, std::span<const std::uint8_t> group) {
        const ShadowPlace p = placeShadow(shadow, area);
        const DeviceBox box = intersect(p.whole, clipBox());
        if (box.isEmpty()) return true;
        const DeviceBox work{box.x - p.margin, box.y - p.margin, box.width + 2 * p.margin, box.height + 2 * p.margin};
        const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, work.width);
        if (blurs == nullptr || stride <= 0 ||
            std::size_t(stride) * std::size_t(work.height) > kMaxMaskBytes)
            return false;
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        const GroupShadowKey key{.area = area, .work = work, .matrix = {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0},
                                 .dx = p.dx, .dy = p.dy, .sigma = p.sigma, .alpha = state.alpha,
                                 .antialias = cairo_get_antialias(cr)};
        std::shared_ptr<const ShadowMask> mask = blurs->groups.find(key, group);
        if (!mask) {
            auto made = makeShadowMask(work, stride, area, p, draw, false);
            if (!made) return false;
            mask = made;
            blurs->groups.insert(key, group, std::move(made));
        }
        return compositeKeptShadow(shadow, *mask, box);
    }

    // Fills or strokes (`stroke`) a shape of one colour through a kept mask of its coverage (see
    // ShapeMaskKey). False when it is not drawn so: no cache, a shadow, inside a layer (whose
    // shadow is matched with the shadow of the same shape filled directly), a transform that turns
    // or shears, dashes, or a shape too large to keep.
    bool drawKeptShape(const Path& path, const Color& color, cairo_fill_rule_t rule, const StrokeStyle* stroke) {
        if (blurs == nullptr || (state.shadow && state.shadow->color.a > 0) || !layers.empty()) return false;
        if (stroke && (usableDashes(stroke->dashes) || !(stroke->width > 0))) return false;
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        if (m.xy != 0 || m.yx != 0) return false;
        const Rect bounds = path.controlBounds();
        const Point corner{bounds.x, bounds.y};
        const double x = m.xx * corner.x + m.x0, y = m.yy * corner.y + m.y0;
        if (!(std::fabs(x) < 1e7 && std::fabs(y) < 1e7)) return false;
        // The shape's place within a device pixel, to a sixteenth of a pixel (about what the
        // rasteriser resolves across rows, a fifteenth), so that a gallery's rows at any scroll
        // offset come back to a few places. The steps' edges lie off the halves, quarters and
        // eighths of a step where layouts put things, so that a rounding error in a position never
        // puts the same shape, moved by whole pixels, in another step.
        const auto place = [](double v) {
            const double whole = std::floor(v);
            const double part = std::floor((v - whole) * kShapePlaces + 0.8) / kShapePlaces;
            return part >= 1 ? std::pair{int(whole) + 1, 0.0} : std::pair{int(whole), part};
        };
        const auto [originX, fractionX] = place(x);
        const auto [originY, fractionY] = place(y);
        ShapeMaskKey key{.path = {},
                         .matrix = {m.xx, 0, 0, m.yy, fractionX, fractionY},
                         .rule = rule,
                         .antialias = cairo_get_antialias(cr),
                         .stroke = stroke ? std::optional<StrokeStyle>(*stroke) : std::nullopt};
        // The hash of the outline as moved, without making the moved path yet.
        std::uint64_t hash = 0xcbf29ce484222325ull;
        for (const double v : key.matrix) hash = mixHash(hash, v);
        hash = mixHash(hash, double(rule) + 8 * double(key.antialias));
        if (stroke)
            for (const double v : {stroke->width, double(stroke->cap), double(stroke->join), stroke->miterLimit})
                hash = mixHash(hash, v);
        // The outline moved to its box's corner, to a thousandth of a unit: the same shape drawn
        // at another place gives the same outline, whatever the rounding of its coordinates.
        const auto moved = [&](Point p) {
            return Point{std::round((p.x - corner.x) * kShapeUnits) / kShapeUnits,
                         std::round((p.y - corner.y) * kShapeUnits) / kShapeUnits};
        };
        for (const Path::Element& e : path.elements()) {
            hash = mixHash(hash, double(e.verb));
            const int used = Path::pointCount(e.verb);
            for (int i = 0; i < used; ++i) {
                const Point q = moved(e.points[i]);
                hash = mixHash(mixHash(hash, q.x), q.y);
            }
        }
        key.hash = hash;
        // What the shape can reach from its outline, in user units.
        double reach = 0;
        if (stroke) {
            const double joinReach = stroke->join == LineJoin::miter ? std::max(1.0, stroke->miterLimit) : 1.0;
            const double capReach = stroke->cap == LineCap::square ? std::numbers::sqrt2 : 1.0;
            reach = stroke->width / 2 * std::max(joinReach, capReach);
        }
        const double x0 = (bounds.x - corner.x - reach) * m.xx, x1 = (bounds.maxX() - corner.x + reach) * m.xx;
        const double y0 = (bounds.y - corner.y - reach) * m.yy, y1 = (bounds.maxY() - corner.y + reach) * m.yy;
        const double fx = key.matrix[4], fy = key.matrix[5];
        const int left = int(std::floor(std::min(x0, x1) + fx)) - 1, top = int(std::floor(std::min(y0, y1) + fy)) - 1;
        const DeviceBox work{left, top, int(std::ceil(std::max(x0, x1) + fx)) + 1 - left,
                             int(std::ceil(std::max(y0, y1) + fy)) + 1 - top};
        const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, work.width);
        if (work.isEmpty() || stride <= 0 || std::size_t(stride) * std::size_t(work.height) > kMaxMaskBytes / 4)
            return false;
        // Nothing of it in sight: nothing to draw.
        if (intersect({originX + work.x, originY + work.y, work.width, work.height}, clipBox()).isEmpty()) return true;
        for (const Path::Element& e : path.elements()) {
            const Point* p = e.points;
            switch (e.verb) {
            case Path::Verb::moveTo: key.path.moveTo(moved(p[0])); break;
            case Path::Verb::lineTo: key.path.lineTo(moved(p[0])); break;
            case Path::Verb::quadTo: key.path.quadTo(moved(p[0]), moved(p[1])); break;
            case Path::Verb::cubicTo: key.path.cubicTo(moved(p[0]), moved(p[1]), moved(p[2])); break;
            case Path::Verb::close: key.path.closeSubpath(); break;
            }
        }
        // The outline as kept, drawn under `matrix` (device pixels).
        const auto paintShape = [&](cairo_t* context, const cairo_matrix_t& matrix) {
            cairo_set_matrix(context, &matrix);
            cairo_set_antialias(context, key.antialias);
            setPath(context, key.path);
            if (stroke) {
                cairo_set_line_width(context, stroke->width);
                cairo_set_line_cap(context, stroke->cap == LineCap::round    ? CAIRO_LINE_CAP_ROUND
                                            : stroke->cap == LineCap::square ? CAIRO_LINE_CAP_SQUARE
                                                                             : CAIRO_LINE_CAP_BUTT);
                cairo_set_line_join(context, stroke->join == LineJoin::round   ? CAIRO_LINE_JOIN_ROUND
                                             : stroke->join == LineJoin::bevel ? CAIRO_LINE_JOIN_BEVEL
                                                                               : CAIRO_LINE_JOIN_MITER);
                cairo_set_miter_limit(context, stroke->miterLimit);
                cairo_set_dash(context, nullptr, 0, 0);
                cairo_stroke(context);
            } else {
                cairo_set_fill_rule(context, rule);
                cairo_fill(context);
            }
        };
        std::shared_ptr<const ShadowMask> mask = blurs->shapes.find(key);
        // Seen for the first time, the mask is made for this drawing only (drawn directly, its
        // edges could differ a little from the kept mask's where the shape is drawn again moved).
        const bool keep = mask || blurs->seenShapes.seenBefore(hash);
        if (!mask) {
            auto made = std::make_shared<ShadowMask>();
            made->stride = stride;
            made->work = work;
            made->pixels.assign(std::size_t(stride) * std::size_t(work.height), 0);
            SurfacePtr surface(cairo_image_surface_create_for_data(made->pixels.data(), CAIRO_FORMAT_A8, work.width,
                                                                   work.height, stride));
            if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return false;
            {
                ContextPtr context(cairo_create(surface.get()));
                paintShape(context.get(), {m.xx, 0, 0, m.yy, fractionX - work.x, fractionY - work.y});
            }
            cairo_surface_flush(surface.get());
            made->uncovered = uncoveredInside(made->pixels.data(), work.width, work.height, stride);
            mask = made;
            if (keep) blurs->shapes.insert(std::move(key), std::move(made));
        }
        cairo_save(cr);
        cairo_identity_matrix(cr);
        cairo_new_path(cr);
        const cairo_operator_t op = operatorFor(state.blendMode);
        cairo_set_operator(cr, op);
        cairo_set_source_rgba(cr, color.r, color.g, color.b, color.a * state.alpha);
        const bool drawn = mask->uncovered.isEmpty() || !boundedByMask(op)
                               ? compositeMaskPart(*mask, {0, 0, mask->work.width, mask->work.height}, originX, originY)
                               : compositeMaskAround(*mask, originX, originY);
        cairo_restore(cr);
        return drawn;
    }

    // The source put through the part `part` (mask pixels) of a kept shape's `mask`, kept
    // relative to the device pixel `originX`, `originY`; false when Cairo cannot read the mask.
    bool compositeMaskPart(const ShadowMask& mask, DeviceBox part, int originX, int originY) {
        if (part.isEmpty()) return true;
        // Cairo only reads the mask; the cast does not lead to writes.
        SurfacePtr surface(cairo_image_surface_create_for_data(
            const_cast<std::uint8_t*>(mask.pixels.data()) + std::ptrdiff_t(part.y) * mask.stride + part.x,
            CAIRO_FORMAT_A8, part.width, part.height, mask.stride));
        if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return false;
        cairo_mask_surface(cr, surface.get(), originX + mask.work.x + part.x, originY + mask.work.y + part.y);
        return true;
    }

    // The source put through a kept shape's `mask` around the inside it leaves uncovered (an
    // outline's mask is mostly that): the bands above and below it, and left and right of it,
    // each where the clip lets it show.
    bool compositeMaskAround(const ShadowMask& mask, int originX, int originY) {
        const DeviceBox inside = mask.uncovered;
        const int width = mask.work.width, height = mask.work.height;
        // The right band starts on a multiple of four bytes, as the rows do: pixman reads masks
        // by words. The pixels it takes in from the inside have no coverage.
        const int right = (inside.x + inside.width) & ~3;
        const DeviceBox clip = clipBox();
        for (const DeviceBox band : {DeviceBox{0, 0, width, inside.y},
                                     DeviceBox{0, inside.y + inside.height, width, height - inside.y - inside.height},
                                     DeviceBox{0, inside.y, inside.x, inside.height},
                                     DeviceBox{right, inside.y, width - right, inside.height}}) {
            const DeviceBox shown{originX + mask.work.x + band.x, originY + mask.work.y + band.y, band.width, band.height};
            if (band.isEmpty() || intersect(shown, clip).isEmpty()) continue;
            if (!compositeMaskPart(mask, band, originX, originY)) return false;
        }
        return true;
    }

    template <typename Draw> void drawShadow(const Shadow& shadow, DeviceBox area, Draw& draw) {
        const ShadowPlace p = placeShadow(shadow, area);
        // As far as the shadow can show; margins beyond it still feed the blur.
        const DeviceBox box = intersect(p.whole, clipBox());
        if (box.isEmpty()) return;
        const DeviceBox work{box.x - p.margin, box.y - p.margin, box.width + 2 * p.margin, box.height + 2 * p.margin};
        SurfacePtr mask(cairo_image_surface_create(CAIRO_FORMAT_A8, work.width, work.height));
        if (cairo_surface_status(mask.get()) != CAIRO_STATUS_SUCCESS) return;
        drawShadowMask(mask.get(), work, area, p, draw);
        compositeShadow(shadow, mask.get(), work, box);
    }
};

Canvas::Canvas(Bitmap& target, BlurCache* blurs) {
    verify(target.layout() == PixelLayout::bgra && target.alphaMode() == AlphaMode::premultiplied,
           "a canvas draws into BGRA premultiplied bitmaps");
    verify(target.bytesPerRow() % 4 == 0, "a canvas needs rows that start on 4-byte boundaries");
    verify(target.width() <= kMaxCanvasSide && target.height() <= kMaxCanvasSide,
           "a canvas is at most 32767 pixels a side");
    mImpl = std::make_unique<Impl>(target, blurs);
}

Canvas::~Canvas() = default;

void Canvas::save() {
    cairo_save(mImpl->cr);
    mImpl->saved.push_back(mImpl->state);
}

void Canvas::restore() {
    verify(!mImpl->saved.empty(), "restore without save");
    verify(mImpl->layers.empty() || mImpl->saved.size() > mImpl->layers.back().savedDepth,
           "restore would cross a layer");
    cairo_restore(mImpl->cr);
    mImpl->state = mImpl->saved.back();
    mImpl->saved.pop_back();
}

void Canvas::translate(double dx, double dy) { concatenate(AffineTransform::translation(dx, dy)); }
void Canvas::scale(double sx, double sy) { concatenate(AffineTransform::scaling(sx, sy)); }
void Canvas::rotate(double radians) { concatenate(AffineTransform::rotation(radians)); }

void Canvas::concatenate(const AffineTransform& t) {
    if (mImpl->state.degenerate) return; // anything after a collapse stays collapsed
    // The new transform applies first, then the current one.
    setTransform(t.concatenated(transform()));
}

AffineTransform Canvas::transform() const {
    cairo_matrix_t m;
    cairo_get_matrix(mImpl->cr, &m);
    return {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
}

void Canvas::setTransform(const AffineTransform& t) {
    const cairo_matrix_t m{t.a, t.b, t.c, t.d, t.tx, t.ty};
    cairo_matrix_t inverse = m;
    const bool finite = std::isfinite(t.a) && std::isfinite(t.b) && std::isfinite(t.c) &&
                        std::isfinite(t.d) && std::isfinite(t.tx) && std::isfinite(t.ty);
    if (!finite || cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS) {
        mImpl->state.degenerate = true;
        return;
    }
    mImpl->state.degenerate = false;
    cairo_set_matrix(mImpl->cr, &m);
}

void Canvas::clip(const Path& path, FillRule rule) {
    if (mImpl->state.degenerate) return;
    mImpl->setPath(mImpl->cr, path);
    cairo_set_fill_rule(mImpl->cr, rule == FillRule::evenOdd ? CAIRO_FILL_RULE_EVEN_ODD
                                                              : CAIRO_FILL_RULE_WINDING);
    cairo_clip(mImpl->cr);
}

void Canvas::clipToRect(const Rect& rect) { clip(Path::rect(rect)); }

Rect Canvas::deviceClipBounds() const {
    const DeviceBox box = mImpl->clipBox();
    if (box.isEmpty()) return {};
    return {double(box.x), double(box.y), double(box.width), double(box.height)};
}

void Canvas::setBlendMode(BlendMode mode) { mImpl->state.blendMode = mode; }
void Canvas::setAlpha(double alpha) { mImpl->state.alpha = std::clamp(alpha, 0.0, 1.0); }
void Canvas::setShadow(std::optional<Shadow> shadow) { mImpl->state.shadow = std::move(shadow); }

void Canvas::setAntialiasing(bool enabled) {
    cairo_set_antialias(mImpl->cr, enabled ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

void Canvas::fillPath(const Path& path, const Paint& paint, FillRule rule) {
    if (mImpl->state.degenerate) return;
    if (path.isEmpty()) return;
    Impl& impl = *mImpl;
    const cairo_fill_rule_t cairoRule =
        rule == FillRule::evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING;
    if (const auto* color = std::get_if<Color>(&paint); color && impl.drawKeptShape(path, *color, cairoRule, nullptr))
        return;
    impl.setPath(impl.cr, path);
    cairo_set_fill_rule(impl.cr, cairoRule);
    double x0, y0, x1, y1;
    cairo_fill_extents(impl.cr, &x0, &y0, &x1, &y1);
    impl.perform({x0, y0, x1 - x0, y1 - y0}, [&](cairo_t* context, DeviceBox area) {
        const PatternPtr pattern = impl.makePattern(context, paint, impl.state.alpha, area);
        impl.setPath(context, path);
        cairo_set_fill_rule(context, cairoRule);
        cairo_set_source(context, pattern.get());
        cairo_fill(context);
    }, Impl::FillShape{path, paint, cairoRule});
}

void Canvas::strokePath(const Path& path, const Paint& paint, const StrokeStyle& style) {
    if (mImpl->state.degenerate) return;
    if (path.isEmpty() || style.width <= 0) return;
    Impl& impl = *mImpl;
    if (const auto* color = std::get_if<Color>(&paint);
        color && impl.drawKeptShape(path, *color, CAIRO_FILL_RULE_WINDING, &style))
        return;
    const auto applyStyle = [&](cairo_t* context) {
        cairo_set_line_width(context, style.width);
        if (usableDashes(style.dashes))
            cairo_set_dash(context, style.dashes.data(), int(style.dashes.size()), style.dashPhase);
        cairo_set_line_cap(context, style.cap == LineCap::round    ? CAIRO_LINE_CAP_ROUND
                                    : style.cap == LineCap::square ? CAIRO_LINE_CAP_SQUARE
                                                                   : CAIRO_LINE_CAP_BUTT);
        cairo_set_line_join(context, style.join == LineJoin::round   ? CAIRO_LINE_JOIN_ROUND
                                     : style.join == LineJoin::bevel ? CAIRO_LINE_JOIN_BEVEL
                                                                     : CAIRO_LINE_JOIN_MITER);
        cairo_set_miter_limit(context, style.miterLimit);
    };
    // What the stroke can reach: its path's points widened by half the line, as far as a miter
    // or a square cap carries it (cheaper than the stroker's own extents, which strokes it).
    const double joinReach = style.join == LineJoin::miter ? std::max(1.0, style.miterLimit) : 1.0;
    const double capReach = style.cap == LineCap::square ? std::numbers::sqrt2 : 1.0;
    const double reach = style.width / 2 * std::max(joinReach, capReach);
    const Rect bounds = path.controlBounds();
    // A long outline of which only a little can show (a frame's edge crossing a redrawn band) is
    // stroked only there. Not with a shadow (drawn from the whole outline) or dashes (counted from
    // the path's start).
    std::optional<Path> near;
    if (!(impl.state.shadow && impl.state.shadow->color.a > 0) && !usableDashes(style.dashes))
        near = impl.partNearClip(path, reach + 2 / std::max(impl.userScale(), 1e-9));
    const Path& stroked = near ? *near : path;
    impl.perform({bounds.x - reach, bounds.y - reach, bounds.width + 2 * reach, bounds.height + 2 * reach},
                 [&](cairo_t* context, DeviceBox area) {
        const PatternPtr pattern = impl.makePattern(context, paint, impl.state.alpha, area);
        cairo_save(context);
        applyStyle(context);
        impl.setPath(context, stroked);
        cairo_set_source(context, pattern.get());
        cairo_stroke(context);
        cairo_restore(context);
    });
}

void Canvas::fillRect(const Rect& rect, const Paint& paint) { fillPath(Path::rect(rect), paint); }

void Canvas::clearRect(const Rect& rect) {
    if (mImpl->state.degenerate) return;
    cairo_t* cr = mImpl->cr;
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_rectangle(cr, rect.x, rect.y, rect.width, rect.height);
    cairo_fill(cr);
    cairo_restore(cr);
}

// ---- backdrop glass ---------------------------------------------------------------------------

namespace {

// A 64-bit hash of a picture's bytes, eight at a time.
std::uint64_t pixelHash(const Bitmap& picture) {
    std::uint64_t hash = 0x9e3779b97f4a7c15ull ^ std::uint64_t(picture.width()) << 32 ^ std::uint64_t(picture.height());
    for (int y = 0; y < picture.height(); ++y) {
        const auto row = picture.row(y);
        const std::size_t words = row.size() / 8;
        for (std::size_t i = 0; i < words; ++i) {
            std::uint64_t word;
            std::memcpy(&word, row.data() + i * 8, 8);
            hash = (hash ^ word) * 0x100000001b3ull;
            hash ^= hash >> 29;
        }
        for (std::size_t i = words * 8; i < row.size(); ++i) hash = (hash ^ row[i]) * 0x100000001b3ull;
    }
    return hash;
}

// The saturation and the tint of a backdrop filter on premultiplied BGRA pixels.
void tintPixels(Bitmap& picture, const BackdropFilter& filter) {
    const double t = filter.tint.a, s = filter.saturation;
    for (int y = 0; y < picture.height(); ++y) {
        auto row = picture.row(y);
        for (int x = 0; x < picture.width(); ++x) {
            std::uint8_t* p = &row[std::size_t(x) * 4]; // B, G, R, A premultiplied
            const double a = p[3];
            double r = p[2], g = p[1], b = p[0];
            const double luminance = 0.2126 * r + 0.7152 * g + 0.0722 * b;
            r = luminance + s * (r - luminance), g = luminance + s * (g - luminance), b = luminance + s * (b - luminance);
            // The tint laid over it, source-over.
            r = r * (1 - t) + filter.tint.r * 255 * t, g = g * (1 - t) + filter.tint.g * 255 * t,
            b = b * (1 - t) + filter.tint.b * 255 * t;
            const double alpha = a * (1 - t) + 255 * t;
            p[3] = std::uint8_t(std::clamp(std::lround(alpha), 0L, 255L));
            p[2] = std::uint8_t(std::clamp(std::lround(r), 0L, long(p[3])));
            p[1] = std::uint8_t(std::clamp(std::lround(g), 0L, long(p[3])));
            p[0] = std::uint8_t(std::clamp(std::lround(b), 0L, long(p[3])));
        }
    }
}

// The picture blurred by `sigma` pixels and tinted. A wide blur is worked out on a copy reduced
// by up to 8 (each pixel the mean of a block), where it spans a few pixels still, and scaled back
// up bilinearly: a fraction of the work for a picture that looks the same, as a wide blur keeps
// nothing finer than its reduction anyway. The tint is laid on the reduced copy too.
void frost(Bitmap& picture, double sigma, const BackdropFilter& filter) {
    const int factor = std::clamp(int(sigma / 3), 1, 8);
    if (factor == 1) {
        if (sigma > 0) gaussianBlur(picture, sigma);
        tintPixels(picture, filter);
        return;
    }
    const int width = picture.width(), height = picture.height();
    const int smallWidth = (width + factor - 1) / factor, smallHeight = (height + factor - 1) / factor;
    Bitmap reduced(smallWidth, smallHeight);
    std::vector<std::uint32_t> sums(std::size_t(smallWidth) * 4);
    for (int sy = 0; sy < smallHeight; ++sy) {
        std::fill(sums.begin(), sums.end(), 0u);
        const int y0 = sy * factor, y1 = std::min(height, y0 + factor);
        for (int y = y0; y < y1; ++y) {
            const std::uint8_t* in = picture.row(y).data();
            for (int sx = 0, x = 0; sx < smallWidth; ++sx) {
                std::uint32_t* sum = &sums[std::size_t(sx) * 4];
                for (const int end = std::min(width, x + factor); x < end; ++x, in += 4)
                    sum[0] += in[0], sum[1] += in[1], sum[2] += in[2], sum[3] += in[3];
            }
        }
        auto out = reduced.row(sy);
        for (int sx = 0; sx < smallWidth; ++sx) {
            const std::uint32_t count = std::uint32_t((std::min(width, (sx + 1) * factor) - sx * factor) * (y1 - y0));
            for (int c = 0; c < 4; ++c)
                out[std::size_t(sx) * 4 + std::size_t(c)] =
                    std::uint8_t((sums[std::size_t(sx) * 4 + std::size_t(c)] + count / 2) / count);
        }
    }
    // The block means and the scaling up blur a little already.
    const double rest = std::sqrt(std::max(sigma * sigma - double(factor * factor) / 4, sigma * sigma / 4)) / factor;
    gaussianBlur(reduced, rest);
    tintPixels(reduced, filter);
    // Bilinear, from the reduced pixels' centres, the edges carried on: each reduced row widened
    // once (in 1/256ths), then each row of the picture a blend of two widened rows.
    std::vector<std::uint16_t> widened(std::size_t(smallHeight) * std::size_t(width) * 4);
    for (int sy = 0; sy < smallHeight; ++sy) {
        const std::uint8_t* in = reduced.row(sy).data();
        std::uint16_t* out = &widened[std::size_t(sy) * std::size_t(width) * 4];
        for (int x = 0; x < width; ++x) {
            const double u = std::clamp((x + 0.5) / factor - 0.5, 0.0, double(smallWidth - 1));
            const int u0 = int(u), u1 = std::min(u0 + 1, smallWidth - 1);
            const std::uint32_t wx = std::uint32_t(std::lround((u - u0) * 256));
            for (int c = 0; c < 4; ++c)
                out[std::size_t(x) * 4 + std::size_t(c)] =
                    std::uint16_t(in[u0 * 4 + c] * (256 - wx) + in[u1 * 4 + c] * wx);
        }
    }
    const std::size_t rowValues = std::size_t(width) * 4;
    for (int y = 0; y < height; ++y) {
        const double v = std::clamp((y + 0.5) / factor - 0.5, 0.0, double(smallHeight - 1));
        const int v0 = int(v), v1 = std::min(v0 + 1, smallHeight - 1);
        const std::uint32_t wy = std::uint32_t(std::lround((v - v0) * 256));
        const std::uint16_t* upper = &widened[std::size_t(v0) * rowValues];
        const std::uint16_t* lower = &widened[std::size_t(v1) * rowValues];
        std::uint8_t* out = picture.row(y).data();
        for (std::size_t i = 0; i < rowValues; ++i)
            out[i] = std::uint8_t((std::uint32_t(upper[i]) * (256 - wy) + std::uint32_t(lower[i]) * wy + 32768) >> 16);
    }
}

} // namespace

void Canvas::applyBackdrop(const Path& shape, const BackdropFilter& filter, BackdropSource from) {
    if (mImpl->state.degenerate) return;
    cairo_t* cr = mImpl->cr;
    // The shape's box in device pixels, inside the clip, grown by the blur's reach.
    cairo_save(cr);
    mImpl->setPath(cr, shape);
    double x0, y0, x1, y1;
    cairo_fill_extents(cr, &x0, &y0, &x1, &y1);
    double cx0, cy0, cx1, cy1;
    cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
    x0 = std::max(x0, cx0), y0 = std::max(y0, cy0), x1 = std::min(x1, cx1), y1 = std::min(y1, cy1);
    cairo_user_to_device(cr, &x0, &y0);
    cairo_user_to_device(cr, &x1, &y1);
    cairo_restore(cr);
    double ux = 1, uy = 0;
    cairo_user_to_device_distance(cr, &ux, &uy);
    const double scale = std::hypot(ux, uy);
    const double sigma = filter.blur / 2 * scale;
    const double reach = std::ceil(sigma * 3);
    const int left = int(std::floor(std::min(x0, x1) - reach)), top = int(std::floor(std::min(y0, y1) - reach));
    const int width = int(std::ceil(std::max(x0, x1) + reach)) - left, height = int(std::ceil(std::max(y0, y1) + reach)) - top;
    if (width <= 0 || height <= 0 || width > kMaxCanvasSide || height > kMaxCanvasSide) return;

    Bitmap picture(width, height);
    SurfacePtr pictureSurface(cairo_image_surface_create_for_data(picture.bytes().data(), CAIRO_FORMAT_ARGB32, width,
                                                                  height, int(picture.bytesPerRow())));
    if (cairo_surface_status(pictureSurface.get()) != CAIRO_STATUS_SUCCESS) return;
    cairo_surface_t* source = from == BackdropSource::beneathLayers ? cairo_get_target(cr) : cairo_get_group_target(cr);
    cairo_surface_flush(source);
    {
        ContextPtr copy(cairo_create(pictureSurface.get()));
        cairo_set_source_surface(copy.get(), source, -left, -top);
        cairo_set_operator(copy.get(), CAIRO_OPERATOR_SOURCE);
        cairo_paint(copy.get());
    }
    cairo_surface_flush(pictureSurface.get());
    // What lies behind often stays the same from one frame to the next (a panel over a page that
    // only changes elsewhere): then the glass drawn last time is drawn again.
    const BackdropKey key{left, top, width, height, sigma, filter, pixelHash(picture)};
    auto* kept = mImpl->blurs ? &mImpl->blurs->backdrops : nullptr;
    if (const auto picked = kept ? kept->find(key) : nullptr) {
        std::memcpy(picture.bytes().data(), picked->bytes().data(), picture.bytes().size());
    } else {
        frost(picture, sigma, filter);
        if (kept) kept->insert(key, std::make_shared<const Bitmap>(picture));
    }
    cairo_surface_mark_dirty(pictureSurface.get());
    cairo_save(cr);
    mImpl->setPath(cr, shape);
    cairo_clip(cr);
    cairo_identity_matrix(cr);
    cairo_set_source_surface(cr, pictureSurface.get(), left, top);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_restore(cr);
}

void Canvas::drawBitmap(const Bitmap& bitmap, const Rect& destination, const ImageDrawOptions& options) {
    if (mImpl->state.degenerate) return;
    if (bitmap.isEmpty() || destination.isEmpty()) return;
    Impl& impl = *mImpl;
    const Bitmap* pixels = &bitmap;
    Bitmap converted;
    if (bitmap.colorSpace() != ColorSpace::sRGB || bitmap.layout() != PixelLayout::bgra ||
        bitmap.alphaMode() != AlphaMode::premultiplied || bitmap.bytesPerRow() % 4 != 0) {
        converted = convertedToSRGB(bitmap).converted(PixelLayout::bgra, AlphaMode::premultiplied);
        pixels = &converted;
    }
    Rect part = options.source.value_or(Rect{0, 0, double(bitmap.width()), double(bitmap.height())});
    if (part.isEmpty()) return;
    // Cairo takes at most 32767 pixels a side, and scales reliably only well below that: a larger
    // picture (a wide panorama) is drawn from a copy reduced to fit, with the part scaled alike.
    constexpr int kMaxSurfaceSide = 16384;
    Bitmap reduced;
    if (pixels->width() > kMaxSurfaceSide || pixels->height() > kMaxSurfaceSide) {
        const double scale = std::min(double(kMaxSurfaceSide) / pixels->width(),
                                      double(kMaxSurfaceSide) / pixels->height());
        reduced = codecs::resized(*pixels, std::max(1, int(pixels->width() * scale)),
                                  std::max(1, int(pixels->height() * scale)));
        const double sx = double(reduced.width()) / pixels->width();
        const double sy = double(reduced.height()) / pixels->height();
        part = Rect{part.x * sx, part.y * sy, part.width * sx, part.height * sy};
        pixels = &reduced;
    }
    // Cairo only reads a source surface; the cast does not lead to writes.
    SurfacePtr source(cairo_image_surface_create_for_data(
        const_cast<std::uint8_t*>(pixels->bytes().data()), CAIRO_FORMAT_ARGB32, pixels->width(),
        pixels->height(), int(pixels->bytesPerRow())));
    // Drawing a failed surface would break the canvas.
    if (cairo_surface_status(source.get()) != CAIRO_STATUS_SUCCESS) return;
    impl.perform(destination, [&](cairo_t* context, DeviceBox) {
        cairo_save(context);
        cairo_rectangle(context, destination.x, destination.y, destination.width, destination.height);
        cairo_clip(context);
        cairo_translate(context, destination.x, destination.y);
        cairo_scale(context, destination.width / part.width, destination.height / part.height);
        cairo_set_source_surface(context, source.get(), -part.x, -part.y);
        cairo_pattern_set_filter(cairo_get_source(context), filterFor(options.quality));
        // Padding keeps the edges crisp where the picture is scaled; the clip cuts it off.
        cairo_pattern_set_extend(cairo_get_source(context), CAIRO_EXTEND_PAD);
        cairo_paint_with_alpha(context, std::clamp(options.opacity, 0.0, 1.0) * impl.state.alpha);
        cairo_restore(context);
    });
}

void Canvas::drawText(const TextLayout& text, Point origin, const Paint& paint) {
    if (mImpl->state.degenerate) return;
    Impl& impl = *mImpl;
    PangoLayout* layout = text.mImpl->layout;
    PangoRectangle ink, logical;
    pango_layout_get_extents(layout, &ink, &logical);
    const double x0 = std::min(ink.x, logical.x) / double(PANGO_SCALE);
    const double y0 = std::min(ink.y, logical.y) / double(PANGO_SCALE);
    const double x1 = std::max(ink.x + ink.width, logical.x + logical.width) / double(PANGO_SCALE);
    const double y1 = std::max(ink.y + ink.height, logical.y + logical.height) / double(PANGO_SCALE);
    const Rect bounds{origin.x + x0 - 1, origin.y + y0 - 1, x1 - x0 + 2, y1 - y0 + 2};
    impl.perform(bounds, [&](cairo_t* context, DeviceBox area) {
        const PatternPtr pattern = impl.makePattern(context, paint, impl.state.alpha, area);
        cairo_save(context);
        cairo_set_source(context, pattern.get());
        cairo_move_to(context, origin.x, origin.y);
        pango_cairo_show_layout(context, layout);
        cairo_new_path(context);
        cairo_restore(context);
    });
}

void Canvas::beginLayer(const LayerOptions& options) {
    Impl& impl = *mImpl;
    impl.layers.push_back({options, impl.state, impl.saved.size()});
    cairo_push_group(impl.cr);
    Impl::State inside;
    inside.degenerate = impl.state.degenerate;
    impl.state = inside;
}

void Canvas::endLayer() {
    Impl& impl = *mImpl;
    verify(!impl.layers.empty(), "endLayer without beginLayer");
    verify(impl.saved.size() == impl.layers.back().savedDepth, "a save inside a layer was not restored");
    const Impl::OpenLayer layer = impl.layers.back();
    impl.layers.pop_back();
    PatternPtr group(cairo_pop_group(impl.cr));
    impl.state = layer.outer;
    if (impl.state.degenerate) return; // nothing was drawn, and there is nowhere to put it

    cairo_surface_t* pixels = nullptr;
    cairo_pattern_get_surface(group.get(), &pixels);
    if (pixels && layer.options.blur > 0 && cairo_surface_get_type(pixels) == CAIRO_SURFACE_TYPE_IMAGE) {
        cairo_surface_flush(pixels);
        blurPixels(cairo_image_surface_get_data(pixels), cairo_image_surface_get_width(pixels),
                   cairo_image_surface_get_height(pixels), cairo_image_surface_get_stride(pixels), 4,
                   blurSigma(layer.options.blur, impl.userScale()));
        cairo_surface_mark_dirty(pixels);
    }

    // The group's pixels are placed in device space, so it is composited under the identity;
    // a shadow's offset and blur are turned into device units first.
    std::optional<Shadow> shadow = layer.options.shadow;
    if (shadow) {
        cairo_user_to_device_distance(impl.cr, &shadow->offset.x, &shadow->offset.y);
        shadow->blur *= impl.userScale();
    }
    double offsetX = 0, offsetY = 0;
    if (pixels) cairo_surface_get_device_offset(pixels, &offsetX, &offsetY);
    const Rect groupBox{-offsetX, -offsetY, pixels ? double(cairo_image_surface_get_width(pixels)) : 0,
                        pixels ? double(cairo_image_surface_get_height(pixels)) : 0};
    cairo_matrix_t identity;
    cairo_matrix_init_identity(&identity);
    cairo_pattern_set_matrix(group.get(), &identity);

    const Impl::State outer = impl.state;
    impl.state.shadow = shadow;
    impl.state.alpha = std::clamp(layer.options.opacity, 0.0, 1.0) * outer.alpha;
    impl.state.blendMode = layer.options.blendMode;
    cairo_save(impl.cr);
    cairo_identity_matrix(impl.cr);
    // The group's pixels, by which its shadow is kept for the next time it is drawn the same.
    std::span<const std::uint8_t> groupPixels;
    if (shadow && pixels && cairo_surface_get_type(pixels) == CAIRO_SURFACE_TYPE_IMAGE &&
        cairo_image_surface_get_format(pixels) == CAIRO_FORMAT_ARGB32) {
        cairo_surface_flush(pixels);
        if (const std::uint8_t* data = cairo_image_surface_get_data(pixels))
            groupPixels = {data, std::size_t(cairo_image_surface_get_stride(pixels)) *
                                     std::size_t(cairo_image_surface_get_height(pixels))};
    }
    impl.perform(groupBox, [&](cairo_t* context, DeviceBox) {
        cairo_save(context);
        cairo_set_source(context, group.get());
        cairo_paint_with_alpha(context, impl.state.alpha);
        cairo_restore(context);
    }, std::nullopt, groupPixels);
    cairo_restore(impl.cr);
    impl.state = outer;
}

void Canvas::movePixels(int x, int y, int width, int height, int dx, int dy) {
    Impl& impl = *mImpl;
    verify(impl.layers.empty(), "movePixels inside a layer");
    const DeviceBox area = intersect({x, y, width, height}, impl.targetBox());
    // The destination rows and columns the move fills, inside the rectangle.
    const DeviceBox to = intersect(area, {area.x + dx, area.y + dy, area.width, area.height});
    if (to.isEmpty() || (dx == 0 && dy == 0)) return;
    cairo_surface_flush(impl.surface);
    std::uint8_t* pixels = impl.target.bytes().data();
    const std::size_t stride = impl.target.bytesPerRow();
    const std::size_t rowBytes = std::size_t(to.width) * 4;
    const auto copyRow = [&](int row) {
        std::uint8_t* destination = pixels + std::size_t(row) * stride + std::size_t(to.x) * 4;
        const std::uint8_t* source = pixels + std::size_t(row - dy) * stride + std::size_t(to.x - dx) * 4;
        std::memmove(destination, source, rowBytes);
    };
    // Rows in the order that reads each source row before it is overwritten.
    if (dy > 0)
        for (int row = to.y + to.height - 1; row >= to.y; --row) copyRow(row);
    else
        for (int row = to.y; row < to.y + to.height; ++row) copyRow(row);
    cairo_surface_mark_dirty(impl.surface);
}

void Canvas::spreadPixel(int fromX, int fromY, int x, int y, int width, int height) {
    Impl& impl = *mImpl;
    verify(impl.layers.empty(), "spreadPixel inside a layer");
    const DeviceBox target = impl.targetBox();
    const DeviceBox area = intersect({x, y, width, height}, target);
    if (area.isEmpty() || fromX < target.x || fromY < target.y || fromX >= target.x + target.width ||
        fromY >= target.y + target.height)
        return;
    cairo_surface_flush(impl.surface);
    std::uint8_t* pixels = impl.target.bytes().data();
    const std::size_t stride = impl.target.bytesPerRow();
    std::uint32_t value;
    std::memcpy(&value, pixels + std::size_t(fromY) * stride + std::size_t(fromX) * 4, 4);
    // One row, then copies of it.
    std::uint8_t* first = pixels + std::size_t(area.y) * stride + std::size_t(area.x) * 4;
    for (int i = 0; i < area.width; ++i) std::memcpy(first + std::size_t(i) * 4, &value, 4);
    for (int row = area.y + 1; row < area.y + area.height; ++row)
        std::memcpy(pixels + std::size_t(row) * stride + std::size_t(area.x) * 4, first, std::size_t(area.width) * 4);
    cairo_surface_mark_dirty(impl.surface);
}

} // namespace tessaly::platform
