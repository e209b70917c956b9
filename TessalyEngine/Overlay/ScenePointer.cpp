#include "TessalyEngine/Overlay/ScenePointer.hpp"

#include "Platform/Windowing/ScreenCoordinates.hpp"

namespace tessaly::ScenePointer {

bool isDesktop(std::int32_t windowLayer) {
    return windowLayer < 0;
}

std::optional<platform::Point> viewPoint(platform::Point screenPoint,
                                         const platform::Rect& screenFrame) {
    if (!platform::ScreenCoordinates::contains(screenFrame, screenPoint)) return std::nullopt;
    return platform::Point{screenPoint.x - screenFrame.minX(), screenFrame.maxY() - screenPoint.y};
}

} // namespace tessaly::ScenePointer
