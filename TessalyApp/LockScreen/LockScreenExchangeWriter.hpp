#pragma once

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Graphics/Bitmap.hpp"
#include "TessalyApp/LockScreen/LockScreenPicture.hpp"
#include "TessalyWallpaperShared/LockScreenExchange.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tessaly {

// The application's only writer of the lock-screen exchange folder. It turns what the lock screen
// should show (a picture file, stills of a live scene, per-display pictures, or nothing) into
// files in the folder and a new "current.json", then announces the change.
//
// Order on disk, for the plug-in reading at the same time: everything a record names is complete
// under its final name before the record is written; the record replaces the old one atomically;
// files the new record no longer names are removed only after it is in place. Each record carries
// the revision of the record on disk plus one, so revisions go on across restarts.
//
// Stills of a live scene are encoded at most once every 5 s (one request held back), retried every
// 0.4 s (25 times at most in a row) while the scene has no picture yet, and taken a second time
// 5.5 s after a scene change. Per-display stills are refreshed at most every 5 s.
//
// File failures are silent: nothing is reported, a later call repairs the state. Main thread only;
// the timers run on the main loop and hold the writer weakly.
class LockScreenExchangeWriter final
    : public std::enable_shared_from_this<LockScreenExchangeWriter> {
public:
    using Clock = std::function<double()>; // seconds since 1970
    using Frame = LockScreenPicture::Producer;

    // What the plug-in needs to run a scene.
    struct SceneRequest {
        std::string id;
        std::map<std::string, std::string> options;
        std::filesystem::path assets; // holds one folder per scene id
        std::map<std::string, std::filesystem::path> pictures;
        std::string mode;
        bool pauseOnBattery = false;
        bool pauseInLowPowerMode = false;
        bool operator==(const SceneRequest&) const = default;
    };

    // Waits run on `loop`; `clock` defaults to its calendar time. `notify` tells readers of a new
    // record (LockScreenExchange::postChanged for the application's writer).
    static std::shared_ptr<LockScreenExchangeWriter>
    make(std::filesystem::path folder, platform::MainLoop& loop, std::function<void()> notify,
         Clock clock = {});
    // The application's writer, on LockScreenExchange::folder(), telling the other processes of
    // the user through `notifications`.
    static std::shared_ptr<LockScreenExchangeWriter>
    makeStandard(platform::MainLoop& loop, platform::DistributedNotificationCenter& notifications);

    const std::filesystem::path& folder() const { return mFolder; }

    // Shows a picture file on every display without a picture of its own. The same path as last
    // time does nothing, even when the file's content changed.
    void show(const std::filesystem::path& file, const std::string& title);
    // Shows stills of a live scene; `frame` may be called later and more than once.
    void show(Frame frame, const std::string& title, const std::optional<SceneRequest>& scene);
    // Replaces the per-display pictures, keyed by display key; an empty map removes them all.
    void showOnDisplays(const std::map<std::string, LockScreenPicture>& pictures);
    // Shows nothing.
    void clear();

    // Encodes a HEIC picture at quality 0.9. False when it could not be written.
    static bool write(const platform::Bitmap& image, const std::filesystem::path& path);

    // What the writer remembers, for tests and diagnostics.
    const std::optional<std::string>& shownSource() const { return mShownSource; }
    const std::map<std::string, std::string>& displayPictures() const { return mDisplayPictures; }
    int framelessTries() const { return mFramelessTries; }

    LockScreenExchangeWriter(std::filesystem::path folder, platform::MainLoop& loop,
                             std::function<void()> notify, Clock clock);

private:
    struct PendingFrame {
        Frame frame;
        std::string title;
    };

    // Writes the record (with the current display map) and then removes what it no longer
    // names. False when the record could not be encoded or written: then nothing is removed or
    // announced.
    bool publish(LockScreenExchange::Current record);
    LockScreenExchange::Scene staged(const SceneRequest& request);
    std::optional<std::string> stagedFiles(const SceneRequest& request);
    // The revision for the next record; none when the one on disk cannot be followed.
    std::optional<std::int64_t> nextRevision() const;
    void dropLiveScene();
    void after(double seconds, std::function<void(LockScreenExchangeWriter&)> work);

    std::filesystem::path mFolder;
    platform::MainLoop* mLoop;
    Clock mClock;
    std::function<void()> mNotify;
    double mLastFrame = -1e300;
    std::optional<PendingFrame> mPendingFrame;
    std::optional<std::string> mShownSource;
    int mFramelessTries = 0;
    std::optional<std::string> mWantedScene;
    std::optional<std::string> mPictureScene;
    std::optional<SceneRequest> mShownScene;
    std::optional<SceneRequest> mPendingScene;
    std::map<std::string, std::string> mDisplayPictures;
    std::map<std::string, std::string> mDisplaySources;
    double mLastDisplayFrames = -1e300;
};

} // namespace tessaly
