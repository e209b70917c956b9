/*
 * Loads the lock-screen choices from the user defaults and writes them back as they change. A
 * setter updates the published property first, then the defaults, then sends `changes`, so a
 * subscriber finds the new value in both places. The wallpaper route stands apart: it has no
 * property and is read from the defaults on each call.
 */
#include "TessalyApp/LockScreen/LockScreenSettings.hpp"

namespace tessaly {

std::string_view rawValue(LockScreenAppearance appearance) {
    return appearance == LockScreenAppearance::frosted ? "frosted" : "liquidGlass";
}

LockScreenAppearance lockScreenAppearance(std::string_view raw) {
    return raw == "frosted" ? LockScreenAppearance::frosted : LockScreenAppearance::liquidGlass;
}

std::string_view LockScreenRules::rawValue(WallpaperRoute route) {
    return route == WallpaperRoute::system ? "system" : "window";
}

// mDefaults must stay declared before the published properties: members are initialised in
// declaration order, and each property reads its first value from mDefaults.
LockScreenSettings::LockScreenSettings(platform::UserDefaults defaults, bool systemRouteAvailable)
    : mDefaults(std::move(defaults)), mSystemRouteAvailable(systemRouteAvailable),
      mPlayer(*this, mDefaults.boolForKey(playerKey)),
      mLyrics(*this, mDefaults.boolForKey(lyricsKey)),
      mLiveWallpaper(*this, mDefaults.boolForKey(liveWallpaperKey)),
      mFullScreenCover(*this, mDefaults.boolForKey(fullScreenCoverKey)),
      mAppearance(*this, lockScreenAppearance(mDefaults.stringForKey(appearanceKey).value_or(""))) {
}

void LockScreenSettings::setSwitch(platform::Published<bool>& property, std::string_view key,
                                   bool on) {
    // Copied before the assignment, after which the old value is gone. An equal value is still
    // assigned; just the write and the signal are skipped.
    const bool previous = property;
    property = on;
    if (previous == on) return;
    mDefaults.set(key, on);
    changes.send();
}

void LockScreenSettings::setPlayer(bool on) {
    setSwitch(mPlayer, playerKey, on);
}
void LockScreenSettings::setLyrics(bool on) {
    setSwitch(mLyrics, lyricsKey, on);
}
void LockScreenSettings::setLiveWallpaper(bool on) {
    setSwitch(mLiveWallpaper, liveWallpaperKey, on);
}
void LockScreenSettings::setFullScreenCover(bool on) {
    setSwitch(mFullScreenCover, fullScreenCoverKey, on);
}

void LockScreenSettings::setAppearance(LockScreenAppearance appearance) {
    const auto previous = mAppearance.get();
    mAppearance = appearance;
    if (previous == appearance) return;
    // Stored as the raw string, which the constructor turns back into the enum.
    mDefaults.set(appearanceKey, std::string(rawValue(appearance)));
    changes.send();
}

LockScreenChoices LockScreenSettings::choices() const {
    return {.player = mPlayer,
            .lyrics = mLyrics,
            .liveWallpaper = mLiveWallpaper,
            .fullScreenCover = mFullScreenCover,
            .appearance = mAppearance};
}

LockScreenRules::WallpaperRoute LockScreenSettings::wallpaperRoute() const {
    using LockScreenRules::WallpaperRoute;
    const auto chosen = mDefaults.stringForKey(wallpaperRouteKey);
    // The override can only take the system route away. With "system" stored but
    // mSystemRouteAvailable false, the result is still the window route; a missing key compares
    // unequal and falls through too.
    if (chosen == "window") return WallpaperRoute::window;
    return mSystemRouteAvailable ? WallpaperRoute::system : WallpaperRoute::window;
}

} // namespace tessaly
