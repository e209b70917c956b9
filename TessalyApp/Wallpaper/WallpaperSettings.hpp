#pragma once

#include "Platform/Foundation/UserDefaults.hpp"
#include "Platform/Observation/Cancellable.hpp"
#include "Platform/Observation/ObservableObject.hpp"
#include "Platform/Observation/Published.hpp"
#include "Platform/Observation/Signal.hpp"
#include "TessalyApp/Wallpaper/Wallpaper.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessaly::platform {
class MainLoop;
}

namespace tessaly {

class FilePresence;
class WallpaperLibrary;

// The user's wallpaper choice for the desktop: whether one shows, the shared choice, the displays
// with a wallpaper of their own, whether the choice follows presets or the light of day, whether
// it comes back after the live sky, and the favourites. Every assignment writes its key and sends
// `changes`. A stored choice that is missing or not usable is replaced in memory only. Main thread
// only.
class WallpaperSettings final : public platform::ObservableObject,
                                public std::enable_shared_from_this<WallpaperSettings> {
public:
    using Usable = std::function<bool(const Wallpaper&)>;
    using ByDisplay = std::map<std::string, std::string>;

    using Catalog = std::shared_ptr<const std::vector<Wallpaper>>;

    WallpaperSettings(platform::UserDefaults defaults, std::vector<Wallpaper> catalog, Usable isUsable);
    // On a list shared with its maker (the library's), not copied.
    WallpaperSettings(platform::UserDefaults defaults, Usable isUsable, Catalog catalog);
    // The application's: on the standard defaults, `library`'s current list (and its changes,
    // taken on `loop`), shared with the library, usable when its file exists (asked of the
    // library's presence).
    static std::shared_ptr<WallpaperSettings> makeStandard(platform::MainLoop& loop, WallpaperLibrary& library);
    // The same on other defaults.
    static std::shared_ptr<WallpaperSettings> make(platform::MainLoop& loop, WallpaperLibrary& library,
                                                   platform::UserDefaults defaults);
    // Usable when a file or folder exists at the source's path, or its disk has not answered
    // `presence` yet: the choice stays, and its view, which reads the file off the main thread,
    // shows it or says why not. `presence` announces the answer.
    static bool fileExists(FilePresence& presence, const Wallpaper& wallpaper);
    // That test as the settings' `isUsable`.
    static Usable whenFileExists(std::shared_ptr<FilePresence> presence);

    bool isOn() const { return mIsOn; }
    const std::optional<std::string>& selectedID() const { return mSelectedID; }
    bool followsPreset() const { return mFollowsPreset; }
    bool followsTime() const { return mFollowsTime; }
    const ByDisplay& byDisplay() const { return mByDisplay; }
    const std::optional<std::string>& target() const { return mTarget; }
    bool resumesAfterSky() const { return mResumesAfterSky; }
    const std::vector<std::string>& favorites() const { return mFavorites; }
    const std::vector<Wallpaper>& catalog() const { return *mCatalog.get(); }
    // The same list, for a view that keeps it while it shows it (the gallery's grid): a later
    // update() takes another and leaves this one as it is.
    Catalog sharedCatalog() const { return mCatalog; }
    // Rises each time update() takes a catalogue: views keep what they work out of it until then.
    // Taking one is announced (objectWillChange), so an open page shows it.
    std::uint64_t catalogRevision() const { return mCatalogRevision; }
    bool isUsable(const Wallpaper& wallpaper) const { return mIsUsable(wallpaper); }

    void setOn(bool value);
    void setSelectedID(std::optional<std::string> value);
    void setFollowsPreset(bool value);
    void setFollowsTime(bool value);
    void setByDisplay(ByDisplay value);
    void setTarget(std::optional<std::string> value) { mTarget = std::move(value); }
    void setResumesAfterSky(bool value);
    void setFavorites(std::vector<std::string> value);

    std::optional<Wallpaper> selected() const;
    std::vector<Wallpaper> favoriteWallpapers() const;
    std::map<std::string, Wallpaper> ownWallpapers() const;
    std::optional<Wallpaper> wallpaper(const std::string& forDisplay) const;
    std::optional<std::string> targetWallpaperID(const std::vector<std::string>& connected) const;
    bool differs(const std::vector<std::string>& keys) const;

    void choose(const Wallpaper& wallpaper);
    void choose(const Wallpaper& wallpaper, const std::optional<std::string>& target,
                const std::vector<std::string>& connected);
    void useShared(const std::string& onDisplay);
    void toggleFavorite(const Wallpaper& wallpaper);

    void skySwitched(bool on);
    void lightChanged(Wallpaper::Light light);
    void presetChosen(const std::string& presetID);
    void update(std::vector<Wallpaper> catalog);
    void update(Catalog catalog);

    // Keeps the subscription that feeds update(catalog:).
    void setLibraryChanges(platform::Cancellable subscription) { mLibraryChanges = std::move(subscription); }

    platform::Signal changes;

private:
    std::optional<Wallpaper> usable(const std::optional<std::string>& id) const;
    void tidyDisplays(const std::vector<std::string>& connected);

    platform::UserDefaults mDefaults;
    platform::Published<bool> mIsOn{*this, false};
    platform::Published<std::optional<std::string>> mSelectedID{*this};
    platform::Published<bool> mFollowsPreset{*this, true};
    platform::Published<bool> mFollowsTime{*this, false};
    platform::Published<ByDisplay> mByDisplay{*this};
    platform::Published<std::optional<std::string>> mTarget{*this};
    platform::Published<bool> mResumesAfterSky{*this, false};
    platform::Published<std::vector<std::string>> mFavorites{*this};
    platform::Published<Catalog> mCatalog{*this};
    std::uint64_t mCatalogRevision = 0;
    // The selection stands in for the stored one, which could not be used when these settings
    // were made (its catalogue not read yet, its file not there): a catalogue in which the stored
    // one is usable brings it back, until another is selected.
    bool mSelectionStandsIn = false;
    Usable mIsUsable;
    platform::Cancellable mLibraryChanges;
};

} // namespace tessaly
