#include "TessalyEngine/Overlay/ScenePointer.hpp"

namespace tessaly::ScenePointer {

bool isDesktop(std::int32_t windowLayer) {
    return windowLayer < 0;
}

std::optional<platform::Point> viewPoint(platform::Point screenPoint,
                                         const platform::Rect& screenFrame) {
    // A pointer on a pixel is at the pixel's top-left corner: on the frame's top row it is at
    // maxY, and maxY - y is then the view's row 0. A point at minY lies below the bottom row.
    const bool inside = screenPoint.x >= screenFrame.minX() && screenPoint.x < screenFrame.maxX() &&
                        screenPoint.y > screenFrame.minY() && screenPoint.y <= screenFrame.maxY();
    if (!inside) return std::nullopt;
    return platform::Point{screenPoint.x - screenFrame.minX(), screenFrame.maxY() - screenPoint.y};
}

} // namespace tessaly::ScenePointer
