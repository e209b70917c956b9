// The delegate's side of the settings window: making it, what its pages are made from, and the
// uninstaller's hold on the running application.
#include "TessalyEngine/Overlay/DockTracker.hpp"
#include "TessalyApp/AppDelegate.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/System/ColorSchemePreference.hpp"
#include "Platform/System/Session.hpp"
#include "Platform/System/Trash.hpp"
#include "Platform/System/UrlOpener.hpp"
#include "Platform/UI/HostingWindow.hpp"
#include "Platform/Windowing/WindowServer.hpp"
#include "Platform/Windowing/WorkspaceNotifications.hpp"
#include "TessalyApp/AppResources.hpp"
#include "TessalyApp/Now/DesktopLook.hpp"
#include "TessalyApp/Now/DisplayLayerBar.hpp"
#include "TessalyApp/Now/DisplaySettings.hpp"
#include "TessalyApp/Now/DockIcons.hpp"
#include "TessalyApp/LockScreen/LiveWallpaperService.hpp"
#include "TessalyApp/LockScreen/LockScreenMirror.hpp"
#include "TessalyApp/LockScreen/LockScreenPage.hpp"
#include "TessalyApp/Now/DockIcons.hpp"
#include "TessalyApp/Now/FullScreenPreview.hpp"
#include "TessalyApp/Now/NowPage.hpp"
#include "TessalyApp/Now/NowText.hpp"
#include "TessalyApp/Now/SceneCatalog.hpp"
#include "TessalyApp/Now/SceneCustomizeView.hpp"
#include "TessalyApp/Now/SceneEditor.hpp"
#include "TessalyApp/Now/SceneStill.hpp"
#include "TessalyApp/Now/Shuffle.hpp"
#include "TessalyApp/Now/TiltSettings.hpp"
#include "TessalyApp/Settings/GeneralPage.hpp"
#include "TessalyApp/Settings/InfoPage.hpp"
#include "TessalyApp/SettingsModels/AppInfo.hpp"
#include "TessalyApp/SettingsModels/LoginItem.hpp"
#include "TessalyApp/SettingsModels/ProMotionGate.hpp"
#include "TessalyApp/SettingsWindow/SaveNotice.hpp"
#include "TessalyApp/SettingsWindow/SettingsWindowController.hpp"
#include "TessalyApp/Settings/WeatherPage.hpp"
#include "TessalyApp/SettingsModels/WeatherPreset.hpp"
#include "TessalyApp/SettingsModels/WeatherSettings.hpp"
#include "TessalyApp/Sky/SkyModel.hpp"
#include "TessalyApp/Sky/SkyPage.hpp"
#include "TessalyApp/Sound/SoundCenter.hpp"
#include "TessalyApp/Sound/SoundPage.hpp"
#include "TessalyApp/Wallpaper/GallerySyncNotice.hpp"
#include "TessalyApp/Telemetry/UsageReporter.hpp"
#include "TessalyApp/Updates/AppUpdater.hpp"
#include "TessalyApp/Updates/UpdatesPanel.hpp"
#include "TessalyApp/Wallpaper/WallpaperCatalog.hpp"
#include "TessalyApp/Wallpaper/WallpaperDesk.hpp"
#include "TessalyApp/Wallpaper/WallpaperLibrary.hpp"
#include "TessalyApp/Wallpaper/WallpaperSection.hpp"
#include "TessalyApp/Wallpaper/WallpaperSettings.hpp"
#include "TessalyEngine/Overlay/Displays.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

namespace tessaly {

namespace {

// What the desktop's miniatures draw from, in this environment.
DesktopSources desktopSources(const AppEnvironment& environment, std::shared_ptr<SkyModel> sky) {
    return {.server = environment.server,
            .still = environment.sceneStill,
            .sky = std::move(sky),
            .thumbnails = environment.thumbnails};
}

// The picture the desktop itself shows on `screen` (the user's own, with tessaly's wallpaper
// off), as the miniatures draw it; none when the desktop shows none.
std::optional<WallpaperSource> desktopPicture(const platform::WindowServer& server, const platform::Screen& screen) {
    const auto url = server.desktopImageURL(screen);
    if (!url) return std::nullopt;
    const std::filesystem::path path(*url);
    auto source = WallpaperSource::classify(path);
    // A path that classify() does not recognise is still handed on as an image, so the miniatures
    // are told of a desktop picture even when its kind is unclear. None is returned just when the
    // desktop names no picture.
    return source ? source : WallpaperSource{.url = path, .kind = WallpaperSource::Kind::image};
}

// A page made afresh by `make` at every build, and built again whenever the desktop says its own
// picture changed (or became known, once read): the miniatures it made of the desktop's picture
// show the new one at once, not at the next visit of the page.
struct DesktopPictureFollower {
    DesktopSources sources;
    std::function<platform::AnyView()> make;

