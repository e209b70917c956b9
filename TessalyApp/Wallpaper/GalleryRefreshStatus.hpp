#pragma once

#include "Platform/UI/AnyView.hpp"
#include "TessalyApp/Wallpaper/WallpaperLibrary.hpp"

#include <string>

namespace tessaly {

// One line with a small icon telling how a catalogue refresh goes: five waiting phrases in turn
// (0.85 s each) while it loads, then its outcome.
struct GalleryRefreshStatus {
    struct Phase {
        bool loading = true;
        WallpaperLibrary::RefreshOutcome outcome; // when not loading
        bool operator==(const Phase&) const = default;
        static Phase load() { return {}; }
        static Phase done(WallpaperLibrary::RefreshOutcome outcome) { return {false, outcome}; }
    };

    Phase phase;

    // The text of a phase at a step of the waiting phrases.
    static std::string line(const Phase& phase, int step);
    // "New wallpapers: <n>", localised as one sentence.
    static std::string addedText(int count);
    platform::AnyView body(platform::ViewContext& cx) const;
};

// The modal card over the settings window while the refresh notice holds an outcome.
struct GallerySyncDialog {
    WallpaperLibrary::RefreshOutcome outcome;
    bool dark = false; // only the strength of the backdrop

    platform::AnyView body(platform::ViewContext& cx) const;
};

// The round "Check for new wallpapers" key; its arrow turns once per press.
struct RefreshKey {
    bool isRefreshing = false;
    std::function<void()> action;

    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
