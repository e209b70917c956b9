#include "TessalyApp/AppWindowServer.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Windowing/Wayland/WaylandWindowServer.hpp"
#include "Platform/Windowing/WindowServerFactory.hpp"
#include "Platform/Windowing/X11/X11WindowServer.hpp"
#include "TessalyApp/Settings/AppIcon.hpp"

namespace tessaly {

std::shared_ptr<platform::WindowServer> makeAppWindowServer(platform::MainLoop& loop,
                                                            platform::NotificationCenter& notifications) {
    // The native Wayland desktop where the compositor offers the layer shell, the X11 desktop
    // when a display opens, else the virtual (headless) server;
    // TESSALY_WINDOW_SERVER=virtual forces the virtual one.
    auto server = platform::makeWindowServer(loop, notifications);
    if (const auto x11 = std::dynamic_pointer_cast<platform::X11WindowServer>(server)) {
        // Task lists match windows to the launcher entry by class (its StartupWMClass) and show
        // the application icon.
        x11->setApplicationClass("tessaly", std::string(kWindowClass));
    }
    // Wayland compositors match toplevels to the launcher entry by their application id.
    if (const auto wayland = std::dynamic_pointer_cast<platform::WaylandWindowServer>(server))
        wayland->setApplicationID(std::string(kWindowClass));
    return server;
}

std::vector<platform::Bitmap> appWindowIcons() {
    std::vector<platform::Bitmap> icons;
    for (const int pixels : {32, 64, 128})
        if (auto icon = AppIcon::decoded(pixels)) icons.push_back(std::move(*icon));
    return icons;
}

void setAppWindowIcons(platform::WindowServer& server, std::vector<platform::Bitmap> icons) {
    if (auto* x11 = dynamic_cast<platform::X11WindowServer*>(&server)) x11->setApplicationIcon(std::move(icons));
}

} // namespace tessaly
