#pragma once

#include "TessalyEngine/Scenes/Ink/InkScene.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace tessaly {

// The ink fluid computed on the processor: the same grids, equations and constants as the ink
// renderer's compute kernels, in plain loops over float arrays. A CPU rasteriser emulates every
// compute dispatch and texture read at great cost, while the same arithmetic over a few hundred
// thousand cells takes a few milliseconds here; the renderer then only uploads the ink it shows.
//
// Grids are addressed like the kernels address their textures: cell (i, j) of a grid of cell c
// has its centre at ((i + 0.5)·c, (j + 0.5)·c) points, neighbour reads clamp to the edge and
// bilinear reads clamp each of their texels to the edge. The velocity keeps its x and y lanes
// only (the kernels always leave the other two zero); the ink keeps all four.
class InkFluid {
public:
    // Passes over grids of at least `bandCells` cells share their rows among a few threads.
    explicit InkFluid(int bandCells = 32768);
    ~InkFluid();
    InkFluid(const InkFluid&) = delete;
    InkFluid& operator=(const InkFluid&) = delete;

    // Four lanes of one ink cell, as one SIMD register.
    typedef float Lane4 __attribute__((vector_size(16)));

    struct StepParameters {
        float dt = 0;
        float cell = 4;
        float dyeCell = 1.5f;
        float vorticity = 0;
        float damping = 1;
        float fade = 0;
        float limit = 4;
    };

    int inkWidth() const { return mDw; }
    int inkHeight() const { return mDh; }
    int velocityWidth() const { return mVw; }
    int velocityHeight() const { return mVh; }
    bool hasInk() const { return !mInk.empty(); }
    bool hasMotion() const { return !mVx.empty(); }

    // Fits the grids to the given sizes: a missing ink grid is made empty (fresh), an ink grid of
    // another size is stretched onto the new one; a velocity set of another size (or none) is made
    // anew at rest (velocityNew). Returns {fresh, velocityNew}.
    std::pair<bool, bool> fit(int inkWidth, int inkHeight, int velocityWidth, int velocityHeight);
    // Stretches the ink onto a grid of the new size (bilinear, edge-clamped).
    void resampleInk(int inkWidth, int inkHeight);
    // Frees everything but the ink.
    void dropMotion();

    void clearInk();
    void clearMotion();
    // Paints the ink grid with a marbled pattern; `cell` is the ink grid's cell size in points.
    void marble(const InkMarbling& marbling, float cell);
    // Adds a Gaussian push to the velocity (`cell`: the velocity grid's cell size).
    void pushVelocity(const InkSplat& splat, float cell);
    // Lays a spot of ink: light ink takes over the colour up to the splat's cover weight, pigment
    // adds up; every lane stays within ±limit.
    void layInk(const InkSplat& splat, float dyeCell, bool light, float limit);
    // One stable-fluid step of `p.dt` seconds.
    void step(const StepParameters& p);

    // The ink as IEEE half floats, four per cell, rows top to bottom.
    void inkHalves(std::vector<std::uint16_t>& out) const;
    // The velocity as half floats (x, y, 0, 0) per cell.
    void velocityHalves(std::vector<std::uint16_t>& out) const;

    const std::vector<Lane4>& ink() const { return mInk; }
    const std::vector<float>& velocityX() const { return mVx; }
    const std::vector<float>& velocityY() const { return mVy; }

private:
    class Bands;
    // Runs body(firstRow, endRow) over bands of a grid's rows, on a few threads for large grids.
    void inBands(int rows, int columns, const std::function<void(int, int)>& body);
    void marbleRows(const InkMarbling& marbling, float cell, int from, int to);
    void advectVelocity(float dt, float cell, float keep);
    void advectInk(const StepParameters& p);
    void fitTaps(float cell, float dyeCell);
    // The velocity sampled bilinearly at the centre of each ink cell of rows first … last - 1,
    // times `scale`, into mAlongX/Y.
    void velocityOnInkRows(int first, int last, float scale);
    std::size_t alongStride() const { return std::size_t(mDw + 3) / 4 * 4; }

    int mDw = 0, mDh = 0, mVw = 0, mVh = 0;
    std::vector<Lane4> mInk, mInk1, mInk2;
    std::vector<float> mVx, mVy, mVx1, mVy1;
    std::vector<float> mPressure, mPressure1, mDivergence, mCurl;
    // Per ink column and row: the velocity texels a bilinear read takes and the weight of the
    // second; the velocity (scaled) at every ink cell, rows padded to fours.
    struct Tap {
        int first, second;
        float weight;
    };
    std::vector<Tap> mColumnTaps, mRowTaps;
    float mTapsCell = 0, mTapsDyeCell = 0;
    std::vector<float> mAlongX, mAlongY;
    int mBandCells;
    std::unique_ptr<Bands> mBands;
};

} // namespace tessaly
