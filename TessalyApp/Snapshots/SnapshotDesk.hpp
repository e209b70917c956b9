#pragma once

#include "Platform/Foundation/RunContext.hpp"
#include "TessalyApp/AppEnvironment.hpp"
#include "TessalyApp/Now/SceneStillSource.hpp"
#include "TessalyApp/SettingsWindow/SettingsPages.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tessaly::platform {
class IsolatedDecoder;
class VirtualWindowServer;
class DistributedNotificationCenter;
} // namespace tessaly::platform

namespace tessaly {

class LiveWallpaperService;
class LockScreenMirror;
class LockScreenSettings;
class SkyModel;
class SoundCenter;
class SoundSettings;
class WallpaperSettings;

// What the documentation pictures take of the application made over the desk's environment: its
// environment as the application completed it (the models it made for what was left empty), its
// settings pages and where their previews find scene stills. `owner` keeps the application while
// the desk lives; the rest is valid as long as it does.
struct SnapshotApp {
    std::shared_ptr<void> owner;
    const AppEnvironment* environment = nullptr;
    std::function<SettingsPages()> settingsPages;
    std::function<void(SceneStillSource)> setPictureStills;
};
// Makes the application over an environment (main.cpp hands over its delegate's maker).
using SnapshotAppMaker = std::function<SnapshotApp(AppEnvironment)>;

// What the documentation pictures are drawn from: a headless window server, the application's
// shared models and its settings pages, all on the defaults domain of the run (a scratch copy,
// see ScratchDefaults). The application is made (by `makeApp`) only as the maker of the settings
// pages: it is never launched, so no status item, overlay, sound or timer starts. Files the
// pages' models keep (the lock screen's exchange and mirror) go into `scratch`.
struct SnapshotDesk {
    // Outside pictures are read with `pictureDecoder`. The pictures are drawn as on `date`
    // (seconds since 1970); none: the present moment.
    SnapshotDesk(const platform::RunContext& context, std::shared_ptr<platform::IsolatedDecoder> pictureDecoder,
                 const std::filesystem::path& scratch, const SnapshotAppMaker& makeApp,
                 std::optional<double> date = std::nullopt);
    ~SnapshotDesk();
    SnapshotDesk(const SnapshotDesk&) = delete;
    SnapshotDesk& operator=(const SnapshotDesk&) = delete;

    platform::MainLoop& loop;
    // The moment the pictures are drawn as on (seconds since 1970).
    double date;
    std::shared_ptr<platform::IsolatedDecoder> pictureDecoder;
    std::shared_ptr<platform::VirtualWindowServer> server;
    std::shared_ptr<WallpaperSettings> wallpaper;
    std::shared_ptr<SkyModel> sky;
    std::shared_ptr<SoundSettings> sound;
    SnapshotApp app;

    // The pages of the settings window, as the running application makes them.
    SettingsPages pages() const;

    // The moment the sky's clock stands at in a documentation run made at `realNow`: the solar
    // noon of that day where the time zone places the user (the real time on a day without
    // sunrise), so the day strip's "Now" marker sits in the open between sunrise and sunset
    // whenever the pictures are made.
    static double pinnedSkyClock(double realNow);

private:
    std::unique_ptr<platform::DistributedNotificationCenter> mDistributed;
    std::shared_ptr<LockScreenSettings> mLockScreenSettings;
    std::shared_ptr<LockScreenMirror> mMirror;
    std::shared_ptr<LiveWallpaperService> mLive;
};

// The defaults domain of a documentation run: a scratch folder holding a copy of the user's
// tessaly domains, made the configuration folder ($XDG_CONFIG_HOME) of this process while it
// lives, so whatever the run stages or whatever happens to it, the user's own settings are
// neither changed nor locked. Made before any defaults domain is opened; removed when it goes.
class ScratchDefaults {
public:
    ScratchDefaults();
    ~ScratchDefaults();
    ScratchDefaults(const ScratchDefaults&) = delete;
    ScratchDefaults& operator=(const ScratchDefaults&) = delete;

    const std::filesystem::path& folder() const { return mFolder; }

private:
    std::filesystem::path mFolder;
    std::optional<std::string> mPrevious;
};

} // namespace tessaly
