#pragma once

#include "Platform/Windowing/RunningApplication.hpp"
#include "Platform/Windowing/Screen.hpp"
#include "Platform/Windowing/Virtual/VirtualWindowServer.hpp"

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tessaly::platform {

// A desktop layout for the virtual window server, read from JSON. Each section is optional; a
// section that is present replaces what the server had.
//
//   {
//     "screens": [{"frame": [0, 0, 1512, 982], "visibleFrame": [0, 70, 1512, 875],
//                  "scale": 2, "refreshRate": 120, "displayID": 1, "uuid": "…",
//                  "name": "Built-in Display", "builtIn": true, "asleep": false,
//                  "online": true, "safeAreaInsets": {"top": 32}}],
//     "applications": [{"pid": 501, "bundleIdentifier": "org.example.editor",
//                       "name": "Editor", "hidden": false, "active": true,
//                       "activationPolicy": "regular"}],
//     "windows": [{"number": 71, "pid": 501, "owner": "Editor", "title": "Notes",
//                  "layer": 0, "alpha": 1, "bounds": [100, 120, 800, 500], "onScreen": true,
//                  "ignoresMouse": false, "color": [240, 240, 240]}],
//     "desktopPictures": {"<screen UUID or name>": "path/to/picture.png"}
//   }
//
// Screen frames are global bottom-left points; window bounds are global top-left points, and the
// windows are listed front to back. A window entry without "number", "pid", "owner", "title",
// "layer", "alpha" or "bounds" gives a window-list entry without that field. A screen without
// "visibleFrame" gets its frame; without "uuid" one derived from its display id.
struct DesktopFixture {
    std::optional<std::vector<Screen>> screens;
    std::optional<std::vector<RunningApplication>> applications;
    std::optional<std::vector<OtherWindow>> windows;
    std::optional<std::map<std::string, std::string>> desktopPictures;

    // Throws DecodingError naming the offending value.
    [[nodiscard]] static DesktopFixture parse(const nlohmann::json& document);
};

// The UUID text of a display that has no UUID of its own: stable for its id.
std::string displayUUIDForID(std::uint32_t displayID);

} // namespace tessaly::platform
