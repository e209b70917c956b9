#pragma once

// The inside of the Wayland window server, shared by the files that implement it: the connection,
// outputs and screens (WaylandWindowServer.cpp), surfaces, their roles and their frames
// (WaylandSurfaces.cpp), scene frames through EGL (WaylandScenePresenting.cpp), and the seat's
// pointer and keyboard (WaylandInput.cpp). Only those files include it.

#include "Platform/Windowing/Wayland/WaylandWindowServer.hpp"

#include "Platform/Foundation/DBusConnection.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Gpu/DrawableLayer.hpp"
#include "Platform/Gpu/WaylandEglSurface.hpp"
#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Windowing/Clipboard.hpp"
#include "Platform/Windowing/PixelLayer.hpp"
#include "Platform/Windowing/StatusItem.hpp"
#include "Platform/Windowing/StatusNotifierTrays.hpp"
#include "Platform/Windowing/Wayland/CompositorWindowList.hpp"
#include "Platform/Windowing/Wayland/WaylandFrameClock.hpp"
#include "Platform/Windowing/Window.hpp"
#include "Platform/Windowing/X11/StatusNotifierItem.hpp"

#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <stddef.h>
#include <stdint.h>
#include <wayland-client.h>
// The layer shell names an argument "namespace" (the headers it includes are in already).
#define namespace layerNamespace
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace
#include <wayland-cursor.h>
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace tessaly::platform::wayland {

const Log& log();

// What a window of ours is to the compositor: a toplevel, or a surface of one of the layer
// shell's layers (background and bottom below every window, top and overlay above them).
enum class Role { toplevel, background, bottom, top, overlay };

} // namespace tessaly::platform::wayland

namespace tessaly::platform {

struct WaylandWindowServer::Impl {
    // An output as the compositor describes it; `done` once its first description is complete.
    struct Output {
        std::uint32_t name = 0; // the registry's name for it, which is also its display id
        wl_output* output = nullptr;
        zxdg_output_v1* xdgOutput = nullptr;
        std::string connector, description;
        int x = 0, y = 0, width = 0, height = 0; // logical points in the compositor's layout
        int modeWidth = 0, modeHeight = 0, refreshMilliHertz = 60000, scale = 1;
        bool done = false;
    };
    // One shared-memory buffer of a surface; busy while the compositor may read it.
    struct Buffer {
        wl_buffer* buffer = nullptr;
        void* data = nullptr;
        std::size_t size = 0;
        int width = 0, height = 0;
        bool busy = false;
    };
    // One window of ours and what has been applied to its surface.
    struct Hosted {
        std::weak_ptr<Window> window;
        Impl* server = nullptr;
        std::optional<wayland::Role> role; // none while the window has no surface
        std::uint32_t outputName = 0;      // the output a layer surface was made on
        wl_surface* surface = nullptr;
        xdg_surface* xdgSurface = nullptr;
        xdg_toplevel* toplevel = nullptr;
        zxdg_toplevel_decoration_v1* decoration = nullptr;
        zwlr_layer_surface_v1* layerSurface = nullptr;
        wl_callback* frameCallback = nullptr;
        // The pending frame callback was asked for by a commit that sent nothing new, to keep
        // the output's display links ticking: a frame may still go out before it comes.
        bool idleFrame = false;
        bool mapped = false; // a buffer went out since the surface was made
        Buffer buffers[2];
        // Scene frames go through an EGL window surface where the GPU context lives on this
        // connection (WaylandScenePresenting.cpp); the frame last sent that way.
        std::unique_ptr<WaylandEglSurface> egl;
        bool eglTried = false;
        const void* eglShownFrame = nullptr;
        std::uint32_t eglShownSeed = 0;
        std::optional<std::pair<int, int>> opaqueRegion; // the size it was set for
        bool configured = false;
        // The size the compositor gave a toplevel in its last configure (0: ours to choose).
        int configuredWidth = 0, configuredHeight = 0;
        int scale = 1;
        Bitmap shown; // the pixels last sent, to find what changed
        bool dirty = true;
        bool framePending = false;
        std::uint64_t fingerprint = 0;
        bool needsPolling = false;
        std::vector<std::weak_ptr<DrawableLayer>> hooked;
        std::vector<std::weak_ptr<PixelLayer>> hookedPixels;
        // As last applied.
        std::optional<std::string> title;
        std::optional<std::vector<Rect>> inputAreas; // none: the whole surface
        bool inputApplied = false;
        std::optional<Rect> placement; // a top-layer surface's frame
        std::optional<std::pair<Size, bool>> sizeLimits;
    };

    WaylandWindowServer* owner = nullptr; // set once the server is made
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    wl_seat* seat = nullptr;
    xdg_wm_base* wmBase = nullptr;
    zwlr_layer_shell_v1* layerShell = nullptr;
    zxdg_output_manager_v1* outputManager = nullptr;
    zxdg_decoration_manager_v1* decorationManager = nullptr; // where the compositor offers it
    std::uint32_t compositorVersion = 1;
    std::uint32_t layerShellVersion = 1;
    std::vector<std::unique_ptr<Output>> outputs; // in the order announced

    std::map<std::int64_t, Hosted> hosted; // by window number
    std::vector<std::int64_t> order;       // our ordered-in windows, front to back
    std::int64_t nextNumber = 1;
    std::string applicationID = "tessaly";
    std::map<std::string, std::string> desktopPictures;
    std::uint64_t framesPresented = 0;
    std::uint64_t eglFramesPresented = 0;
    // The display links of each output (by its registry name), paced by frame callbacks.
    std::map<std::uint32_t, std::shared_ptr<wayland::FrameClock>> frameClocks;

