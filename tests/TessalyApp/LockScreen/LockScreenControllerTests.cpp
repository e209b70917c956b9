/*
 * Drives a LockScreenController through locks and unlocks with a virtual session, a virtual window
 * server and a main loop moved by hand. A lock opens a session that owns a model, a panel window
 * and a media source; the unlock stops the media, hides the panel and tells the backdrop to leave.
 * Tests store their settings before makeController(), because start() decides from them whether
 * locks are watched. Settings changed later take effect once the loop has run its pending work.
 */
#include "TessalyApp/LockScreen/LockScreenController.hpp"

#include "Platform/System/VirtualSession.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Windowing/Virtual/VirtualWindowServer.hpp"
#include "Platform/Windowing/WindowLevel.hpp"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

using namespace platform;

// Stands in for the desktop wallpaper and keeps the rule that its window is lifted at most once
// until leaveLockScreen(). The counters show which calls the controller made, even those that
// changed nothing.
struct FakeBackdrop final : LockScreenBackdrop {
    bool enabled = true;
    bool lifted = false;
    int hides = 0, leaves = 0;
    std::shared_ptr<Window> window;
    bool isEnabled() const override { return enabled; }
    bool enterLockScreen(std::int32_t level, Adopt adopt) override {
        // A refusal leaves the window's level and order alone and never calls adopt, so the
        // controller must cope with having no wallpaper window.
        if (!enabled || lifted || !window) return false;
        lifted = true;
        window->setLevel(level);
        window->orderFrontRegardless();
        // The window is handed over only after it has its level and is in front; the controller
        // then places it in a space.
        adopt(window);
        return true;
    }
    void hideOnLockScreen() override { ++hides; }
    void leaveLockScreen() override {
        ++leaves;
        lifted = false;
    }
};

// Counts starts and stops instead of following a player, and keeps the last size so that a test
// can see which screen the view was built for.
struct FakeMedia final : LockScreenMedia {
    int starts = 0, stops = 0;
    bool lyrics = false;
    Size lastSize;
    void start(bool withLyrics) override {
        ++starts;
        lyrics = withLyrics;
    }
    void stop() override { ++stops; }
    AnyView view(const std::shared_ptr<LockScreenModel>&, Size size) override {
        lastSize = size;
        return EmptyView();
    }
};

// Member order matters: the server needs the loop and the centre when it is made, and the
// controller comes last so that it is destroyed first, while everything it was given still exists.
struct ControllerFixture : ::testing::Test {
    ManualMainLoopScope scope;
    NotificationCenter centre;
    std::shared_ptr<VirtualWindowServer> server = VirtualWindowServer::make(scope.loop(), centre);
    std::shared_ptr<VirtualSession> session = std::make_shared<VirtualSession>();
    std::shared_ptr<FakeBackdrop> backdrop = std::make_shared<FakeBackdrop>();
    std::shared_ptr<LockScreenSpace> space = std::make_shared<LockScreenSpace>(server);
    UserDefaults defaults{"controller-tests"};
    std::unique_ptr<LockScreenSettings> settings;
    // Holds one entry for each makeMedia call, so its size tells how many media sources the
    // controller asked for.
    std::vector<std::shared_ptr<FakeMedia>> media;
    int probes = 0;
    std::shared_ptr<LockScreenController> controller;

    ControllerFixture() {
        // Values left in this domain by an earlier test must be gone before LockScreenSettings is
        // built on it.
        defaults.removeDomain();
        settings = std::make_unique<LockScreenSettings>(defaults);
        backdrop->window = std::make_shared<Window>(server, Rect{0, 0, 100, 100});
    }
    void makeController() {
        controller = std::make_shared<LockScreenController>(
            LockScreenController::Collaborators{.server = server,
                                                .backdrop = backdrop,
                                                .space = space,
                                                .session = session,
                                                .makeMedia =
                                                    [this] {
                                                        media.push_back(
                                                            std::make_shared<FakeMedia>());
                                                        return media.back();
                                                    },
                                                .probe = [this] { ++probes; }},
            *settings, scope.loop());
        controller->start();
    }
    // Null without a session and also for a session without a window, so one check covers both.
    std::shared_ptr<Window> panel() const {
        const auto& current = controller->session();
        return current && current->window ? current->window->hosting()->window() : nullptr;
    }
    // Looks through every space for the window number and gives the level of the first space
    // holding it, or nothing if the window is in none.
    std::optional<std::int32_t> spaceLevelOf(std::int64_t number) const {
        for (const auto& record : server->spaces())
            for (auto window : record.windowNumbers)
                if (window == number) return record.absoluteLevel;
        return std::nullopt;
    }
};

