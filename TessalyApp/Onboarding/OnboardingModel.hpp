#pragma once

#include "Platform/Observation/ObservableObject.hpp"
#include "Platform/Observation/Published.hpp"
#include "Platform/UI/Animation.hpp"
#include "TessalyApp/Onboarding/OnboardingChoices.hpp"
#include "TessalyApp/Onboarding/OnboardingPage.hpp"
#include "TessalyApp/SettingsModels/WeatherSettings.hpp"

#include "TessalyApp/Wallpaper/Wallpaper.hpp"

#include <functional>
#include <memory>
#include <vector>
#include <optional>
#include <string>

namespace tessaly::platform {
class Dock;
class UrlOpener;
} // namespace tessaly::platform

namespace tessaly {

class LoginItemService;
class SoundSettings;
class WallpaperSettings;
class WeatherSettings;

// The one animation of every page move: ease out over 0.28 s.
namespace OnboardingStyle {
const platform::Animation& motion();
}

// The state of one tour window: the current page, the settings it edits, and the snapshot of the
// nine settings taken on arrival at a page that changes them. Main thread only; the settings
// models must outlive the model.
class OnboardingModel final : public platform::ObservableObject {
public:
    ~OnboardingModel() override { *mAlive = false; }

    OnboardingModel(WeatherSettings& settings, WallpaperSettings& wallpaper, SoundSettings& sound);

    const OnboardingNavigator& navigator() const { return mNavigator; }
    // Moves to a page directly (the documentation pictures); takes no snapshot.
    void go(OnboardingPage::Content id);

    WeatherSettings& settings() const { return mSettings; }
    WallpaperSettings& wallpaper() const { return mWallpaper; }
    SoundSettings& sound() const { return mSound; }
    // Present only while the current page is the weather, backdrop or sound page.
    const std::optional<OnboardingChoices>& entered() const { return mEntered; }

    std::string primaryTitle() const;
    void primary();
    void back();
    void skipTour();
    void advance();
    // "Skip for now": puts back what the page changed, then moves on.
    void skipForNow();

    std::function<void()> onFinish = [] {};

    // The backdrop page. What stands behind the icons now.
    enum class Choice { mine, liveSky, gallery };
    Choice choice() const;
    void useMine();
    void useLiveSky();
    // The gallery key: keeps a selected wallpaper whose file is on disk, else chooses the first
    // pick on disk; switches the wallpaper on only when its file exists. On disk: usable, as the
    // wallpaper settings judge it.
    void useGallery(const std::vector<Wallpaper>& picks);
    // Up to four wallpapers of the library, those on disk (usable by `wallpaper`) first, each
    // part in list order.
    static std::vector<Wallpaper> picks(const std::vector<Wallpaper>& library, const WallpaperSettings& wallpaper);
    // A tile press: fetches the wallpaper (at once when it is on disk) and puts it on the desktop
    // when it arrives, unless the user chose something else, skipped or closed the tour meanwhile.
    void fetchAndUse(const Wallpaper& wallpaper);
    const std::optional<std::string>& pendingPick() const { return mPendingPick; }
    // Brings a wallpaper's file; calls back on the main loop with the wallpaper when its file is
    // on disk, none on failure. The default has no downloader: on-disk wallpapers only.
    using Fetch = std::function<void(const Wallpaper&, std::function<void(std::optional<Wallpaper>)>)>;
    Fetch fetch;

    // The weather page.
    void toggle(WeatherKind kind);
    void pickRainKind(RainKind kind);

    // The permissions page's services; none leaves their controls inert.
    std::shared_ptr<platform::Dock> dock;
    // Whether the desktop has a dock (see DockTracker::dockFound): the tour names it where it
    // names the panel otherwise.
    bool dockFound = false;
    LoginItemService* loginService = nullptr;
    bool installed = false;

    // The tour is closing: a fetch still on its way changes nothing.
    void close() { mPendingPick.reset(); }

private:
    void move(const std::function<void(OnboardingNavigator&)>& change);

    platform::Published<OnboardingNavigator> mNavigator{*this};
    WeatherSettings& mSettings;
    WallpaperSettings& mWallpaper;
    SoundSettings& mSound;
    std::optional<OnboardingChoices> mEntered;
    std::optional<std::string> mPendingPick;
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
};

} // namespace tessaly