    // The seat.
    wl_pointer* pointer = nullptr;
    wl_keyboard* keyboard = nullptr;
    std::int64_t pointerWindow = 0;  // the window whose surface has the pointer
    std::int64_t keyboardWindow = 0; // the window whose surface has the keyboard
    Point pointerLocal;              // surface-local, top-left points
    Point pointerGlobal;
    std::uint32_t pointerEnterSerial = 0;
    std::uint32_t lastInputSerial = 0; // of the last press, for moves and resizes
    std::uint32_t buttonsHeld = 0;     // bits: 0 left, 1 right, 2 middle
    xkb_context* xkbContext = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* keyState = nullptr;
    xkb_compose_table* composeTable = nullptr;
    xkb_compose_state* composeState = nullptr;
    int repeatRate = 25;   // keys a second; 0: keys do not repeat
    int repeatDelay = 600; // milliseconds
    std::shared_ptr<Timer> repeatTimer;
    std::uint32_t repeatingKey = 0;
    // The clipboard (WaylandClipboard.cpp): the seat's data device, the text we offer while
    // we own the selection, and the offers of other clients with their text types.
    wl_data_device_manager* dataDeviceManager = nullptr;
    wl_data_device* dataDevice = nullptr;
    wl_data_source* copySource = nullptr;
    std::string copiedText;
    wl_data_offer* selectionOffer = nullptr;
    std::map<wl_data_offer*, std::vector<std::string>> offerTypes;
    std::shared_ptr<Clipboard> clipboard;
    std::shared_ptr<Clipboard> previousClipboard;
    void bindDataDevice();
    void releaseDataDevice();
    // Status items shown as StatusNotifierItems on the session bus (panels such as waybar and
    // swaybar host them), with the frame around the last click on each one's icon.
    StatusNotifierTrays trays;
    // The pointer's picture.
    wl_cursor_theme* cursorTheme = nullptr;
    wl_surface* cursorSurface = nullptr;
    Cursor cursor = Cursor::arrow;
    int cursorHidden = 0;

    // Every application's windows, from the compositor's IPC: looked for when the window list is
    // first asked for, null when the compositor offers none.
    std::unique_ptr<CompositorWindowList> compositorWindows;
    bool compositorWindowsLooked = false;

    bool started = false; // the first description of the globals has been read
    bool syncScheduled = false;
    std::shared_ptr<Timer> pollTimer;
    double pollInterval = 0;
    int quietPolls = 0; // looks in a row that found nothing to send

    // The thread that waits on the connection and asks the main loop to read.
    std::thread watcher;
    int wake[2] = {-1, -1};
    std::mutex mutex;
    std::condition_variable readDone;
    bool pumpPosted = false;
    bool stopping = false;
    std::atomic<bool> lost{false};

    ~Impl();

    // Asks the server for a sync (from listeners, which know only this).
    void scheduleSync() {
        if (owner) owner->scheduleSync();
    }
    Output* outputNamed(std::uint32_t name) const;
    // The primary output (the first one described), and global bottom-left points from the
    // compositor's layout and back.
    const Output* primary() const;
    Rect globalFrame(const Output& output) const;
    Point globalFromLayout(double x, double y) const;
    Rect layoutFromGlobal(const Rect& frame) const;
    Hosted* entryForSurface(wl_surface* surface);

    // Frame pacing (WaylandSurfaces.cpp). Asks the compositor for a frame callback on the
    // surface with its next commit (`idle`: a commit that sends nothing new).
    void requestFrame(Hosted& entry, bool idle);
    // The compositor showed a frame of the entry's surface.
    void frameShown(Hosted& entry);
    // For each output whose display links run: a frame callback pending on each of our shown
    // surfaces there, asked for with an empty commit where none is; the clock's timer where the
    // output has no such surface.
    void paceOutputs();

    // Surfaces (WaylandSurfaces.cpp).
    std::optional<wayland::Role> roleFor(const Window& window) const;
    void makeSurface(Hosted& entry, Window& window, wayland::Role role);
    void destroySurface(Hosted& entry);
    void applyState(Hosted& entry, Window& window);
    bool watchContents(WaylandWindowServer& server, std::int64_t number, Hosted& entry,
                       Window& window);
    void present(WaylandWindowServer& server, std::int64_t number, Hosted& entry, Window& window);
    Buffer* freeBuffer(Hosted& entry, int width, int height);
    // Sends a window that is one opaque scene frame through its EGL surface; false when the
    // window is not such a one or it cannot go that way (WaylandScenePresenting.cpp).
    bool presentSceneFrame(WaylandWindowServer& server, Hosted& entry, Window& window, int width,
                           int height, int scale);
    void releaseEglSurface(Hosted& entry);
    // Whether the GPU context was put on this connection (and so may hold it to the end).
    bool gpuOnConnection = false;

    // Input (WaylandInput.cpp).
    void bindSeat(WaylandWindowServer& server, wl_seat* seat);
    void releaseSeat();
    void applyCursor();
    // What the seat's listeners tell the server.
    void pointerEvent(EventType type, int button = 0, double deltaX = 0, double deltaY = 0) {
        if (owner) owner->pointerEvent(type, button, deltaX, deltaY);
    }
    void outputsChanged() {
        if (owner) owner->outputsChanged();
    }
    void keyboardEntered() {
        if (owner) owner->keyboardEntered();
    }
    void keyEvent(std::uint32_t keycode, bool down) {
        if (owner) owner->keyEvent(keycode, down, false);
    }
};

} // namespace tessaly::platform
