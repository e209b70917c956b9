#pragma once

#include "Platform/Graphics/Geometry.hpp"

namespace tessaly::platform {

// Conversions between the two global systems of the window server. Screens, windows and events
// use bottom-left coordinates (origin at the bottom-left of the primary screen, y upwards); the
// window list, display bounds and accessibility use top-left ones (origin at the top-left of the
// primary screen, y downwards). `primaryHeight` is the height of the primary screen's frame.
namespace ScreenCoordinates {

inline Rect topLeftFromBottomLeft(const Rect& rect, double primaryHeight) {
    return {rect.x, primaryHeight - rect.maxY(), rect.width, rect.height};
}
inline Rect bottomLeftFromTopLeft(const Rect& rect, double primaryHeight) {
    return {rect.x, primaryHeight - rect.maxY(), rect.width, rect.height};
}
inline Point topLeftFromBottomLeft(Point point, double primaryHeight) {
    return {point.x, primaryHeight - point.y};
}
inline Point bottomLeftFromTopLeft(Point point, double primaryHeight) {
    return {point.x, primaryHeight - point.y};
}
// Whether a bottom-left rectangle holds a bottom-left point: left and bottom edges inside, right
// and top edges outside.
inline bool contains(const Rect& rect, Point point) {
    return point.x >= rect.minX() && point.x < rect.maxX() && point.y >= rect.minY() &&
           point.y < rect.maxY();
}

} // namespace ScreenCoordinates

} // namespace tessaly::platform
