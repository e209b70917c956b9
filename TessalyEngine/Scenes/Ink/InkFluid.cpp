#include "TessalyEngine/Scenes/Ink/InkFluid.hpp"

#include "TessalyEngine/Core/ShaderMath.hpp"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

namespace tessaly {

// A few threads that stay for the fluid's life and share the rows of its large passes with the
// calling thread: starting threads for every pass would cost more than a pass saves.
class InkFluid::Bands {
public:
    static constexpr int kCount = 4;

    Bands() {
        for (int band = 1; band < kCount; ++band)
            mThreads.emplace_back([this, band] { serve(band); });
    }
    ~Bands() {
        {
            std::lock_guard lock(mMutex);
            mStopping = true;
        }
        mWake.notify_all();
        for (auto& thread : mThreads)
            thread.join();
    }

    // Runs body(firstRow, endRow) for each band of `rows` rows and returns when all are done.
    // Bands write disjoint rows and read only what no band writes.
    void run(int rows, const std::function<void(int, int)>& body) {
        {
            std::lock_guard lock(mMutex);
            mRows = rows;
            mBody = &body;
            mPending = kCount - 1;
            ++mGeneration;
        }
        mWake.notify_all();
        body(0, rows / kCount);
        std::unique_lock lock(mMutex);
        mDone.wait(lock, [&] { return mPending == 0; });
        mBody = nullptr;
    }

private:
    void serve(int band) {
        unsigned seen = 0;
        for (;;) {
            std::unique_lock lock(mMutex);
            mWake.wait(lock, [&] { return mStopping || mGeneration != seen; });
            if (mStopping) return;
            seen = mGeneration;
            const auto* body = mBody;
            const int rows = mRows;
            lock.unlock();
            (*body)(rows * band / kCount, rows * (band + 1) / kCount);
            lock.lock();
            if (--mPending == 0) mDone.notify_one();
        }
    }

