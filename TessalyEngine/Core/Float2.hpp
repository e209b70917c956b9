#pragma once

#include <cmath>

namespace tessaly {

// Small float vectors of the weather simulation. Plain values laid out as consecutive floats, so
// they can sit inside the GPU-bound sprite record. Every operation is done in float on purpose:
// seeded simulations promise the same result bit for bit.
struct Float2 {
    float x = 0;
    float y = 0;

    constexpr Float2& operator+=(Float2 o) {
        x += o.x;
        y += o.y;
        return *this;
    }
    constexpr Float2& operator-=(Float2 o) {
        x -= o.x;
        y -= o.y;
        return *this;
    }
    constexpr Float2& operator*=(float s) {
        x *= s;
        y *= s;
        return *this;
    }
    bool operator==(const Float2&) const = default;
};

constexpr Float2 operator+(Float2 a, Float2 b) { return {a.x + b.x, a.y + b.y}; }
constexpr Float2 operator-(Float2 a, Float2 b) { return {a.x - b.x, a.y - b.y}; }
constexpr Float2 operator-(Float2 a) { return {-a.x, -a.y}; }
constexpr Float2 operator*(Float2 a, float s) { return {a.x * s, a.y * s}; }
constexpr Float2 operator*(float s, Float2 a) { return {s * a.x, s * a.y}; }
constexpr Float2 operator*(Float2 a, Float2 b) { return {a.x * b.x, a.y * b.y}; }
constexpr Float2 operator/(Float2 a, float s) { return {a.x / s, a.y / s}; }

inline float length(Float2 v) { return std::sqrt(v.x * v.x + v.y * v.y); }

// The unit vector along v; (0, 0) stays (0, 0) rather than becoming NaN.
inline Float2 normalize(Float2 v) {
    const float l = length(v);
    return l > 0 ? Float2{v.x / l, v.y / l} : Float2{};
}

inline float distance(Float2 a, Float2 b) { return length(b - a); }

struct Float3 {
    float x = 0;
    float y = 0;
    float z = 0;
    bool operator==(const Float3&) const = default;
};

struct Float4 {
    float x = 0;
    float y = 0;
    float z = 0;
    float w = 0;
    bool operator==(const Float4&) const = default;
};

} // namespace tessaly
