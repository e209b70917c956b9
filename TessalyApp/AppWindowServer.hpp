#pragma once

#include <memory>
#include <string_view>

namespace tessaly::platform {
class MainLoop;
class NotificationCenter;
class WindowServer;
} // namespace tessaly::platform

namespace tessaly {

// The class of the application's windows on X11 (WM_CLASS), the launcher entry's name, which
// its StartupWMClass repeats.
inline constexpr std::string_view kWindowClass = "app.tessaly.Tessaly";

// The one place that chooses the application's window server: the X11 desktop's when a display
// can be opened, otherwise the virtual (headless) one, on `loop`, posting to `notifications`.
std::shared_ptr<platform::WindowServer> makeAppWindowServer(platform::MainLoop& loop,
                                                            platform::NotificationCenter& notifications);

} // namespace tessaly
