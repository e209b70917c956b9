/*
 * Builds the window list from what KDE Plasma announces over a Wayland connection of its own.
 * connect() binds the window management global and, if there is one, the virtual desktop global;
 * the listeners then record every announcement they use in Impl. read() brings that record up to
 * date and converts it to CompositorWindow entries, front to back. The handlers run only inside
 * the wl_display round trips and dispatches made here, on the calling thread, so Impl needs no
 * lock. Windows and desktops are announced first and describe themselves only after a proxy is
 * requested, which is why round trips come in pairs.
 */
#include "Platform/Windowing/Wayland/PlasmaWindowList.hpp"

#include "Platform/Windowing/WindowLevel.hpp"

#include "plasma-virtual-desktop-client-protocol.h"
#include "plasma-window-management-client-protocol.h"

#include <wayland-client.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

namespace tessaly::platform {

namespace {

// The virtual desktop global's first version tells all that is read of it.
constexpr std::uint32_t kPlasmaDesktopsVersion = 1;

} // namespace

// Everything known over one connection, filled by the listeners and emptied by disconnect().
// libwayland keeps raw pointers to Impl, Window and Desktop as listener data, so these objects
// must not move while their proxies live; the maps therefore hold them through unique_ptr.
struct PlasmaWindowList::Impl {
    // A window as the compositor has described it so far; listed once its first description is
    // complete (initial_state).
    struct Window {
        // A window's handlers receive only the Window; this leads them back to the maps, which
        // `unmapped` needs.
        Impl* owner = nullptr;
        std::string uuid;
        org_kde_plasma_window* proxy = nullptr;
        bool described = false;
        // Bits of ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_*, replaced as a whole by each
        // state_changed.
        std::uint32_t state = 0;
        // None until the first geometry event; read() leaves the window out until then.
        std::optional<Rect> frame;
        std::set<std::string> desktops; // none: on all of them
        std::optional<std::int32_t> pid;
        std::optional<std::string> application, title;
    };
    struct Desktop {
        Impl* owner = nullptr;
        std::string id;
        org_kde_plasma_virtual_desktop* proxy = nullptr;
        // Set and cleared by the desktop's own events. A new desktop counts as not active until
        // `activated` arrives.
        bool active = false;
    };

    std::string displayName;
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    org_kde_plasma_window_management* management = nullptr;
    org_kde_plasma_virtual_desktop_management* desktopManagement = nullptr;
    // The registry's number and version for the global. The version stays 0 while the global is
    // not announced, so connect()'s version check covers a missing global as well as an old one.
    std::uint32_t managementName = 0, managementVersion = 0;
    // 0 when the compositor offers no virtual desktops; connect() then does without them.
    std::uint32_t desktopsName = 0;
    std::map<std::string, std::unique_ptr<Window>> windows;   // by uuid
    // May name windows already forgotten or lack ones just opened, as it is updated by a separate
    // event; read() copes with both.
    std::vector<std::string> stacking;                        // uuids, bottom to top
    std::map<std::string, std::unique_ptr<Desktop>> desktops; // by id
    bool showingDesktop = false;                              // every window is out of the way

    ~Impl() { disconnect(); }