    std::mutex mMutex;
    std::condition_variable mWake, mDone;
    const std::function<void(int, int)>* mBody = nullptr;
    int mRows = 0, mPending = 0;
    unsigned mGeneration = 0;
    bool mStopping = false;
    std::vector<std::thread> mThreads;
};

InkFluid::InkFluid(int bandCells) : mBandCells(bandCells) {}
InkFluid::~InkFluid() = default;

void InkFluid::inBands(int rows, int columns, const std::function<void(int, int)>& body) {
    // Small grids are not worth the hand-over.
    if (rows * columns < mBandCells) {
        body(0, rows);
        return;
    }
    if (!mBands) mBands = std::make_unique<Bands>();
    mBands->run(rows, body);
}

namespace {

using Lane4 = InkFluid::Lane4;
typedef std::uint32_t Bits4 __attribute__((vector_size(16)));

inline int edge(int i, int last) {
    return i < 0 ? 0 : (i > last ? last : i);
}

inline Lane4 splat4(float v) {
    return Lane4{v, v, v, v};
}
inline Lane4 lower(Lane4 a, Lane4 b) {
    return a < b ? a : b;
}
inline Lane4 upper(Lane4 a, Lane4 b) {
    return a > b ? a : b;
}
inline Lane4 lerp4(Lane4 a, Lane4 b, float t) {
    return a + (b - a) * t;
}
inline float lerp(float a, float b, float t) {
    return a + (b - a) * t;
}
inline Lane4 load4(const float* p) {
    Lane4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store4(float* p, Lane4 v) {
    std::memcpy(p, &v, sizeof v);
}

// A texel coordinate kept within -1 … size, where it cannot overflow an int (not a number goes
// to -1): every coordinate beyond the grid reads the same edge texels as its bound does.
inline float bounded(float x, int size) {
    if (!(x >= -1.0f)) x = -1.0f;
    if (x > float(size)) x = float(size);
    return x;
}

// ⌊x⌋ of a bounded coordinate, without a library call: x + 1 is never negative.
inline int whole(float x) {
    return static_cast<int>(x + 1.0f) - 1;
}

// The first texel of a bilinear read at texel coordinate x (texel centres at whole numbers), the
// weight of the second texel, and both texels clamped to the grid.
struct Span {
    int first, second;
    float weight;
};
inline Span span(float x, int size) {
    x = bounded(x, size);
    const int i = whole(x);
    return {edge(i, size - 1), edge(i + 1, size - 1), x - float(i)};
}

inline Lane4 bilinear(const Lane4* grid, int width, const Span& sx, const Span& sy) {
    const Lane4* top = grid + std::size_t(sy.first) * width;
    const Lane4* bottom = grid + std::size_t(sy.second) * width;
    return lerp4(lerp4(top[sx.first], top[sx.second], sx.weight),
                 lerp4(bottom[sx.first], bottom[sx.second], sx.weight), sy.weight);
}

using shader::smoothstep;

// The floored remainder, as GLSL's mod.
float floorMod(float x, float y) {
    return x - y * std::floor(x / y);
}

// Four floats as IEEE half bit patterns, rounded to nearest even, without branches.
inline Bits4 halfBits(Lane4 value) {
    Bits4 x;
    std::memcpy(&x, &value, sizeof x);
    const Bits4 sign = x & 0x80000000u;
    x ^= sign;
    const Bits4 special = x > 0x7f800000u ? Bits4{0x7e00, 0x7e00, 0x7e00, 0x7e00}
                                          : Bits4{0x7c00, 0x7c00, 0x7c00, 0x7c00};
    // Results below the smallest normal half: let the adder round the mantissa into place.
    constexpr std::uint32_t magicBits = ((127 - 15) + (23 - 10) + 1) << 23;
    Lane4 magic;
    const Bits4 magicLanes{magicBits, magicBits, magicBits, magicBits};
    std::memcpy(&magic, &magicLanes, sizeof magic);
    Lane4 asFloat;
    std::memcpy(&asFloat, &x, sizeof x);
    const Lane4 shifted = asFloat + magic;
    Bits4 small;
    std::memcpy(&small, &shifted, sizeof small);
    small -= magicBits;
    const Bits4 odd = (x >> 13) & 1u;
    const Bits4 normal = (x + (((15u - 127u) << 23) + 0xfffu) + odd) >> 13;
    const Bits4 finite = x < (113u << 23) ? small : normal;
    const Bits4 result = x >= ((127u + 16u) << 23) ? special : finite;
    return result | (sign >> 16);
}

void storeHalves(Lane4 value, std::uint16_t* out) {
    typedef std::uint16_t Halves4 __attribute__((vector_size(8)));
    const Halves4 halves = __builtin_convertvector(halfBits(value), Halves4);
    std::memcpy(out, &halves, sizeof halves);
}

} // namespace

std::pair<bool, bool> InkFluid::fit(int inkWidth, int inkHeight, int velocityWidth,
                                    int velocityHeight) {
    bool fresh = false;
    if (mInk.empty()) {
        mDw = inkWidth;
        mDh = inkHeight;
        mInk.assign(std::size_t(mDw) * mDh, Lane4{});
        fresh = true;
    } else if (mDw != inkWidth || mDh != inkHeight) {
        resampleInk(inkWidth, inkHeight);
    }
    mInk1.resize(mInk.size());
    mInk2.resize(mInk.size());

    bool velocityNew = false;
    if (mVx.empty() || mVw != velocityWidth || mVh != velocityHeight) {
        mVw = velocityWidth;
        mVh = velocityHeight;
        const std::size_t n = std::size_t(mVw) * mVh;
        for (auto* grid : {&mVx, &mVy, &mVx1, &mVy1, &mPressure, &mPressure1, &mDivergence, &mCurl})
            grid->assign(n, 0.0f);
        velocityNew = true;
    }
    return {fresh, velocityNew};
}

void InkFluid::resampleInk(int inkWidth, int inkHeight) {
    if (mInk.empty() || (inkWidth == mDw && inkHeight == mDh)) {
        mDw = inkWidth;
        mDh = inkHeight;
        if (mInk.empty()) mInk.assign(std::size_t(mDw) * mDh, Lane4{});
        return;
    }
    std::vector<Lane4> resized(std::size_t(inkWidth) * inkHeight);
    for (int y = 0; y < inkHeight; ++y) {
        const Span sy = span((y + 0.5f) / float(inkHeight) * float(mDh) - 0.5f, mDh);
        for (int x = 0; x < inkWidth; ++x) {
            const Span sx = span((x + 0.5f) / float(inkWidth) * float(mDw) - 0.5f, mDw);
            resized[std::size_t(y) * inkWidth + x] = bilinear(mInk.data(), mDw, sx, sy);
        }
    }
    mInk = std::move(resized);
    mDw = inkWidth;
    mDh = inkHeight;
    // The scratch grids no longer fit; fit() makes them again when the fluid moves.
    std::vector<Lane4>().swap(mInk1);
    std::vector<Lane4>().swap(mInk2);
}

void InkFluid::dropMotion() {
    for (auto* grid : {&mInk1, &mInk2})
        std::vector<Lane4>().swap(*grid);
    for (auto* grid : {&mVx, &mVy, &mVx1, &mVy1, &mPressure, &mPressure1, &mDivergence, &mCurl,
                       &mAlongX, &mAlongY})
        std::vector<float>().swap(*grid);
    mVw = mVh = 0;
    mColumnTaps.clear();
    mRowTaps.clear();
}

void InkFluid::clearInk() {
    std::fill(mInk.begin(), mInk.end(), Lane4{});
}

void InkFluid::clearMotion() {
    std::fill(mVx.begin(), mVx.end(), 0.0f);
    std::fill(mVy.begin(), mVy.end(), 0.0f);
    std::fill(mPressure.begin(), mPressure.end(), 0.0f);
}

void InkFluid::marble(const InkMarbling& m, float cell) {
    inBands(mDh, mDw, [&](int from, int to) { marbleRows(m, cell, from, to); });
}

void InkFluid::marbleRows(const InkMarbling& m, float cell, int from, int to) {
    const int count = static_cast<int>(std::clamp<std::size_t>(m.colours.size(), 1, 8));
    std::array<Lane4, 8> colours{};
    for (std::size_t i = 0; i < std::min<std::size_t>(m.colours.size(), 8); ++i)
        colours[i] = Lane4{m.colours[i][0], m.colours[i][1], m.colours[i][2], m.colours[i][3]};
    std::array<std::array<float, 4>, 4> waves{};
    for (std::size_t i = 0; i < std::min<std::size_t>(m.waves.size(), 4); ++i)
        waves[i] = m.waves[i];
    const float dx = m.direction[0], dy = m.direction[1];
    const float band = m.band, lit = m.lit;
    for (int y = from; y < to; ++y)
        for (int x = 0; x < mDw; ++x) {
            Lane4& out = mInk[std::size_t(y) * mDw + x];
            const float px = (x + 0.5f) * cell, py = (y + 0.5f) * cell;
            float t = px * dx + py * dy;
            for (const auto& w : waves)
                t += w[3] * std::sin(w[0] * px + w[1] * py + w[2]);
            const float s = t / band;
            const float b = std::floor(s);
            const float f = s - b;
            const int slot = static_cast<int>(floorMod(b, 64.0f));
            const bool dark = (m.darkBands >> slot) & 1u;
            if (f >= lit || dark) {
                out = Lane4{};
                continue;
            }
            const int k = static_cast<int>(floorMod(b, float(count)));
            const float a = (px * -dy + py * dx) / (5.0f * band) + 1.7f * b;
            const float slide =
                smoothstep(-0.6f, 0.9f, std::sin(a) + 0.5f * std::sin(2.3f * a + 1.1f));
            Lane4 colour = lerp4(colours[k], colours[(k + 1) % count], 0.85f * slide);
            const float pale =
                std::pow(std::max(0.0f, std::sin(1.6f * a + 0.7f + 2.0f * f)), 6.0f) *
                smoothstep(0.15f, 0.5f, f) * (1.0f - smoothstep(0.5f, 0.85f, f / lit));
            const float level = std::max({colour[0], colour[1], colour[2]});
            colour = lerp4(colour, splat4(1.2f * level), 0.25f * pale);
            const float bump = std::sin(3.14159265f * f / lit);
            // Each band is densest along its middle and crossed lengthwise by thin veins.
            const float core = 0.35f + 0.85f * std::pow(bump, 0.7f);
            const float wander =
                2.3f * std::sin(3.1f * a + 0.9f * b) + 0.8f * std::sin(7.7f * a + 2.0f);
            const float veinLines = std::sin(6.2831853f * 3.0f * f / lit + wander);
            const float thin = smoothstep(0.82f, 0.98f, veinLines);
            const float dense = smoothstep(0.9f, 1.0f, -veinLines);
            const float figured = core * (1.0f - 0.7f * thin) * (1.0f + 0.6f * dense);
            out = colour * std::min(1.0f, 4.0f * bump) * lerp(1.0f, figured, m.figure);
        }
}

namespace {

// The cells a splat reaches on a grid of `cell` points: {x0, x1, y0, y1}, empty when x1 < x0.
std::array<int, 4> reach(const InkSplat& s, float inverseRadius2, float cell, int width,
                         int height) {
    const float r = std::sqrt(4.6f / inverseRadius2);
    return {std::max(0, static_cast<int>(std::floor((s.x - r) / cell))),
            std::min(width - 1, static_cast<int>(std::ceil((s.x + r) / cell))),
            std::max(0, static_cast<int>(std::floor((s.y - r) / cell))),
            std::min(height - 1, static_cast<int>(std::ceil((s.y + r) / cell)))};
}

} // namespace

void InkFluid::pushVelocity(const InkSplat& s, float cell) {
    if (mVx.empty()) return;
    const float inverseRadius2 = 1 / (s.radius * s.radius);
    const auto [x0, x1, y0, y1] = reach(s, inverseRadius2, cell, mVw, mVh);
    constexpr float limit = 100000;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const float ex = (x + 0.5f) * cell - s.x, ey = (y + 0.5f) * cell - s.y;
            const float w = std::exp(-(ex * ex + ey * ey) * inverseRadius2);
            if (w < 0.01f) continue;
            const std::size_t i = std::size_t(y) * mVw + x;
            mVx[i] = std::clamp(mVx[i] + s.vx * w, -limit, limit);
            mVy[i] = std::clamp(mVy[i] + s.vy * w, -limit, limit);
        }
}

void InkFluid::layInk(const InkSplat& s, float dyeCell, bool light, float limit) {
    if (mInk.empty()) return;
    const float inverseRadius2 = 1 / (0.45f * s.radius * s.radius);
    const auto [x0, x1, y0, y1] = reach(s, inverseRadius2, dyeCell, mDw, mDh);
    const Lane4 value{s.colour[0], s.colour[1], s.colour[2], s.colour[3]};
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const float ex = (x + 0.5f) * dyeCell - s.x, ey = (y + 0.5f) * dyeCell - s.y;
            const float w = std::exp(-(ex * ex + ey * ey) * inverseRadius2);
            if (w < 0.01f) continue;
            Lane4& cell = mInk[std::size_t(y) * mDw + x];
            Lane4 v;
            if (light) {
                v = lerp4(cell, value, std::clamp(w * value[3], 0.0f, 1.0f));
                v[3] = 0;
            } else {
                v = cell + value * w;
            }
            cell = upper(lower(v, splat4(limit)), splat4(-limit));
        }
}

