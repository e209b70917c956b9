#include "TessalyEngine/Scenes/SceneRenderer.hpp"

#include "Platform/Foundation/NotificationCenter.hpp"
#include "TessalyEngine/Scenes/InteractiveScene.hpp"

#include <string>

namespace tessaly {

void postSceneNeedsDrawing(platform::NotificationCenter& notifications, const InteractiveScene& scene) {
    notifications.post(std::string(sceneNeedsDrawing), &scene);
}

} // namespace tessaly
