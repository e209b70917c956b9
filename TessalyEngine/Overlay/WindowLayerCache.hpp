#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <unordered_map>

namespace tessaly {

// Remembered answers to "does this window belong to the desktop?", by window number, so the
// pointer tracker asks the window server about each window only once in a while. The whole table
// is trusted for `lifetime` seconds after it was started afresh and holds at most `limit`
// windows; a store past either starts it afresh. Times are seconds on the main loop's clock; a
// table filled later than `now` (on another clock) counts as aged.
struct WindowLayerCache {
    std::unordered_map<std::int64_t, bool> desktop;
    double filled = -std::numeric_limits<double>::infinity();
    double lifetime = 30;
    std::size_t limit = 256;

    // Stores the answer for `window`, first emptying the table (and restarting its lifetime at
    // `now`) when it has aged or is full.
    void set(bool isDesktop, std::int64_t window, double now);
    // The stored answer while the table is fresh; none when it has aged or lacks the window.
    std::optional<bool> answer(std::int64_t window, double now) const;

    bool operator==(const WindowLayerCache&) const = default;
};

} // namespace tessaly
