#pragma once

#include <X11/Xlib.h>

#include <functional>
#include <string>
#include <vector>

namespace tessaly::platform::x11 {

// A connection that breaks (the X server went away, or it killed this client) is fatal to Xlib,
// and its default then ends the process with exit() from whichever thread noticed while the
// others still run: the process's teardown races them. Every connection of ours is watched
// instead: the first loss is said once on standard error and in the log, `onLost` runs on the
// thread that noticed, and the connection's calls do nothing from then on (Xlib marks it dead,
// and what they would send is thrown away after each request; see afterRequest). Forget a
// connection before closing it.
void watchConnection(Display* display, std::function<void()> onLost = {});
void forgetConnection(Display* display);

// Whether the connection has broken.
bool isLost(Display* display);

// What must run after every request on a watched connection (Xlib's after function; one who
// sets an after function of their own calls it first). Xlib stops emptying the output buffer of
// a broken connection but keeps filling it: once full, a request finds no room for its header
// (and writes through a null one) and a request's long data waits for room forever. The
// buffer of a broken connection is emptied here after every request instead.
int afterRequest(Display* display);

// Sets a format-32 property (Xlib's longs) in pieces that each fit Xlib's output buffer, so
// that a connection breaking halfway leaves no piece waiting for room; the pieces stop once it
// has broken. One request where the values are few.
void changeLongProperty(Display* display, ::Window window, Atom property, Atom type,
                        const std::vector<unsigned long>& values);

} // namespace tessaly::platform::x11
