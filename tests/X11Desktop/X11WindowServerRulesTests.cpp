#include "tests/Platform/Windowing/WindowServerRules.hpp"

#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Windowing/X11/X11WindowServer.hpp"
#include "tests/X11Desktop/DesktopTestSupport.hpp"

#include <cmath>
#include <optional>

namespace tessaly::testing {
namespace {

// The X11 server on an X server of its own (no window manager, no compositing manager), driven
// by pointer input the X server makes up as a real pointer's.
struct X11Desk {
    platform::MainLoop loop;
    platform::NotificationCenter centre;
    std::unique_ptr<XvfbSession> session;
    std::unique_ptr<TestConnection> pointer;
    std::shared_ptr<platform::X11WindowServer> x11;
    std::optional<platform::Point> last;

    bool start(std::string& why) {
        session = std::make_unique<XvfbSession>(XvfbSession::Options{.compositor = false});
        if (!session->isRunning()) {
            why = "no X server: " + session->failure();
            return false;
        }
        pointer = std::make_unique<TestConnection>(session->display());
        x11 = platform::X11WindowServer::connect(loop, centre, session->display());
        if (!x11 || !pointer->get()) {
            why = "cannot connect to " + session->display();
            return false;
        }
        return true;
    }
    std::shared_ptr<platform::WindowServer> server() const { return x11; }
    // What the X server made of the input has reached the window server and been handled.
    void settle() {
        XSync(pointer->get(), False);
        x11->processPendingEvents();
    }
    // Global bottom-left points to root pixels (scale 1, the screen 982 pixels tall). The X
    // server reports even a move to where the pointer is; a real pointer that stays makes none.
    void warp(platform::Point at) {
        if (at == last) return;
        last = at;
        XTestFakeMotionEvent(pointer->get(), -1, int(std::lround(at.x)), int(std::lround(982 - at.y)), CurrentTime);
    }
    void button(bool down) { XTestFakeButtonEvent(pointer->get(), 1, down ? True : False, CurrentTime); }
    void move(platform::Point at) {
        warp(at);
        settle();
    }
    void press(platform::Point at) {
        warp(at);
        button(true);
        settle();
    }
    void drag(platform::Point to) { move(to); }
    void release(platform::Point at) {
        warp(at);
        button(false);
        settle();
    }
};

INSTANTIATE_TYPED_TEST_SUITE_P(X11, WindowServerRules, X11Desk);

} // namespace
} // namespace tessaly::testing