    // Registers with the picture's changes first and then calls make(), at every build. Since
    // make() reads the models itself, nothing shown here is kept from an earlier build.
    platform::AnyView body(platform::ViewContext& cx) const {
        DesktopLook::followSystemPicture(cx, sources);
        return make();
    }
};

// The same three fields make the keys for the lock-screen routes. The sets of switched-off
// displays and the wallpapers per display are looked up by this key, so a change to its fields
// here alone would make those lookups miss.
std::string displayKey(const platform::Screen& screen) {
    return Displays::key({.displayNumber = screen.displayID, .uuid = screen.uuid, .localizedName = screen.localizedName});
}

// Energy preferences as the performance panel edits them, straight in the defaults until their
// own model is part of the build.
PerformancePanel performanceOver(platform::UserDefaults defaults) {
    // The defaults are captured by value because the bindings outlive this function; the setter is
    // mutable because it writes through its own captured copy.
    const auto boolean = [defaults](std::string key) {
        return platform::Binding<bool>([defaults, key] { return defaults.boolForKey(key); },
                                       [defaults, key](const bool& value) mutable { defaults.set(key, value); });
    };
    return {.mode = platform::Binding<PerformanceMode>(
                [defaults] {
                    // There are two fallbacks: a key never written reads as the text "automatic",
                    // and a stored text that names no known mode becomes
                    // PerformanceMode::automatic. The panel therefore has a valid mode to show
                    // either way.
                    return performanceModeFromRawValue(defaults.stringForKey("energy.mode").value_or("automatic"))
                        .value_or(PerformanceMode::automatic);
                },
                [defaults](const PerformanceMode& mode) mutable {
                    defaults.set("energy.mode", std::string(rawValue(mode)));
                }),
            .pauseOnBattery = boolean("energy.pauseOnBattery"),
            .pauseInLowPowerMode = boolean("energy.pauseInLowPowerMode")};
}

} // namespace

// Makes the settings window if there is none and shows it; a window that still exists is reused,
// and then the button layout passed in is not looked at. The colour-scheme follower is started
// before the window is made, but its answer arrives through onChange whenever it comes.
void AppDelegate::openSettings(const WindowButtonLayout::Sources& buttonLayout) {
    ++mSettingsRequests;
    SettingsWindowController::traceOpening("asked to open");
    // The desktop's light or dark preference: its first value taken when the user has not chosen
    // yet, and followed as it changes. The window opens without waiting for it: the portal
    // answers when it can (D-Bus may first have to start it, or it may never answer).
    if (!mColorSchemeTried && mEnvironment.colorScheme) {
        // Set before the factory is called, so a factory that returns nothing is not asked again
        // at the next opening.
        mColorSchemeTried = true;
        mColorScheme = mEnvironment.colorScheme();
        if (mColorScheme) {
            using Scheme = platform::ColorSchemePreference::Scheme;
            std::weak_ptr<AppDelegate> weak = weak_from_this();
            mColorScheme->onChange = [weak, first = true](Scheme scheme) mutable {
                const auto self = weak.lock();
                if (!self) return;
                // Only the first report gives way to a stored choice. Say the user stored dark: a
                // first report of light is ignored, but a second report of light, a real change on
                // the desktop, is applied. With nothing stored, the first report is applied too.
                const bool chosen = first && self->mEnvironment.defaults.object("ui.darkAppearance");
                first = false;
                if (!chosen) self->mSettings->setDarkAppearance(scheme == Scheme::dark);
            };
        }
    }
    if (!mSettingsWindow) {
        // The window holds the pages and their callbacks, and this delegate holds the window. That
        // is why the callbacks made here and in settingsPages() capture the delegate weakly: a
        // strong capture would form a ring that keeps both alive.
        mSettingsWindow = SettingsWindowController::make({.server = mEnvironment.server,
                                                          .settings = mSettings.get(),
                                                          .sky = mSkyModel,
                                                          .pages = settingsPages(),
                                                          .defaults = mEnvironment.defaults,
                                                          .buttonLayoutSources = buttonLayout});
        SettingsWindowController::traceOpening("window made");
        std::weak_ptr<AppDelegate> weak = weak_from_this();
        mSettingsWindow->onVisibilityChange = [weak](bool visible) {
            if (auto self = weak.lock()) self->settingsPreviewVisibilityChanged(visible);
        };
        mSettingsWindow->onOpenChange = [weak](bool open) {
            auto self = weak.lock();
            if (!self) return;
            // Runs before the window is scheduled for removal, so the flag, the activation policy
            // and the check for an open scene edit are dealt with first.
            self->settingsWindowOpenChanged(open);
            if (open) return;
            // Dropped on the next turn, once the window's own handling has finished.
            self->mEnvironment.server->mainLoop().async([weak] {
                auto self = weak.lock();
                // Visibility is asked again on the later turn. If the user reopened the settings
                // in between, show() has made this same window visible and it must stay.
                if (self && self->mSettingsWindow && !self->mSettingsWindow->window()->isVisible())
                    self->mSettingsWindow.reset();
            });
        };
    }
    mSettingsWindow->show();
}

std::function<std::shared_ptr<const platform::Bitmap>(DesktopLook::Decode)> AppDelegate::desktopPictureSource() {
    // Hands out a function rather than a picture, so each call draws on the wallpaper and sky as
    // they are then. It gives null once the delegate or its wallpaper settings are gone, and
    // callers must accept that.
    return [weak = weak_from_this()](DesktopLook::Decode decode) -> std::shared_ptr<const platform::Bitmap> {
        auto self = weak.lock();
        if (!self || !self->mWallpaper) return nullptr;
        return DesktopLook::picture(*self->mWallpaper, desktopSources(self->mEnvironment, self->mSkyModel), decode);
    };
}

std::function<std::vector<std::shared_ptr<const platform::Bitmap>>()> AppDelegate::dockIconSource() const {
    // Shares ownership of the icon store itself, so this function goes on working without the
    // delegate and needs no check for it.
    return [icons = mEnvironment.dockIcons] { return icons->icons(); };
}

// Builds the set of functions from which the window makes its pages, and runs again for each new
// window. The makers read the models when a page is made, not here, and fall back to a placeholder
// or an empty view when the delegate is gone. The full-screen preview and the save notice are kept
// as members and reused by later windows.
SettingsPages AppDelegate::settingsPages() {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    // The weather pages' sample desktop shows the dock's icons: they load on a thread a moment
    // after the window is made (not while it draws its first frame), not at that page's showing.
    if (auto icons = mEnvironment.dockIcons)
        mEnvironment.server->mainLoop().after(1.0, [icons = std::move(icons)] { icons->prefetch(); });
    SettingsPages pages;
    auto server = mEnvironment.server;
    auto defaults = mEnvironment.defaults;

    // The display cards show the desktop's own picture where tessaly's wallpaper is not on: the
    // page is made again when that picture changes.
    pages.makers[SettingsSection::general] = [weak, server, defaults](const SettingsPageContext& context) {
        const auto make = [weak, server, defaults, context]() -> platform::AnyView {
            auto self = weak.lock();
            if (!self) return platform::AnyView(SettingsPages::placeholder(SettingsSection::general));
            GeneralPage page{.settings = context.settings,
                             .confirming = context.confirmingProMotion,
                             .uninstalling = context.confirmingUninstall,
                             .thumbnails = self->mEnvironment.thumbnails.get()};
            const auto screens = server->screens();
            for (std::size_t i = 0; i < screens.size(); ++i) {
                const auto& screen = screens[i];
                const std::string key = displayKey(screen);
                const std::string size = std::to_string(int(screen.frame.width)) + " × " + std::to_string(int(screen.frame.height));
                // A display's wallpaper counts just while wallpapers are on as a whole; switched
                // off, the card falls through to the sky or the desktop's own picture.
                const auto own = self->mWallpaper->isOn() ? self->mWallpaper->wallpaper(key) : std::nullopt;
                // The kind is chosen in order: the display's wallpaper, then the sky if it is on
                // and not kept off this display, then the desktop's own picture. With wallpapers
                // off, the sky on and this key in skyOff(), the card shows the own picture. The
                // picture passed along is the desktop's whenever there is no wallpaper, even where
                // the kind is sky.
                page.displays.push_back({.id = key,
                                         .name = screen.localizedName.empty() ? L("Display") : screen.localizedName,
                                         .detail = i == 0 ? L("Main display · %@", {size}) : size,
                                         .frame = screen.frame,
                                         .isBuiltIn = screen.isBuiltIn,
                                         .shows = own ? GeneralPage::Shows::wallpaper
                                                  : context.settings->skyOn() && !Displays::skyOff().count(key)
                                                      ? GeneralPage::Shows::sky
                                                      : GeneralPage::Shows::own,
                                         .wallpaper = own ? std::optional(own->source) : desktopPicture(*server, screen)});
            }
            page.off = Displays::off();
            // The page is captured by copy, so this assignment has to come after the displays and
            // the off set are filled in: canSwitchOff() judges by that copy. The set to be changed
            // is read afresh from Displays at each switch.
            page.setDisplayOn = [server, defaults, page](const std::string& id, bool on) mutable {
                auto off = Displays::off();
                // Switching a display on is accepted without a check; switching it off needs the
                // page's consent, and a refusal leaves without touching anything.
                if (on) off.erase(id);
                else if (page.canSwitchOff(id)) off.insert(id);
                else return;
                // Switching to the state a display already has ends here, without a write to the
                // defaults or a notification that would make listeners work for nothing.
                if (off == Displays::off()) return;
                // The live set changes first, then the stored one, and the notification goes out
                // last. Listeners that read Displays::off() when they hear it must find the new
                // set already in place.
                Displays::setOff(off);
                platform::PropertyList::Array keys(off.begin(), off.end());
                defaults.set(Displays::defaultsKey, platform::PropertyList(keys));
                // Switching a display is announced as a change of the screen parameters, so
                // whatever already reacts to a screen being connected or removed also reacts to
                // this.
                server->notificationCenter().post(std::string(platform::WorkspaceNotifications::kApplicationDidChangeScreenParameters));
            };
            page.displayMaximum = [server] { return ProMotionGate::displayMaximum(server->screens()); };
            page.login = &LoginItem::service();
            page.bundled = LoginItem::isBundled();
            // The reporter owns the switch: switching off forgets the tally and the install id.
            page.shareUsage = platform::Binding<bool>([usage = self->mEnvironment.usage] { return usage->isOn(); },
                                                      [usage = self->mEnvironment.usage](const bool& on) { usage->setIsOn(on); });
            page.showTour = [weak] {
                if (auto self = weak.lock()) self->showTour();
            };
            page.performance = performanceOver(defaults);
            return platform::AnyView(page);
        };
        // The follower gets the server alone as its source: it is there to listen for the
        // desktop's picture, while make() brings everything the page draws.
        return platform::AnyView(DesktopPictureFollower{.sources = {.server = server}, .make = make});
    };
    pages.makers[SettingsSection::wallpaper] = [weak](const SettingsPageContext& context) {
        auto self = weak.lock();
        if (!self) return platform::AnyView(SettingsPages::placeholder(SettingsSection::wallpaper));
        // The order here gives the tab numbers their meaning: 0 is wallpapers, 1 interactive, 2
        // animated. The clamp below is bound to these three, so -1 opens the first and 7 the last;
        // a fourth tab needs both changed.
        const auto tabs = {WallpaperTab::wallpapers, WallpaperTab::interactive, WallpaperTab::animated};
        return platform::AnyView(WallpaperSection{WallpaperPage{
            .settings = context.settings,
            .tab = *(tabs.begin() + std::clamp(context.wallpaperTab, 0, 2)),
            .wallpaper = self->mWallpaper,
            .library = self->mEnvironment.library.get(),
            .thumbnails = self->mEnvironment.thumbnails.get(),
            .desk = self->mEnvironment.desk,
            .notice = self->mEnvironment.gallerySync.get(),
            .loop = &self->mEnvironment.server->mainLoop(),
            .customize = [weak](const std::string& sceneID) {
                if (auto self = weak.lock()) self->mEnvironment.sceneEditor->begin(sceneID);
            },
            // The preview dialog's live picture runs in the settings window, paced by it.
            .preview = {.server = self->mEnvironment.server, .window = [weak]() -> std::shared_ptr<platform::Window> {
                            // Asked at each call and not captured, because the page is described
                            // before it is certain that the window exists, and the window is
                            // dropped after closing. The answer is null at such times.
                            auto self = weak.lock();
                            return self && self->mSettingsWindow ? self->mSettingsWindow->window() : nullptr;
                        }},
            .pictureDecoder = self->mEnvironment.pictureDecoder,
            // A scene previewed there runs with the options the user stored for it.
            .sceneOptions = [catalog = self->mEnvironment.sceneCatalog](const std::string& sceneID) {
                // A missing catalogue and an id without a manifest end the same way, with empty
                // options for the preview.
                const auto* descriptor = catalog ? catalog->manifest(sceneID) : nullptr;
                return descriptor ? catalog->store().values(*descriptor) : SceneOptionValues{};
            },
            .tilt = self->mEnvironment.tiltSettings}});
    };
    pages.makers[SettingsSection::info] = [weak, opener = mEnvironment.urlOpener, failure = mOpenFailure,
                                           updater = mEnvironment.updater](const SettingsPageContext&) {
        return platform::AnyView(InfoPage{.open =
                                              [opener, failure](const std::string& url) {
                                                  // The old message goes before the new attempt, so
                                                  // what stays on the page belongs to the link opened
                                                  // last. A report is made when an opener exists and
                                                  // returns false.
                                                  failure->clear();
                                                  if (opener && !opener->open(url))
                                                      failure->report(url, "no program could open it");
                                              },
                                          .updatesPanel =
                                              [updater] { return platform::AnyView(UpdatesPanel{.updater = updater}); },
                                          .whatsNew =
                                              [weak] {
                                                  if (auto self = weak.lock()) self->showWhatsNew();
                                              },
                                          .failure = failure,
                                          .gpu = [&weak] {
                                              // Looked up once, when the page is first made.
                                              const auto self = weak.lock();
                                              if (!self) return std::shared_ptr<GpuNameLookup>();
                                              // Kept in the delegate, so later builds of the page
                                              // and later windows get the same lookup instead of
                                              // starting another. The enclosing lambda is called
                                              // on the spot while the page is made, which is why
                                              // it may capture by reference.
                                              if (!self->mGpuName) self->mGpuName = GpuNameLookup::make(self->mEnvironment.server->mainLoop());
                                              return self->mGpuName;
                                          }()});
    };
    // Without both the sound model and the sound centre no maker is registered for this section.
    // The maker captures them directly and so needs no delegate.
    if (mEnvironment.sound && mEnvironment.soundCenter)
        pages.makers[SettingsSection::sound] = [sound = mEnvironment.sound, center = mEnvironment.soundCenter](const SettingsPageContext&) {
            return platform::AnyView(SoundPage{.sound = *sound, .center = center});
        };
    // These three are set together in makeLockScreenRoutes(), so the section gets its maker just
    // when that has run before the window is made.
    if (mLockScreenSettings && mLockScreenMirror && mLiveWallpaper)
        pages.makers[SettingsSection::lockScreen] = [weak, server](const SettingsPageContext&) {
            auto self = weak.lock();
            if (!self) return platform::AnyView(SettingsPages::placeholder(SettingsSection::lockScreen));
            // Read when the page is made, and there may be no main screen at that moment; the page
            // then gets no size instead of an empty one.
            const auto main = server->mainScreen();
            return platform::AnyView(LockScreenPage{.choices = self->mLockScreenSettings,
                                                    .mirror = self->mLockScreenMirror,
                                                    .wallpaper = self->mWallpaper,
                                                    .live = self->mLiveWallpaper,
                                                    .available = server->hasSpaces(),
                                                    .lockUnobserved = self->mEnvironment.session
                                                                          ? self->mEnvironment.session->unobservedLock()
                                                                          : std::nullopt,
                                                    .mirrorRoute = self->mLockScreenMirror->desktop()->routeName(),
                                                    .screen = main ? std::optional(main->frame.size()) : std::nullopt,
                                                    .thumbnails = self->mEnvironment.thumbnails.get(),
                                                    .pictureDecoder = self->mEnvironment.pictureDecoder});
        };

    // The live previews of the Weather and Sky pages run in the settings window, paced by it.
    const PreviewHost previewHost{.server = server, .window = [weak]() -> std::shared_ptr<platform::Window> {
                                      auto self = weak.lock();
                                      return self && self->mSettingsWindow ? self->mSettingsWindow->window() : nullptr;
                                  }};
    // The row of display tiles under a preview, keeping a layer off single displays.
    const auto pageDisplays = [weak, server](DisplaySettings::Layer layer) {
        // The count is a function and not a number, so a display connected while the page is open
        // is counted at the next call. The bar is likewise built on demand, and stays an empty
        // view without display settings.
        return PageDisplays{.count = [server] { return server->screens().size(); },
                            .bar = [weak, layer]() -> platform::AnyView {
                                auto self = weak.lock();
                                if (!self || !self->mEnvironment.displaySettings) return platform::EmptyView();
                                return DisplayLayerBar{.layer = layer,
                                                       .settings = *self->mSettings,
                                                       .displays = *self->mEnvironment.displaySettings,
                                                       .wallpaper = *self->mWallpaper,
                                                       .sources = desktopSources(self->mEnvironment, self->mSkyModel),
                                                       .beep = self->mEnvironment.beep.get()};
                            }};
    };
    // The weather page carries the sound controls too, so it needs the same two objects as the
    // sound page and is left out without them.
    if (mEnvironment.sound && mEnvironment.soundCenter)
        pages.makers[SettingsSection::weather] = [weak, previewHost, pageDisplays, sound = mEnvironment.sound,
                                                  center = mEnvironment.soundCenter,
                                                  capture = mEnvironment.screenCapture](const SettingsPageContext& context) {
            auto self = weak.lock();
            if (!self) return platform::AnyView(SettingsPages::placeholder(SettingsSection::weather));
            return platform::AnyView(WeatherPage{.settings = *context.settings,
                                                 .wallpaper = *self->mWallpaper,
                                                 .tab = context.weatherTab,
                                                 .sound = *sound,
                                                 .center = center,
                                                 .displays = pageDisplays(DisplaySettings::Layer::weather),
                                                 .host = previewHost,
                                                 .desktopPicture = self->desktopPictureSource(),
                                                 .pictures = self->mEnvironment.thumbnails.get(),
                                                 .dockIcons = self->dockIconSource(),
                                                 .dockIconChanges = self->mEnvironment.dockIcons.get(),
                                                 .capture = capture,
                                                 .dockFound = DockTracker::dockFound(*self->mEnvironment.server),
                                                 .presets = self->mEnvironment.presets});
        };
    pages.makers[SettingsSection::sky] = [weak, previewHost, pageDisplays](const SettingsPageContext& context) {
        auto self = weak.lock();
        if (!self) return platform::AnyView(SettingsPages::placeholder(SettingsSection::sky));
        return platform::AnyView(SkyPage{.settings = *context.settings,
                                         .model = self->mSkyModel,
                                         .displays = pageDisplays(DisplaySettings::Layer::sky),
                                         .host = previewHost});
    };

    // The Now page and the scene customiser. Drawn into a picture, both take a scene's still from
    // the same source: the documentation folder ("docs") unless whoever draws them points it
    // elsewhere (setPictureStills).
    if (!mFullScreen)
        mFullScreen = FullScreenPreview::make({.server = server,
                                               .pictureDecoder = mEnvironment.pictureDecoder,
                                               .catalog = mEnvironment.sceneCatalog,
                                               .center = mEnvironment.soundCenter,
                                               .tilt = mEnvironment.tiltSettings,
                                               .thumbnails = mEnvironment.thumbnails});
    // Taken once for this set of pages and captured by value, so the Now page and the customiser
    // start from the same source of stills.
    const SceneStillSource stills = mPictureStills;
    if (mEnvironment.sound)
        pages.makers[SettingsSection::now] = [weak, previewHost, stills, server](const SettingsPageContext& context) {
            auto self = weak.lock();
            if (!self) return platform::AnyView(SettingsPages::placeholder(SettingsSection::now));
            const auto open = context.open;
            return platform::AnyView(NowPage{
                .settings = *context.settings,
                .wallpaper = self->mWallpaper,
                .library = self->mEnvironment.library.get(),
                .sound = *self->mEnvironment.sound,
                .center = self->mEnvironment.soundCenter,
                .fullScreen = self->mFullScreen,
                .open = open,
                .openFavorites =
                    [open, desk = self->mEnvironment.desk] {
                        // The filter is left with the desk before the section changes, so that the
                        // wallpaper page can already find the request there when it is opened. The
                        // other order would open the page first and filter afterwards.
                        desk->setRequestedFilter(WallpaperFilter{.favoritesOnly = true});
                        if (open) open(SettingsSection::wallpaper);
                    },
                .showFullScreen =
                    [weak, server] {
                        auto self = weak.lock();
                        if (!self) return;
                        // The full-screen picture goes to the screen of the window that has the
                        // keyboard at the moment of the click. With no such window no screen is
                        // named and the choice is left to show().
                        const auto key = server->keyWindow();
                        self->mFullScreen->show(*self->mSettings, *self->mWallpaper,
                                                key ? key->screen() : std::nullopt);
                    },
                .shuffle =
                    [weak] {
                        auto self = weak.lock();
                        if (!self || !self->mEnvironment.soundCenter) return;
                        // Built for a single call from the delegate's current models. It takes
                        // them by dereferencing, which is why the lines above first make sure of
                        // the delegate and the sound centre.
                        Shuffle{.settings = *self->mSettings,
                                .wallpaper = *self->mWallpaper,
                                .center = *self->mEnvironment.soundCenter,
                                .desk = self->mDesk,
                                .presets = *self->mEnvironment.presets,
                                .weatherBefore = NowPage::weatherBefore}
                            .surprise();
                    },
                .host = previewHost,
                .sources = desktopSources(self->mEnvironment, self->mSkyModel),
                .dockIcons = self->dockIconSource(),
                .dockIconChanges = self->mEnvironment.dockIcons.get(),
                .stills = stills,
                .reach = self->desktopReach(),
                .scenesFollowPointer = self->mEnvironment.server->desktopBandHearsPointer()});
        };
    pages.sceneEditor = mEnvironment.sceneEditor;
    if (!mSaveNotice) {
        // The writer thread reports; the notice changes on the main loop.
        mSaveNotice = std::make_shared<SaveNotice>();
        // Asks once for a failure that happened before the notice existed; the observer added next
        // reports just what comes after it is registered.
        mSaveNotice->report(mEnvironment.defaults.saveFailure());
        // The writer can report after the loop has ended (the last save, made as the application
        // quits): the report then goes nowhere.
        mSaveObserver = mEnvironment.defaults.addSaveObserver(
            [loop = server->mainLoop().handle(),
             notice = std::weak_ptr<SaveNotice>(mSaveNotice)](const std::optional<std::string>& failure) {
                // The observer is called on the writer's thread, so it carries the text over to
                // the main loop and touches the notice there. The notice is held weakly: if it is
                // gone by then, the report is dropped.
                loop.async([notice, failure] {
                    if (auto shown = notice.lock()) shown->report(failure);
                });
            });
    }
    pages.saveNotice = mSaveNotice;
    pages.customizer = [weak, stills, server](const std::string& sceneID, platform::Size available) {
        auto self = weak.lock();
        if (!self) return platform::AnyView(platform::EmptyView());
        return platform::AnyView(SceneCustomizeView{.sceneID = sceneID,
                                                    .available = available,
                                                    .editor = self->mEnvironment.sceneEditor,
                                                    .tilt = self->mEnvironment.tiltSettings,
                                                    .catalog = self->mEnvironment.sceneCatalog,
                                                    .notifications = &server->notificationCenter(),
                                                    .stills = stills,
                                                    .pictureDecoder = self->mEnvironment.pictureDecoder});
    };

    // Fills the sidebar card from the state of this moment and gives it callbacks that act on the
    // models later. The texts and flags are copies, so a change shows when the card is built
    // again; the observed list names the objects it was filled from. It gives no card once the
    // delegate is gone.
    pages.nowCard = [weak, server](WeatherSettings& settings, std::function<void()> openNow) -> std::optional<SidebarNowCard> {
        auto self = weak.lock();
        if (!self) return std::nullopt;
        auto& wallpaper = *self->mWallpaper;
        const auto selected = WallpaperCatalog::wallpaper(wallpaper.selectedID(), wallpaper.catalog());
        std::vector<SidebarNowCard::Display> displays;
        for (const auto& screen : server->screens()) {
            const std::string key = displayKey(screen);
            SidebarNowCard::Display display{.id = key};
            // A display without a wallpaper of its own goes into the list with its key alone.
            // SidebarNowCard::showings() then settles what it shows from the off sets and the two
            // switches.
            if (const auto own = wallpaper.wallpaper(key))
                display.wallpaper = SidebarNowCard::Showing{.kind = DisplayMiniature::Shows::wallpaper, .title = own->title,
                                                            .source = own->source};
            displays.push_back(display);
        }
        SidebarNowCard card;
        card.thumbnails = self->mEnvironment.thumbnails.get();
        card.reach = self->desktopReach();
        card.perDisplay = SidebarNowCard::showings(displays, Displays::off(), Displays::skyOff(), wallpaper.isOn(), settings.skyOn());
        // Chosen in the order wallpaper, sky, own picture. If wallpapers are on but the selected
        // id is not in the catalogue, the wallpaper is passed over, and with the sky on the card
        // says "Live sky". The title chosen here is also the card's wallpaper text further down.
        card.fallback = wallpaper.isOn() && selected
                            ? SidebarNowCard::Showing{.kind = DisplayMiniature::Shows::wallpaper, .title = selected->title,
                                                      .source = selected->source}
                        : settings.skyOn() ? SidebarNowCard::Showing{.kind = DisplayMiniature::Shows::sky, .title = "Live sky"}
                                           : SidebarNowCard::Showing{.kind = DisplayMiniature::Shows::own, .title = "Your wallpaper"};
        // The desktop's own picture, where the desktop shows it, is the main screen's.
        if (const auto main = server->mainScreen()) {
            const auto own = desktopPicture(*server, *main);
            // Filled in just where the own picture is the thing shown. Without this check it would
            // replace the source of a wallpaper, or give one to the sky. Every display of that
            // kind gets the main screen's picture.
            if (card.fallback.kind == DisplayMiniature::Shows::own) card.fallback.source = own;
            for (auto& showing : card.perDisplay)
                if (showing.kind == DisplayMiniature::Shows::own) showing.source = own;
        }
        card.wallpaperText = card.fallback.title;
        card.weatherText = NowText::weather(settings);
        if (self->mEnvironment.soundCenter)
            if (const auto& playing = self->mEnvironment.soundCenter->playing()) card.station = playing->title;
        card.wallpaperOn = wallpaper.isOn();
        // Looked up just while a wallpaper is on and known; otherwise the card keeps its default
        // for the flag.
        if (wallpaper.isOn() && selected)
            card.isFavorite = std::find(wallpaper.favorites().begin(), wallpaper.favorites().end(), selected->id) !=
                              wallpaper.favorites().end();
        card.followsPreset = wallpaper.followsPreset();
        card.followsTime = wallpaper.followsTime();
        if (self->mLockScreenMirror) {
            card.lockScreenOn = self->mLockScreenMirror->isOn();
            card.canRestoreExactly = self->mLockScreenMirror->canRestoreExactly();
        }
        card.action = std::move(openNow);
        // The settings are captured by address, unlike the delegate, so the object passed to this
        // function must outlive the card. The address is used just after the delegate has been
        // found alive.
        card.setWallpaperOn = [weak, settings = &settings](bool on) {
            if (auto self = weak.lock()) self->mDesk.setOn(on, *self->mWallpaper, *settings);
        };
        // The models that are certain to exist go in first; the sound centre, mirror and display
        // settings are added if present, since a null entry would be no object to observe. A new
        // source of data for the card belongs in this list too.
        card.observed = {&settings, self->mWallpaper.get(), &self->mDesk};
        if (self->mEnvironment.soundCenter) card.observed.push_back(self->mEnvironment.soundCenter.get());
        if (self->mLockScreenMirror) card.observed.push_back(self->mLockScreenMirror.get());
        if (self->mEnvironment.displaySettings) card.observed.push_back(self->mEnvironment.displaySettings.get());
        card.observed.push_back(self->mEnvironment.desk.get());
        card.desktopPictureChanges = &server->notificationCenter();
        card.toggleFavorite = [weak] {
            auto self = weak.lock();
            if (!self) return;
            // The selection is looked up again at the click. Capturing the one found while
            // building the card could mark a wallpaper the user has since left.
            if (const auto selected = WallpaperCatalog::wallpaper(self->mWallpaper->selectedID(), self->mWallpaper->catalog()))
                self->mWallpaper->toggleFavorite(*selected);
        };
        card.setFollowsPreset = [weak](bool on) {
            if (auto self = weak.lock()) self->mWallpaper->setFollowsPreset(on);
        };
        card.setFollowsTime = [weak](bool on) {
            auto self = weak.lock();
            if (!self) return;
            self->mWallpaper->setFollowsTime(on);
            // Applies the light at once for the date the sky shows; otherwise the wallpaper would
            // wait for the next call of wallpaperFollowsLight(). If that date lies in the sunrise
            // phase, light() gives goldenHour and the wallpaper is told that. Switching off leaves
            // the present wallpaper alone.
            if (on) self->mWallpaper->lightChanged(light(self->mSkyModel->timeline().phase(self->mSkyModel->shownDate())));
        };
        card.setLockScreenOn = [weak](bool on) {
            if (auto self = weak.lock(); self && self->mLockScreenMirror) self->mLockScreenMirror->setOn(on);
        };
        return card;
    };

    // The uninstaller acts on this running application.
    auto hook = std::make_shared<Uninstaller::Hook>();
    // The plan is worked out when it is asked for, from the locations valid then, and not when the
    // window opens.
    hook->plan = [] {
        return Uninstaller::plan({.executable = AppResources::executablePath(),
                                  .installed = LoginItem::isBundled(),
                                  .desktopID = "app.tessaly.Tessaly"},
                                 "tessaly",
                                 Uninstaller::currentLocations());
    };
    // Does the work of handBackLockScreen() while the application still runs, and answers whether
    // it succeeded. With no live wallpaper service there is nothing more to hand back and the
    // answer is true; a delegate already gone gives false.
    hook->services.restoreDesktop = [weak] {
        auto self = weak.lock();
        if (!self) return false;
        if (self->mLockScreenMirror) {
            // Switched off before the pictures are restored: a mirror still on could set its own
            // picture again at a later update and undo the restore.
            self->mLockScreenMirror->setOn(false);
            self->mLockScreenMirror->restore();
        }
        if (!self->mLiveWallpaper) return true;
        auto pause = self->mEnvironment.pause;
        // Without a pause from the environment the calling thread simply sleeps, so handBackNow()
        // can wait and look again before it returns. An environment that brings its own pause
        // decides how that time passes.
        if (!pause) pause = [](double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); };
        return self->mLiveWallpaper->handBackNow(kQuitLookAgainDelay, pause);
    };
    hook->services.removeLoginItem = [] {
        // An exception while removing the login item stops here, so the caller can go on with its
        // other steps.
        try {
            LoginItem::service().unregisterItem();
        } catch (const std::exception&) {
        }
    };
    hook->services.trash = [](const std::filesystem::path& item) { return platform::Trash::moveToTrash(item).has_value(); };
    hook->services.atExit = [weak](std::function<void()> task) {
        if (auto self = weak.lock()) {
            // The task is handed to the delegate's own atExit() and not run now. Within it the
            // delegate is again held weakly, because a strong hold would make the delegate keep
            // itself alive through its own list.
            self->atExit([self = weak, task = std::move(task)] {
                // The settings are written out before the task starts, so a save still pending
                // does not come after what the uninstaller does. If the delegate is already gone
                // this step is left out, but the task runs all the same.
                if (auto delegate = self.lock()) delegate->mEnvironment.defaults.synchronize();
                task();
            });
        }
    };
    hook->services.quit = [weak] {
        if (auto self = weak.lock())
            self->mEnvironment.server->mainLoop().async([weak] {
                // Quitting waits for the next turn of the loop, so the uninstaller's call returns
                // and its window finishes handling the click before terminate() begins. The
                // delegate is looked up again, since it may have gone in between.
                if (auto self = weak.lock()) self->terminate();
            });
    };
    pages.uninstaller = hook;
    return pages;
}

} // namespace tessaly
