#pragma once

#include "Platform/Foundation/MainLoop.hpp"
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
#include <string>

namespace tessaly {

// The lock-screen route that needs neither the plug-in nor windows over the lock: the wallpaper
// becomes every screen's desktop picture, which the lock screen shows. Scene frames are written
// as PNG files into the mirror's own folder, one batch at most every 5 s. Before it first
// replaces a screen's picture the mirror saves that picture and its options in the defaults, and
// puts them back when it stands down.
//
// Only files inside the mirror's own folder are ever deleted. Main thread only; the delayed batch
// runs on the main loop and holds the mirror weakly.
class LockScreenMirror final : public platform::ObservableObject,
                               public std::enable_shared_from_this<LockScreenMirror> {
public:
    using Picture = LockScreenPicture;
    using Clock = std::function<double()>; // seconds since 1970

    static constexpr std::string_view onKey = "wallpaper.lockScreen";
    static constexpr std::string_view savedKey = "wallpaper.lockScreen.before";
    static constexpr double kFrameInterval = 5.0;

    // One screen's own picture from before the mirror.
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
    // Puts back every saved picture of a connected screen, deletes the mirror's frames and forgets
    // what was shown.
    void restore();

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
    void apply(const std::filesystem::path& main,
               const std::map<std::string, std::filesystem::path>& others);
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
    bool mSaidNoScreens = false;
    platform::Published<bool> mFindsNoScreen{*this, false};
};

} // namespace tessaly
