#pragma once

#include <functional>
#include <memory>

namespace tessaly::platform {
class Window;
class WindowServer;
} // namespace tessaly::platform

namespace tessaly {

// What the live previews of the settings pages need of their surroundings: the window server the
// engine views belong to, and the window that shows the page (its display link paces them, its
// scale and occlusion tune them). The window is asked for each time a preview comes on screen;
// none keeps the preview still.
struct PreviewHost {
    std::shared_ptr<platform::WindowServer> server;
    std::function<std::shared_ptr<platform::Window>()> window = {};
};

} // namespace tessaly