void InkFluid::step(const StepParameters& p) {
    if (mVx.empty() || mInk1.size() != mInk.size() || mInk2.size() != mInk.size()) return;
    const int w = mVw, h = mVh;
    const float cell = p.cell, dt = p.dt;
    const auto at = [w](int x, int y) { return std::size_t(y) * w + x; };

    if (p.vorticity > 0) {
        for (int y = 0; y < h; ++y) {
            const int up = std::max(y - 1, 0), down = std::min(y + 1, h - 1);
            for (int x = 0; x < w; ++x) {
                const float vr = mVy[at(std::min(x + 1, w - 1), y)];
                const float vl = mVy[at(std::max(x - 1, 0), y)];
                const float ub = mVx[at(x, down)], ut = mVx[at(x, up)];
                mCurl[at(x, y)] = ((vr - vl) - (ub - ut)) / (2.0f * cell);
            }
        }
        const float e = p.vorticity * cell * dt;
        for (int y = 0; y < h; ++y) {
            const int up = std::max(y - 1, 0), down = std::min(y + 1, h - 1);
            for (int x = 0; x < w; ++x) {
                const float curl = mCurl[at(x, y)];
                const float nx = std::abs(mCurl[at(std::min(x + 1, w - 1), y)]) -
                                 std::abs(mCurl[at(std::max(x - 1, 0), y)]);
                const float ny = std::abs(mCurl[at(x, down)]) - std::abs(mCurl[at(x, up)]);
                const float length = std::sqrt(nx * nx + ny * ny) + 0.00001f;
                mVx1[at(x, y)] = mVx[at(x, y)] + e * (ny / length) * curl;
                mVy1[at(x, y)] = mVy[at(x, y)] - e * (nx / length) * curl;
            }
        }
        mVx.swap(mVx1);
        mVy.swap(mVy1);
    }

    // Divergence; the screen's edges are walls, where the velocity comes back mirrored.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float cx = mVx[at(x, y)], cy = mVy[at(x, y)];
            const float r = x == w - 1 ? -cx : mVx[at(x + 1, y)];
            const float l = x == 0 ? -cx : mVx[at(x - 1, y)];
            const float b = y == h - 1 ? -cy : mVy[at(x, y + 1)];
            const float t = y == 0 ? -cy : mVy[at(x, y - 1)];
            mDivergence[at(x, y)] = 0.5f * ((r - l) + (b - t));
        }

    // Twenty Jacobi iterations, warm-started from the last step's pressure weakened to 0.8.
    for (int i = 0; i < 20; ++i) {
        const float keep = i == 0 ? 0.8f : 1.0f;
        const float* in = mPressure.data();
        float* out = mPressure1.data();
        const float* div = mDivergence.data();
        for (int y = 0; y < h; ++y) {
            const float* row = in + at(0, y);
            const float* above = in + at(0, std::max(y - 1, 0));
            const float* below = in + at(0, std::min(y + 1, h - 1));
            const float* d = div + at(0, y);
            float* o = out + at(0, y);
            o[0] = ((row[1] + row[0] + below[0] + above[0]) * keep - d[0]) * 0.25f;
            int x = 1;
            for (; x + 4 < w; x += 4) {
                const Lane4 sum =
                    load4(row + x + 1) + load4(row + x - 1) + load4(below + x) + load4(above + x);
                store4(o + x, (sum * keep - load4(d + x)) * 0.25f);
            }
            for (; x < w - 1; ++x)
                o[x] = ((row[x + 1] + row[x - 1] + below[x] + above[x]) * keep - d[x]) * 0.25f;
            o[w - 1] =
                ((row[w - 1] + row[w - 2] + below[w - 1] + above[w - 1]) * keep - d[w - 1]) * 0.25f;
        }
        mPressure.swap(mPressure1);
    }

    // Subtracting the pressure's slope leaves the flow free of divergence.
    for (int y = 0; y < h; ++y) {
        const int up = std::max(y - 1, 0), down = std::min(y + 1, h - 1);
        for (int x = 0; x < w; ++x) {
            const float gx = 0.5f * (mPressure[at(std::min(x + 1, w - 1), y)] -
                                     mPressure[at(std::max(x - 1, 0), y)]);
            const float gy = 0.5f * (mPressure[at(x, down)] - mPressure[at(x, up)]);
            mVx1[at(x, y)] = mVx[at(x, y)] - gx;
            mVy1[at(x, y)] = mVy[at(x, y)] - gy;
        }
    }
    advectVelocity(dt, cell, std::exp(-p.damping * dt));
    advectInk(p);
}

