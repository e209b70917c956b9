/*
 * Starts a small libwayland server on a thread of its own and lets WaylandProbe::read connect to
 * it by socket path, then compares what the probe reports with the globals the server was told to
 * offer. A second test covers the cases where there is nobody to connect to.
 */
#include "Platform/Windowing/WaylandProbe.hpp"

#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>
#include <wayland-server-core.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace tessaly::platform {
namespace {

// A compositor that offers the given globals and nothing else, serving on its own thread at a
// socket in a temporary runtime folder.
class StubCompositor {
public:
    explicit StubCompositor(const std::vector<std::string>& names) : mNames(names) {
        mDisplay = wl_display_create();
        mSocketPath = (mRuntime.path() / "wayland-stub").string();
        // wl_display_add_socket puts a relative name under XDG_RUNTIME_DIR.
        setenv("XDG_RUNTIME_DIR", mRuntime.path().c_str(), 1);
        // Kept for isServing, because a gtest ASSERT can't be used in a constructor; the test
        // checks it before probing.
        mAdded = wl_display_add_socket(mDisplay, "wayland-stub") == 0;
        mInterfaces.reserve(mNames.size());
        for (const auto& name : mNames)
            mInterfaces.push_back(wl_interface{name.c_str(), 1, 0, nullptr, 0, nullptr});
        // libwayland keeps the interface pointers, so globals are created only after mInterfaces
        // is filled and will not move its elements again. The bind callback does nothing, as
        // listing globals needs no bind.
        for (const auto& interface : mInterfaces)
            wl_global_create(mDisplay, &interface, 1, nullptr, [](wl_client*, void*, std::uint32_t, std::uint32_t) {});
        // Started last: a wl_display is not made for use from several threads, so setup is
        // finished before the loop thread takes it over.
        mThread = std::thread([this] {
            wl_event_loop* loop = wl_display_get_event_loop(mDisplay);
            while (!mStop) {
                // Waits at most 50 ms, so the loop sees mStop soon even when no client is active.
                wl_event_loop_dispatch(loop, 50);
                // Events are only queued until flushed; without this a client could wait in vain
                // for the globals.
                wl_display_flush_clients(mDisplay);
            }
        });
    }
    ~StubCompositor() {
        // The thread must have ended before the display it uses is destroyed, and clients go
        // before their display.
        mStop = true;
        mThread.join();
        wl_display_destroy_clients(mDisplay);
        wl_display_destroy(mDisplay);
    }
    bool isServing() const { return mAdded; }
    const std::string& socketPath() const { return mSocketPath; }

private:
    testing::TemporaryDirectory mRuntime;
    // Owns the characters that the name pointers in mInterfaces refer to, so it must stay
    // unchanged while the display lives.
    std::vector<std::string> mNames;
    std::vector<wl_interface> mInterfaces;
    wl_display* mDisplay = nullptr;
    std::string mSocketPath;
    bool mAdded = false;
    std::atomic<bool> mStop = false;
    std::thread mThread;
};

// The probe reads whatever the compositor lists and tells layer-shell desktops from the others.
TEST(WaylandProbe, ReadsTheCompositorsGlobals) {
    struct Case {
        const char* desktop;
        std::vector<std::string> globals;
        bool layerShell;
    };
    const std::vector<Case> cases = {
        {"a wlroots compositor", {"wl_compositor", "wl_shm", "xdg_wm_base", "zwlr_layer_shell_v1"}, true},
        {"GNOME's mutter", {"wl_compositor", "wl_shm", "xdg_wm_base", "gtk_shell1"}, false},
        {"weston", {"wl_compositor", "weston_desktop_shell", "xdg_wm_base"}, false},
        {"a look-alike name", {"zwlr_layer_shell_v1_extra"}, false},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.desktop);
        StubCompositor compositor(item.globals);
        ASSERT_TRUE(compositor.isServing());
        const auto probe = WaylandProbe::read(compositor.socketPath());
        ASSERT_TRUE(probe);
        // The look-alike must be listed here yet not count as layer shell below, which rules out
        // matching by prefix.
        for (const auto& name : item.globals) EXPECT_TRUE(probe->offers(name)) << name;
        EXPECT_EQ(probe->offersLayerShell(), item.layerShell);
    }
}

TEST(WaylandProbe, NoCompositorNoAnswer) {
    testing::TemporaryDirectory runtime;
    EXPECT_FALSE(WaylandProbe::read((runtime.path() / "wayland-nobody").string()));
    // A session that names no compositor is not one with a default socket.
    unsetenv("WAYLAND_DISPLAY");
    EXPECT_FALSE(WaylandProbe::read());
}

} // namespace
} // namespace tessaly::platform
