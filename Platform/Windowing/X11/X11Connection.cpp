#include "Platform/Windowing/X11/X11Connection.hpp"

#include "Platform/Foundation/Log.hpp"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

// Last: Xlib's internal header defines min and max as macros.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace tessaly::platform::x11 {

namespace {

std::mutex& watchedMutex() {
    static auto* mutex = new std::mutex; // left alive: a connection may break during exit
    return *mutex;
}

std::map<Display*, std::function<void()>>& watched() {
    static auto* connections = new std::map<Display*, std::function<void()>>;
    return *connections;
}

std::atomic<bool> gSaid{false};

// Xlib calls this first, then the connection's exit handler.
int connectionBroke(Display* display) {
    if (!gSaid.exchange(true)) {
        static const Log log("quaystone.tessaly", "x11");
        log.error(std::string("lost the connection to the X server ") + (display ? DisplayString(display) : "") +
                  "; quitting");
    }
    return 0;
}

void connectionLost(Display* display, void*) {
    std::function<void()> onLost;
    {
        std::lock_guard lock(watchedMutex());
        const auto found = watched().find(display);
        if (found != watched().end()) onLost = found->second;
    }
    // Returning leaves the connection dead instead of ending the process.
    if (onLost) onLost();
    // Xlib reports a broken connection from inside a call that holds the display's lock, lets
    // that lock go before calling here and returns to the call without taking it back, and the
    // call then lets it go once more: a second unlock that could release the lock another thread
    // holds by then. Taking it back here (after onLost, which may make calls of its own) leaves
    // the call's own unlock the one that balances.
    LockDisplay(display);
}

} // namespace

void watchConnection(Display* display, std::function<void()> onLost) {
    if (!display) return;
    {
        std::lock_guard lock(watchedMutex());
        watched()[display] = std::move(onLost);
    }
    XSetIOErrorHandler(connectionBroke);
    XSetIOErrorExitHandler(display, connectionLost, nullptr);
    XSetAfterFunction(display, afterRequest);
}

void forgetConnection(Display* display) {
    std::lock_guard lock(watchedMutex());
    watched().erase(display);
}

bool isLost(Display* display) { return display->flags & XlibDisplayIOError; }

int afterRequest(Display* display) {
    if (!isLost(display)) return 0;
    // What the request left for a connection that can no longer take it, dropped as a
    // successful write drops it: the buffer empty, no earlier request to merge the next into.
    static const xReq kNoRequest{};
    display->bufptr = display->buffer;
    display->last_req = const_cast<char*>(reinterpret_cast<const char*>(&kNoRequest));
    return 0;
}

void changeLongProperty(Display* display, ::Window window, Atom property, Atom type,
                        const std::vector<unsigned long>& values) {
    // Room for a piece and its request in an empty buffer, 32 bits a value on the wire.
    const auto room = std::size_t(display->bufmax - display->buffer);
    const std::size_t piece = std::max<std::size_t>(1, (room - std::min<std::size_t>(room, 64)) / 4);
    std::size_t at = 0;
    do {
        if (isLost(display)) return;
        const std::size_t count = std::min(piece, values.size() - at);
        XChangeProperty(display, window, property, type, 32, at == 0 ? PropModeReplace : PropModeAppend,
                        reinterpret_cast<const unsigned char*>(values.data() + at), int(count));
        at += count;
    } while (at < values.size());
}

} // namespace tessaly::platform::x11
