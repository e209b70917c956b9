#pragma once

#include "Platform/Graphics/Geometry.hpp"

#include <cmath>
#include <limits>
#include <optional>

namespace tessaly::platform {

inline constexpr double kInfinity = std::numeric_limits<double>::infinity();

enum class Axis { horizontal, vertical };

// Which axes a modifier applies to.
enum class Axes { horizontal = 1, vertical = 2, both = 3 };
inline bool contains(Axes axes, Axis axis) {
    return (int(axes) & (axis == Axis::horizontal ? 1 : 2)) != 0;
}

// What a parent offers a child along each axis: nothing (unspecified: "take your ideal size"),
// zero, a finite length, or infinity.
struct ProposedSize {
    std::optional<double> width = std::nullopt, height = std::nullopt;

    static ProposedSize unspecified() { return {}; }
    static ProposedSize zero() { return {0.0, 0.0}; }
    static ProposedSize infinity() { return {kInfinity, kInfinity}; }
    static ProposedSize of(Size size) { return {size.width, size.height}; }

    std::optional<double> along(Axis axis) const { return axis == Axis::horizontal ? width : height; }
    std::optional<double>& along(Axis axis) { return axis == Axis::horizontal ? width : height; }
    // Unspecified axes take `fallback`.
    Size replacingUnspecified(Size fallback = {10, 10}) const {
        return {width.value_or(fallback.width), height.value_or(fallback.height)};
    }
    bool operator==(const ProposedSize&) const = default;
};

inline double along(Size size, Axis axis) { return axis == Axis::horizontal ? size.width : size.height; }
inline Size makeSize(Axis axis, double main, double cross) {
    return axis == Axis::horizontal ? Size{main, cross} : Size{cross, main};
}

enum class HAlign { leading, center, trailing };
// `firstTextBaseline` and `lastTextBaseline` line up the baselines of the first (last) line of
// text in each child; a child without text aligns its bottom edge.
enum class VAlign { top, center, bottom, firstTextBaseline, lastTextBaseline };

struct Align {
    HAlign horizontal = HAlign::center;
    VAlign vertical = VAlign::center;
    bool operator==(const Align&) const = default;

    static constexpr Align center() { return {}; }
    static constexpr Align leading() { return {HAlign::leading, VAlign::center}; }
    static constexpr Align trailing() { return {HAlign::trailing, VAlign::center}; }
    static constexpr Align top() { return {HAlign::center, VAlign::top}; }
    static constexpr Align bottom() { return {HAlign::center, VAlign::bottom}; }
    static constexpr Align topLeading() { return {HAlign::leading, VAlign::top}; }
    static constexpr Align topTrailing() { return {HAlign::trailing, VAlign::top}; }
    static constexpr Align bottomLeading() { return {HAlign::leading, VAlign::bottom}; }
    static constexpr Align bottomTrailing() { return {HAlign::trailing, VAlign::bottom}; }
    static constexpr Align leadingFirstTextBaseline() {
        return {HAlign::leading, VAlign::firstTextBaseline};
    }
};

enum class Edge { top, leading, bottom, trailing };

struct Insets {
    double top = 0, leading = 0, bottom = 0, trailing = 0;
    static Insets all(double value) { return {value, value, value, value}; }
    static Insets horizontal(double value) { return {0, value, 0, value}; }
    static Insets vertical(double value) { return {value, 0, value, 0}; }
    bool operator==(const Insets&) const = default;
};

// A frame around a view. Fixed when `width`/`height` are set; flexible with min/ideal/max
// (any subset). Unset fields leave the child's answer on that axis as it is.
struct FrameOptions {
    std::optional<double> width = std::nullopt, height = std::nullopt;
    std::optional<double> minWidth = std::nullopt, idealWidth = std::nullopt, maxWidth = std::nullopt;
    std::optional<double> minHeight = std::nullopt, idealHeight = std::nullopt, maxHeight = std::nullopt;
    bool operator==(const FrameOptions&) const = default;
};

// Common frames by name.
namespace Frame {
// As wide and as tall as offered.
inline FrameOptions fill() { return {.maxWidth = kInfinity, .maxHeight = kInfinity}; }
// As wide as offered, at the content's height.
inline FrameOptions fillWidth() { return {.maxWidth = kInfinity}; }
// As tall as offered, at the content's width.
inline FrameOptions fillHeight() { return {.maxHeight = kInfinity}; }
inline FrameOptions size(double width, double height) { return {.width = width, .height = height}; }
} // namespace Frame

} // namespace tessaly::platform
