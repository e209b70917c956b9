#pragma once

#include "Platform/Foundation/RunContext.hpp"
#include "Platform/Foundation/UserDefaults.hpp"

#include <filesystem>
#include <functional>
#include <memory>

namespace tessaly::platform {
class ColorSchemePreference;
class DesktopBackgroundSetter;
class DesktopNotifier;
class Dock;
class IsolatedDecoder;
class MainLoop;
class ScreenCapture;
class Session;
class SystemBeep;
class SystemConditions;
class UrlOpener;
class WindowServer;
} // namespace tessaly::platform

namespace tessaly {

class AppUpdater;
class DisplaySettings;
class DockIcons;
class EnergySettings;
class FilePresence;
class GallerySyncNotice;
class LiveWallpaperService;
class LockScreenExchangeWriter;
class LockScreenMedia;
class LockScreenMirror;
class LockScreenSettings;
class PresetSwitch;
class SceneCatalog;
class SceneEditor;
class SceneStill;
class SkyModel;
class SoundCenter;
class SoundSettings;
class ThumbnailCache;
class TiltSettings;
class UsageReporter;
class WallpaperDesk;
class WallpaperLibrary;
class WallpaperSettings;

// What the application runs on: the window server (and through it the main loop and the
// application's notification centre), the machine's services, the cross-process notification
// centre and the shared models it starts from. main() makes the real one from its run-time
// context; tests make their own.
struct AppEnvironment {
    std::shared_ptr<platform::WindowServer> server;
    std::shared_ptr<platform::SystemConditions> conditions;
    std::shared_ptr<platform::Session> session;
    std::shared_ptr<platform::Dock> dock;
    std::shared_ptr<platform::ScreenCapture> screenCapture;
    std::shared_ptr<platform::UrlOpener> urlOpener;
    // The alert sound the views ring (on an X11 desktop the display's bell); the delegate makes
    // one that only counts when left empty.
    std::shared_ptr<platform::SystemBeep> beep;
    platform::UserDefaults defaults = platform::UserDefaults::standard();
    // Decodes every picture from outside tessaly (downloads, the user's files, other programs'
    // icons and covers) in its limited program; every model and view that reads one is handed
    // this one. The delegate makes one beside the running program when left empty.
    std::shared_ptr<platform::IsolatedDecoder> pictureDecoder;
    // Tells whether a file is there, asking the file system on workers: the library, the
    // thumbnails, the wallpaper settings, the lock-screen routes and the views below all ask this
    // one. The delegate takes the library's when left empty (or makes one when that is empty too).
    std::shared_ptr<FilePresence> presence;
    // The gallery: its library (the built-in wallpapers on the default folder when left empty),
    // the decoded thumbnails the views of this application show, the notice of the last catalogue
    // refresh and the desk the pages share; the delegate makes what is left empty.
    std::shared_ptr<WallpaperLibrary> library;
    std::shared_ptr<ThumbnailCache> thumbnails;
    std::shared_ptr<GallerySyncNotice> gallerySync;
    std::shared_ptr<WallpaperDesk> desk;
    // The updater and the usage reporter (on `defaults`, the packaged receiver) of this
    // application; the delegate makes what is left empty.
    std::shared_ptr<AppUpdater> updater;
    std::shared_ptr<UsageReporter> usage;
    std::shared_ptr<WallpaperSettings> wallpaper;
    std::shared_ptr<SkyModel> skyModel;
    // The sound settings (on `defaults` when left empty).
    std::shared_ptr<SoundSettings> sound;
    // The sound hub; the delegate makes one over `sound` and the default sound device when none
    // is given.
    std::shared_ptr<SoundCenter> soundCenter;
    // The application's resource folder ("share/tessaly"); empty when it cannot be found, and
    // then scenes find none of their own files.
    std::filesystem::path resources;
    // The scene catalogue (from `resources` when left empty), its editor (posting on the window
    // server's notification centre), the still of the running scene, the energy, tilt and display
    // settings; the delegate makes what is left empty.
    std::shared_ptr<SceneCatalog> sceneCatalog;
    std::shared_ptr<SceneEditor> sceneEditor;
    std::shared_ptr<SceneStill> sceneStill;
    std::shared_ptr<EnergySettings> energySettings;
    std::shared_ptr<TiltSettings> tiltSettings;
    std::shared_ptr<DisplaySettings> displaySettings;
    // The presets' memory of the user's own weather, shared by every page that switches presets,
    // and the Dock's icons the weather previews draw; the delegate makes what is left empty.
    std::shared_ptr<PresetSwitch> presets;
    std::shared_ptr<DockIcons> dockIcons;
    // The lock-screen routes: settings on `defaults` when left empty, and routes made by the
    // delegate (on the standard files, telling other processes through `distributed`) for the
    // others.
    std::shared_ptr<LockScreenSettings> lockScreenSettings;
    std::shared_ptr<LockScreenMirror> lockScreenMirror;
    std::shared_ptr<LockScreenExchangeWriter> lockScreenWriter;
    std::shared_ptr<LiveWallpaperService> liveWallpaper;
    // Makes the now-playing and lyrics cards for one lock of the screen; without it a lock shows
    // only the lifted wallpaper.
    std::function<std::shared_ptr<LockScreenMedia>()> lockScreenMedia;
    // The desktop's own background setting, which takes the sky's picture and still wallpapers
    // where the desktop cannot keep our windows behind its own; when left empty, GNOME's
    // background setting where the window server allows no desktop windows (a Wayland desktop
    // without layer-shell) and the session is GNOME's, else none.
    std::shared_ptr<platform::DesktopBackgroundSetter> desktopBackground;
    // Follows the desktop's light or dark preference; none (or a null answer): light.
    std::function<std::shared_ptr<platform::ColorSchemePreference>()> colorScheme;
    // Waits this many seconds at quit, between the passes of the system wallpaper hand-back; a
    // real sleep when empty.
    std::function<void(double)> pause;
    // This process's end of the notifications between the user's processes; it outlives the
    // delegate. Needed only when the delegate makes the lock-screen routes itself.
    platform::DistributedNotificationCenter* distributed = nullptr;
    // Shows the desktop's notification bubbles (what the desktop cannot show is said there once);
    // none: no notice is shown.
    std::shared_ptr<platform::DesktopNotifier> notifier;
};

// The environment of the running program on `context`: the window server of makeAppWindowServer,
// the machine's conditions, the application's models (each made here, once per environment) on
// the standard user defaults and the lock-screen routes.
AppEnvironment makeAppEnvironment(const platform::RunContext& context);

} // namespace tessaly