namespace {

// The texels around a traced-back point of the velocity grid and its weights.
struct Around {
    int c[4];
    std::size_t r[4];
    float a, b, keep;

    float across(const float* g, std::size_t row, int k) const {
        return lerp(g[row + c[k]], g[row + c[k + 1]], a);
    }
    // Horizontal reads: rows j and j + 1 at columns i - 1, i, i + 1 (each with the next column),
    // rows j - 1 and j + 2 at column i; then the five reads and their blend.
    float blend(const float* g) const {
        const float j0[3] = {across(g, r[1], 0), across(g, r[1], 1), across(g, r[1], 2)};
        const float j1[3] = {across(g, r[2], 0), across(g, r[2], 1), across(g, r[2], 2)};
        const float centre = lerp(j0[1], j1[1], b);
        const float right = lerp(j0[2], j1[2], b), left = lerp(j0[0], j1[0], b);
        const float below = lerp(j1[1], across(g, r[3], 1), b);
        const float above = lerp(across(g, r[0], 1), j0[1], b);
        return lerp(centre, 0.25f * (right + left + below + above), 0.2f) * keep;
    }
};

} // namespace

void InkFluid::advectVelocity(float dt, float cell, float keep) {
    // Reads the projected field (x1, y1), writes the current one; a touch of viscosity blends
    // each traced-back read with the mean of the four reads one cell around it. The five reads
    // share their weights and twelve texels: the rows j - 1 … j + 2 and columns i - 1 … i + 2
    // around the traced-back point, each clamped to the grid.
    const int w = mVw, h = mVh;
    const float* gx = mVx1.data();
    const float* gy = mVy1.data();
    inBands(h, w, [&](int from, int to) {
        for (int y = from; y < to; ++y)
            for (int x = 0; x < w; ++x) {
                const std::size_t i = std::size_t(y) * w + x;
                const float bx = bounded(((x + 0.5f) * cell - gx[i] * dt) / cell - 0.5f, w);
                const float by = bounded(((y + 0.5f) * cell - gy[i] * dt) / cell - 0.5f, h);
                const int ix = whole(bx), iy = whole(by);
                const float a = bx - float(ix), b = by - float(iy);
                Around around;
                for (int k = 0; k < 4; ++k) {
                    around.c[k] = edge(ix - 1 + k, w - 1);
                    around.r[k] = std::size_t(edge(iy - 1 + k, h - 1)) * w;
                }
                around.a = a;
                around.b = b;
                around.keep = keep;
                mVx[i] = around.blend(gx);
                mVy[i] = around.blend(gy);
            }
    });
}

