/*
 * Turns lock and unlock events into at most one open Session. start() wires the watcher and the
 * settings publisher to weak callbacks, and refresh() runs or stops the watcher as the settings
 * ask. locked() makes the session, fills its model, starts its media and then shows the window and
 * the lifted wallpaper; unlocked() takes all of that down again. The window calls rely on this
 * order, because place() asks the session's media for the root view.
 */
#include "TessalyApp/LockScreen/LockScreenController.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Windowing/WindowLevel.hpp"
#include "Platform/Windowing/WindowServer.hpp"
#include "Platform/Windowing/WorkspaceNotifications.hpp"

namespace tessaly {

using platform::WindowLevel::kShielding;

LockScreenController::LockScreenController(Collaborators collaborators,
                                           LockScreenSettings& settings, platform::MainLoop& loop)
    : mCollaborators(std::move(collaborators)), mSettings(settings), mLoop(loop),
      mWatcher(std::make_shared<LockStateWatcher>(mCollaborators.session, loop)) {}

LockScreenController::~LockScreenController() {
    mWatcher->stop();
}

// The controller must already be owned by a shared_ptr: otherwise weak_from_this() is empty and
// the callbacks wired here do nothing.
void LockScreenController::start() {
    mWatcher->onLock = [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->locked();
    };
    mWatcher->onUnlock = [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->unlocked();
    };
    mChanges = mSettings.changes.publisher().receiveOn(mLoop).sink([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->refresh();
    });
    refresh();
}

std::int32_t LockScreenController::wallpaperLevel() const {
    const auto level = mSettings.defaults().integerForKey(wallpaperLevelKey);
    // A stored 0, 2000 or negative number is out of range and gives the default level.
    return level >= 1 && level <= 1999 ? static_cast<std::int32_t>(level)
                                       : LockScreenSpace::kDefaultLevel;
}

void LockScreenController::refresh() {
    const auto choices = mSettings.choices();
    const bool probe = mSettings.defaults().boolForKey(debugProbeKey);
    // The lock is followed wherever the session reports one, also where nothing can be put over
    // it (X11): the lock state is the application's to know, and the screensaver route draws the
    // lock view itself.
    const bool wanted = probe || choices.player || choices.liveWallpaper;
    if (wanted) {
        if (!mWatcher->isStarted()) mWatcher->start();
    } else if (mWatcher->isStarted()) {
        // The session has to end before the watcher stops, as no unlock event can be counted on
        // afterwards to end it.
        unlocked();
        mWatcher->stop();
    }
}

void LockScreenController::locked() {
    if (mSettings.defaults().boolForKey(debugProbeKey)) {
        // The lock is checked again when the delay is over, so the probe does not run if the
        // session has been unlocked by then.
        mLoop.after(kProbeDelay, [weak = weak_from_this()] {
            auto self = weak.lock();
            if (self && self->mWatcher->isLocked() && self->mCollaborators.probe)
                self->mCollaborators.probe();
        });
    }
    const auto choices = mSettings.choices();
    // A repeated lock event keeps the open session; replacing it here would skip the teardown that
    // unlocked() does.
    if (mSession) return;
    if (!mCollaborators.space || !mCollaborators.space->isAvailable()) return;
    if (!choices.player && !choices.liveWallpaper) return;
    mSession = std::make_shared<Session>();
    if (mCollaborators.makeMedia) mSession->media = mCollaborators.makeMedia();
    connect(*mSession, choices);
    if (choices.player) showCards(*mSession);
    if (choices.liveWallpaper && mCollaborators.backdrop && mCollaborators.backdrop->isEnabled() &&
        mSettings.wallpaperRoute() == LockScreenRules::WallpaperRoute::window)
        showWallpaper(mSession);
}

void LockScreenController::connect(Session& session, const LockScreenChoices& choices) {
    auto& model = *session.model;
    model.showsPlayer = choices.player;
    model.showsLyrics = choices.player && choices.lyrics;
    model.appearance = choices.appearance;
    model.setOpensCover(choices.player && choices.fullScreenCover);
    if (!choices.player || !session.media) return;
    session.media->start(choices.lyrics);
}

void LockScreenController::showCards(Session& session) {
    // showWallpaper() comes here too, possibly after the player has opened the window, and must
    // not make a second one.
    if (session.window) return;
    session.window = LockScreenWindow::make(mCollaborators.server, true);
    place(session);
    session.window->window().orderFrontRegardless();
    mCollaborators.space->adopt(session.window->window(), LockScreenSpace::kDefaultLevel);
    if (mScreenObserver) return;
    mScreenObserver = mCollaborators.server->notificationCenter().addObserver(
        std::string(platform::WorkspaceNotifications::kApplicationDidChangeScreenParameters),
        nullptr, [weak = weak_from_this()](const platform::Notification&) {
            auto self = weak.lock();
            if (self && self->mSession) self->place(*self->mSession);
        });
}

void LockScreenController::place(Session& session) {
    if (!session.window) return;
    const auto screens = mCollaborators.server->screens();
    std::optional<platform::Screen> target;
    for (const auto& screen : screens) {
        // The first screen with a top safe-area inset wins, then the main screen, then the first
        // in the list. With no screen at all the window keeps its frame and gets no root.
        if (screen.safeAreaInsets.top > 0) {
            target = screen;
            break;
        }
    }
    if (!target) target = mCollaborators.server->mainScreen();
    if (!target && !screens.empty()) target = screens.front();
    if (!target) return;
    session.window->window().setFrame(target->frame, false);
    // The view is made for a given size, so a screen change needs a new root as well as a new
    // frame.
    if (session.media)
        session.window->setRoot(session.media->view(session.model, target->frame.size()));
}

void LockScreenController::showWallpaper(const std::shared_ptr<Session>& session) {
    const auto level = wallpaperLevel();
    const bool lifted = mCollaborators.backdrop->enterLockScreen(
        kShielding,
        [space = mCollaborators.space, level](const std::shared_ptr<platform::Window>& window) {
            // A window without a positive number is passed over, and the space is asked again
            // because this callback may run later than the check in locked().
            if (window && window->windowNumber() > 0 && space && space->isAvailable())
                space->adopt(*window, level);
        });
    if (!lifted) return;
    // The model stores this closure and the session owns the model, so a strong session pointer
    // here would form a cycle and keep both alive.
    session->model->enterPassword = [weakSelf = weak_from_this(),
                                     weakSession = std::weak_ptr(session)] {
        if (auto self = weakSelf.lock()) self->mCollaborators.backdrop->hideOnLockScreen();
        if (auto live = weakSession.lock()) live->model->showsWallpaperChrome = false;
    };
    session->model->showsWallpaperChrome = true;
    showCards(*session);
}

void LockScreenController::unlocked() {
    if (!mSession) return;
    // The member is emptied first, so a callback that runs during the teardown, or a second
    // unlock, finds no session.
    const auto session = std::move(mSession);
    mSession.reset();
    mScreenObserver.remove();
    if (session->media) session->media->stop();
    if (session->window) {
        session->window->window().orderOut();
        session->window->setRoot(platform::EmptyView());
        session->window->window().close();
        session->window.reset();
    }
    // Runs for every session that ends, also one that never lifted the wallpaper.
    if (mCollaborators.backdrop) mCollaborators.backdrop->leaveLockScreen();
}

} // namespace tessaly