TEST_F(ControllerFixture, NothingIsWatchedWhileNothingIsWanted) {
    makeController();
    EXPECT_FALSE(controller->watcher()->isStarted());
    // With default settings the watcher is not started, so the lock goes unnoticed.
    session->lock();
    EXPECT_FALSE(controller->session());
}

TEST_F(ControllerFixture, ThePlayerShowsTheCardsOverTheLock) {
    settings->setPlayer(true);
    settings->setLyrics(true);
    makeController();
    session->lock();
    // lock() has already opened the session; reporting the same lock again must not open a second
    // one.
    session->post(SessionEvent::screenIsLocked);
    ASSERT_TRUE(panel());
    ASSERT_EQ(media.size(), 1u) << "one session per lock";
    EXPECT_EQ(media[0]->starts, 1);
    EXPECT_TRUE(media[0]->lyrics);
    EXPECT_TRUE(panel()->isVisible());
    EXPECT_EQ(panel()->level(), WindowLevel::kShielding + 1);
    EXPECT_TRUE(panel()->canBecomeVisibleWithoutLogin());
    // Two levels are at work: the window's own level, and the absolute level of the space the
    // window is put in.
    EXPECT_EQ(spaceLevelOf(panel()->windowNumber()), 401);
    const auto& model = *controller->session()->model;
    EXPECT_TRUE(model.showsPlayer);
    EXPECT_TRUE(model.showsLyrics);
    EXPECT_FALSE(model.opensCover());
    EXPECT_FALSE(backdrop->lifted) << "the system route never lifts the wallpaper";

    // Keeps the window alive past the session, so that its visibility can still be checked after
    // the unlock.
    const auto shown = panel();
    session->unlock();
    EXPECT_FALSE(controller->session());
    EXPECT_FALSE(shown->isVisible());
    EXPECT_EQ(media[0]->stops, 1);
    // The backdrop is told to leave even though this route never lifted it, so leaving must be
    // harmless in that state.
    EXPECT_EQ(backdrop->leaves, 1);
}

TEST_F(ControllerFixture, TheWindowRouteLiftsTheWallpaperWithItsChrome) {
    // The route and the level are plain defaults keys, stored here before the controller starts.
    defaults.set(LockScreenSettings::wallpaperRouteKey, "window");
    defaults.set(LockScreenController::wallpaperLevelKey, 1999);
    settings->setLiveWallpaper(true);
    makeController();
    session->lock();
    EXPECT_TRUE(backdrop->lifted);
    EXPECT_EQ(backdrop->window->level(), WindowLevel::kShielding);
    EXPECT_EQ(spaceLevelOf(backdrop->window->windowNumber()), 1999);
    ASSERT_TRUE(panel()) << "the panel carries the clock and the pill";
    auto model = controller->session()->model;
    EXPECT_TRUE(model->showsWallpaperChrome);
    EXPECT_FALSE(model->showsPlayer);
    EXPECT_EQ(media[0]->starts, 0) << "no player: nothing is followed";
    // Going to the password hides the wallpaper and its chrome but does not end the lock; the
    // wallpaper is put back only by the unlock.
    model->enterPassword();
    EXPECT_EQ(backdrop->hides, 1);
    EXPECT_FALSE(model->showsWallpaperChrome);
    session->unlock();
    EXPECT_FALSE(backdrop->lifted);

    // The live wallpaper setting is still on, but the backdrop now refuses to enter, which leaves
    // nothing for a panel to carry.
    backdrop->enabled = false;
    session->lock();
    EXPECT_FALSE(panel()) << "wallpaper off, player off: nothing to show";
}

