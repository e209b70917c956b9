#pragma once

#include "Platform/Observation/Cancellable.hpp"
#include "Platform/Observation/ObservableObject.hpp"
#include "Platform/Observation/Published.hpp"
#include "TessalyApp/Wallpaper/UnreadablePictureNote.hpp"
#include "TessalyApp/Wallpaper/WallpaperCatalog.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessaly::platform {
class WindowServer;
}

namespace tessaly {

class WallpaperLibrary;
class WallpaperSettings;
class WeatherSettings;

// Puts gallery wallpapers on the desktop and switches the wallpaper on and off with the live-sky
// hand-off. A pick that is not on disk yet is downloaded first and goes on the desktop when it
// arrives, unless a later pick or a turn-off came in between. It also carries the state several
// pages share: the wallpaper whose large preview is open, a filter another page wants the gallery
// to open with, the pick being downloaded, and a wallpaper on the desktop that cannot be read. It only changes the wallpaper and weather settings;
// the application follows them. Main thread only.
class WallpaperDesk final : public platform::ObservableObject,
                            public std::enable_shared_from_this<WallpaperDesk> {
public:
    using Connected = std::function<std::vector<std::string>()>;

    // A desk without settings: only the on/off hand-off of setOn(on, wallpaper, settings) works.
    WallpaperDesk() = default;
    // `library` may be null: picks are then applied at once. `connected` gives the keys of the
    // connected displays, asked anew on every use (none: no display keys).
    WallpaperDesk(std::shared_ptr<WallpaperSettings> wallpaper, std::shared_ptr<WallpaperLibrary> library,
                  Connected connected);
    // The application's desk: the connected displays are the screens of `server` while it lives.
    static std::shared_ptr<WallpaperDesk> make(std::shared_ptr<WallpaperSettings> wallpaper,
                                               std::shared_ptr<WallpaperLibrary> library,
                                               std::weak_ptr<platform::WindowServer> server);

    // The wallpaper whose preview dialog is open.
    const std::optional<Wallpaper>& previewing() const { return mPreviewing; }
    void setPreviewing(std::optional<Wallpaper> wallpaper) { mPreviewing = std::move(wallpaper); }
    // A filter another page asks the gallery to open with; the gallery takes it once.
    const std::optional<WallpaperFilter>& requestedFilter() const { return mRequestedFilter; }
    void setRequestedFilter(std::optional<WallpaperFilter> filter) { mRequestedFilter = std::move(filter); }
    // The gallery pick still downloading on its way to the desktop; none cancels the hand-over.
    const std::optional<std::string>& pending() const { return mPending; }
    void setPending(std::optional<std::string> id) { mPending = std::move(id); }
    // A wallpaper on the desktop whose picture cannot be read, as the Wallpaper page says it;
    // none while every one reads. The application sets it.
    const std::optional<UnreadablePictureNote>& unreadable() const { return mUnreadable; }
    void setUnreadable(std::optional<UnreadablePictureNote> note) {
        if (note != mUnreadable.get()) mUnreadable = std::move(note);
    }

    // Puts the wallpaper on the desktop of the target display (every display without one),
    // downloading it first when its file is missing; pending until its disk answers whether it is.
    void apply(const Wallpaper& wallpaper, WeatherSettings& settings);
    // On: remembers (when the wallpaper was off) whether the live sky was on, switches the
    // wallpaper on and the live sky off. Off (only when on): switches the wallpaper off and gives
    // the live sky back when it was on before.
    void setOn(bool on, WeatherSettings& settings);
    void setOn(bool on, WallpaperSettings& wallpaper, WeatherSettings& settings);
    // The wallpaper is on and it is what the target display shows.
    bool isOnDesktop(const Wallpaper& wallpaper) const;
    std::vector<std::string> connected() const { return mConnected ? mConnected() : std::vector<std::string>{}; }

private:
    void choose(const Wallpaper& wallpaper, WeatherSettings& settings);

    platform::Published<std::optional<Wallpaper>> mPreviewing{*this};
    platform::Published<std::optional<WallpaperFilter>> mRequestedFilter{*this};
    platform::Published<std::optional<std::string>> mPending{*this};
    platform::Published<std::optional<UnreadablePictureNote>> mUnreadable{*this};
    std::shared_ptr<WallpaperSettings> mWallpaper;
    std::shared_ptr<WallpaperLibrary> mLibrary;
    Connected mConnected;
    bool mSkyWasOn = false;
    // Follows FilePresence while the pick's file has not answered.
    platform::Cancellable mPresenceWait;
};

} // namespace tessaly
