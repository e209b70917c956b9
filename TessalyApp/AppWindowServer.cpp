#include "TessalyApp/AppWindowServer.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Windowing/WindowServerFactory.hpp"

namespace tessaly {

std::shared_ptr<platform::WindowServer> makeAppWindowServer(platform::MainLoop& loop,
                                                            platform::NotificationCenter& notifications) {
    // The X11 desktop when a display opens, else the virtual (headless) server;
    // TESSALY_WINDOW_SERVER=virtual forces the virtual one.
    return platform::makeWindowServer(loop, notifications);
}

} // namespace tessaly