void InkFluid::fitTaps(float cell, float dyeCell) {
    if (mColumnTaps.size() == std::size_t(mDw) && mRowTaps.size() == std::size_t(mDh) &&
        mTapsCell == cell && mTapsDyeCell == dyeCell)
        return;
    // Ink cells sit at fixed places on the velocity grid: each column's and row's texels and
    // weights are worked out once.
    const auto taps = [&](int count, int size, std::vector<Tap>& out) {
        out.resize(std::size_t(count));
        for (int i = 0; i < count; ++i) {
            const Span s = span((i + 0.5f) * dyeCell / cell - 0.5f, size);
            out[std::size_t(i)] = {s.first, s.second, s.weight};
        }
    };
    taps(mDw, mVw, mColumnTaps);
    taps(mDh, mVh, mRowTaps);
    mTapsCell = cell;
    mTapsDyeCell = dyeCell;
}

void InkFluid::velocityOnInkRows(int first, int last, float scale) {
    const std::size_t stride = alongStride();
    std::vector<float> rowX(static_cast<std::size_t>(mVw)), rowY(rowX.size());
    for (int y = first; y < last; ++y) {
        const Tap& r = mRowTaps[std::size_t(y)];
        const float* x0 = mVx.data() + std::size_t(r.first) * mVw;
        const float* x1 = mVx.data() + std::size_t(r.second) * mVw;
        const float* y0 = mVy.data() + std::size_t(r.first) * mVw;
        const float* y1 = mVy.data() + std::size_t(r.second) * mVw;
        for (int i = 0; i < mVw; ++i) {
            rowX[std::size_t(i)] = lerp(x0[i], x1[i], r.weight);
            rowY[std::size_t(i)] = lerp(y0[i], y1[i], r.weight);
        }
        float* alongX = mAlongX.data() + stride * y;
        float* alongY = mAlongY.data() + stride * y;
        for (int i = 0; i < mDw; ++i) {
            const Tap& c = mColumnTaps[std::size_t(i)];
            alongX[i] =
                lerp(rowX[std::size_t(c.first)], rowX[std::size_t(c.second)], c.weight) * scale;
            alongY[i] =
                lerp(rowY[std::size_t(c.first)], rowY[std::size_t(c.second)], c.weight) * scale;
        }
    }
}

