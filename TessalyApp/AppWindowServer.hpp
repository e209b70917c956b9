#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::platform {
class Bitmap;
class MainLoop;
class NotificationCenter;
class WindowServer;
} // namespace tessaly::platform

namespace tessaly {

// The class of the application's windows on X11 (WM_CLASS), the launcher entry's name, which
// its StartupWMClass repeats.
inline constexpr std::string_view kWindowClass = "app.tessaly.Tessaly";

// The one place that chooses the application's window server, on `loop`, posting to
// `notifications`: the native Wayland desktop's where the compositor offers the layer shell, the
// X11 desktop's when a display opens, the virtual (headless) one when TESSALY_WINDOW_SERVER asks
// for it. Throws UnreachableDisplay when no desktop can be reached and the virtual server was not
// asked for. The application's icon is not set here: see appWindowIcons.
std::shared_ptr<platform::WindowServer> makeAppWindowServer(platform::MainLoop& loop,
                                                            platform::NotificationCenter& notifications);

// No desktop could be reached: what() says what was tried (WAYLAND_DISPLAY, DISPLAY).
class UnreachableDisplay : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The pictures of the application's icon that task lists show for its windows, reduced from
// the large icon file (tens of milliseconds: a launch makes them on a thread). Any thread.
std::vector<platform::Bitmap> appWindowIcons();
// Gives `icons` to the X11 desktop's window server, for the windows made and to come; other
// window servers take none.
void setAppWindowIcons(platform::WindowServer& server, std::vector<platform::Bitmap> icons);

} // namespace tessaly
