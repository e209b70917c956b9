#include "TessalyApp/AppWindowServer.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Windowing/Virtual/VirtualWindowServer.hpp"

namespace tessaly {

std::shared_ptr<platform::WindowServer> makeAppWindowServer(platform::MainLoop& loop) {
    // The desktop backend plugs in here; until then the application runs on the virtual server.
    return platform::VirtualWindowServer::make(loop, platform::NotificationCenter::shared());
}

} // namespace tessaly
