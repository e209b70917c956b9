/*
 * Keeps the snow lying on surfaces: one pile per surface id, a row of column heights, each held
 * under a cap. A deposit creates the pile, spreads its snow over neighbouring columns, cuts it at
 * the caps and levels steep steps; the other changes lower, shift or throw off the same heights,
 * and some hand back what left as spills. Caps follow the surface's shape and are rebuilt when a
 * deposit finds that shape changed. The stored top lets queries and drawing skip thin piles; erode
 * and take leave it as it was, and melt, slide and shake recompute it.
 */
#include "TessalyEngine/Core/SnowPiles.hpp"

#include "TessalyEngine/Core/SpriteShape.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

namespace tessaly {

namespace {

// Fixed multipliers and salts for unitHash: one spreads lattice and column indices, one spreads
// surface ids, and the rest keep the second octave, the glints and the twinkle rates from
// repeating each other's values. Changing one redraws the pattern of existing surfaces.
constexpr std::uint64_t kGoldenGamma = 0x9e3779b97f4a7c15ull;
constexpr std::uint64_t kGrainMix = 0xbf58476d1ce4e5b9ull;
constexpr std::uint64_t kGrainOctave = 0xff239f322c84d68bull;
constexpr std::uint64_t kGlintSalt = 0x3b69f3fbca42480full;
constexpr std::uint64_t kTwinkleSalt = 0x3e08d64756aeb12bull;

// Does not clamp, so f must already lie within 0 to 1; lattice fractions and grain both do.
float smoothstep(float f) { return f * f * (3 - 2 * f); }

// The column under x, rounded down; none outside 0 ... count - 1.
std::optional<int> columnUnder(const Surface& surface, float x, std::size_t count) {
    // The test is written so that NaN fails it too, and it runs before the conversion to int,
    // which is defined only for values that fit.
    const float c = std::floor((x - surface.x0) / SnowPiles::columnWidth);
    if (!(c >= 0 && c < static_cast<float>(count))) return std::nullopt;
    return static_cast<int>(c);
}

float columnCentre(const Surface& surface, std::size_t column) {
    return surface.x0 + SnowPiles::columnWidth * (static_cast<float>(column) + 0.5f);
}

// Starts from 0, so an empty row gives 0. Melt relies on an exact 0 here to recognise a bare pile
// and erase it.
float maximum(const std::vector<float>& values) {
    float largest = 0;
    for (const float value : values) largest = std::max(largest, value);
    return largest;
}

// Value noise: the hashed lattice values at k and k + 1, blended smoothly by f.
float latticeNoise(std::uint64_t seed, std::uint64_t k, float f) {
    // The value at k + 1 is the first value of the next cell, so the noise runs on without a jump
    // where one cell ends and the next begins.
    const float a = SnowPiles::unitHash(seed ^ (k * kGoldenGamma));
    const float b = SnowPiles::unitHash(seed ^ ((k + 1) * kGoldenGamma));
    const float s = smoothstep(f);
    return (1 - s) * a + s * b;
}

// Two octaves with periods of 11 and 4 columns, the same for a surface id every time.
std::vector<float> makeGrain(std::uint64_t id, int count) {
    const std::uint64_t seed1 = id * kGrainMix;
    const std::uint64_t seed2 = seed1 + kGrainOctave;
    std::vector<float> grain(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const float g1 = latticeNoise(seed1, static_cast<std::uint64_t>(i / 11),
                                      static_cast<float>(i % 11) / 11.0f);
        // The shift by 7 keeps the two octaves from starting a cell together at column 0. Column
        // 13 blends cell 1 at 2/11 in the first octave and sits exactly on lattice point 5 in the
        // second.
        const float g2 = latticeNoise(seed2, static_cast<std::uint64_t>((i + 7) / 4),
                                      static_cast<float>((i + 7) % 4) / 4.0f);
        // The weights add up to 1, so grain stays within 0 to 1 like the hashes it is made of.
        grain[static_cast<std::size_t>(i)] = 0.6f * g1 + 0.4f * g2;
    }
    return grain;
}

// The ends of the surface and, except on the ground, the bounds of every hidden span: snow
// tapers towards each of them. Windows standing on the ground only cover it, so the ground's
// hidden spans are no edges.
std::vector<float> capEdges(const Surface& surface) {
    std::vector<float> edges{surface.x0, surface.x1};
    if (surface.kind != Surface::Kind::ground) {
        for (const Surface::Span& span : surface.hidden) {
            edges.push_back(span.lower);
            edges.push_back(span.upper);
        }
    }
    return edges;
}

// The greatest height a column may reach. It grows with the square root of the distance to the
// nearest edge and is full from 2.2 times maxPile on; grain then scales it between 0.35 and 1.
// With maxPile 10, a column 5.5 points from an edge gets half: sqrt(5.5 / 22) = 0.5.
float columnCap(const Surface& surface, const std::vector<float>& edges, float centre,
                float grain) {
    // A cap of 0 marks a column that takes no snow: deposit and relax pass over it. Leaving early
    // for a maxPile of 0 also avoids the division by it below.
    if (surface.isHidden(centre) || surface.maxPile <= 0) return 0;
    float dist = INFINITY;
    for (const float edge : edges) dist = std::min(dist, std::fabs(edge - centre));
    float cap = surface.maxPile * std::sqrt(std::min(dist / (2.2f * surface.maxPile), 1.0f)) *
                (0.35f + 0.65f * smoothstep(grain));
    // The lowest limit wins; a ceiling that gives none at this centre leaves the cap alone.
    for (const Surface::Ceiling& ceiling : surface.ceilings) {
        if (const auto limit = ceiling.limit(centre)) cap = std::min(cap, *limit);
    }
    return cap;
}

std::vector<SnowPiles::Spill> spillEveryColumn(const Surface& surface,
                                               const std::vector<float>& amounts) {
    std::vector<SnowPiles::Spill> spills;
    for (std::size_t i = 0; i < amounts.size(); ++i) {
        if (amounts[i] > 0) spills.push_back({columnCentre(surface, i), amounts[i]});
    }
    return spills;
}

} // namespace

// Folds the high bits into the low ones, multiplies, and keeps the top 24 bits, which a float
// holds exactly, so the result lies in [0, 1) and never rounds up to 1.
float SnowPiles::unitHash(std::uint64_t value) {
    const std::uint64_t mixed = (value ^ (value >> 31)) * 0x94d049bb133111ebull;
    return static_cast<float>(mixed >> 40) * (1.0f / 16777216.0f);
}

int SnowPiles::columnCount(const Surface& surface) {
    // Rounded down, so a remainder narrower than a column gets none: a quotient of 10.8 gives 10
    // columns. Below 1, or NaN, there is still one column, so a new pile is never without heights.
    const float quotient = (surface.x1 - surface.x0) / columnWidth;
    // Screen edges are a few thousand points long; the bound only keeps the conversion defined.
    if (!(quotient >= 1)) return 1;
    return static_cast<int>(std::min(quotient, 16777216.0f));
}

bool SnowPiles::isEmpty() const {
    return std::none_of(piles.begin(), piles.end(),
                        [](const auto& entry) { return entry.second.top > 0.05f; });
}

float SnowPiles::height(const Surface& surface, float x) const {
    const auto found = piles.find(surface.id);
    // The same threshold as isEmpty, so a pile that counts as empty there has no height here
    // either.
    if (found == piles.end() || found->second.top <= 0.05f) return 0;
    const auto column = columnUnder(surface, x, found->second.heights.size());
    return column ? found->second.heights[static_cast<std::size_t>(*column)] : 0;
}

float SnowPiles::top(const Surface& surface) const {
    const auto found = piles.find(surface.id);
    return found == piles.end() ? 0 : found->second.top;
}

float SnowPiles::meanHeight(const Surface& surface) const {
    const auto found = piles.find(surface.id);
    if (found == piles.end() || found->second.heights.empty()) return 0;
    // Bare and hidden columns count too: heights of 2, 2, 0 and 0 give a mean of 1.
    float sum = 0;
    for (const float h : found->second.heights) sum += h;
    return sum / static_cast<float>(found->second.heights.size());
}

// Flattens the hidden spans and ceilings into one row of floats, so deposit can tell by a plain
// comparison whether the stored caps still fit the surface.
std::vector<float> SnowPiles::shapeKey(const Surface& surface) {
    std::vector<float> key;
    key.reserve(surface.hidden.size() * 2 + surface.ceilings.size() * 4);
    for (const Surface::Span& span : surface.hidden) {
        key.push_back(span.lower);
        key.push_back(span.upper);
    }
    for (const Surface::Ceiling& ceiling : surface.ceilings) {
        key.insert(key.end(), {ceiling.x0, ceiling.x1, ceiling.height, ceiling.corner});
    }
    return key;
}

SnowPiles::Pile SnowPiles::makePile(const Surface& surface) {
    const int count = columnCount(surface);
    Pile pile;
    pile.heights.assign(static_cast<std::size_t>(count), 0.0f);
    // The grain comes from the id alone, so a pile rebuilt for the same surface and column count
    // gets the same texture. It must exist before the caps, which are scaled by it.
    pile.grain = makeGrain(surface.id, count);
    pile.shape = shapeKey(surface);
    pile.caps.resize(static_cast<std::size_t>(count));
    const std::vector<float> edges = capEdges(surface);
    for (std::size_t i = 0; i < pile.caps.size(); ++i) {
        pile.caps[i] = columnCap(surface, edges, columnCentre(surface, i), pile.grain[i]);
    }
    return pile;
}

void SnowPiles::deposit(const Surface& surface, float x, float amount, float wind) {
    const int count = columnCount(surface);
    const std::size_t columns = static_cast<std::size_t>(count);
    auto [entry, created] = piles.try_emplace(surface.id);
    Pile& pile = entry->second;
    // Another column count means the old heights no longer match positions, so the pile starts
    // again bare.
    if (created || pile.heights.size() != columns) pile = makePile(surface);

    // Same number of columns but other hidden spans or ceilings: the snow is carried over column
    // by column and trimmed to the new caps, so newly covered columns lose theirs.
    if (pile.caps.size() != columns || pile.shape != shapeKey(surface)) {
        Pile fresh = makePile(surface);
        for (std::size_t i = 0; i < columns; ++i) {
            fresh.heights[i] = std::min(pile.heights[i], fresh.caps[i]);
        }
        pile = std::move(fresh);
    }

    // Downwind by a column per 350 points per second of wind; positions beyond the ends land on
    // the end columns.
    const float drift = std::round(wind / 350.0f);
    // Clamped as a float before the conversion, so a far-off x cannot overflow the int. A wind of
    // 700 moves the landing two columns on.
    const float under = std::trunc((x - surface.x0) / columnWidth);
    const int centre =
        static_cast<int>(std::clamp(drift + under, 0.0f, static_cast<float>(count - 1)));

    // Full weight in the middle, falling off evenly over three columns to each side. Taps beyond
    // an end or on a column with no cap are skipped, and their share is not given to the others.
    static constexpr struct {
        int offset;
        float weight;
    } kernel[] = {{0, 1.0f},  {-1, 0.72f}, {1, 0.72f}, {-2, 0.4f},
                  {2, 0.4f},  {-3, 0.15f}, {3, 0.15f}};
    for (const auto& tap : kernel) {
        const int j = centre + tap.offset;
        if (j < 0 || j >= count) continue;
        const std::size_t c = static_cast<std::size_t>(j);
        if (pile.caps[c] <= 0) continue;
        // Grainy columns gather more snow. At grain 0.5 the bracket is 1, so an amount of 1 adds
        // 0.45 at the centre and 0.324 to each direct neighbour.
        const float added = amount * tap.weight * (0.9f * pile.grain[c] + 0.55f) * 0.45f;
        pile.heights[c] = std::min(pile.heights[c] + added, pile.caps[c]);
    }
    relax(pile, centre);
    // Read after relax, so a peak that has just slumped is not recorded. A deposit only raises the
    // top.
    pile.top = std::max(pile.top, pile.heights[static_cast<std::size_t>(centre)]);
}

// Evens out steps steeper than 1.2 points between neighbouring columns near a deposit, so snow
// slumps into mounds rather than towers.
void SnowPiles::relax(Pile& pile, int centre) {
    const int count = static_cast<int>(pile.heights.size());
    const int lo = std::max(centre - 7, 0);
    const int hi = std::min(centre + 7, count - 1);
    if (lo >= hi) return;
    std::vector<float>& h = pile.heights;
    const std::vector<float>& caps = pile.caps;
    for (int pass = 0; pass < 2; ++pass) {
        for (int j = lo; j < hi; ++j) {
            const std::size_t a = static_cast<std::size_t>(j);
            const std::size_t b = a + 1;
            // Snow does not slump into or out of a column without a cap, so a pile stands upright
            // against a hidden span.
            if (caps[a] <= 0 || caps[b] <= 0) continue;
            const float d = std::fabs(h[a] - h[b]);
            if (d <= 1.2f) continue;
            // Only part of the excess moves in one step: heights 5 and 1.8 differ by 3.2, so 0.35
            // * 2 = 0.7 moves and they become 4.3 and 2.5. The second pass and later deposits even
            // out more.
            const float moved = 0.35f * (d - 1.2f);
            const std::size_t higher = h[a] > h[b] ? a : b;
            const std::size_t lower = higher == a ? b : a;
            h[higher] = std::clamp(h[higher] - moved, 0.0f, caps[higher]);
            h[lower] = std::clamp(h[lower] + moved, 0.0f, caps[lower]);
        }
    }
}

void SnowPiles::erode(const Surface& surface, float x, float amount) {
    const auto found = piles.find(surface.id);
    if (found == piles.end()) return;
    std::vector<float>& heights = found->second.heights;
    const float under = std::floor((x - surface.x0) / columnWidth);
    const float count = static_cast<float>(heights.size());
    // One column beyond either end is accepted because the loop below also reaches the neighbours:
    // at -1 it still wears down column 0.
    if (!(under >= -1 && under <= count)) return;
    const int i = static_cast<int>(under);
    for (int j = i - 1; j <= i + 1; ++j) {
        if (j < 0 || j >= static_cast<int>(heights.size())) continue;
        float& h = heights[static_cast<std::size_t>(j)];
        h = std::max(h - amount, 0.0f);
    }
}

float SnowPiles::take(const Surface& surface, float x, float amount) {
    const auto found = piles.find(surface.id);
    if (found == piles.end()) return 0;
    const auto column = columnUnder(surface, x, found->second.heights.size());
    if (!column) return 0;
    float& h = found->second.heights[static_cast<std::size_t>(*column)];
    // Never more than the column holds, and nothing for a negative amount, so the caller gets
    // exactly what was removed.
    const float taken = std::min(std::max(amount, 0.0f), h);
    h -= taken;
    return taken;
}

// Also the housekeeping pass: with an amount of 0 it melts nothing, but still brings each top up
// to date after erode or take and erases bare piles.
void SnowPiles::melt(float amount) {
    for (auto entry = piles.begin(); entry != piles.end();) {
        Pile& pile = entry->second;
        if (pile.heights.empty()) {
            entry = piles.erase(entry);
            continue;
        }
        if (amount > 0) {
            // Taken once before the loop, so all columns are measured against the same height; the
            // lower bound keeps the division below defined.
            const float topBefore = std::max(pile.top, 0.01f);
            const bool hasGrain = pile.grain.size() >= pile.heights.size();
            for (std::size_t i = 0; i < pile.heights.size(); ++i) {
                float& h = pile.heights[i];
                if (h <= 0) continue;
                // The low parts of a pile, and low-grain columns, melt fastest.
                const float u = std::min(h / topBefore, 1.0f);
                const float g = hasGrain ? 0.4f * pile.grain[i] : 0.2f;
                // With top 10, grain 0.5 and amount 1, the highest column loses 0.6 while one at
                // half height loses 0.55 + 0.6 = 1.15, so mounds shrink from their flanks.
                h = std::max(h - amount * ((1 - u) * 1.1f + 0.6f) * (1.2f - g), 0.0f);
            }
        }
        pile.top = maximum(pile.heights);
        if (pile.top == 0) {
            entry = piles.erase(entry);
        } else {
            ++entry;
        }
    }
}

std::vector<SnowPiles::Spill> SnowPiles::slide(const Surface& surface, float dx) {
    const auto found = piles.find(surface.id);
    const int count = columnCount(surface);
    if (found == piles.end() || found->second.heights.size() != static_cast<std::size_t>(count)) {
        return {};
    }
    Pile& pile = found->second;
    // Heights move by whole columns only; the rest waits in slideDebt. Two slides of 0.6 column do
    // nothing at first, then move the snow by 1 and keep 0.2. Truncation treats both directions
    // alike.
    const float shift = dx / columnWidth + pile.slideDebt;
    const float whole = std::trunc(shift);
    if (whole == 0) {
        pile.slideDebt = shift;
        return {};
    }
    // Any shift of more than the whole width sends every column past an end.
    const int by = static_cast<int>(std::clamp(whole, -(count + 1.0f), count + 1.0f));

    std::vector<Spill> spills;
    std::vector<float> moved(pile.heights.size(), 0.0f);
    for (int i = 0; i < count; ++i) {
        const float h = pile.heights[static_cast<std::size_t>(i)];
        if (h <= 0) continue;
        const int j = i + by;
        if (j < 0) {
            spills.push_back({surface.x0, h});
        } else if (j >= count) {
            spills.push_back({surface.x1, h});
        } else {
            moved[static_cast<std::size_t>(j)] += h;
        }
    }
    const bool capsFit = pile.caps.size() == moved.size();
    for (std::size_t j = 0; j < moved.size(); ++j) {
        // Snow arriving under a lower cap is cut off and is not among the spills; only what passes
        // an end is.
        moved[j] = std::min(moved[j], capsFit ? pile.caps[j] : surface.maxPile);
    }
    pile.heights = std::move(moved);
    pile.top = maximum(pile.heights);
    pile.slideDebt = shift - whole;
    return spills;
}

std::vector<SnowPiles::Spill> SnowPiles::shake(const Surface& surface, float fraction) {
    const auto found = piles.find(surface.id);
    if (found == piles.end()) return {};
    Pile& pile = found->second;
    const float f = std::clamp(fraction, 0.0f, 1.0f);
    std::vector<Spill> spills;
    for (std::size_t i = 0; i < pile.heights.size(); ++i) {
        float& h = pile.heights[i];
        // A thin dusting stays put, so a shake does not throw off many tiny spills.
        if (h <= 0.1f) continue;
        const float thrown = f * h;
        h -= thrown;
        spills.push_back({columnCentre(surface, i), thrown});
    }
    pile.top = maximum(pile.heights);
    return spills;
}

std::vector<SnowPiles::Spill> SnowPiles::removeAll(const Surface& surface) {
    const auto found = piles.find(surface.id);
    if (found == piles.end()) return {};
    // Taken out before the erase, which destroys the pile that holds them.
    std::vector<float> heights = std::move(found->second.heights);
    piles.erase(found);
    for (float& h : heights) {
        if (h <= 0.1f) h = 0;
    }
    return spillEveryColumn(surface, heights);
}

// Snow on a surface that is no longer listed disappears without spills; an empty list clears all
// piles. Callers that want the snow to fall use removeAll first.
void SnowPiles::prune(std::span<const Surface> keeping) {
    std::erase_if(piles, [keeping](const auto& entry) {
        return std::none_of(keeping.begin(), keeping.end(),
                            [&](const Surface& surface) { return surface.id == entry.first; });
    });
}

// Heights are stored by column, and positions come from the surface as passed in, so snow follows
// a surface that has moved.
void SnowPiles::emit(std::span<const Surface> surfaces, float time,
                     std::vector<Sprite>& sprites) const {
    constexpr Float2 upright{0, 1};
    constexpr Float4 shadowColor{0.64f, 0.72f, 0.88f, 0.9f};
    constexpr Float3 lowColor{0.88f, 0.91f, 0.97f};
    constexpr Float3 highColor{0.99f, 0.995f, 1.0f};

    for (const Surface& surface : surfaces) {
        const auto found = piles.find(surface.id);
        if (found == piles.end() || found->second.top < 0.3f) continue;
        const Pile& pile = found->second;
        const float y = surface.y;

        // Every shadow first: they reach lower than the bodies, leaving a bluish band under the
        // snow line.
        for (std::size_t j = 0; j < pile.heights.size(); ++j) {
            const float h = pile.heights[j];
            if (h <= 0.15f) continue;
            const float cx = columnCentre(surface, j);
            sprites.emplace_back(Float2{cx, y - 0.5f * h + 1.4f}, Float2{1.8f, 0.5f * h + 0.4f},
                                 upright, SpriteShape::box, 0.0f, shadowColor);
        }

        const std::uint64_t glintSeed = surface.id * kGrainMix + kGlintSalt;
        // At least 1, so a thin pile keeps the bluish low colour: a column of 0.5 in a pile of top
        // 0.5 is blended only halfway to white.
        const float whiteScale = std::max(pile.top, 1.0f);
        for (std::size_t j = 0; j < pile.heights.size(); ++j) {
            const float h = pile.heights[j];
            if (h <= 0.15f) continue;
            const float cx = columnCentre(surface, j);
            const float t = std::min(h / whiteScale, 1.0f);
            const Float4 body{lowColor.x + t * (highColor.x - lowColor.x),
                              lowColor.y + t * (highColor.y - lowColor.y),
                              lowColor.z + t * (highColor.z - lowColor.z), 1.0f};
            sprites.emplace_back(Float2{cx, y - 0.5f * h + 0.3f}, Float2{1.8f, 0.5f * h}, upright,
                                 SpriteShape::box, 0.0f, body);
            sprites.emplace_back(Float2{cx, y - h + 0.3f},
                                 Float2{2.85f, std::clamp(0.5f * h, 0.6f, 1.8f)}, upright,
                                 SpriteShape::disc, 0.5f, Float4{1, 1, 1, 0.95f});
            if (h <= 2) continue;
            const std::uint64_t kj = static_cast<std::uint64_t>(j) * kGoldenGamma;
            // About one column in 22 glints. The choice hashes surface and column but not time, so
            // the same columns sparkle from frame to frame.
            if (unitHash(glintSeed ^ kj) >= 0.045f) continue;
            const float rate = 2 * unitHash(kj ^ kTwinkleSalt) + 1.5f;
            // The column index shifts the phase, so neighbouring glints do not pulse together;
            // opacity swings between 0.35 and 0.95.
            const float a = 0.5f + 0.5f * std::sin(time * rate + static_cast<float>(j));
            sprites.emplace_back(Float2{cx, y - h + 0.6f}, Float2{0.8f, 0.8f}, upright,
                                 SpriteShape::disc, 0.6f, Float4{1, 1, 1, 0.35f + 0.6f * a * a});
        }
    }
}

} // namespace tessaly
