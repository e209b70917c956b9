#pragma once

#include "Platform/Observation/Cancellable.hpp"
#include "Platform/Windowing/Event.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace tessaly::platform {

class Window;
struct TrackingArea;

// What every window server does alike with this application's windows: which window is key and
// which is main, the monitors that see events before our windows (local) or in place of them
// (global), the event being handled, and the tracking areas the pointer is in. A window server
// owns one, turns its input into events, and tells it where they go; the rules live here once.
//
// A server keeps itself alive while it delivers (handlers may drop the last reference to it).
// Main thread only.
class WindowServerCore {
public:
    WindowServerCore();
    ~WindowServerCore();
    WindowServerCore(const WindowServerCore&) = delete;
    WindowServerCore& operator=(const WindowServerCore&) = delete;

    // ---- Key and main window

    std::shared_ptr<Window> keyWindow() const { return mKey.lock(); }
    std::shared_ptr<Window> mainWindow() const { return mMain.lock(); }
    bool isKey(const Window& window) const;
    bool isMain(const Window& window) const;
    // Makes a shown window that can become key the key window, and the main window as well when
    // it can become main; false, and nothing changes, otherwise.
    bool makeKey(Window& window);
    // The window left the screen (ordered out or minimised): it is neither key nor main now.
    void windowLeft(const Window& window);

    // ---- Monitors and delivery

    Cancellable addGlobalMonitor(std::uint64_t mask, std::function<void(const Event&)> handler);
    Cancellable addLocalMonitor(std::uint64_t mask,
                                std::function<std::optional<Event>(const Event&)> handler);
    // Whether a global monitor takes events of this type (so a server can skip making them).
    bool hasGlobalMonitor(EventType type) const;
    // An event for one of our windows. Mouse-moved events go only to a window that accepts
    // them. The local monitors see it first, in the order they were added (a monitor cancelled
    // meanwhile is skipped); each may change it or swallow it. Then the window handles it, as
    // the current event. False when the window did not get it.
    bool deliver(const std::shared_ptr<Window>& window, Event event);
    // An event that goes to another application: each global monitor whose mask takes it sees
    // it, without a window, its location in window being the global one.
    void deliverGlobal(const Event& event);
    std::optional<Event> currentEvent() const { return mCurrentEvent; }
    // Runs `work` with `event` as the current event (a click a server handles itself).
    void handle(const Event& event, const std::function<void()>& work);

    // ---- Tracking areas

    // Whether an event moves the pointer as far as tracking areas go: moves, drags, and the
    // pointer leaving one of our windows (a server that hears nothing of the pointer over other
    // applications' windows learns of the move out that way). Coming into a window is not one:
    // the move that brought the pointer there follows.
    static bool movesPointer(EventType type);
    // Whether a window's tracking area reports now: always, while the application is active, or
    // while its window is key, as its options ask.
    static bool isActive(const TrackingArea& area, const Window& window, bool applicationActive);
    // The pointer moved (`cause`, at its global location) and is over our window `under` (0 when
    // over none of ours). Each active area of `frontToBack` (our shown windows) that the pointer
    // came into gets mouseEntered, one it left gets mouseExited (when it reports entering and
    // leaving), and one it stays in or came into without reporting that gets the move (when it
    // reports moves): mouseMoved, or the drag itself while a button is held.
    void pointerMoved(const Event& cause, std::int64_t under,
                      const std::vector<std::shared_ptr<Window>>& frontToBack, bool applicationActive);

private:
    struct Monitor {
        std::uint64_t mask = 0;
        std::function<void(const Event&)> global;
        std::function<std::optional<Event>(const Event&)> local;
    };
    // Shared with the monitors' handles, which may outlive the server.
    struct Monitors {
        std::map<std::uint64_t, Monitor> entries;
        std::uint64_t next = 1;
        // The local (or global) monitors' ids in the order they were added. Handlers run one by
        // one from these, each looked up again: any of them may add or cancel monitors.
        std::vector<std::uint64_t> ids(bool local) const;
        // The monitor `id` while it is still there and takes events of `type`.
        const Monitor* taking(std::uint64_t id, EventType type) const;
    };
    Cancellable add(Monitor monitor);

    std::weak_ptr<Window> mKey;
    std::weak_ptr<Window> mMain;
    std::shared_ptr<Monitors> mMonitors;
    std::optional<Event> mCurrentEvent;
    std::set<std::pair<std::int64_t, std::uint64_t>> mInsideAreas; // (window, area identity)
};

} // namespace tessaly::platform
