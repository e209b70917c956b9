#pragma once

#include "Platform/UI/AnyView.hpp"

#include <cstddef>
#include <functional>

namespace tessaly {

// What a page with a live preview shows about the connected displays: how many there are (read
// each time the page builds) and the row of display tiles that keeps the page's layer off single
// displays. With two or more displays the preview gives up height for the row.
struct PageDisplays {
    std::function<std::size_t()> count = {};      // none: one display
    std::function<platform::AnyView()> bar = {};  // none: no row

    std::size_t displayCount() const { return count ? count() : 1; }
    bool showsBar() const { return displayCount() >= 2 && bar; }
    // The preview's least height: 236 pt, or 136 pt once a display row shares the page.
    double previewMinimumHeight() const { return displayCount() >= 2 ? 136 : 236; }
};

} // namespace tessaly
