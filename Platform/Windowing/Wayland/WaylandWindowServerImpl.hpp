#pragma once

// The inside of the Wayland window server, shared by the files that implement it: the connection,
// outputs and screens (WaylandWindowServer.cpp), surfaces, their roles and their frames
// (WaylandSurfaces.cpp), GPU and scene frames through EGL (WaylandEglPresenting.cpp), and the
// seat's pointer and keyboard (WaylandInput.cpp). Only those files include it.

#include "Platform/Windowing/Wayland/WaylandWindowServer.hpp"

#include "Platform/Foundation/DBusConnection.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Gpu/DrawableLayer.hpp"
#include "Platform/Gpu/WaylandEglSurface.hpp"
#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Graphics/BlurCache.hpp"
#include "Platform/Windowing/ClickCounter.hpp"
#include "Platform/Windowing/Clipboard.hpp"
#include "Platform/Windowing/Cursor.hpp"
#include "Platform/Windowing/Layer.hpp"
#include "Platform/Windowing/PixelLayer.hpp"
#include "Platform/Windowing/StatusItem.hpp"
#include "Platform/Windowing/StatusNotifierTrays.hpp"
#include "Platform/Windowing/Wayland/CompositorWindowList.hpp"
#include "Platform/Windowing/Wayland/SwayCommands.hpp"
#include "Platform/Windowing/Wayland/WaylandFrameClock.hpp"
#include "Platform/Windowing/Window.hpp"
#include "Platform/Windowing/X11/StatusNotifierItem.hpp"

#include "fractional-scale-v1-client-protocol.h"
#include "primary-selection-unstable-v1-client-protocol.h"
#include "viewporter-client-protocol.h"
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
#include <optional>
#include <thread>
#include <vector>

