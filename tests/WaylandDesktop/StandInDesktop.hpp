#pragma once

#include "tests/WaylandDesktop/SwaySession.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <wayland-client.h>
// The layer shell names an argument "namespace".
#include "xdg-shell-client-protocol.h"
#define namespace layerNamespace
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace

#include <atomic>
#include <cstring>
#include <thread>

namespace tessaly::testing {

// A desktop shell's desktop, as a test's own client of the compositor: a BACKGROUND-layer surface
// over the first output, of one colour, that counts the presses of the pointer's buttons on it
// (where icons and menus would answer them). Read on a thread of its own until the object goes.
class StandInDesktop {
public:
    StandInDesktop(const SwaySession& sway, int width, int height, std::uint32_t color)
        : mWidth(width), mHeight(height), mColor(color) {
        mDisplay = wl_display_connect(sway.waylandDisplay().c_str());
        if (!mDisplay) return;
        wl_registry* registry = wl_display_get_registry(mDisplay);
        wl_registry_add_listener(registry, &kRegistryListener, this);
        wl_display_roundtrip(mDisplay);
        wl_registry_destroy(registry);
        if (!mCompositor || !mShm || !mLayerShell || !mSeat) return;
        wl_seat_add_listener(mSeat, &kSeatListener, this);
        mSurface = wl_compositor_create_surface(mCompositor);
        mLayerSurface = zwlr_layer_shell_v1_get_layer_surface(mLayerShell, mSurface, nullptr,
                                                              ZWLR_LAYER_SHELL_V1_LAYER_BACKGROUND, "desktop");
        zwlr_layer_surface_v1_add_listener(mLayerSurface, &kLayerListener, this);
        zwlr_layer_surface_v1_set_size(mLayerSurface, std::uint32_t(width), std::uint32_t(height));
        zwlr_layer_surface_v1_set_anchor(mLayerSurface, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT);
        zwlr_layer_surface_v1_set_exclusive_zone(mLayerSurface, -1);
        wl_surface_commit(mSurface);
        wl_display_flush(mDisplay);
        mThread = std::thread([this] {
            while (!mStop && wl_display_dispatch(mDisplay) >= 0) {
            }
        });
    }
    ~StandInDesktop() {
        mStop = true;
        if (mThread.joinable()) {
            // A sync's answer wakes the reading thread, which then sees that it is to stop.
            wl_callback* callback = wl_display_sync(mDisplay);
            wl_display_flush(mDisplay);
            mThread.join();
            wl_callback_destroy(callback);
        }
        // Every object goes before the connection: the client library keeps what is not destroyed.
        if (mBuffer) wl_buffer_destroy(mBuffer);
        if (mPointer) wl_pointer_destroy(mPointer);
        if (mLayerSurface) zwlr_layer_surface_v1_destroy(mLayerSurface);
        if (mSurface) wl_surface_destroy(mSurface);
        if (mSeat) wl_seat_destroy(mSeat);
        if (mLayerShell) zwlr_layer_shell_v1_destroy(mLayerShell);
        if (mShm) wl_shm_destroy(mShm);
        if (mCompositor) wl_compositor_destroy(mCompositor);
        if (mDisplay) wl_display_disconnect(mDisplay);
    }
    StandInDesktop(const StandInDesktop&) = delete;
    StandInDesktop& operator=(const StandInDesktop&) = delete;

    bool isShown() const { return mShown; }
    int presses() const { return mPresses; }

private:
    int mWidth, mHeight;
    std::uint32_t mColor;
    wl_display* mDisplay = nullptr;
    wl_compositor* mCompositor = nullptr;
    wl_shm* mShm = nullptr;
    zwlr_layer_shell_v1* mLayerShell = nullptr;
    wl_seat* mSeat = nullptr;
    wl_pointer* mPointer = nullptr;
    wl_surface* mSurface = nullptr;
    zwlr_layer_surface_v1* mLayerSurface = nullptr;
    wl_buffer* mBuffer = nullptr;
    std::atomic<bool> mShown{false};
    std::atomic<int> mPresses{0};
    std::atomic<bool> mStop{false};
    std::thread mThread;

