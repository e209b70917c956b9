#pragma once

#include <string>
#include <vector>

namespace tessaly {

// A music station: a video or playlist, or a music service's station.
struct Station {
    std::string id;
    std::string title;
    std::string subtitle;
    std::string source;
    bool operator==(const Station&) const = default;

    // The six built-in stations, in order.
    static const std::vector<Station>& builtIn();
};

} // namespace tessaly
