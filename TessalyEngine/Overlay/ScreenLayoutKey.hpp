#pragma once

#include "Platform/Graphics/Geometry.hpp"
#include "Platform/Windowing/Screen.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

namespace tessaly {

// What identifies a screen's place in the layout: its display id (0 when it has none), its
// frame (global bottom-left points) and its scale. An overlay lives only as long as its key.
struct ScreenLayoutKey {
    std::uint32_t displayID = 0;
    platform::Rect frame;
    double scale = 1;

    static ScreenLayoutKey of(const platform::Screen& screen) {
        return {screen.displayID.value_or(0), screen.frame, screen.backingScaleFactor};
    }
    bool operator==(const ScreenLayoutKey&) const = default;

    // Which overlays survive a layout change: `kept` maps a new index to the old index whose
    // key is equal (each old one taken once, first come first served); `made` lists the new
    // indices that need a fresh overlay, in order.
    struct Plan {
        std::map<std::size_t, std::size_t> kept;
        std::vector<std::size_t> made;
        bool operator==(const Plan&) const = default;
    };
    static Plan plan(std::span<const ScreenLayoutKey> old, std::span<const ScreenLayoutKey> current) {
        Plan result;
        std::vector<bool> taken(old.size(), false);
        for (std::size_t i = 0; i < current.size(); ++i) {
            bool found = false;
            for (std::size_t j = 0; j < old.size() && !found; ++j) {
                if (taken[j] || !(old[j] == current[i])) continue;
                taken[j] = true;
                result.kept[i] = j;
                found = true;
            }
            if (!found) result.made.push_back(i);
        }
        return result;
    }
};

} // namespace tessaly