namespace tessaly::platform::wayland {

const Log& log();

// What a selection's owner writes into the reading end of a pipe, to its end, waiting at most a
// second for it (none when the owner does not finish); closes `fd` (WaylandClipboard.cpp).
std::optional<std::string> readOffered(int fd);
// The text types a selection is offered and read as, the most precise first.
inline constexpr const char* kTextTypes[] = {"text/plain;charset=utf-8", "UTF8_STRING",
                                             "text/plain", "TEXT", "STRING"};
bool isTextType(const char* type);
// The names cursor themes give a shape, the freedesktop one first (WaylandCursors.cpp).
std::vector<const char*> cursorNames(Cursor cursor);
// Writes all of `text` to a reader's pipe and closes it; a reader that goes away ends it.
void writeAll(int fd, const std::string& text);

// The contents of the one layer that fills a window when the window shows nothing else (null
// when it shows more): its GPU or CPU frames are sent as they are, without drawing them again
// (WaylandSurfaces.cpp).
const LayerContents* soleContents(const Window& window);
template <typename T> std::shared_ptr<T> soleLayerOf(const Window& window) {
    const auto* contents = soleContents(window);
    const auto* layer = contents ? std::get_if<std::shared_ptr<T>>(contents) : nullptr;
    return layer ? *layer : nullptr;
}

// What a window of ours is to the compositor: a toplevel, or a surface of one of the layer
// shell's layers (background and bottom below every window, top and overlay above them); a
// toplevel over a whole output (fullscreen); a menu as a popup of another surface of ours, or as
// a TOP-layer surface of its own that takes the keyboard (menu); a pop-up panel of ours (the
// status panel) on the OVERLAY layer, above the weather, with a transparent TOP-layer surface over
// each output below it that catches the clicks elsewhere (catcher).
enum class Role { toplevel, background, bottom, top, overlay, fullscreen, popup, menu, panel, catcher };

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
        xdg_popup* popup = nullptr;
        wl_callback* frameCallback = nullptr;
        // The pending frame callback was asked for by a commit that sent nothing new, to keep
        // the output's display links ticking: a frame may still go out before it comes.
        bool idleFrame = false;
        bool mapped = false; // a buffer went out since the surface was made
        Buffer buffers[2];
        // GPU and scene frames go through an EGL window surface where the GPU context lives on
        // this connection (WaylandEglPresenting.cpp): of an opaque config for scene frames, with
        // alpha for GPU frames; tried once per surface. The frame last sent that way (null when
        // the last frame went through shared memory).
        std::unique_ptr<WaylandEglSurface> egl;
        bool eglTried = false;
        bool eglOpaque = false;
        const void* eglShownFrame = nullptr;
        std::uint32_t eglShownSeed = 0;
        std::optional<std::pair<int, int>> opaqueRegion; // the size it was set for
        bool configured = false;
        // The size the compositor gave a toplevel in its last configure (0: ours to choose).
        int configuredWidth = 0, configuredHeight = 0;
        double scale = 1; // of the frame last sent: buffer pixels per point
        // The outputs the surface shows on, and the scale the compositor prefers for it (0:
        // none said), with the viewport that maps a buffer of a fractional scale to its size.
        std::vector<std::uint32_t> enteredOutputs;
        double preferredScale = 0;
        wp_viewport* viewport = nullptr;
        wp_fractional_scale_v1* fractionalScale = nullptr;
        bool viewportSized = false;
        Bitmap shown; // the pixels last sent, to find what changed
        bool dirty = true;
        // A GPU or CPU layer presented a frame not sent yet, with the pixels the frames since the
        // last send changed, as their presenters told (no value: any of them).
        bool framePending = false;
        std::optional<std::vector<PixelRect>> frameDamage;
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
    // The shadows and glass of the windows' layers drawn here, kept between their frames.
    BlurCache blurs;
    wl_registry* registry = nullptr;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    wl_seat* seat = nullptr;
    xdg_wm_base* wmBase = nullptr;
    zwlr_layer_shell_v1* layerShell = nullptr;
    zxdg_output_manager_v1* outputManager = nullptr;
    zxdg_decoration_manager_v1* decorationManager = nullptr; // where the compositor offers it
    // Where offered: buffers of a fractional scale, mapped to the surface's size.
    wp_viewporter* viewporter = nullptr;
    wp_fractional_scale_manager_v1* fractionalScaleManager = nullptr;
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
    std::uint32_t seatVersion = 0;
    // The presses of the pointer's buttons, numbered into clicks with the desktop's settings;
    // the compositor's time of the last button event, seconds.
    ClickCounter clicks;
    // Gone with the Impl: GNOME's double-click time answering later finds nothing to set.
    std::shared_ptr<bool> lifetime = std::make_shared<bool>(true);
    double buttonTime = 0;
    // The scroll of the pointer frame being read, vertical [0] and horizontal [1]: the axis
    // values (surface points) and the wheel's steps (notches) where the compositor gives them.
    struct PendingScroll {
        double value[2] = {0, 0};
        double steps[2] = {0, 0};
        bool any = false, stepped = false;
        std::uint32_t source = WL_POINTER_AXIS_SOURCE_WHEEL;
    } scroll;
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
    // The primary selection (WaylandPrimarySelection.cpp), where the compositor offers it: the
    // text selected last in a field of ours while we own it, and the offer of another client.
    zwp_primary_selection_device_manager_v1* primaryManager = nullptr;
    zwp_primary_selection_device_v1* primaryDevice = nullptr;
    zwp_primary_selection_source_v1* primarySource = nullptr;
    std::string primaryText;
    zwp_primary_selection_offer_v1* primaryOffer = nullptr;
    std::map<zwp_primary_selection_offer_v1*, std::vector<std::string>> primaryOfferTypes;
    void bindPrimaryDevice();
    void releasePrimaryDevice();
    bool offerPrimary(std::string text);
    std::optional<std::string> readPrimary();
    // Status items shown as StatusNotifierItems on the session bus (panels such as waybar and
    // swaybar host them), with the frame around the last click on each one's icon.
    StatusNotifierTrays trays;
    // The pointer's picture.
    wl_cursor_theme* cursorTheme = nullptr;
    wl_surface* cursorSurface = nullptr;
    Cursor cursor = Cursor::arrow;
    int cursorHidden = 0;
    int cursorScale = 0; // the scale the theme was loaded at (0: not loaded)
    void loadCursorTheme(int scale);

