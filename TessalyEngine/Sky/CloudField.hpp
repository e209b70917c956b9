#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace tessaly {

// Cloud thickness 0...1 per pixel of a sky picture of one size, from tileable value noise: the
// field wraps seamlessly from its last column to its first, so drifting clouds are a shift by
// whole columns. Immutable once made, so any thread may read it.
class CloudField {
public:
    // Computes the field, its rows in parallel on up to `maximumWorkers` threads. The same size
    // and seed always give the same values. Width and height must be at least 1.
    CloudField(int width, int height, std::uint64_t seed, int maximumWorkers = 8);

    // The field of that size and seed from a process-wide cache, made on first request. Any
    // thread may call it: the cache is locked, also while a field is made, so one key is never
    // made twice. The cache holds at most nine fields and is emptied when a new one would make
    // it ten.
    static std::shared_ptr<const CloudField> shared(int width, int height, std::uint64_t seed);

    int width() const { return mWidth; }
    int height() const { return mHeight; }
    // width * height thicknesses, row-major, row 0 at the top.
    std::span<const float> values() const { return mValues; }

    // The nearest sample to (u, v): u from the left edge as a fraction of the width, wrapping
    // around; v from the bottom edge as a fraction of the height, clamped into the picture.
    float thickness(double u, double v) const;

private:
    int mWidth;
    int mHeight;
    std::vector<float> mValues;
};

} // namespace tessaly