TEST_F(ControllerFixture, SwitchingEverythingOffWhileLockedClosesTheSession) {
    settings->setPlayer(true);
    makeController();
    session->lock();
    ASSERT_TRUE(controller->session());
    // Whether the cover opens is settled when the lock begins, whereas switching off the last
    // wanted feature ends the running session and the watcher too.
    settings->setFullScreenCover(true);
    scope.loop().runPending();
    EXPECT_FALSE(controller->session()->model->opensCover()) << "a change waits for the next lock";
    settings->setPlayer(false);
    scope.loop().runPending();
    EXPECT_FALSE(controller->session());
    EXPECT_FALSE(controller->watcher()->isStarted());
}

TEST_F(ControllerFixture, TheCardsGoToTheScreenWithACameraHousing) {
    Screen external = VirtualWindowServer::defaultScreen();
    // The top inset tells the screens apart: none here, 32 on the built-in one, which therefore
    // wins as soon as it appears.
    external.safeAreaInsets = {};
    external.isBuiltIn = false;
    Screen builtIn = VirtualWindowServer::defaultScreen();
    builtIn.displayID = 2;
    builtIn.uuid = "37D8832A-2D66-02CA-B9F7-8F30A301B230";
    builtIn.frame = Rect{1920, 0, 1512, 982};
    builtIn.safeAreaInsets.top = 32;
    builtIn.isBuiltIn = true;
    server->setScreens({external});
    settings->setPlayer(true);
    makeController();
    session->lock();
    EXPECT_EQ(panel()->frame(), external.frame);
    // The screen is added during the lock. The same session moves its panel and builds its view
    // again for the new size.
    server->setScreens({external, builtIn});
    EXPECT_EQ(panel()->frame(), builtIn.frame);
    EXPECT_EQ(media[0]->lastSize, builtIn.frame.size());
}

TEST_F(ControllerFixture, WithoutSpacesTheLockIsFollowedButNothingIsShown) {
    // Without spaces no session can be shown, but the watcher still has to keep its locked state
    // right.
    server->setHasSpaces(false);
    settings->setPlayer(true);
    makeController();
    ASSERT_TRUE(controller->watcher()->isStarted());
    session->lock();
    EXPECT_TRUE(controller->watcher()->isLocked());
    EXPECT_FALSE(controller->session());
    session->unlock();
    EXPECT_FALSE(controller->watcher()->isLocked());
    settings->setPlayer(false);
    scope.loop().runPending();
    EXPECT_FALSE(controller->watcher()->isStarted());
    defaults.set(LockScreenController::debugProbeKey, true);
    // The probe key alone is reason enough to watch locks; refresh() makes the controller look at
    // it again.
    controller->refresh();
    EXPECT_TRUE(controller->watcher()->isStarted());
    session->lock();
    EXPECT_FALSE(controller->session());
    scope.loop().advance(2.5);
    EXPECT_EQ(probes, 1);
    session->unlock();
    // This lock lasts 1 s, less than the probe's delay. The first probe had come within 2.5 s, so
    // the 5 s after the unlock would show one that was not cancelled.
    session->lock();
    scope.loop().advance(1);
    session->unlock();
    scope.loop().advance(5);
    EXPECT_EQ(probes, 1) << "no probe once the lock has ended";
}

TEST_F(ControllerFixture, WallpaperLevel) {
    makeController();
    // Levels from 1 to 1999 are taken as stored and others fall back to 401. The value is read on
    // each call, since it changes here after the controller has started.
    for (auto [stored, level] : {std::pair{0, 401}, {2000, 401}, {-5, 401}, {1, 1}, {1999, 1999}}) {
        defaults.set(LockScreenController::wallpaperLevelKey, stored);
        EXPECT_EQ(controller->wallpaperLevel(), level) << stored;
    }
}

TEST(LockScreenModel, TakingTheCoverOfferAwayClosesIt) {
    LockScreenModel model;
    EXPECT_FALSE(model.showsPlayer);
    EXPECT_TRUE(model.showsPill);
    model.enterPassword();
    model.setOpensCover(true);
    model.showsCover = true;
    // Withdrawing the offer also resets showsCover; otherwise a cover could stay open with nothing
    // offering it.
    model.setOpensCover(false);
    EXPECT_FALSE(model.showsCover);
}

} // namespace
} // namespace tessaly
