#pragma once

#include <utility>

namespace tessaly {

// A 3-D vector in 64-bit floating point. Every operation is plain arithmetic in a fixed order, so
// scenes that replay a seed get the same numbers bit for bit.
struct Vec3 {
    double x = 0, y = 0, z = 0;

    constexpr Vec3() = default;
    constexpr Vec3(double x, double y, double z) : x(x), y(y), z(z) {}
    static constexpr Vec3 zero() { return {}; }

    bool operator==(const Vec3&) const = default;

    double length() const;
    double lengthSquared() const { return x * x + y * y + z * z; }
    // The vector divided by its length; the zero vector when the length is not above 1e-12.
    Vec3 normalized() const;
    double dot(const Vec3& o) const { return x * o.x + y * o.y + z * o.z; }
    Vec3 cross(const Vec3& o) const {
        return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
    }
    // Two vectors orthogonal to this one (meant to be a unit normal) and to each other.
    std::pair<Vec3, Vec3> tangents() const;

    Vec3& operator+=(const Vec3& o) {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
    Vec3& operator-=(const Vec3& o) {
        x -= o.x;
        y -= o.y;
        z -= o.z;
        return *this;
    }
    Vec3& operator*=(double s) {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
};

inline Vec3 operator+(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator-(const Vec3& a) { return {-a.x, -a.y, -a.z}; }
inline Vec3 operator*(const Vec3& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vec3 operator*(double s, const Vec3& a) { return {s * a.x, s * a.y, s * a.z}; }
// No guard: dividing by zero follows floating-point rules.
inline Vec3 operator/(const Vec3& a, double s) { return {a.x / s, a.y / s, a.z / s}; }

} // namespace tessaly
