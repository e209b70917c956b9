#pragma once

#include <memory>

namespace tessaly::platform {
class MainLoop;
class NotificationCenter;
class WindowServer;
} // namespace tessaly::platform

namespace tessaly {

// The one place that chooses the application's window server: the X11 desktop's when a display
// can be opened, otherwise the virtual (headless) one, on `loop`, posting to `notifications`.
std::shared_ptr<platform::WindowServer> makeAppWindowServer(platform::MainLoop& loop,
                                                            platform::NotificationCenter& notifications);

} // namespace tessaly
