#pragma once

#include <functional>
#include <optional>
#include <string>

namespace tessaly {

// What a double click on a title strip does, after the desktop's own preference.
enum class TitleBarAction { zoom, minimize, none };

namespace TitleBarActions {

// "minimize" gives minimize, "none" gives none; anything else, and no value, zoom. Exact and
// case-sensitive; the quotes gsettings puts around a string are ignored.
TitleBarAction from(const std::optional<std::string>& setting);
// The desktop's preference now (GNOME's "action-double-click-titlebar"), read afresh on every
// call through `read`; by default through gsettings, and zoom where it cannot be read.
TitleBarAction current(const std::function<std::optional<std::string>()>& read = {});

} // namespace TitleBarActions

} // namespace tessaly
