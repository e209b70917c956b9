#pragma once

#include "TessalyApp/Wallpaper/Wallpaper.hpp"

#include <optional>
#include <string>

namespace tessaly {

// What one display shows: a gallery wallpaper or scene, the live sky, the user's own desktop
// picture, or nothing of tessaly (switched off there).
struct DesktopShows {
    enum class Case { wallpaper, sky, own, off };

    Case which = Case::own;
    std::optional<Wallpaper> picked; // set for `wallpaper` only

    static DesktopShows wallpaper(Wallpaper value) { return {.which = Case::wallpaper, .picked = std::move(value)}; }
    static DesktopShows sky() { return {.which = Case::sky}; }
    static DesktopShows own() { return {.which = Case::own}; }
    static DesktopShows off() { return {.which = Case::off}; }

    // The wallpaper's title, "Live sky", "Your wallpaper" or "Off", localised.
    std::string title() const;
    bool operator==(const DesktopShows&) const = default;
};

} // namespace tessaly