    // Every application's windows, from KDE Plasma's window management where the compositor
    // offers it to us, else from the compositor's IPC: looked for when the window list is first
    // asked for, null when the compositor tells them in neither way.
    std::unique_ptr<CompositorWindowList> compositorWindows;
    bool compositorWindowsLooked = false;
    bool plasmaWindowsOffered = false;
    // The compositor is KWin (it announces globals of KDE's) or the session is KDE Plasma's, where
    // plasmashell's desktop with its icons, widgets and menus lies under the desktop band: the
    // sky and wallpapers stand on the BOTTOM layer, which KWin never raises that desktop over
    // (layerOf), and take its clicks, so that nothing hidden under them acts on one; a right
    // click on them sets them aside (`bandAside`) until a status item is clicked.
    bool desktopShellBeneath = false;
    bool bandAside = false;
    void setBandAside(bool aside);
    std::string displayName; // as the server was connected to it (empty: WAYLAND_DISPLAY)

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
    // Sends a window that is one opaque scene frame, or one GPU frame, through its EGL surface;
    // false when the window is not such a one or it cannot go that way, and nothing was
    // committed then (WaylandEglPresenting.cpp).
    bool presentSceneFrame(WaylandWindowServer& server, Hosted& entry, Window& window, int width,
                           int height, int scale);
    bool presentGpuFrame(WaylandWindowServer& server, Hosted& entry, Window& window, int width,
                         int height, int scale);
    // The entry's EGL surface at `width` x `height` pixels, made at its first frame; null where
    // none can be had, or the one made is of the other kind (`opaque`).
    WaylandEglSurface* eglSurfaceFor(Hosted& entry, int width, int height, bool opaque);
    // A frame went out through the entry's EGL surface (`frame` names it).
    void eglFrameSent(WaylandWindowServer& server, Hosted& entry, const Window& window, int scale,
                      const void* frame);
    void releaseEglSurface(Hosted& entry);
    // Whether the GPU context was put on this connection (and so may hold it to the end), and
    // whether frames the GPU drew go through EGL surfaces (scene frames always do).
    bool gpuOnConnection = false;
    bool gpuFramesThroughEgl = false;

    // Scale (WaylandScale.cpp): a surface learns the outputs it shows on and the scale the
    // compositor prefers for it; its buffers are drawn at that scale (the highest of its
    // outputs' without a preference; the output's, or the primary one's, before it shows).
    void watchScale(Hosted& entry);
    void releaseScale(Hosted& entry);
    double scaleOf(const Hosted& entry) const;
    void applyScale(Hosted& entry, double scale, const Rect& frame);

    // Menus (WaylandMenus.cpp): the windows of the open menu by number, each with the window
    // whose popup it is (0: a TOP-layer surface of its own), in the order they opened; the
    // windows beside a menu without a parent surface that catch the clicks elsewhere; and
    // whether the compositor dismissed the menu (a click on another program's window).
    struct OpenMenu {
        std::int64_t parent = 0;
        std::vector<std::pair<std::int64_t, std::int64_t>> windows;
        std::vector<std::int64_t> catchers;
        bool addingCatchers = false;
        std::int64_t handler = 0; // the window that hears every event while the menu is open
        bool dismissed = false;
    };
    std::optional<OpenMenu> menu;
    // The role of a window the other rules do not cover (menus, a full-screen preview); none
    // when they do.
    std::optional<wayland::Role> specialRoleFor(const Window& window) const;
    void adoptMenuWindow(std::int64_t number);
    void forgetMenuWindow(std::int64_t number);
    void makeMenuSurface(Hosted& entry, Window& window, wayland::Role role);

