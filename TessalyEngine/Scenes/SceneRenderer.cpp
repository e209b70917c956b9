#include "TessalyEngine/Scenes/SceneRenderer.hpp"

#include "Platform/Foundation/NotificationCenter.hpp"
#include "TessalyEngine/Scenes/InteractiveScene.hpp"

#include <string>

namespace tessaly {

void postSceneNeedsDrawing(const InteractiveScene& scene) {
    platform::NotificationCenter::shared().post(std::string(sceneNeedsDrawing), &scene);
}

} // namespace tessaly
