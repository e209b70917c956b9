#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The README's pictures of tessaly on a real X11 desktop: an X server of its own (Xvfb) with a
// window manager (Openbox), a compositing manager (xcompmgr), a panel with a tray and a clock
// (xfce4-panel) and a few ordinary windows (xterm, xclock, xeyes), and the built tessaly running
// over it with settings staged for each picture, its home and XDG folders in `scratch`.
namespace DesktopPictures {

// The desktop as it is before tessaly starts, kept on request to compare the others with.
inline constexpr const char* kPlainName = "desktop-plain.png";

// The file names written, in order (without the plain desktop).
std::vector<std::string> names();

// Makes the pictures into `folder` (which must exist), the screen as X shows it (XGetImage of the
// root), at the size the README shows them; with `keepPlain`, first the desktop without tessaly.
// Returns the paths written; throws std::runtime_error when the desktop cannot be started.
std::vector<std::filesystem::path> make(const std::filesystem::path& program, const std::filesystem::path& folder,
                                        const std::filesystem::path& scratch, bool keepPlain = false);

} // namespace DesktopPictures
