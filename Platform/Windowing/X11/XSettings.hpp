#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

struct _XDisplay;

namespace tessaly::platform {

// The desktop's XSETTINGS, as freedesktop.org defines them: the settings manager owns the
// selection "_XSETTINGS_S<screen>" and keeps every setting in the "_XSETTINGS_SETTINGS" property
// of its window, e.g. "Gtk/DecorationLayout" or "Net/ThemeName".
namespace XSettings {

// The string setting `name` in a property's bytes (either byte order); none when it is absent,
// not a string, or the bytes are malformed.
std::optional<std::string> stringIn(std::span<const std::uint8_t> property, std::string_view name);

// The integer setting `name` in a property's bytes, as stringIn reads strings.
std::optional<std::int32_t> integerIn(std::span<const std::uint8_t> property, std::string_view name);

// The integer setting `name` of screen 0 of an open display; none without a settings manager or
// that setting.
std::optional<std::int32_t> integer(_XDisplay* display, std::string_view name);

// The string setting `name` of screen 0 of the display in $DISPLAY, read afresh; none without a
// display, a settings manager or that setting.
std::optional<std::string> string(std::string_view name);

} // namespace XSettings

} // namespace tessaly::platform
