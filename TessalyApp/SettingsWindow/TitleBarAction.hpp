#pragma once

#include <functional>
#include <optional>
#include <string>

namespace tessaly::platform {
class MainLoop;
}

namespace tessaly {

// What a double click on a title strip does, after the desktop's own preference.
enum class TitleBarAction { zoom, minimize, none };

namespace TitleBarActions {

// "minimize" gives minimize, "none" gives none; anything else, and no value, zoom. Exact and
// case-sensitive; the quotes gsettings puts around a string are ignored.
TitleBarAction from(const std::optional<std::string>& setting);
// The preference `read` gives.
TitleBarAction current(const std::function<std::optional<std::string>()>& read);
// The desktop's preference now (GNOME's "action-double-click-titlebar"), asked of gsettings (found
// on PATH) as a child without waiting for it: `done` gets it on `loop`; no value where there is no
// such tool, it fails, or it has not answered within `timeout` seconds. Main thread.
void ask(platform::MainLoop& loop, std::function<void(std::optional<TitleBarAction>)> done, double timeout = 10);

} // namespace TitleBarActions

} // namespace tessaly
