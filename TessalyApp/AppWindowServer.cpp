#include "TessalyApp/AppWindowServer.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Windowing/Virtual/VirtualWindowServer.hpp"
#include "Platform/Windowing/Wayland/WaylandWindowServer.hpp"
#include "Platform/Windowing/WaylandProbe.hpp"
#include "Platform/Windowing/WindowServerFactory.hpp"
#include "Platform/Windowing/X11/X11WindowServer.hpp"
#include "TessalyApp/Settings/AppIcon.hpp"

#include <cstdlib>

namespace tessaly {

namespace {

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// What was tried to reach a desktop, and why each failed.
std::string unreachableDisplayMessage() {
    const std::string wayland = variable("WAYLAND_DISPLAY");
    const std::string display = variable("DISPLAY");
    std::string message = "no desktop to show on: ";
    if (wayland.empty()) {
        message += "WAYLAND_DISPLAY is not set";
    } else {
        const auto probe = platform::WaylandProbe::read(wayland);
        message += "WAYLAND_DISPLAY=" + wayland +
                   (!probe ? " reaches no Wayland compositor"
                           : " is a compositor without the layer shell (zwlr_layer_shell_v1)");
    }
    message += display.empty() ? ", and DISPLAY is not set" : ", and DISPLAY=" + display + " does not open";
    message += " (TESSALY_WINDOW_SERVER=virtual runs without a desktop)";
    return message;
}

} // namespace

std::shared_ptr<platform::WindowServer> makeAppWindowServer(platform::MainLoop& loop,
                                                            platform::NotificationCenter& notifications) {
    // The native Wayland desktop where the compositor offers the layer shell, the X11 desktop
    // when a display opens, else the virtual (headless) server;
    // TESSALY_WINDOW_SERVER=virtual forces the virtual one. Where nothing else was asked for
    // and no desktop answers, running unseen would only look like a hang: that is an error.
    const auto choice = platform::windowServerChoice();
    auto server = platform::makeWindowServer(loop, notifications, choice);
    if (choice != platform::WindowServerChoice::virtualServer &&
        std::dynamic_pointer_cast<platform::VirtualWindowServer>(server))
        throw UnreachableDisplay(unreachableDisplayMessage());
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
