/*
 * Assembles an application for a picture run on a virtual window server, virtual session and
 * offline audio output, then hands out its settings pages. The SnapshotDesk constructor makes the
 * models in dependency order, keeps a hold on those it needs later and moves an AppEnvironment
 * full of them into makeApp. ScratchDefaults redirects XDG_CONFIG_HOME to a temporary copy of the
 * user's plist files for as long as it lives. For a desk to work on that copy, the ScratchDefaults
 * has to exist before the desk is built and outlive it.
 */
#include "TessalyApp/Snapshots/SnapshotDesk.hpp"

#include "Platform/Foundation/DistributedNotificationCenter.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Foundation/Paths.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "Platform/Media/OfflineAudioOutput.hpp"
#include "Platform/System/Dock.hpp"
#include "Platform/System/ScreenCapture.hpp"
#include "Platform/System/VirtualSession.hpp"
#include "Platform/System/VirtualSystemConditions.hpp"
#include "Platform/System/WindowServerDesktopPictures.hpp"
#include "Platform/Windowing/Virtual/VirtualWindowServer.hpp"
#include "TessalyApp/AppResources.hpp"
#include "TessalyApp/LockScreen/LiveWallpaperService.hpp"
#include "TessalyApp/LockScreen/LockScreenMirror.hpp"
#include "TessalyApp/LockScreen/LockScreenPage.hpp"
#include "TessalyApp/LockScreen/LockScreenSettings.hpp"
#include "TessalyApp/SettingsWindow/SettingsPages.hpp"
#include "TessalyApp/Sky/SkyModel.hpp"
#include "TessalyApp/Sound/MusicPlayer.hpp"
#include "TessalyApp/Sound/SoundCenter.hpp"
#include "TessalyApp/Sound/SoundEngine.hpp"
#include "TessalyApp/SettingsModels/SoundSettings.hpp"
#include "TessalyApp/Wallpaper/FilePresence.hpp"
#include "TessalyApp/Wallpaper/GallerySyncNotice.hpp"
#include "TessalyApp/Wallpaper/ThumbnailCache.hpp"
#include "TessalyApp/Wallpaper/WallpaperDesk.hpp"
#include "TessalyApp/Wallpaper/WallpaperLibrary.hpp"
#include "TessalyApp/Wallpaper/WallpaperSettings.hpp"
#include "Platform/Foundation/TimeZone.hpp"
#include "TessalyEngine/Overlay/Displays.hpp"
#include "TessalyEngine/Sky/ApproximateLocation.hpp"
#include "TessalyEngine/Sky/Solar.hpp"

#include <cstdlib>
#include <unistd.h>