    static constexpr wl_registry_listener kRegistryListener{
        .global =
            [](void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
                auto& self = *static_cast<StandInDesktop*>(data);
                const auto bind = [&](const wl_interface& known, std::uint32_t version) {
                    return std::strcmp(interface, known.name) == 0 ? wl_registry_bind(registry, name, &known, version)
                                                                   : nullptr;
                };
                if (auto* bound = bind(wl_compositor_interface, 4)) self.mCompositor = static_cast<wl_compositor*>(bound);
                if (auto* bound = bind(wl_shm_interface, 1)) self.mShm = static_cast<wl_shm*>(bound);
                if (auto* bound = bind(zwlr_layer_shell_v1_interface, 1))
                    self.mLayerShell = static_cast<zwlr_layer_shell_v1*>(bound);
                if (!self.mSeat)
                    if (auto* bound = bind(wl_seat_interface, 1)) self.mSeat = static_cast<wl_seat*>(bound);
            },
        .global_remove = [](void*, wl_registry*, std::uint32_t) {},
    };
    static constexpr zwlr_layer_surface_v1_listener kLayerListener{
        .configure =
            [](void* data, zwlr_layer_surface_v1* surface, std::uint32_t serial, std::uint32_t, std::uint32_t) {
                auto& self = *static_cast<StandInDesktop*>(data);
                zwlr_layer_surface_v1_ack_configure(surface, serial);
                if (self.mShown) return;
                const std::size_t size = std::size_t(self.mWidth) * std::size_t(self.mHeight) * 4;
                const int fd = memfd_create("stand-in-desktop", MFD_CLOEXEC);
                if (fd < 0 || ftruncate(fd, off_t(size)) != 0) return;
                void* pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
                if (pixels == MAP_FAILED) return;
                for (std::size_t i = 0; i < size / 4; ++i)
                    static_cast<std::uint32_t*>(pixels)[i] = self.mColor;
                munmap(pixels, size);
                wl_shm_pool* pool = wl_shm_create_pool(self.mShm, fd, std::int32_t(size));
                wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, self.mWidth, self.mHeight, self.mWidth * 4,
                                                              WL_SHM_FORMAT_XRGB8888);
                wl_shm_pool_destroy(pool);
                ::close(fd);
                self.mBuffer = buffer;
                wl_surface_attach(self.mSurface, buffer, 0, 0);
                wl_surface_damage(self.mSurface, 0, 0, self.mWidth, self.mHeight);
                wl_surface_commit(self.mSurface);
                self.mShown = true;
            },
        .closed = [](void*, zwlr_layer_surface_v1*) {},
    };
    static constexpr wl_pointer_listener kPointerListener{
        .enter = [](void*, wl_pointer*, std::uint32_t, wl_surface*, wl_fixed_t, wl_fixed_t) {},
        .leave = [](void*, wl_pointer*, std::uint32_t, wl_surface*) {},
        .motion = [](void*, wl_pointer*, std::uint32_t, wl_fixed_t, wl_fixed_t) {},
        .button =
            [](void* data, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t state) {
                if (state == WL_POINTER_BUTTON_STATE_PRESSED) ++static_cast<StandInDesktop*>(data)->mPresses;
            },
        .axis = [](void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {},
    };
    // A headless compositor has a pointer while a virtual one (the test's clicks) is there.
    static constexpr wl_seat_listener kSeatListener{
        .capabilities =
            [](void* data, wl_seat* seat, std::uint32_t capabilities) {
                auto& self = *static_cast<StandInDesktop*>(data);
                const bool pointer = capabilities & WL_SEAT_CAPABILITY_POINTER;
                if (pointer && !self.mPointer) {
                    self.mPointer = wl_seat_get_pointer(seat);
                    wl_pointer_add_listener(self.mPointer, &kPointerListener, data);
                } else if (!pointer && self.mPointer) {
                    wl_pointer_destroy(self.mPointer);
                    self.mPointer = nullptr;
                }
            },
        .name = [](void*, wl_seat*, const char*) {},
    };
};

} // namespace tessaly::testing
