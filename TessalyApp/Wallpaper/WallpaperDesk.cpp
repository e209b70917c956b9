#include "TessalyApp/Wallpaper/WallpaperDesk.hpp"

#include "TessalyApp/SettingsModels/WeatherSettings.hpp"
#include "TessalyApp/Wallpaper/WallpaperLibrary.hpp"
#include "TessalyApp/Wallpaper/WallpaperSettings.hpp"

namespace tessaly {

WallpaperDesk::WallpaperDesk(std::shared_ptr<WallpaperSettings> wallpaper, std::shared_ptr<WallpaperLibrary> library,
                             Connected connected)
    : mWallpaper(std::move(wallpaper)), mLibrary(std::move(library)), mConnected(std::move(connected)) {}

namespace {
std::shared_ptr<WallpaperDesk>& sharedDesk() {
    static std::shared_ptr<WallpaperDesk> slot;
    return slot;
}
} // namespace

const std::shared_ptr<WallpaperDesk>& WallpaperDesk::shared() {
    auto& slot = sharedDesk();
    if (!slot) slot = std::make_shared<WallpaperDesk>();
    return slot;
}

void WallpaperDesk::setShared(std::shared_ptr<WallpaperDesk> desk) { sharedDesk() = std::move(desk); }

void WallpaperDesk::apply(const Wallpaper& wallpaper, WeatherSettings& settings) {
    if (!mWallpaper) return;
    std::error_code error;
    if (mLibrary && !std::filesystem::exists(wallpaper.source.url, error)) {
        mPending = std::optional<std::string>(wallpaper.id);
        std::weak_ptr<WallpaperDesk> weak = weak_from_this();
        // The weather settings outlive every window that can pick a wallpaper.
        mLibrary->download(wallpaper, [weak, id = wallpaper.id, &settings](const WallpaperLibrary::DownloadResult& result) {
            auto self = weak.lock();
            if (!self || self->mPending.get() != id) return;
            self->mPending = std::nullopt;
            if (result.wallpaper) self->choose(*result.wallpaper, settings);
        });
        return;
    }
    mPending = std::nullopt;
    choose(wallpaper, settings);
}

void WallpaperDesk::choose(const Wallpaper& wallpaper, WeatherSettings& settings) {
    mWallpaper->choose(wallpaper, mWallpaper->target(), connected());
    setOn(true, settings);
}

void WallpaperDesk::setOn(bool on, WeatherSettings& settings) {
    if (mWallpaper) setOn(on, *mWallpaper, settings);
}

void WallpaperDesk::setOn(bool on, WallpaperSettings& wallpaper, WeatherSettings& settings) {
    if (on) {
        if (!wallpaper.isOn()) mSkyWasOn = settings.skyOn();
        wallpaper.setOn(true);
        if (settings.skyOn()) settings.setSkyOn(false);
        return;
    }
    if (!wallpaper.isOn()) return;
    wallpaper.setOn(false);
    if (mSkyWasOn) settings.setSkyOn(true);
    mSkyWasOn = false;
}

bool WallpaperDesk::isOnDesktop(const Wallpaper& wallpaper) const {
    if (!mWallpaper || !mWallpaper->isOn()) return false;
    return mWallpaper->targetWallpaperID(connected()) == wallpaper.id;
}

} // namespace tessaly
