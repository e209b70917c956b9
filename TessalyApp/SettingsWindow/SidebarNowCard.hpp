#pragma once

#include "Platform/UI/AnyView.hpp"
#include "Platform/Observation/ObservableObject.hpp"
#include "TessalyApp/Now/NowText.hpp"
#include "TessalyApp/Settings/DisplayMiniature.hpp"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tessaly {

// The sidebar's small card of what the desktop shows now, with the four switches that matter
// most: the wallpaper on or off (with its favourite star), following the weather presets or the
// time of day, and also showing on the lock screen. Pressing its upper part opens the Now page.
// It takes plain values, so whoever owns the models builds them; it keeps no state.
struct SidebarNowCard {
    // What one display shows; two are the same when kind and title are.
    struct Showing {
        DisplayMiniature::Shows kind = DisplayMiniature::Shows::own;
        std::string title; // "Live sky", "Your wallpaper" or the wallpaper's title
        std::shared_ptr<const platform::Bitmap> picture;
        std::optional<WallpaperSource> source; // the wallpaper whose thumbnail the miniature draws
        bool operator==(const Showing& other) const { return kind == other.kind && title == other.title; }
    };
    // One connected display as the card needs it.
    struct Display {
        std::string id;
        std::optional<Showing> wallpaper; // its own or the shared wallpaper, when there is one
    };

    std::vector<Showing> perDisplay; // distinct, in display order (see showings())
    Showing fallback;                 // shown when perDisplay is empty
    std::string wallpaperText;        // one line on the chosen wallpaper
    std::string weatherText;          // one line on the weather
    std::optional<std::string> station; // the station playing, if any
    bool wallpaperOn = false;
    std::optional<bool> isFavorite; // none: no selected wallpaper, no star
    bool followsPreset = false;
    bool followsTime = false;
    bool lockScreenOn = false;
    bool canRestoreExactly = true;
    NowText::DesktopReach reach = NowText::DesktopReach::everything; // said by the heading
    ThumbnailCache* thumbnails = nullptr; // the miniatures' wallpaper thumbnails

    std::function<void()> action;
    std::function<void(bool)> setWallpaperOn;
    std::function<void()> toggleFavorite;
    std::function<void(bool)> setFollowsPreset;
    std::function<void(bool)> setFollowsTime; // the owner then picks a wallpaper for the light
    std::function<void(bool)> setLockScreenOn;

    // The models the values were read from: the sidebar makes the card again whenever one of
    // them publishes a change (see LiveNowCard).
    std::vector<platform::ObservableObject*> observed;
    // Where the desktop says its own picture changed (or became known): the card is made again
    // then too. None: not followed.
    platform::NotificationCenter* desktopPictureChanges = nullptr;

    platform::AnyView body(platform::ViewContext& cx) const;

    // What the displays show, each value once in display order: displays in `off` are dropped; a
    // display shows its wallpaper while the wallpaper is on and it has one, else the sky while
    // the sky is on and not off there, else the user's own picture.
    static std::vector<Showing> showings(const std::vector<Display>& displays, const std::set<std::string>& off,
                                         const std::set<std::string>& skyOff, bool wallpaperOn, bool skyOn);
    // The desktop line: the titles joined by " · "; the wallpaper text when no display is listed.
    std::string desktopLine() const;
    // The sound line: the weather, then "♪ " and the station when one plays, joined by " · ".
    std::string soundLine() const;
    std::string lockScreenTooltip() const;
};

// The card as the sidebar shows it: made afresh by `make` at every build, and built again
// whenever one of the models the card names in `observed` publishes a change.
struct LiveNowCard {
    std::function<std::optional<SidebarNowCard>()> make;

    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
