#pragma once

#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Graphics/Geometry.hpp"
#include "Platform/Observation/Cancellable.hpp"
#include "Platform/UI/AnyView.hpp"
#include "TessalyApp/LockScreen/LockScreenBackdrop.hpp"
#include "TessalyApp/LockScreen/LockScreenMedia.hpp"
#include "TessalyApp/LockScreen/LockScreenModel.hpp"
#include "TessalyApp/LockScreen/LockScreenSettings.hpp"
#include "TessalyApp/LockScreen/LockScreenSpace.hpp"
#include "TessalyApp/LockScreen/LockScreenWindow.hpp"
#include "TessalyApp/LockScreen/LockStateWatcher.hpp"

#include <functional>
#include <memory>

namespace tessaly::platform {
class MainLoop;
}

namespace tessaly {

// Decides what the application puts in front of the lock screen while the session is locked, and
// takes it away at unlock: the cards panel when the player is on, and on the window route the
// desktop wallpaper windows lifted over the lock (then the panel too, for the clock and the
// "Enter Password" pill). Settings changes take effect at the next lock; the watcher runs while
// the player or the live wallpaper is on, or the diagnostics probe is, whether or not the window
// server can put windows over the lock (where it cannot, no session opens and nothing is shown).
//
// Main thread only; every callback holds the controller (and the lock's session) weakly.
class LockScreenController final : public std::enable_shared_from_this<LockScreenController> {
public:
    static constexpr std::string_view debugProbeKey = "lockScreen.debugProbe";
    static constexpr std::string_view wallpaperLevelKey = "lockScreen.wallpaperLevel";
    static constexpr double kProbeDelay = 2.5;

    struct Collaborators {
        std::shared_ptr<platform::WindowServer> server;
        std::shared_ptr<LockScreenBackdrop> backdrop;
        std::shared_ptr<LockScreenSpace> space;
        std::shared_ptr<platform::Session> session;
        std::function<std::shared_ptr<LockScreenMedia>()> makeMedia;
        // Runs the diagnostics probe (2.5 s after each lock still in force, while the probe is on).
        std::function<void()> probe;
    };

    // One lock's state; never reused.
    struct Session {
        std::shared_ptr<LockScreenModel> model = std::make_shared<LockScreenModel>();
        std::shared_ptr<LockScreenMedia> media;
        std::shared_ptr<LockScreenWindow> window;
    };

    // Everything runs on `loop`.
    LockScreenController(Collaborators collaborators, LockScreenSettings& settings,
                         platform::MainLoop& loop);
    ~LockScreenController();

    // Wires the watcher and the settings, then refreshes.
    void start();
    // Runs the watcher only when needed.
    void refresh();
    void locked();
    void unlocked();

    const std::shared_ptr<Session>& session() const { return mSession; }
    const std::shared_ptr<LockStateWatcher>& watcher() const { return mWatcher; }
    // The level of the space that holds the lifted wallpaper windows.
    std::int32_t wallpaperLevel() const;

private:
    void connect(Session& session, const LockScreenChoices& choices);
    void showCards(Session& session);
    void place(Session& session);
    void showWallpaper(const std::shared_ptr<Session>& session);

    Collaborators mCollaborators;
    LockScreenSettings& mSettings;
    platform::MainLoop& mLoop;
    std::shared_ptr<LockStateWatcher> mWatcher;
    platform::Cancellable mChanges;
    std::shared_ptr<Session> mSession;
    platform::NotificationCenter::ObserverToken mScreenObserver;
};

} // namespace tessaly
