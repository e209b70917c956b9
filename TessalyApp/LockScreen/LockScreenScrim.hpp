#pragma once

#include "Platform/UI/AnyView.hpp"

#include <memory>

namespace tessaly {

class LyricsStore;

// A soft shade for white text drawn straight on the wallpaper: a dark ellipse blurred into a
// glow, as large as offered. Black darkens in proportion to what lies behind, so on a pale
// wallpaper it gives the text the ground it needs and on a dark one it is hardly seen.
struct LockScreenScrim {
    double opacity = 0.5;
    double softness = 24; // blur radius, points

    platform::AnyView body(platform::ViewContext& cx) const;
    bool operator==(const LockScreenScrim&) const = default;
};

// The scrim under the lyrics of the player column, shown only while the lyrics show something
// (the note while they load, "Instrumental" or the lines).
struct LockScreenLyricsScrim {
    std::shared_ptr<LyricsStore> lyrics;

    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
