#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly {

// What display selection needs to know of one connected screen, as the window server reports it.
struct ConnectedScreen {
    // The screen's display number; absent when the window server gives none.
    std::optional<std::uint32_t> displayNumber;
    // The display's UUID text (36 characters, upper-case hexadecimal in groups of 8-4-4-4-12);
    // empty when no UUID could be made.
    std::string uuid;
    std::string localizedName;
    bool operator==(const ConnectedScreen&) const = default;
};

// Names each connected screen with a stable key and decides on which screens each layer is
// shown. The user can leave displays out of the whole product (wallpaper and scenes), out of the
// weather only, or out of the sky only; the three lists live in the standard user defaults as
// arrays of display keys. Main thread only.
namespace Displays {

inline constexpr std::string_view defaultsKey = "displays.off";
inline constexpr std::string_view weatherOffKey = "displays.weatherOff";
inline constexpr std::string_view skyOffKey = "displays.skyOff";

// The display's UUID; its localised name when it has no display number or no UUID. Two such
// screens with the same name share a key, and are switched on and off together.
std::string key(const ConnectedScreen& screen);

// The indexes, ascending, of the keys not in `off`; every index when that would leave none.
std::vector<int> chosen(const std::vector<std::string>& keys, const std::set<std::string>& off);

// The screens of `connected`, in order, that show wallpapers and scenes. Never empty while a
// screen is connected: when every one is left out, all are used.
std::vector<ConnectedScreen> screens(const std::vector<ConnectedScreen>& connected);
// The screens of screens(connected) not left out of the weather; may be empty.
std::vector<ConnectedScreen> weatherScreens(const std::vector<ConnectedScreen>& connected);
// The screens of screens(connected) not left out of the sky; may be empty.
std::vector<ConnectedScreen> skyScreens(const std::vector<ConnectedScreen>& connected);

// The sets of left-out display keys. Each is read from its defaults key on first use; afterwards
// it changes only by assignment, and assigning does not write the defaults (the application's
// display settings write them).
const std::set<std::string>& off();
void setOff(std::set<std::string> keys);
const std::set<std::string>& weatherOff();
void setWeatherOff(std::set<std::string> keys);
const std::set<std::string>& skyOff();
void setSkyOff(std::set<std::string> keys);

} // namespace Displays
} // namespace tessaly
