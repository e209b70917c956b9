#pragma once

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/SerialWorker.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "Platform/Observation/ObservableObject.hpp"
#include "Platform/Observation/Published.hpp"
#include "Platform/Observation/Signal.hpp"
#include "Platform/System/DesktopPictures.hpp"
#include "TessalyApp/LockScreen/LockScreenPicture.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace tessaly {

// The lock-screen route that needs neither the plug-in nor windows over the lock: the wallpaper
// becomes every screen's desktop picture, which the lock screen shows. Scene frames are written
// as PNG files into the mirror's own folder, one batch at most every 5 s. Before it first
// replaces a screen's picture the mirror reads what the screen shows, the whole of it (Plasma's
// wallpaper plug-in and its settings, an empty entry for the desktop's default, GNOME's and
// Xfce's keys as they are), and saves it in the defaults, one entry per screen; standing down
// (switched off, at quit) it puts exactly that back, before any change still on its way to the
// desktop, which is given up. An entry stays saved until the desktop took it back, so a run that
// ended before (a crash, a kill, a desktop too slow at quit) is handed back first at the next
// start (handBackLeftovers). A desktop may answer late (Plasma's scripts, GNOME's and Xfce's
// settings tools): the pictures are set when the readings have come, and a screen whose reading
// did not come within the desktop's limit is left as it is.
//
// Only files inside the mirror's own folder are ever deleted, and one it showed only once the
// desktop has the next picture (or, standing down, once the user's pictures are back and no
// screen's reading names it); frames an earlier run left go once no screen names them. Main
// thread only; the delayed batch and the desktop's answers run on the main loop and hold the
// mirror weakly.
class LockScreenMirror final : public platform::ObservableObject,
                               public std::enable_shared_from_this<LockScreenMirror> {
public:
    using Picture = LockScreenPicture;
    using Clock = std::function<double()>; // seconds since 1970

    static constexpr std::string_view onKey = "wallpaper.lockScreen";
    static constexpr std::string_view savedKey = "wallpaper.lockScreen.before";
    static constexpr double kFrameInterval = 5.0;

    // What one screen showed before the mirror: its picture (empty where it showed no picture
    // file) and the rest of the desktop's settings for it.
    struct Saved {
        std::filesystem::path url;
        platform::DesktopPictureOptions options;
        bool operator==(const Saved&) const = default;
    };

    // Frames are paced on `loop`; `clock` defaults to its calendar time.
    LockScreenMirror(platform::UserDefaults defaults,
                     std::shared_ptr<platform::DesktopPictures> desktop,
                     std::filesystem::path folder, platform::MainLoop& loop, Clock clock = {});
    // The application's mirror over the standard defaults, the window server's desktop pictures
    // and "tessaly/Lock Screen" in Application Support.
    static std::shared_ptr<LockScreenMirror>
    makeStandard(std::shared_ptr<platform::DesktopPictures> desktop, platform::MainLoop& loop);

    bool isOn() const { return mIsOn; }
    const platform::Published<bool>& isOnProperty() const { return mIsOn; }
    // A different value is stored, switching off restores, then `changes` is sent.
    void setOn(bool on);
    platform::Signal changes;

    // Something is shown, or pictures are saved.
    bool isShowing() const;
    // False when a screen shows something that is not a picture file (the desktop reports a
    // path that is not absolute), which cannot be set back as a picture.
    bool canRestoreExactly() const;
    // Whether the file lies inside the mirror's folder (the folder itself does not count).
    bool isOurs(const std::optional<std::filesystem::path>& file) const;
    std::map<std::string, Saved> savedPictures() const;
    void setSavedPictures(const std::map<std::string, Saved>& pictures);

    // Shows `main` on every screen without an entry in `others`, and each entry on its screen.
    void show(const Picture& main, const std::map<std::string, Picture>& others);
    // Puts back every saved picture of a connected screen, forgets what was shown, and deletes the
    // mirror's frames once the desktop has the saved pictures back and no screen names them.
    void restore();
    // A restore() is still on its way to the desktop (its pictures set, its frames not deleted).
    bool isHandingBack() const { return mHandingBack > 0; }
    // At the start: puts back what an earlier run saved and did not give back (a restore() that
    // could not finish, a run that was killed), and deletes the frames it left in the folder once
    // no screen names them.
    void handBackLeftovers();

    // The last picture shown found no screen to set it on (the desktop names none), so nothing
    // is set; false again once one is set, and after restore().
    bool findsNoScreen() const { return mFindsNoScreen; }

    const std::optional<std::filesystem::path>& shown() const { return mShown; }
    const std::map<std::string, std::filesystem::path>& shownOthers() const { return mShownOthers; }
    const std::filesystem::path& folder() const { return mFolder; }
    const std::shared_ptr<platform::DesktopPictures>& desktop() const { return mDesktop; }

private:
    struct Request {
        Picture main;
        std::map<std::string, Picture> others;
    };
    struct Target {
        std::filesystem::path main;
        std::map<std::string, std::filesystem::path> others;
    };
    void apply(const std::filesystem::path& main,
               const std::map<std::string, std::filesystem::path>& others);
    void readingCame(const std::string& key, std::optional<platform::DesktopPictureReading> reading);
    void change(const Target& target);
    // The files the mirror shows, waits to show or has retired.
    std::set<std::filesystem::path> inUse() const;
    void dropUnshown(const Target& target);
    // Deletes the retired files that neither the mirror nor any screen's reading names.
    void deleteUnnamed();
    // Deletes those of `candidates` that are retired and neither in use nor `named`.
    void deleteRetired(const std::set<std::filesystem::path>& candidates, const std::set<std::filesystem::path>& named);
    std::optional<std::filesystem::path> write(const platform::Bitmap& image);
    std::optional<std::filesystem::path> resolve(const Picture& picture);
    void deleteIfOurs(const std::filesystem::path& file) const;

    platform::UserDefaults mDefaults;
    std::shared_ptr<platform::DesktopPictures> mDesktop;
    std::filesystem::path mFolder;
    platform::MainLoop* mLoop;
    Clock mClock;
    platform::Published<bool> mIsOn;
    double mLastWrite = -1e300;
    std::optional<Request> mPending;
    std::optional<std::filesystem::path> mShown;
    std::map<std::string, std::filesystem::path> mShownOthers;
    int mWritten = 0;
    // Screens whose own picture was read since the mirror began showing.
    std::set<std::string> mRead;
    // What is to be shown once the readings on their way have come.
    std::optional<Target> mWanted;
    std::map<std::string, std::optional<platform::DesktopPictureReading>> mReadings;
    int mReadingsDue = 0;
    // Bumped by restore(): answers to what was asked before it are dropped.
    unsigned mRound = 0;
    // Restore work on its way to the desktop.
    int mHandingBack = 0;
    // The mirror's files it no longer shows, deleted once nothing names them.
    std::set<std::filesystem::path> mRetired;
    // Lists the frames folder for the frames an earlier run left, off the main thread (the data
    // folder may lie on a share that stops answering); never waited for.
    std::unique_ptr<platform::SerialWorker> mFolderLister;
    bool mSaidNoAnswer = false;
    bool mSaidNoScreens = false;
    platform::Published<bool> mFindsNoScreen{*this, false};
};

} // namespace tessaly