namespace {

typedef std::int32_t Int4 __attribute__((vector_size(16)));

// Bilinear reads at four texel coordinates at once: the coordinates' texels, clamped to the
// grid, as element offsets, and the weights of the second texel along each axis.
struct Taps4 {
    Int4 x0, x1, y0, y1;
    Lane4 a, b;
};

inline Taps4 taps4(Lane4 qx, Lane4 qy, int width, int height) {
    const Lane4 w = splat4(float(width)), h = splat4(float(height)), minusOne = splat4(-1.0f);
    qx = qx >= minusOne ? qx : minusOne;
    qx = qx > w ? w : qx;
    qy = qy >= minusOne ? qy : minusOne;
    qy = qy > h ? h : qy;
    const Int4 ix = __builtin_convertvector(qx + 1.0f, Int4) - 1;
    const Int4 iy = __builtin_convertvector(qy + 1.0f, Int4) - 1;
    const Int4 zero{0, 0, 0, 0};
    const Int4 lastX = zero + (width - 1), lastY = zero + (height - 1);
    const auto clampTo = [&](Int4 v, Int4 last) {
        v = v < zero ? zero : v;
        return v > last ? last : v;
    };
    return {clampTo(ix, lastX),
            clampTo(ix + 1, lastX),
            clampTo(iy, lastY) * width,
            clampTo(iy + 1, lastY) * width,
            qx - __builtin_convertvector(ix, Lane4),
            qy - __builtin_convertvector(iy, Lane4)};
}

inline Lane4 read(const Lane4* grid, const Taps4& t, int k) {
    const Lane4* top = grid + t.y0[k];
    const Lane4* bottom = grid + t.y1[k];
    return lerp4(lerp4(top[t.x0[k]], top[t.x1[k]], t.a[k]),
                 lerp4(bottom[t.x0[k]], bottom[t.x1[k]], t.a[k]), t.b[k]);
}

} // namespace