namespace tessaly {

SnapshotDesk::SnapshotDesk(const platform::RunContext& context,
                           std::shared_ptr<platform::IsolatedDecoder> pictureDecoder,
                           const std::filesystem::path& scratch, const SnapshotAppMaker& makeApp,
                           std::optional<double> date)
    : loop(context.loop), date(date.value_or(context.loop.date())), pictureDecoder(std::move(pictureDecoder)) {
    server = platform::VirtualWindowServer::make(loop, context.notifications);
    auto defaults = platform::UserDefaults::standard();
    const auto presence = FilePresence::make(loop);
    const auto library = WallpaperLibrary::makeForApplication(loop, defaults, presence);
    wallpaper = WallpaperSettings::makeStandard(loop, *library);
    // `this->date` is the resolved time, while the parameter `date` may be empty. The lambda below
    // holds one computed number, so the sky model reads the same time however far the loop's clock
    // moves.
    const double pinned = pinnedSkyClock(this->date);
    sky = SkyModel::make(loop, context.notifications, [pinned] { return pinned; });
    sound = std::make_shared<SoundSettings>(defaults);
    mDistributed = std::make_unique<platform::DistributedNotificationCenter>(scratch / "notify", loop);
    mLockScreenSettings = std::make_shared<LockScreenSettings>(defaults, true);
    mMirror = std::make_shared<LockScreenMirror>(defaults, std::make_shared<platform::WindowServerDesktopPictures>(server),
                                                 scratch / "Lock Screen", loop);
    // The service is given the notification centre itself, not a share of it, so `mDistributed`
    // has to be made first. Its exchange folder lies under `scratch`, as do the centre's and the
    // mirror's.
    mLive = std::make_shared<LiveWallpaperService>(LiveWallpaperService::Collaborators{.folder = scratch / "exchange"},
                                                   loop, *mDistributed);

    AppEnvironment environment;
    environment.server = server;
    environment.conditions = std::make_shared<platform::VirtualSystemConditions>();
    environment.session = std::make_shared<platform::VirtualSession>(server.get());
    environment.dock = std::make_shared<platform::Dock>();
    environment.screenCapture = std::make_shared<platform::ScreenCapture>(*server);
    environment.defaults = defaults;
    environment.presence = presence;
    environment.library = library;
    // The constructor parameter of the same name was moved from in the initializer list, so only
    // the member still holds the decoder.
    environment.pictureDecoder = this->pictureDecoder;
    environment.thumbnails = ThumbnailCache::make(&loop, this->pictureDecoder, presence);
    environment.gallerySync = std::make_shared<GallerySyncNotice>(&loop);
    environment.desk = WallpaperDesk::make(wallpaper, library, server);
    environment.wallpaper = wallpaper;
    environment.skyModel = sky;
    environment.sound = sound;
    // Sound is never heard in a picture: the sound centre mixes into no device.
    std::filesystem::path sounds;
    // When the resource folder cannot be found, both paths keep their default value and the desk
    // is still built. Other exceptions end the construction.
    try {
        environment.resources = AppResources::folder();
        sounds = environment.resources / "Sounds";
    } catch (const AppResourcesError&) {
    }
    environment.soundCenter =
        SoundCenter::make(*sound, std::make_shared<MusicPlayer>(MusicPlayer::Services{}),
                          SoundEngine::make(std::make_shared<platform::OfflineAudioOutput>(), loop, sounds), loop);
    environment.lockScreenSettings = mLockScreenSettings;
    environment.lockScreenMirror = mMirror;
    environment.liveWallpaper = mLive;
    environment.distributed = mDistributed.get();
    // Comes last because the environment is moved away here and has to be complete.
    app = makeApp(std::move(environment));
}

// Moves the clock to solar noon, computed for realNow at a place estimated from the current time
// zone. Where no sun times exist, as in polar day or night, realNow is used unchanged.
double SnapshotDesk::pinnedSkyClock(double realNow) {
    const auto coordinate = ApproximateLocation::current(platform::TimeZone::current(), realNow);
    const auto times = Solar::times(realNow, coordinate.latitude, coordinate.longitude);
    return times ? times->solarNoon : realNow;
}

SnapshotDesk::~SnapshotDesk() {
    // The app goes first because its environment carried a bare pointer to `mDistributed`. Work
    // already queued on the loop then runs while the desk's other members still exist.
    app = {};
    loop.runPending();
}

SettingsPages SnapshotDesk::pages() const {
    auto pages = app.settingsPages();
    // The lock-screen page over the run's own routes (the application makes its routes at launch).
    auto* choices = mLockScreenSettings.get();
    // `choices` is a bare pointer to settings the desk owns, so the returned pages must not be
    // used after the desk is gone.
    pages.makers[SettingsSection::lockScreen] = [choices, mirror = mMirror, live = mLive, wallpaper = wallpaper,
                                                 server = server, decoder = pictureDecoder](const SettingsPageContext&) {
        // Read each time the page is made, so it follows the server's current main screen; without
        // one the page gets no size.
        const auto main = server->mainScreen();
        return platform::AnyView(LockScreenPage{.choices = choices,
                                                .mirror = mirror,
                                                .wallpaper = wallpaper,
                                                .live = live,
                                                .available = server->hasSpaces(),
                                                .screen = main ? std::optional(main->frame.size()) : std::nullopt,
                                                .pictureDecoder = decoder});
    };
    return pages;
}

ScratchDefaults::ScratchDefaults() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tessaly-snapshot-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::filesystem::filesystem_error(
        "cannot make a scratch folder", pattern, std::error_code(errno, std::generic_category()));
    // mkdtemp has replaced the six X characters inside `pattern`, so the string now names the real
    // folder.
    mFolder = pattern;
    // A copy of the user's domains, so the pictures show the user's own choices.
    const auto own = platform::Paths::config() / "tessaly";
    // The copying is best effort: if the user's folder is missing, the loop has no entries and the
    // scratch domain starts empty. Only plist files directly in that folder are taken, not those
    // in subfolders.
    std::error_code error;
    std::filesystem::create_directories(mFolder / "config" / "tessaly", error);
    for (const auto& entry : std::filesystem::directory_iterator(own, error))
        if (entry.is_regular_file(error) && entry.path().extension() == ".plist")
            std::filesystem::copy_file(entry.path(), mFolder / "config" / "tessaly" / entry.path().filename(), error);
    // Copied into a string because setenv may invalidate the pointer from getenv. An unset
    // variable leaves `mPrevious` empty, which tells the destructor to unset it again. The
    // variable is process-wide, so nested instances must end in reverse order.
    if (const char* previous = std::getenv("XDG_CONFIG_HOME")) mPrevious = previous;
    ::setenv("XDG_CONFIG_HOME", (mFolder / "config").c_str(), 1);
}

ScratchDefaults::~ScratchDefaults() {
    // Flushed while XDG_CONFIG_HOME still names the scratch folder and before that folder is
    // removed.
    platform::UserDefaults::standard().synchronize();
    if (mPrevious) ::setenv("XDG_CONFIG_HOME", mPrevious->c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
    // The error_code form keeps a failed removal from throwing out of the destructor, which would
    // end the process.
    std::error_code error;
    std::filesystem::remove_all(mFolder, error);
}

} // namespace tessaly
