/*
 * Runs the shared suite against the virtual server through a desk that forwards each pointer call
 * directly to it. One further test covers areas bound to the active application, using the virtual
 * server's own calls to bring another application forward.
 */
#include "tests/Platform/Windowing/WindowServerRules.hpp"

#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Windowing/Virtual/VirtualWindowServer.hpp"

namespace tessaly::testing {
namespace {

// The virtual server, driven through its own input calls.
struct VirtualDesk {
    // The loop and the centre come before the server because it is made from both. Members are
    // destroyed in reverse, so the desk lets go of the server first.
    platform::MainLoop loop{platform::MainLoop::ClockKind::manual};
    platform::NotificationCenter centre;
    std::shared_ptr<platform::VirtualWindowServer> virtualServer;

    // The reason is left unnamed because this desk never declines to start. Until this has run,
    // the server pointer is null.
    bool start(std::string&) {
        virtualServer = platform::VirtualWindowServer::make(loop, centre);
        return true;
    }
    std::shared_ptr<platform::WindowServer> server() const { return virtualServer; }
    // Empty because the virtual server applies window changes within the call that makes them.
    void settle() {}
    void move(platform::Point at) { virtualServer->moveMouse(at); }
    void press(platform::Point at) { virtualServer->mouseDown(at); }
    void drag(platform::Point to) { virtualServer->dragMouse(to); }
    void release(platform::Point at) { virtualServer->mouseUp(at); }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Virtual, WindowServerRules, VirtualDesk);

// Only the virtual server lets another application come forward.
TEST(WindowServerRulesVirtual, AreasActiveInTheActiveApplicationWaitWhileAnotherIsActive) {
    VirtualDesk desk;
    std::string why;
    ASSERT_TRUE(desk.start(why));
    auto window = std::make_shared<platform::Window>(desk.server(), platform::Rect{100, 100, 400, 300});
    window->orderFront();
    std::vector<platform::EventType> log;
    window->addTrackingArea({.rect = {},
                             .options = platform::TrackingOptions::kMouseMoved | platform::TrackingOptions::kInVisibleRect |
                                        platform::TrackingOptions::kActiveInActiveApp,
                             .handler = [&](const platform::Event& event) { log.push_back(event.type); },
                             .identity = 0});
    platform::RunningApplication editor;
    editor.processIdentifier = 4194431;
    // The application has to be launched before it can be activated by its process id.
    desk.virtualServer->launchApplication(editor);
    desk.virtualServer->activateApplication(editor.processIdentifier);
    desk.move({200, 200});
    EXPECT_TRUE(log.empty());
    // Our application is active again. The move made in the meantime is not delivered late: only
    // the next one, still inside the area, is logged.
    desk.virtualServer->activate();
    desk.move({210, 200});
    EXPECT_EQ(log, std::vector<platform::EventType>{platform::EventType::mouseMoved});
}

} // namespace
} // namespace tessaly::testing
