#pragma once

#include <optional>
#include <string>

namespace tessaly {

class WallpaperSettings;
class WeatherSettings;

// Puts gallery wallpapers on the desktop and switches the wallpaper on and off with the live-sky
// hand-off. Main thread only.
class WallpaperDesk final {
public:
    // The gallery pick still downloading; none cancels the hand-over.
    const std::optional<std::string>& pending() const { return mPending; }
    void setPending(std::optional<std::string> id) { mPending = std::move(id); }

    // On: remembers (when the wallpaper was off) whether the live sky was on, switches the
    // wallpaper on and the live sky off. Off (only when on): switches the wallpaper off and gives
    // the live sky back when it was on before.
    void setOn(bool on, WallpaperSettings& wallpaper, WeatherSettings& settings);

private:
    std::optional<std::string> mPending;
    bool mSkyWasOn = false;
};

} // namespace tessaly