    void disconnect();
    void addWindow(const char* uuid);
    void forgetWindow(Window& window);
    void addDesktop(const char* id);
    void forgetDesktop(const std::string& id);
    bool isOnShownDesktop(const Window& window) const;
};

namespace {

using PlasmaList = PlasmaWindowList::Impl;

// ---- A window ------------------------------------------------------------------------------

PlasmaList::Window& plasmaWindowOf(void* data) {
    // `data` is the pointer addWindow() passed to add_listener, so the cast must name exactly that
    // type. The same holds for the other two helpers of this kind, with Impl and Desktop.
    return *static_cast<PlasmaList::Window*>(data);
}

// libwayland aborts when an event arrives whose handler is null, so events of no interest here
// still get an empty handler.
const org_kde_plasma_window_listener kPlasmaWindowListener{
    .title_changed =
        [](void* data, org_kde_plasma_window*, const char* title) {
            // A std::string must not be built from null, so null becomes an empty title. An empty
            // app id, by contrast, is stored as none.
            plasmaWindowOf(data).title = std::string(title ? title : "");
        },
    .app_id_changed =
        [](void* data, org_kde_plasma_window*, const char* id) {
            auto& window = plasmaWindowOf(data);
            if (id && *id)
                window.application = std::string(id);
            else
                window.application.reset();
        },
    .state_changed = [](void* data, org_kde_plasma_window*,
                        std::uint32_t flags) { plasmaWindowOf(data).state = flags; },
    .virtual_desktop_changed = [](void*, org_kde_plasma_window*, std::int32_t) {},
    .themed_icon_name_changed = [](void*, org_kde_plasma_window*, const char*) {},
    .unmapped =
        [](void* data, org_kde_plasma_window*) {
            auto& window = plasmaWindowOf(data);
            // Frees the Window this handler was called for, so it has to be the last step.
            // libwayland allows a proxy to be destroyed from within its own handler.
            window.owner->forgetWindow(window);
        },
    .initial_state = [](void* data,
                        org_kde_plasma_window*) { plasmaWindowOf(data).described = true; },
    .parent_window = [](void*, org_kde_plasma_window*, org_kde_plasma_window*) {},
    .geometry =
        [](void* data, org_kde_plasma_window*, std::int32_t x, std::int32_t y, std::uint32_t width,
           std::uint32_t height) {
            plasmaWindowOf(data).frame = Rect{double(x), double(y), double(width), double(height)};
        },
    .icon_changed = [](void*, org_kde_plasma_window*) {},
    .pid_changed = [](void* data, org_kde_plasma_window*,
                      std::uint32_t pid) { plasmaWindowOf(data).pid = std::int32_t(pid); },
    .virtual_desktop_entered =
        [](void* data, org_kde_plasma_window*, const char* id) {
            plasmaWindowOf(data).desktops.insert(id ? id : "");
        },
    .virtual_desktop_left =
        [](void* data, org_kde_plasma_window*, const char* id) {
            // When the last desktop is left, the set is empty again, and isOnShownDesktop() takes
            // the window to be on all desktops.
            plasmaWindowOf(data).desktops.erase(id ? id : "");
        },
    .application_menu = [](void*, org_kde_plasma_window*, const char*, const char*) {},
    .activity_entered = [](void*, org_kde_plasma_window*, const char*) {},
    .activity_left = [](void*, org_kde_plasma_window*, const char*) {},
    .resource_name_changed = [](void*, org_kde_plasma_window*, const char*) {},
};

// ---- The window management global ----------------------------------------------------------

PlasmaList& plasmaListOf(void* data) {
    return *static_cast<PlasmaList*>(data);
}

// "a;b;c" as its parts.
std::vector<std::string> splitPlasmaUuids(const char* text) {
    // Empty parts are dropped: "a;;b;" gives a and b. Without a further separator `end` is npos,
    // substr takes the whole rest and the loop stops.
    std::vector<std::string> parts;
    std::string_view rest = text ? text : "";
    while (!rest.empty()) {
        const auto end = rest.find(';');
        if (const auto part = rest.substr(0, end); !part.empty()) parts.emplace_back(part);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return parts;
}

const org_kde_plasma_window_management_listener kPlasmaManagementListener{
    .show_desktop_changed =
        [](void* data, org_kde_plasma_window_management*, std::uint32_t state) {
            // Kept apart from the windows' own states, so that read() can report every window as
            // off screen while this holds and go back to each one's state afterwards.
            plasmaListOf(data).showingDesktop =
                state == ORG_KDE_PLASMA_WINDOW_MANAGEMENT_SHOW_DESKTOP_ENABLED;
        },
    // The deprecated announcements by number; the version bound announces by uuid besides.
    .window = [](void*, org_kde_plasma_window_management*, std::uint32_t) {},
    .stacking_order_changed = [](void*, org_kde_plasma_window_management*, wl_array*) {},
    .stacking_order_uuid_changed =
        [](void* data, org_kde_plasma_window_management*, const char* uuids) {
            // Each event carries the complete order, so the old one is replaced, not merged.
            plasmaListOf(data).stacking = splitPlasmaUuids(uuids);
        },
    .window_with_uuid = [](void* data, org_kde_plasma_window_management*, std::uint32_t,
                           const char* uuid) { plasmaListOf(data).addWindow(uuid); },
};

// ---- Virtual desktops ----------------------------------------------------------------------

PlasmaList::Desktop& plasmaDesktopOf(void* data) {
    return *static_cast<PlasmaList::Desktop*>(data);
}

// The id is already known from addDesktop(), so desktop_id is ignored; only activation and removal
// matter here.
const org_kde_plasma_virtual_desktop_listener kPlasmaDesktopListener{
    .desktop_id = [](void*, org_kde_plasma_virtual_desktop*, const char*) {},
    .name = [](void*, org_kde_plasma_virtual_desktop*, const char*) {},
    .activated = [](void* data,
                    org_kde_plasma_virtual_desktop*) { plasmaDesktopOf(data).active = true; },
    .deactivated = [](void* data,
                      org_kde_plasma_virtual_desktop*) { plasmaDesktopOf(data).active = false; },
    .done = [](void*, org_kde_plasma_virtual_desktop*) {},
    .removed =
        [](void* data, org_kde_plasma_virtual_desktop*) {
            auto& desktop = plasmaDesktopOf(data);
            // Passes a reference to a string inside the Desktop about to be freed; forgetDesktop()
            // uses it only for the lookup, before anything is erased.
            desktop.owner->forgetDesktop(desktop.id);
        },
};

const org_kde_plasma_virtual_desktop_management_listener kPlasmaDesktopManagementListener{
    .desktop_created = [](void* data, org_kde_plasma_virtual_desktop_management*, const char* id,
                          std::uint32_t) { plasmaListOf(data).addDesktop(id); },
    .desktop_removed = [](void* data, org_kde_plasma_virtual_desktop_management*,
                          const char* id) { plasmaListOf(data).forgetDesktop(id ? id : ""); },
    .done = [](void*, org_kde_plasma_virtual_desktop_management*) {},
    .rows = [](void*, org_kde_plasma_virtual_desktop_management*, std::uint32_t) {},
};

// ---- The registry --------------------------------------------------------------------------

const wl_registry_listener kPlasmaRegistryListener{
    .global =
        [](void* data, wl_registry*, std::uint32_t name, const char* interface,
           std::uint32_t version) {
            // Only notes what is offered. Binding waits until connect() has seen the complete set
            // and checked the version.
            auto& impl = plasmaListOf(data);
            if (std::strcmp(interface, org_kde_plasma_window_management_interface.name) == 0) {
                impl.managementName = name, impl.managementVersion = version;
            } else if (std::strcmp(interface,
                                   org_kde_plasma_virtual_desktop_management_interface.name) == 0) {
                impl.desktopsName = name;
            }
        },
    .global_remove = [](void*, wl_registry*, std::uint32_t) {},
};

} // namespace

void PlasmaList::addWindow(const char* uuid) {
    // A uuid announced twice keeps its first entry, since a second Window for it would need a
    // second proxy that the map has no room for.
    if (!uuid || windows.count(uuid)) return;
    auto window = std::make_unique<Window>();
    window->owner = this;
    window->uuid = uuid;
    window->proxy = org_kde_plasma_window_management_get_window_by_uuid(management, uuid);
    // The listener gets the address of the heap object, which stays the same when the unique_ptr
    // moves into the map below.
    org_kde_plasma_window_add_listener(window->proxy, &kPlasmaWindowListener, window.get());
    // std::move is only a cast here, so window->uuid can still be read, and emplace copies it as
    // the key.
    windows.emplace(window->uuid, std::move(window));
}

void PlasmaList::forgetWindow(Window& window) {
    // Ends `window`: nothing of it may be touched after this.
    org_kde_plasma_window_destroy(window.proxy);
    // Erases by a copy of the uuid, because the original dies with the Window during the erase.
    // The uuid may remain in `stacking`, where read() passes over it.
    windows.erase(std::string(window.uuid));
}

void PlasmaList::addDesktop(const char* id) {
    // Ignores null and repeated ids, as addWindow() does, so each listed desktop has one proxy.
    if (!id || desktops.count(id)) return;
    auto desktop = std::make_unique<Desktop>();
    desktop->owner = this;
    desktop->id = id;
    desktop->proxy =
        org_kde_plasma_virtual_desktop_management_get_virtual_desktop(desktopManagement, id);
    org_kde_plasma_virtual_desktop_add_listener(desktop->proxy, &kPlasmaDesktopListener,
                                                desktop.get());
    desktops.emplace(desktop->id, std::move(desktop));
}

void PlasmaList::forgetDesktop(const std::string& id) {
    const auto found = desktops.find(id);
    // A desktop's removal can be told twice, by its own `removed` and by the manager's
    // desktop_removed; whichever comes second finds nothing and returns.
    if (found == desktops.end()) return;
    org_kde_plasma_virtual_desktop_destroy(found->second->proxy);
    desktops.erase(found);
}

bool PlasmaList::isOnShownDesktop(const Window& window) const {
    if (window.state & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ON_ALL_DESKTOPS) return true;
    if (window.desktops.empty()) return true;
    // Without the virtual desktop global (or before it names the shown desktop) every window
    // counts as shown.
    bool anyActive = false;
    // With desktop 1 active and desktop 2 not, a window on {1} is shown and one on {2} is not. If
    // neither is active, the second is shown too.
    for (const auto& [id, desktop] : desktops) {
        if (!desktop->active) continue;
        anyActive = true;
        if (window.desktops.count(id)) return true;
    }
    return !anyActive;
}

// Proxies are destroyed before the display they belong to, because wl_display_disconnect() frees
// the connection but not the proxies. The window and desktop proxies go before the maps are
// cleared, as only the maps know them.
void PlasmaList::disconnect() {
    for (auto& [uuid, window] : windows)
        org_kde_plasma_window_destroy(window->proxy);
    windows.clear();
    for (auto& [id, desktop] : desktops)
        org_kde_plasma_virtual_desktop_destroy(desktop->proxy);
    desktops.clear();
    stacking.clear();
    showingDesktop = false;
    if (management) org_kde_plasma_window_management_destroy(management);
    if (desktopManagement) org_kde_plasma_virtual_desktop_management_destroy(desktopManagement);
    if (registry) wl_registry_destroy(registry);
    if (display) wl_display_disconnect(display);
    // Null pointers and empty maps make a second call do nothing, which matters because connect()
    // calls this first and ~Impl() calls it last.
    management = nullptr, desktopManagement = nullptr, registry = nullptr, display = nullptr;
    // Forgets the old announcement, so that a later connect() cannot pass its version check with
    // numbers from a former connection.
    managementName = managementVersion = desktopsName = 0;
}

// ---- The source ----------------------------------------------------------------------------

PlasmaWindowList::PlasmaWindowList(std::string display) : mImpl(std::make_unique<Impl>()) {
    mImpl->displayName = std::move(display);
}

// Defined where Impl is complete, since the unique_ptr has to see the whole type to delete it.
PlasmaWindowList::~PlasmaWindowList() = default;

bool PlasmaWindowList::connect() {
    auto& impl = *mImpl;
    // Starts from nothing, as it is called again after a connection is lost. displayName survives
    // this.
    impl.disconnect();
    // Given null, libwayland picks the display itself, from WAYLAND_DISPLAY when that is set.
    impl.display =
        wl_display_connect(impl.displayName.empty() ? nullptr : impl.displayName.c_str());
    if (!impl.display) return false;
    impl.registry = wl_display_get_registry(impl.display);
    wl_registry_add_listener(impl.registry, &kPlasmaRegistryListener, &impl);
    // This round trip delivers the registry's globals, so names and versions are known only after
    // it.
    if (wl_display_roundtrip(impl.display) < 0 || impl.managementVersion < kVersion) {
        impl.disconnect();
        return false;
    }
    // Binds at kVersion even if the compositor offers more, so it sends no events newer than that
    // version.
    impl.management = static_cast<org_kde_plasma_window_management*>(wl_registry_bind(
        impl.registry, impl.managementName, &org_kde_plasma_window_management_interface, kVersion));
    org_kde_plasma_window_management_add_listener(impl.management, &kPlasmaManagementListener,
                                                  &impl);
    if (impl.desktopsName) {
        impl.desktopManagement =
            static_cast<org_kde_plasma_virtual_desktop_management*>(wl_registry_bind(
                impl.registry, impl.desktopsName,
                &org_kde_plasma_virtual_desktop_management_interface, kPlasmaDesktopsVersion));
        org_kde_plasma_virtual_desktop_management_add_listener(
            impl.desktopManagement, &kPlasmaDesktopManagementListener, &impl);
    }
    // The windows and desktops are announced on binding, then each describes itself when asked.
    if (wl_display_roundtrip(impl.display) < 0 || wl_display_roundtrip(impl.display) < 0) {
        impl.disconnect();
        return false;
    }
    return true;
}

int PlasmaWindowList::changeDescriptor() const {
    // -1 without a connection, which CompositorWindowList::wait() takes as nothing to watch but
    // its pipe.
    return mImpl->display ? wl_display_get_fd(mImpl->display) : -1;
}

bool PlasmaWindowList::drainChanges() {
    // Called when the connection is readable: reads and handles what arrived without waiting.
    return mImpl->display && wl_display_dispatch(mImpl->display) >= 0;
}

// The first round trip may announce windows, whose handlers then request their proxies; the second
// waits until those requests are answered. Events already taken off the socket no longer make the
// descriptor readable, so the pending ones are handled here too, before the list is built. None
// tells the caller to reconnect.
std::optional<std::vector<CompositorWindow>> PlasmaWindowList::read() {
    auto& impl = *mImpl;
    // What the compositor said up to now, with the descriptions of windows just announced.
    if (!impl.display || wl_display_roundtrip(impl.display) < 0 ||
        wl_display_roundtrip(impl.display) < 0 || wl_display_dispatch_pending(impl.display) < 0)
        return std::nullopt;
    // Front to back: the stacking order from the top, then windows it does not name yet (just
    // opened, so on top of their peers).
    std::vector<const PlasmaList::Window*> ordered;
    // `stacking` runs from bottom to top, so it is walked backwards. A uuid whose window is
    // already gone is skipped.
    for (auto it = impl.stacking.rbegin(); it != impl.stacking.rend(); ++it)
        if (const auto found = impl.windows.find(*it); found != impl.windows.end())
            ordered.push_back(found->second.get());
    std::vector<const PlasmaList::Window*> unnamed;
    for (const auto& [uuid, window] : impl.windows)
        if (std::find(impl.stacking.begin(), impl.stacking.end(), uuid) == impl.stacking.end())
            unnamed.push_back(window.get());
    // With stacking a, b and windows a, b, c, `ordered` holds b, a and `unnamed` holds c, which
    // gives c, b, a. Several unnamed windows follow the order of their uuids.
    ordered.insert(ordered.begin(), unnamed.begin(), unnamed.end());

    std::vector<CompositorWindow> list;
    for (const auto* window : ordered) {
        // Leaves out windows still being described, so that none is listed with missing bounds or
        // a half-told state.
        if (!window->described || !window->frame) continue;
        // In the tests on these bits below, the first match sets the level: a window both out of
        // the task bar and kept above gets kDock, not kFloating. Without a match, the entry keeps
        // its default, kNormal.
        const auto state = window->state;
        CompositorWindow entry{.key = window->uuid,
                               .frame = *window->frame,
                               .isOnScreen =
                                   !impl.showingDesktop &&
                                   !(state & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_MINIMIZED) &&
                                   impl.isOnShownDesktop(*window),
                               .pid = window->pid,
                               .application = window->application,
                               .title = window->title};
        // The protocol names no kinds of window: the shell's panels and desktop are the windows
        // kept out of the task bar.
        if (state & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_SKIPTASKBAR)
            entry.level = WindowLevel::kDock;
        else if (state & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_KEEP_ABOVE)
            entry.level = WindowLevel::kFloating;
        else if (state & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_KEEP_BELOW)
            entry.level = WindowLevel::kDesktop;
        list.push_back(std::move(entry));
    }
    return list;
}

} // namespace tessaly::platform
