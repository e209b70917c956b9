#pragma once

#include "Platform/UI/AnyView.hpp"

#include <memory>

namespace tessaly {

class LyricsStore;

// The synced lyrics around the line being sung: the current line large and bright, its
// neighbours smaller and dimmed, sliding up as the song goes on; "♪" while the lyrics load and a
// note for instrumental tracks. Fills the frame it is given. White text drawn over the wallpaper.
struct LockScreenLyrics {
    struct Style {
        enum class Kind { stacked, side };
        Kind kind = Kind::stacked;
        double scale = 1; // of every size, for `side`

        static Style stacked() { return {}; }
        static Style side(double scale) { return {Kind::side, scale}; }
        bool operator==(const Style& other) const {
            return kind == other.kind && (kind == Kind::stacked || scale == other.scale);
        }

        int contextLines() const { return kind == Kind::stacked ? 1 : 2; }
        double spacing() const { return kind == Kind::stacked ? 4 : 10; }
        double currentSize() const { return kind == Kind::stacked ? 19 : 44 * scale; }
        double otherSize() const { return kind == Kind::stacked ? 15 : 30 * scale; }
        int currentLineLimit() const { return kind == Kind::stacked ? 1 : 2; }
        double lineHeight() const { return kind == Kind::stacked ? 26 : 54 * scale; }
        double statusSize() const { return kind == Kind::stacked ? 15 : 30 * scale; }
    };

    std::shared_ptr<LyricsStore> lyrics;
    Style style;

    platform::AnyView body(platform::ViewContext& cx) const;

    // Whether the lyrics show anything: the note while they load, "Instrumental" or the lines.
    static bool showsText(const LyricsStore& lyrics);
};

} // namespace tessaly
