/*
 * Carries a gallery pick through to the wallpaper settings, waiting for a disk answer or a
 * download where needed. Each successful path of apply() ends in choose(), directly or from a
 * callback, and choose() then switches the wallpaper on through setOn(). mPending ties a late
 * callback to its pick: when the id no longer matches, the callback does nothing. Callbacks hold
 * the desk weakly, so waits and downloads need a desk owned by a shared_ptr.
 */
#include "TessalyApp/Wallpaper/WallpaperDesk.hpp"

#include "TessalyApp/SettingsModels/WeatherSettings.hpp"
#include "TessalyApp/Wallpaper/FilePresence.hpp"
#include "TessalyApp/Wallpaper/WallpaperLibrary.hpp"
#include "TessalyApp/Wallpaper/WallpaperSettings.hpp"
#include "Platform/Windowing/WindowServer.hpp"
#include "TessalyEngine/Overlay/Displays.hpp"

namespace tessaly {

WallpaperDesk::WallpaperDesk(std::shared_ptr<WallpaperSettings> wallpaper, std::shared_ptr<WallpaperLibrary> library,
                             Connected connected)
    : mWallpaper(std::move(wallpaper)), mLibrary(std::move(library)), mConnected(std::move(connected)) {}

std::shared_ptr<WallpaperDesk> WallpaperDesk::make(std::shared_ptr<WallpaperSettings> wallpaper,
                                                   std::shared_ptr<WallpaperLibrary> library,
                                                   std::weak_ptr<platform::WindowServer> server) {
    return std::make_shared<WallpaperDesk>(std::move(wallpaper), std::move(library), [server] {
        std::vector<std::string> keys;
        if (const auto windowServer = server.lock())
            for (const auto& screen : windowServer->screens())
                keys.push_back(Displays::key({screen.displayID, screen.uuid, screen.localizedName}));
        return keys;
    });
}

void WallpaperDesk::apply(const Wallpaper& wallpaper, WeatherSettings& settings) {
    if (!mWallpaper) return;
    // A new pick replaces the wait of an earlier one, whichever path it takes below.
    mPresenceWait = {};
    if (!mLibrary) {
        mPending = std::nullopt;
        choose(wallpaper, settings);
        return;
    }
    // Whether its file is there is asked on a worker: while its disk has not answered, the pick
    // waits (pending, as for a download) and goes on once the answer comes, or once the file
    // counts as missing after FilePresence's limit.
    const auto present = mLibrary->presence()->exists(wallpaper.source.url);
    if (!present) {
        mPending = std::optional<std::string>(wallpaper.id);
        std::weak_ptr<WallpaperDesk> weak = weak_from_this();
        mPresenceWait = mLibrary->presence()->changes.sink([weak, wallpaper, &settings] {
            const auto self = weak.lock();
            if (!self || self->mPending.get() != wallpaper.id) return;
            // The change may concern another file, so the wait goes on until this one is known.
            // apply() then starts over and either chooses the wallpaper or downloads it.
            if (self->mLibrary->presence()->known(wallpaper.source.url)) self->apply(wallpaper, settings);
        });
        return;
    }
    if (!*present) {
        // Set before download() is called, because that can complete within the call and the
        // callback compares this id.
        mPending = std::optional<std::string>(wallpaper.id);
        std::weak_ptr<WallpaperDesk> weak = weak_from_this();
        // The weather settings outlive every window that can pick a wallpaper.
        mLibrary->download(wallpaper, [weak, id = wallpaper.id, &settings](const WallpaperLibrary::DownloadResult& result) {
            auto self = weak.lock();
            if (!self || self->mPending.get() != id) return;
            // Cleared on failure as well; the desktop and the live sky then stay as they were.
            self->mPending = std::nullopt;
            if (result.wallpaper) self->choose(*result.wallpaper, settings);
        });
        return;
    }
    mPending = std::nullopt;
    choose(wallpaper, settings);
}

void WallpaperDesk::choose(const Wallpaper& wallpaper, WeatherSettings& settings) {
    // The target and the connected displays are read now, so after a long download they are the
    // current ones, not those at the time of the pick.
    mWallpaper->choose(wallpaper, mWallpaper->target(), connected());
    setOn(true, settings);
}

void WallpaperDesk::setOn(bool on, WeatherSettings& settings) {
    if (mWallpaper) setOn(on, *mWallpaper, settings);
}

void WallpaperDesk::setOn(bool on, WallpaperSettings& wallpaper, WeatherSettings& settings) {
    if (on) {
        // Recorded only on the change from off to on. A second pick finds the sky already switched
        // off here, and recording that would lose the true to be restored later.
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
    // Compared by id alone, so a copy of the wallpaper from an earlier catalogue still matches.
    return mWallpaper->targetWallpaperID(connected()) == wallpaper.id;
}

} // namespace tessaly
