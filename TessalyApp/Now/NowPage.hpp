#pragma once

#include "Platform/Observation/ObservableObject.hpp"
#include "Platform/UI/AnyView.hpp"
#include "TessalyApp/Now/DesktopLook.hpp"
#include "TessalyApp/Now/NowText.hpp"
#include "TessalyApp/Now/SceneStillSource.hpp"
#include "TessalyApp/Settings/PreviewHost.hpp"
#include "TessalyApp/SettingsModels/SettingsSection.hpp"
#include "TessalyApp/SettingsModels/WeatherSettings.hpp"
#include "TessalyApp/Wallpaper/Wallpaper.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tessaly {

class FullScreenPreview;
class PreviewModel;
class SoundCenter;
class SoundSettings;
class WallpaperLibrary;
class WallpaperSettings;

// The first page of the settings window: a large preview of what the desktop shows with the live
// weather over it (and, with Edit on, a sample window and the Dock for the weather to land on),
// the wallpaper's name with a line on the weather and the music, the full-screen and Shuffle
// buttons, four switch cards (wallpaper, weather, sound, music) and a strip of the favourite
// wallpapers. Everything is read from the models on every build. Drawn into a picture it shows
// stills: the sample desktop with Edit on, else the wallpaper's picture (a scene's from
// `stills`) or the user's own desktop. The models must outlive the page. Main thread only.
struct NowPage {
    using Image = std::shared_ptr<const platform::Bitmap>;

    WeatherSettings& settings;
    std::shared_ptr<WallpaperSettings> wallpaper;
    WallpaperLibrary* library = nullptr;
    SoundSettings& sound;
    std::shared_ptr<SoundCenter> center;
    std::shared_ptr<FullScreenPreview> fullScreen; // observed: the live preview pauses while it is open
    // Switches the settings window to a section.
    std::function<void(SettingsSection)> open;
    // Opens the gallery showing only the favourites.
    std::function<void()> openFavorites;
    // Opens the full-screen preview on the settings window's screen.
    std::function<void()> showFullScreen;
    // Draws and applies a new look (wallpaper, weather, station).
    std::function<void()> shuffle;
    PreviewHost host = {};
    // The desktop's pictures and the running scene's still (observed), and the thumbnail cache the
    // wallpapers' pictures come from.
    DesktopSources sources = {};
    std::function<std::vector<Image>()> dockIcons = {};
    // Announces that dockIcons() has a new list.
    platform::ObservableObject* dockIconChanges = nullptr;
    SceneStillSource stills = {};
    // How much of it the desktop shows, said by the badge over the hero text.
    NowText::DesktopReach reach = NowText::DesktopReach::everything;
    // Whether scenes on the desktop follow the pointer; where they cannot (a desktop shell keeps
    // it), a line under the hero text says so.
    bool scenesFollowPointer = true;

    // The last value of the Edit switch, for the run of the application: a page built again
    // starts as the user left it. A documentation run sets it before drawing the page.
    static bool editingKept;
    // The weather kinds the Weather card switched off the last time, switched on again by it.
    static std::vector<WeatherKind> weatherBefore;

    // The weather line, and " · ♪ <station>" while a station plays.
    static std::string heroLine(const WeatherSettings& settings, const SoundCenter* center);
    static std::string shuffleTooltip(std::size_t favouriteIDs);
    // The Music card's line: the station playing, else the selected one, else the first built-in.
    static std::string musicDetail(const SoundSettings& sound, const SoundCenter* center);

    // The cards' switches.
    void setWallpaper(bool on) const;
    void setWeather(bool on) const;
    void setMusic(bool on) const;
    // A favourite tile pressed: once its file is on disk it goes on the desktop.
    void press(const Wallpaper& pressed) const;

    platform::AnyView body(platform::ViewContext& cx) const;

private:
    platform::AnyView preview(platform::ViewContext& cx, bool editing, const platform::Binding<bool>& edit,
                              const std::shared_ptr<PreviewModel>& model) const;
    platform::AnyView switches() const;
    platform::AnyView favorites(bool offscreen) const;
    platform::AnyView row(const std::vector<Wallpaper>& favourites) const;
};

} // namespace tessaly
