#include "Platform/Windowing/WindowServerFactory.hpp"

#include "Platform/Foundation/Log.hpp"
#include "Platform/Windowing/Virtual/VirtualWindowServer.hpp"
#include "Platform/Windowing/X11/X11WindowServer.hpp"

#include <cstdlib>
#include <string>

namespace tessaly::platform {

WindowServerChoice windowServerChoice(std::string_view requested) {
    std::string value(requested);
    if (value.empty())
        if (const char* variable = std::getenv("TESSALY_WINDOW_SERVER")) value = variable;
    if (value == "virtual") return WindowServerChoice::virtualServer;
    if (value == "x11") return WindowServerChoice::x11;
    return WindowServerChoice::automatic;
}

std::shared_ptr<WindowServer> makeWindowServer(MainLoop& loop, NotificationCenter& applicationCenter,
                                               WindowServerChoice choice) {
    if (choice != WindowServerChoice::virtualServer) {
        const char* display = std::getenv("DISPLAY");
        if (display && *display)
            if (auto server = X11WindowServer::connect(loop, applicationCenter)) {
                server->shareDisplayWithGpu();
                return server;
            }
        if (choice == WindowServerChoice::x11)
            Log("quaystone.tessaly", "x11").error("no X11 display could be opened; using the virtual desktop");
    }
    return VirtualWindowServer::make(loop, applicationCenter);
}

} // namespace tessaly::platform
