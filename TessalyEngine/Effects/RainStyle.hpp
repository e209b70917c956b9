#pragma once

namespace tessaly {

// Per-kind multipliers that shape the rain. The defaults are the steady row.
struct RainStyle {
    float density = 1; // drops spawned per second
    float speed = 1;   // fall speed of a new drop
    float width = 1;   // drawn width of a streak
    float length = 1;  // length of a streak
    float slant = 0;   // horizontal speed as a fraction of the fall speed
    float splash = 1;  // splash chance, droplet count and speed, crown size
    float gust = 1;    // gustiness the scene gives its wind
    float mist = 0;    // chance of a mist puff per splash (times 0.35)
    float opacity = 1; // alpha of a streak
    bool operator==(const RainStyle&) const = default;
};

} // namespace tessaly
