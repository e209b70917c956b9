#pragma once

#include <memory>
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

// The one place that chooses the application's window server: the X11 desktop's when a display
// can be opened, otherwise the virtual (headless) one, on `loop`, posting to `notifications`.
// The application's icon is not set here: see appWindowIcons.
std::shared_ptr<platform::WindowServer> makeAppWindowServer(platform::MainLoop& loop,
                                                            platform::NotificationCenter& notifications);

// The pictures of the application's icon that task lists show for its windows, reduced from
// the large icon file (tens of milliseconds: a launch makes them on a thread). Any thread.
std::vector<platform::Bitmap> appWindowIcons();
// Gives `icons` to the X11 desktop's window server, for the windows made and to come; other
// window servers take none.
void setAppWindowIcons(platform::WindowServer& server, std::vector<platform::Bitmap> icons);

} // namespace tessaly
