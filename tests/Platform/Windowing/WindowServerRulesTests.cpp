#include "tests/Platform/Windowing/WindowServerRules.hpp"

#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Windowing/Virtual/VirtualWindowServer.hpp"

namespace tessaly::testing {
namespace {

// The virtual server, driven through its own input calls.
struct VirtualDesk {
    platform::MainLoop loop{platform::MainLoop::ClockKind::manual};
    platform::NotificationCenter centre;
    std::shared_ptr<platform::VirtualWindowServer> virtualServer;

    bool start(std::string&) {
        virtualServer = platform::VirtualWindowServer::make(loop, centre);
        return true;
    }
    std::shared_ptr<platform::WindowServer> server() const { return virtualServer; }
    void settle() {}
    void move(platform::Point at) { virtualServer->moveMouse(at); }
    void press(platform::Point at) { virtualServer->mouseDown(at); }
    void drag(platform::Point to) { virtualServer->dragMouse(to); }
    void release(platform::Point at) { virtualServer->mouseUp(at); }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Virtual, WindowServerRules, VirtualDesk);

} // namespace
} // namespace tessaly::testing
