#pragma once

#include <memory>
#include <optional>
#include <string>

namespace tessaly::platform {
class Layer;
class RemoteLayerContext;
} // namespace tessaly::platform

namespace tessaly::extension {

// One wallpaper place the agent acquired: the remote layer context handed to it and the root
// layer that shows the still picture. Owned by the store's queue.
struct WallpaperSurface {
    std::shared_ptr<platform::RemoteLayerContext> context;
    std::shared_ptr<platform::Layer> root;
    double pixelWidth = 0;
    double pixelHeight = 0;
    bool isPreview = false;
    std::optional<std::string> display; // display key; none when the request names no display
    double width = 0;                   // points
    double height = 0;
    double scale = 1;
    bool hasScene = false;
};

} // namespace tessaly::extension
