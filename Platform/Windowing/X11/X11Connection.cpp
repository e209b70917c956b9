#include "Platform/Windowing/X11/X11Connection.hpp"

#include "Platform/Foundation/Log.hpp"

#include <atomic>
#include <map>
#include <mutex>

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
}

void forgetConnection(Display* display) {
    std::lock_guard lock(watchedMutex());
    watched().erase(display);
}

} // namespace tessaly::platform::x11
