/*
 * Keeps the state that decides where a window server's input goes: the key and main window, the
 * event monitors, the current event and the tracking areas last known to hold the pointer. An
 * event for one of the application's windows passes through the local monitors and then, unless
 * one swallows it, to the window; an event for another application goes to the global monitors
 * alone. Pointer moves are also compared with the previous move's set of areas to produce entered,
 * exited and moved events. Handlers may change monitors, areas or windows while they run, so each
 * delivery works from a snapshot taken beforehand.
 */
#include "Platform/Windowing/WindowServerCore.hpp"

#include "Platform/Windowing/ScreenCoordinates.hpp"
#include "Platform/Windowing/TrackingArea.hpp"
#include "Platform/Windowing/Window.hpp"

#include <tuple>

namespace tessaly::platform {

WindowServerCore::WindowServerCore() : mMonitors(std::make_shared<Monitors>()) {}

WindowServerCore::~WindowServerCore() = default;

// ---- Key and main window ------------------------------------------------------------------------

bool WindowServerCore::isKey(const Window& window) const { return mKey.lock().get() == &window; }

// An expired weak pointer locks to null, which equals no window's address, so a destroyed main
// window needs no clearing here.
bool WindowServerCore::isMain(const Window& window) const { return mMain.lock().get() == &window; }

bool WindowServerCore::makeKey(Window& window) {
    if (!window.canBecomeKey() || !window.isVisible()) return false;
    mKey = window.weak_from_this();
    // A key window that cannot become main leaves the previous main window in place, so the two
    // may differ.
    if (window.canBecomeMain()) mMain = window.weak_from_this();
    return true;
}

void WindowServerCore::windowLeft(const Window& window) {
    if (isKey(window)) mKey.reset();
    if (isMain(window)) mMain.reset();
}

// ---- Monitors and delivery ----------------------------------------------------------------------

std::vector<std::uint64_t> WindowServerCore::Monitors::ids(bool local) const {
    std::vector<std::uint64_t> found;
    // The map is sorted by id and ids only grow, so this is the order of adding.
    for (const auto& [id, monitor] : entries)
        if (local ? bool(monitor.local) : bool(monitor.global)) found.push_back(id);
    return found;
}

// The pointer is good only until the entry is erased, so callers copy the handler out before
// running it.
const WindowServerCore::Monitor* WindowServerCore::Monitors::taking(std::uint64_t id, EventType type) const {
    const auto found = entries.find(id);
    if (found == entries.end() || !(found->second.mask & EventMask::of(type))) return nullptr;
    return &found->second;
}

Cancellable WindowServerCore::add(Monitor monitor) {
    // Ids are not reused, so cancelling an old handle cannot remove a later monitor.
    const auto id = mMonitors->next++;
    mMonitors->entries.emplace(id, std::move(monitor));
    std::weak_ptr<Monitors> weak = mMonitors;
    return Cancellable([weak, id] {
        if (const auto monitors = weak.lock()) monitors->entries.erase(id);
    });
}

// Just one of the two handlers is filled in; which one it is decides the list that ids() puts the
// monitor in.
Cancellable WindowServerCore::addGlobalMonitor(std::uint64_t mask, std::function<void(const Event&)> handler) {
    return add({.mask = mask, .global = std::move(handler), .local = {}});
}

Cancellable WindowServerCore::addLocalMonitor(std::uint64_t mask,
                                              std::function<std::optional<Event>(const Event&)> handler) {
    return add({.mask = mask, .global = {}, .local = std::move(handler)});
}

bool WindowServerCore::hasGlobalMonitor(EventType type) const {
    for (const auto& [id, monitor] : mMonitors->entries)
        if (monitor.global && (monitor.mask & EventMask::of(type))) return true;
    return false;
}

bool WindowServerCore::deliver(const std::shared_ptr<Window>& window, Event event) {
    // Tested before the monitors run, so local monitors do not see a move the window refuses
    // either.
    if (event.type == EventType::mouseMoved && !window->acceptsMouseMovedEvents()) return false;
    event.window = window;
    event.windowNumber = window->windowNumber();
    const auto monitors = mMonitors;
    for (const auto id : monitors->ids(true)) {
        const auto* monitor = monitors->taking(id, event.type);
        if (!monitor) continue;
        const auto handler = monitor->local; // the handler may cancel its own monitor
        auto passed = handler(event);
        if (!passed) return false;
        // The next monitor is matched against the type of the event as changed here, not the
        // original type.
        event = std::move(*passed);
    }
    // Local monitors have finished by now; while they ran, currentEvent() still gave the enclosing
    // event, or none.
    handle(event, [&] { window->serverDeliver(event); });
    return true;
}

void WindowServerCore::handle(const Event& event, const std::function<void()>& work) {
    // Restored afterwards: the work may run a nested loop that handles events of its own.
    const auto previous = std::exchange(mCurrentEvent, event);
    work();
    mCurrentEvent = previous;
}

void WindowServerCore::deliverGlobal(const Event& event) {
    Event global = event;
    global.window.reset();
    global.windowNumber = 0;
    global.locationInWindow = event.globalLocation;
    const auto monitors = mMonitors;
    for (const auto id : monitors->ids(false)) {
        const auto* monitor = monitors->taking(id, global.type);
        if (!monitor) continue;
        const auto handler = monitor->global;
        handler(global);
    }
}

// ---- Tracking areas -----------------------------------------------------------------------------

bool WindowServerCore::movesPointer(EventType type) {
    switch (type) {
    case EventType::mouseMoved:
    case EventType::leftMouseDragged:
    case EventType::rightMouseDragged:
    case EventType::mouseExited: return true;
    default: return false;
    }
}

bool WindowServerCore::isActive(const TrackingArea& area, const Window& window, bool applicationActive) {
    const auto options = area.options;
    if (options & TrackingOptions::kActiveAlways) return true;
    // With the application inactive this falls through, so an area that also has a key-window
    // option can still report.
    if ((options & TrackingOptions::kActiveInActiveApp) && applicationActive) return true;
    if (options & (TrackingOptions::kActiveInKeyWindow | TrackingOptions::kActiveWhenFirstResponder))
        return window.isKeyWindow();
    return false;
}

void WindowServerCore::pointerMoved(const Event& cause, std::int64_t under,
                                    const std::vector<std::shared_ptr<Window>>& frontToBack,
                                    bool applicationActive) {
    const bool drag = cause.type == EventType::leftMouseDragged || cause.type == EventType::rightMouseDragged;
    std::set<std::pair<std::int64_t, std::uint64_t>> inside;
    std::vector<std::tuple<std::shared_ptr<Window>, std::uint64_t, std::uint32_t>> areas;
    for (const auto& window : frontToBack) {
        const Point local = window->convertFromScreen(cause.globalLocation);
        const Rect content{0, 0, window->frame().width, window->frame().height};
        for (const auto& area : window->trackingAreas()) {
            if (!isActive(area, *window, applicationActive)) continue;
            const Rect rect = (area.options & TrackingOptions::kInVisibleRect) ? content : area.rect;
            // Only the window under the pointer can have areas inside, so windows it covers do not
            // count. With `under` 0 nothing is inside, and areas held from the last move count as
            // left.
            if (under != 0 && window->windowNumber() == under && ScreenCoordinates::contains(rect, local))
                inside.insert({window->windowNumber(), area.identity});
            // Holds the window by shared pointer, so it outlives handlers that close it. Inactive
            // areas never get this far: one that becomes active with the pointer already in it
            // counts as entered at the next move.
            areas.emplace_back(window, area.identity, area.options);
        }
    }
    // Whatever the handlers do to the areas, each is told about this move once.
    const auto before = std::exchange(mInsideAreas, inside);
    // For example, with (7, 1) in `before` and (7, 2) in `inside`, area 1 of window 7 gets
    // mouseExited and area 2 mouseEntered, in the order the areas were collected rather than exits
    // first.
    for (const auto& [window, identity, options] : areas) {
        const std::pair key{window->windowNumber(), identity};
        const bool was = before.count(key) > 0;
        const bool is = inside.count(key) > 0;
        Event event = cause;
        event.window = window;
        event.windowNumber = window->windowNumber();
        event.locationInWindow = window->convertFromScreen(cause.globalLocation);
        event.trackingAreaID = identity;
        const bool reportsCrossing = (options & TrackingOptions::kMouseEnteredAndExited) != 0;
        if (!was && is && reportsCrossing) {
            event.type = EventType::mouseEntered;
        } else if (was && !is && reportsCrossing) {
            event.type = EventType::mouseExited;
        } else if (is && (options & TrackingOptions::kMouseMoved)) {
            // A drag keeps its own type; any other cause is reported as mouseMoved.
            event.type = drag ? cause.type : EventType::mouseMoved;
        } else {
            continue;
        }
        window->serverDeliverToTrackingArea(identity, event);
    }
}

} // namespace tessaly::platform
