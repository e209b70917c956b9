#pragma once

#include "tests/WaylandDesktop/SwaySession.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <linux/input-event-codes.h>
#include <wayland-client.h>
// The layer shell names an argument "namespace".
#include "xdg-shell-client-protocol.h"
#define namespace layerNamespace
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tessaly::testing {

// A layer surface of one colour, as a test's own client of the compositor, on the first output,
// that keeps the presses of the pointer's buttons on it: what a desktop shell's desktop or a bar
// is to the compositor. Read on a thread of its own until the object goes.
class StandInSurface {
public:
    struct Options {
        std::uint32_t layer = ZWLR_LAYER_SHELL_V1_LAYER_BACKGROUND;
        std::uint32_t anchor = ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT;
        int width = 0, height = 0; // 0: as the compositor stretches it between its anchors
        int exclusiveZone = -1;
        std::uint32_t color = 0xff000000; // XRGB
        // At each press the surface is made again, so that it stands above the others of its
        // layer where the compositor puts a new surface on top (sway from 1.9, as KWin does).
        bool remadeWhenPressed = false;
        // Hears each press, with its button and its place on the surface (on the reading thread).
        std::function<void(std::uint32_t button, int x, int y)> onPress;
    };

    StandInSurface(const SwaySession& sway, Options options) : mOptions(std::move(options)) {
        mDisplay = wl_display_connect(sway.waylandDisplay().c_str());
        if (!mDisplay) return;
        wl_registry* registry = wl_display_get_registry(mDisplay);
        wl_registry_add_listener(registry, &kRegistryListener, this);
        wl_display_roundtrip(mDisplay);
        wl_registry_destroy(registry);
        if (!mCompositor || !mShm || !mLayerShell || !mSeat) return;
        wl_seat_add_listener(mSeat, &kSeatListener, this);
        makeSurface();
        wl_display_flush(mDisplay);
        mThread = std::thread([this] {
            while (!mStop && wl_display_dispatch(mDisplay) >= 0) {
            }
        });
    }
    ~StandInSurface() {
        mStop = true;
        if (mThread.joinable()) {
            // A sync's answer wakes the reading thread, which then sees that it is to stop.
            wl_callback* callback = wl_display_sync(mDisplay);
            wl_display_flush(mDisplay);
            mThread.join();
            wl_callback_destroy(callback);
        }
        // Every object goes before the connection: the client library keeps what is not destroyed.
        if (mPointer) wl_pointer_destroy(mPointer);
        destroySurface();
        if (mBuffer) wl_buffer_destroy(mBuffer);
        if (mSeat) wl_seat_destroy(mSeat);
        if (mLayerShell) zwlr_layer_shell_v1_destroy(mLayerShell);
        if (mShm) wl_shm_destroy(mShm);
        if (mCompositor) wl_compositor_destroy(mCompositor);
        if (mDisplay) wl_display_disconnect(mDisplay);
    }
    StandInSurface(const StandInSurface&) = delete;
    StandInSurface& operator=(const StandInSurface&) = delete;

    bool isShown() const { return mShown; }
    int presses() const {
        std::lock_guard lock(mPressMutex);
        return int(mPressed.size());
    }
    // The buttons pressed on it, in order (BTN_LEFT, BTN_RIGHT…).
    std::vector<std::uint32_t> buttonsPressed() const {
        std::lock_guard lock(mPressMutex);
        return mPressed;
    }

private:
    Options mOptions;
    wl_display* mDisplay = nullptr;
    wl_compositor* mCompositor = nullptr;
    wl_shm* mShm = nullptr;
    zwlr_layer_shell_v1* mLayerShell = nullptr;
    wl_seat* mSeat = nullptr;
    wl_pointer* mPointer = nullptr;
    wl_surface* mSurface = nullptr;
    zwlr_layer_surface_v1* mLayerSurface = nullptr;
    wl_buffer* mBuffer = nullptr;
    bool mAttached = false; // the buffer went to the surface as it is now
    int mPointerX = 0, mPointerY = 0;
    std::atomic<bool> mShown{false};
    mutable std::mutex mPressMutex;
    std::vector<std::uint32_t> mPressed;
    std::atomic<bool> mStop{false};
    std::thread mThread;

    void makeSurface() {
        mSurface = wl_compositor_create_surface(mCompositor);
        mLayerSurface = zwlr_layer_shell_v1_get_layer_surface(mLayerShell, mSurface, nullptr, mOptions.layer,
                                                              "stand-in");
        zwlr_layer_surface_v1_add_listener(mLayerSurface, &kLayerListener, this);
        zwlr_layer_surface_v1_set_size(mLayerSurface, std::uint32_t(mOptions.width), std::uint32_t(mOptions.height));
        zwlr_layer_surface_v1_set_anchor(mLayerSurface, mOptions.anchor);
        zwlr_layer_surface_v1_set_exclusive_zone(mLayerSurface, mOptions.exclusiveZone);
        mAttached = false;
        wl_surface_commit(mSurface);
    }
    void destroySurface() {
        if (mLayerSurface) zwlr_layer_surface_v1_destroy(mLayerSurface);
        if (mSurface) wl_surface_destroy(mSurface);
        mLayerSurface = nullptr;
        mSurface = nullptr;
    }
    // The picture, at the size the compositor gave: made at the first configure.
    bool makeBuffer(int width, int height) {
        const std::size_t size = std::size_t(width) * std::size_t(height) * 4;
        const int fd = memfd_create("stand-in-surface", MFD_CLOEXEC);
        if (fd < 0 || ftruncate(fd, off_t(size)) != 0) return false;
        void* pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (pixels == MAP_FAILED) return false;
        for (std::size_t i = 0; i < size / 4; ++i)
            static_cast<std::uint32_t*>(pixels)[i] = mOptions.color;
        munmap(pixels, size);
        wl_shm_pool* pool = wl_shm_create_pool(mShm, fd, std::int32_t(size));
        mBuffer = wl_shm_pool_create_buffer(pool, 0, width, height, width * 4, WL_SHM_FORMAT_XRGB8888);
        wl_shm_pool_destroy(pool);
        ::close(fd);
        return true;
    }

    static constexpr wl_registry_listener kRegistryListener{
        .global =
            [](void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
                auto& self = *static_cast<StandInSurface*>(data);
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
            [](void* data, zwlr_layer_surface_v1* surface, std::uint32_t serial, std::uint32_t width,
               std::uint32_t height) {
                auto& self = *static_cast<StandInSurface*>(data);
                zwlr_layer_surface_v1_ack_configure(surface, serial);
                if (self.mAttached) return;
                const int w = self.mOptions.width ? self.mOptions.width : int(width);
                const int h = self.mOptions.height ? self.mOptions.height : int(height);
                if (!self.mBuffer && !self.makeBuffer(w, h)) return;
                wl_surface_attach(self.mSurface, self.mBuffer, 0, 0);
                wl_surface_damage(self.mSurface, 0, 0, w, h);
                wl_surface_commit(self.mSurface);
                self.mAttached = true;
                self.mShown = true;
            },
        .closed = [](void*, zwlr_layer_surface_v1*) {},
    };
    static constexpr wl_pointer_listener kPointerListener{
        .enter =
            [](void* data, wl_pointer*, std::uint32_t, wl_surface*, wl_fixed_t x, wl_fixed_t y) {
                auto& self = *static_cast<StandInSurface*>(data);
                self.mPointerX = wl_fixed_to_int(x), self.mPointerY = wl_fixed_to_int(y);
            },
        .leave = [](void*, wl_pointer*, std::uint32_t, wl_surface*) {},
        .motion =
            [](void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
                auto& self = *static_cast<StandInSurface*>(data);
                self.mPointerX = wl_fixed_to_int(x), self.mPointerY = wl_fixed_to_int(y);
            },
        .button =
            [](void* data, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t button, std::uint32_t state) {
                auto& self = *static_cast<StandInSurface*>(data);
                if (state != WL_POINTER_BUTTON_STATE_PRESSED) return;
                {
                    std::lock_guard lock(self.mPressMutex);
                    self.mPressed.push_back(button);
                }
                if (self.mOptions.onPress) self.mOptions.onPress(button, self.mPointerX, self.mPointerY);
                if (self.mOptions.remadeWhenPressed) {
                    self.destroySurface();
                    self.makeSurface();
                    wl_display_flush(self.mDisplay);
                }
            },
        .axis = [](void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {},
    };
    // A headless compositor has a pointer while a virtual one (the test's clicks) is there.
    static constexpr wl_seat_listener kSeatListener{
        .capabilities =
            [](void* data, wl_seat* seat, std::uint32_t capabilities) {
                auto& self = *static_cast<StandInSurface*>(data);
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

// A desktop shell's desktop: a BACKGROUND-layer surface of `width` x `height` from the output's
// top-left corner (where icons and menus would answer the presses). `raisedWhenPressed`: as
// Plasma's desktop window, which KWin raises over the other surfaces of its level when it is
// clicked, it is made again at each press.
class StandInDesktop : public StandInSurface {
public:
    StandInDesktop(const SwaySession& sway, int width, int height, std::uint32_t color, bool raisedWhenPressed = false)
        : StandInSurface(sway, {.width = width, .height = height, .color = color, .remadeWhenPressed = raisedWhenPressed}) {}
};

// A bar along the top or bottom edge of the first output (`edge`: the layer shell's anchor), on
// the BOTTOM layer as waybar stands by default, `thickness` points high and keeping that strip
// for itself; `onPress` hears each press with its place on the bar.
class StandInBar : public StandInSurface {
public:
    StandInBar(const SwaySession& sway, std::uint32_t edge, int thickness, std::uint32_t color,
               std::function<void(std::uint32_t button, int x, int y)> onPress)
        : StandInSurface(sway, {.layer = ZWLR_LAYER_SHELL_V1_LAYER_BOTTOM,
                                .anchor = edge | ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT,
                                .height = thickness,
                                .exclusiveZone = thickness,
                                .color = color,
                                .onPress = std::move(onPress)}) {}
};

} // namespace tessaly::testing