void InkFluid::advectInk(const StepParameters& p) {
    // MacCormack: the ink traced back along the flow, that result traced forward again, and
    // half the round trip's error taken off the first trace, clamped to the four cells the first
    // trace read so no new extremes appear. A trace from cell (x, y) over a step of dt lands at
    // texel coordinate (x, y) - u·dt / dyeCell. Four cells are traced at a time; the rows of the
    // velocity on the ink grid are padded to whole groups of four.
    const int w = mDw, h = mDh;
    const float c = p.dyeCell;
    const Lane4 limit = splat4(p.limit);
    const float keep = std::exp(-p.fade * p.dt);
    const Lane4 first{0, 1, 2, 3};
    fitTaps(p.cell, c);
    const std::size_t stride = alongStride();
    mAlongX.resize(stride * h);
    mAlongY.resize(stride * h);
    // Calls visit(first cell, cells in the group, column, row, u·dt/dyeCell in x and y) for each
    // group of four cells in rows from … to - 1.
    const auto groups = [&](int from, int to, const auto& visit) {
        for (int y = from; y < to; ++y) {
            const float* alongX = mAlongX.data() + stride * y;
            const float* alongY = mAlongY.data() + stride * y;
            const Lane4 row = splat4(float(y));
            const std::size_t rowStart = std::size_t(y) * w;
            for (int x = 0; x < w; x += 4)
                visit(rowStart + std::size_t(x), std::min(4, w - x), first + float(x), row,
                      load4(alongX + x), load4(alongY + x));
        }
    };
    inBands(h, w, [&](int from, int to) {
        velocityOnInkRows(from, to, p.dt / c);
        groups(from, to, [&](std::size_t at, int n, Lane4 column, Lane4 row, Lane4 ux, Lane4 uy) {
            const Taps4 t = taps4(column - ux, row - uy, w, h);
            for (int k = 0; k < n; ++k)
                mInk1[at + std::size_t(k)] = read(mInk.data(), t, k);
        });
    });
    inBands(h, w, [&](int from, int to) {
        groups(from, to, [&](std::size_t at, int n, Lane4 column, Lane4 row, Lane4 ux, Lane4 uy) {
            const Taps4 back = taps4(column - ux, row - uy, w, h);
            const Taps4 ahead = taps4(column + ux, row + uy, w, h);
            for (int k = 0; k < n; ++k) {
                const Lane4 again = read(mInk1.data(), ahead, k);
                const Lane4* top = mInk.data() + back.y0[k];
                const Lane4* bottom = mInk.data() + back.y1[k];
                const Lane4 a = top[back.x0[k]], b = top[back.x1[k]], cc = bottom[back.x0[k]],
                            d = bottom[back.x1[k]];
                const Lane4 lo = lower(lower(a, b), lower(cc, d));
                const Lane4 hi = upper(upper(a, b), upper(cc, d));
                const std::size_t i = at + std::size_t(k);
                Lane4 value = mInk1[i] + 0.5f * (mInk[i] - again);
                value = lower(upper(value, lo), hi) * keep;
                mInk2[i] = lower(value, limit);
            }
        });
    });
    mInk.swap(mInk2);
}

void InkFluid::inkHalves(std::vector<std::uint16_t>& out) const {
    out.resize(mInk.size() * 4);
    for (std::size_t i = 0; i < mInk.size(); ++i)
        storeHalves(mInk[i], out.data() + 4 * i);
}

void InkFluid::velocityHalves(std::vector<std::uint16_t>& out) const {
    out.resize(mVx.size() * 4);
    for (std::size_t i = 0; i < mVx.size(); ++i)
        storeHalves(Lane4{mVx[i], mVy[i], 0, 0}, out.data() + 4 * i);
}

} // namespace tessaly
