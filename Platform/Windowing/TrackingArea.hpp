#pragma once

#include "Platform/Graphics/Geometry.hpp"
#include "Platform/Windowing/Event.hpp"

#include <cstdint>
#include <functional>

namespace tessaly::platform {

// What a tracking area reports and when; the bits combine.
namespace TrackingOptions {

inline constexpr std::uint32_t kMouseEnteredAndExited = 1u << 0;
inline constexpr std::uint32_t kMouseMoved = 1u << 1;
inline constexpr std::uint32_t kActiveWhenFirstResponder = 1u << 4;
inline constexpr std::uint32_t kActiveInKeyWindow = 1u << 5;
inline constexpr std::uint32_t kActiveInActiveApp = 1u << 6;
inline constexpr std::uint32_t kActiveAlways = 1u << 7;
inline constexpr std::uint32_t kInVisibleRect = 1u << 9;

} // namespace TrackingOptions

// A region of a window that reports the pointer entering, leaving and moving inside it, to its
// handler. `rect` is in the window's content coordinates (bottom-left origin); with
// kInVisibleRect it follows the whole content instead.
struct TrackingArea {
    Rect rect;
    std::uint32_t options = 0;
    std::function<void(const Event&)> handler;
    std::uint64_t identity = 0; // given when added to a window
};

} // namespace tessaly::platform
