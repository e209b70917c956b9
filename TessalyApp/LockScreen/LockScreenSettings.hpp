#pragma once

#include "Platform/Foundation/UserDefaults.hpp"
#include "Platform/Observation/ObservableObject.hpp"
#include "Platform/Observation/Published.hpp"
#include "Platform/Observation/Signal.hpp"

#include <optional>
#include <string_view>

namespace tessaly {

// The look of the lock-screen cards. The raw values are what the defaults store.
enum class LockScreenAppearance { liquidGlass, frosted };

inline constexpr LockScreenAppearance kLockScreenAppearances[] = {LockScreenAppearance::liquidGlass,
                                                                  LockScreenAppearance::frosted};
std::string_view rawValue(LockScreenAppearance appearance);
// Exactly "frosted" gives frosted; anything else liquidGlass.
LockScreenAppearance lockScreenAppearance(std::string_view raw);

namespace LockScreenRules {
// Which live route carries the wallpaper to the lock screen: the plug-in elected as the system
// wallpaper, or the application's own windows lifted over the lock.
enum class WallpaperRoute { system, window };
std::string_view rawValue(WallpaperRoute route);
} // namespace LockScreenRules

// A snapshot of the five lock-screen settings.
struct LockScreenChoices {
    bool player = false;
    bool lyrics = false;
    bool liveWallpaper = false;
    bool fullScreenCover = false;
    LockScreenAppearance appearance = LockScreenAppearance::liquidGlass;
    bool operator==(const LockScreenChoices&) const = default;
};

// What the user chooses about the lock screen. Each property writes its defaults key as soon as
// it changes to a different value and then sends `changes`; setting the value it already has
// does neither. Main thread only.
class LockScreenSettings final : public platform::ObservableObject {
public:
    static constexpr std::string_view playerKey = "lockScreen.player";
    static constexpr std::string_view lyricsKey = "lockScreen.lyrics";
    static constexpr std::string_view liveWallpaperKey = "lockScreen.liveWallpaper";
    static constexpr std::string_view fullScreenCoverKey = "lockScreen.fullScreenCover";
    static constexpr std::string_view appearanceKey = "lockScreen.appearance";
    // An override the application never writes: "system" or "window".
    static constexpr std::string_view wallpaperRouteKey = "lockScreen.wallpaperRoute";

    // `systemRouteAvailable`: whether this system can show the wallpaper plug-in on its lock
    // screen. Without it the window route is always in force; with it the system route is,
    // unless the override asks for the window route.
    explicit LockScreenSettings(platform::UserDefaults defaults, bool systemRouteAvailable = true);

    bool player() const { return mPlayer; }
    bool lyrics() const { return mLyrics; }
    bool liveWallpaper() const { return mLiveWallpaper; }
    bool fullScreenCover() const { return mFullScreenCover; }
    LockScreenAppearance appearance() const { return mAppearance; }
    void setPlayer(bool on);
    void setLyrics(bool on);
    void setLiveWallpaper(bool on);
    void setFullScreenCover(bool on);
    void setAppearance(LockScreenAppearance appearance);

    const platform::Published<bool>& playerProperty() const { return mPlayer; }
    const platform::Published<bool>& lyricsProperty() const { return mLyrics; }
    const platform::Published<bool>& liveWallpaperProperty() const { return mLiveWallpaper; }
    const platform::Published<bool>& fullScreenCoverProperty() const { return mFullScreenCover; }
    const platform::Published<LockScreenAppearance>& appearanceProperty() const {
        return mAppearance;
    }

    LockScreenChoices choices() const;
    // Worked out on every call from the override and the system; never cached.
    LockScreenRules::WallpaperRoute wallpaperRoute() const;

    // Sent after each persisted change; subscribers read the properties again.
    platform::Signal changes;

    platform::UserDefaults& defaults() { return mDefaults; }
    const platform::UserDefaults& defaults() const { return mDefaults; }

private:
    void setSwitch(platform::Published<bool>& property, std::string_view key, bool on);

    platform::UserDefaults mDefaults;
    bool mSystemRouteAvailable;
    platform::Published<bool> mPlayer;
    platform::Published<bool> mLyrics;
    platform::Published<bool> mLiveWallpaper;
    platform::Published<bool> mFullScreenCover;
    platform::Published<LockScreenAppearance> mAppearance;
};

} // namespace tessaly
