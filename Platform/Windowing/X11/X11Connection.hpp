#pragma once

#include <X11/Xlib.h>

#include <functional>
#include <string>

namespace tessaly::platform::x11 {

// A connection that breaks (the X server went away, or it killed this client) is fatal to Xlib,
// and its default then ends the process with exit() from whichever thread noticed while the
// others still run: the process's teardown races them. Every connection of ours is watched
// instead: the first loss is said once on standard error and in the log, `onLost` runs on the
// thread that noticed, and the connection's calls do nothing from then on (Xlib marks it dead).
// Forget a connection before closing it.
void watchConnection(Display* display, std::function<void()> onLost = {});
void forgetConnection(Display* display);

} // namespace tessaly::platform::x11