    // Stacking (WaylandStacking.cpp). Within one layer the compositor stacks surfaces by when
    // they were made: newer ones on top, except on sway before 1.9, which puts them below the
    // older ones (asked of sway's IPC once, when SWAYSOCK names it). There the desktop band goes
    // on the BOTTOM layer, since a BACKGROUND surface of ours would lie under the wallpaper
    // program that started first.
    std::optional<bool> newerSurfacesBelow;
    bool newerLayerSurfacesGoBelow();
    // The commands given to sway (a click through a pop-up's catcher focuses the window under it),
    // made at the first.
    std::unique_ptr<SwayCommands> swayCommands;
    std::uint32_t layerOf(wayland::Role role);
    // The layer surfaces of ours on each output (its registry name, 0: the compositor's choice)
    // and layer, in the order they were made. Before the surfaces are synced, those of the
    // desktop band, the overlay and the panel are made again where that order no longer gives
    // our windows' order (level, then front to back).
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<std::int64_t>> layerStacks;
    void stackLayerSurfaces();
    // There a bar or dock that starts after our desktop band (a bar that sway's reload starts
    // again, one started by hand) would go under it: each output gets a clear pixel on a layer
    // surface that takes no space and is anchored to its four edges, which the compositor sizes
    // to the area the bars and docks leave free. When that area changes a bar came, went or
    // started again, and the desktop band's surfaces are made again, below it. The same watch
    // tells where the bars stand while status items are shown, for a tray that does not say
    // where its icon is.
    struct FreeAreaWatch {
        Impl* server = nullptr;
        wl_surface* surface = nullptr;
        zwlr_layer_surface_v1* layerSurface = nullptr;
        Buffer pixel;
        std::optional<std::pair<std::uint32_t, std::uint32_t>> size; // as last configured
        bool closed = false; // the output went
        // Where the free area begins on its output (points from the output's top-left corner).
        // The compositor tells a layer surface its size only: a popup of the surface, never
        // shown, is asked for far off beyond the output's top-left corner with leave to slide,
        // and the compositor, sliding it back onto the output, says where that lies from the
        // surface. Asked again whenever the area's size changes.
        std::optional<std::pair<int, int>> origin;
        wl_surface* probeSurface = nullptr;
        xdg_surface* probeXdgSurface = nullptr;
        xdg_popup* probe = nullptr;
    };
    std::map<std::uint32_t, std::unique_ptr<FreeAreaWatch>> freeAreaWatches; // by output
    bool remakeDesktopBand = false;
    // Watches each output's free area while `wanted`, else lets the watches go.
    void watchFreeAreas(bool wanted);
    void releaseFreeAreaWatch(FreeAreaWatch& watch);
    void probeFreeAreaOrigin(FreeAreaWatch& watch);
    static void releaseFreeAreaProbe(FreeAreaWatch& watch);
    // A bar along an edge of an output, as the free area shows it: the strip it keeps for itself
    // and the place at its far end where trays sit (its right end, a side bar's bottom end), in
    // layout points from the top-left.
    struct Bar {
        Rect strip;
        Rect trayEnd;
    };
    // The bar of the first output that keeps a strip along an edge (the top, else the bottom,
    // left or right one); none where no watch has told one.
    std::optional<Bar> barWithTray() const;
    // Where a status item's icon was placed at a bar's far end because its tray did not say
    // where it is: the bar's whole strip (global), where clicks go on to the bar while a panel
    // is open, so that the icon, wherever on the bar it is, toggles the panel.
    std::map<const StatusItem*, Rect> trayBarStrips;
    // The windows that catch the clicks beside a pop-up panel (one over each screen), made while
    // a panel shows; the numbers of those being made.
    std::vector<std::shared_ptr<Window>> panelCatchers;
    std::vector<std::int64_t> panelCatcherNumbers;
    bool addingPanelCatchers = false;
    bool panelCatchersScheduled = false;
    void followPanel(bool panelShown);

    // Input (WaylandInput.cpp).
    void bindSeat(WaylandWindowServer& server, wl_seat* seat);
    void releaseSeat();
    void applyCursor();
    // What the seat's listeners tell the server.
    void pointerEvent(EventType type, int button = 0, double deltaX = 0, double deltaY = 0, bool precise = true) {
        if (owner) owner->pointerEvent(type, button, deltaX, deltaY, precise);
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

namespace wayland {
// A buffer of premultiplied ARGB `width` x `height` pixels in shared memory, all clear; false when
// none could be had (WaylandSurfaces.cpp).
bool allocateBuffer(wl_shm* shm, WaylandWindowServer::Impl::Buffer& buffer, int width, int height);
void releaseBuffer(WaylandWindowServer::Impl::Buffer& buffer);
} // namespace wayland

} // namespace tessaly::platform
