#include "TessalyApp/SettingsWindow/SettingsWindowController.hpp"
#include "TessalyApp/SettingsWindow/WindowButtons.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/UI/HostingWindow.hpp"
#include "Platform/Windowing/Layer.hpp"
#include "Platform/Windowing/Virtual/VirtualWindowServer.hpp"
#include "Platform/Windowing/WorkspaceNotifications.hpp"
#include "Platform/UI/Button.hpp"
#include "TessalyApp/Now/SceneCatalog.hpp"
#include "TessalyApp/Now/SceneEditor.hpp"
#include "TessalyApp/SettingsWindow/SettingsSectionTracker.hpp"
#include "TessalyApp/Sky/SkyModel.hpp"
#include "TessalyEngine/Overlay/ScreenOverlay.hpp"
#include "tests/TessalyApp/SettingsWindow/SettingsTestSupport.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace tessaly {
namespace {

using namespace platform;

struct WindowFixture : testing::SettingsFixture {
    ManualMainLoopScope scope;
    NotificationCenter centre;
    std::shared_ptr<VirtualWindowServer> server = VirtualWindowServer::make(scope.loop(), centre);
    std::shared_ptr<SkyModel> sky = SkyModel::make(scope.loop(), centre);
    std::vector<std::string> reports;
    std::shared_ptr<SettingsWindowController> controller;
    TitleBarAction doubleClick = TitleBarAction::zoom;
    // Minimise, maximise and close at the right end, as many desktops have them.
    WindowButtonLayout layout{{},
                              {WindowButtonLayout::Button::minimize, WindowButtonLayout::Button::maximize,
                               WindowButtonLayout::Button::close}};

    void open() {
        make();
        controller->show();
        settle();
    }
    void make() {
        controller = SettingsWindowController::make({.server = server,
                                                     .settings = &settings,
                                                     .sky = sky,
                                                     .pages = pages(),
                                                     .defaults = defaults,
                                                     .titleBarAction = [this] { return doubleClick; },
                                                     .buttonLayout = [this] { return layout; }});
        controller->onVisibilityChange = [this](bool v) { reports.push_back(v ? "preview" : "no preview"); };
        controller->onOpenChange = [this](bool v) { reports.push_back(v ? "open" : "closed"); };
    }
    void settle() {
        scope.loop().runPending();
        controller->hosting()->displayIfNeeded();
        scope.loop().runPending();
    }
    // A point of the window given in its top-left content points, as a global one.
    Point global(Point topLeft) const {
        const Rect frame = controller->window()->frame();
        return {frame.x + topLeft.x, frame.maxY() - topLeft.y};
    }
    void click(Point topLeft) {
        server->mouseDown(global(topLeft));
        server->mouseUp(global(topLeft));
        settle();
    }
    void key(std::string characters, std::uint32_t modifiers) {
        server->keyDown(0, characters, modifiers);
        server->keyUp(0, characters, modifiers);
        settle();
    }
};

TEST(SettingsWindowController, OpensCentredAtItsMinimumAndRaisesASmallSavedFrame) {
    WindowFixture f;
    f.open();
    const Rect frame = f.controller->window()->frame();
    EXPECT_EQ(frame.size(), (Size{1128, 820}));
    const Rect area = f.server->mainScreen()->visibleFrame;
    EXPECT_NEAR(frame.midX(), area.midX(), 1);
    EXPECT_TRUE(f.controller->window()->isVisible());
    EXPECT_EQ(f.reports, (std::vector<std::string>{"open", "preview"})); // the Now section has a preview

    // Raised from its top, and then lifted whole into the screen's visible area.
    WindowFixture g;
    g.defaults.set("windowFrame.TessalySettings", std::string("100 100 800 600"));
    g.open();
    EXPECT_EQ(g.controller->window()->frame(), (Rect{100, area.minY(), 1128, 820}));
    EXPECT_EQ(g.controller->windowWillResize({900, 1000}), (Size{1128, 1000}));
    EXPECT_EQ(g.controller->windowWillResize({1300, 700}), (Size{1300, 820}));

    // On a screen lower than the window, the window's top (its title strip) stays on the screen.
    WindowFixture small;
    Screen screen = VirtualWindowServer::defaultScreen();
    screen.frame = {0, 0, 1024, 640};
    screen.visibleFrame = {0, 0, 1024, 640 - 28};
    small.server->setScreens({screen});
    small.open();
    const Rect low = small.controller->window()->frame();
    EXPECT_EQ(low.maxY(), 640 - 28);
    EXPECT_EQ(low.x, 0);
}

// The window's own buttons, at the right end in the desktop's order: maximise fills the screen's
// visible area and goes back, close hides the window and reports, in order, no preview and closed.
TEST(SettingsWindowController, TheTitleStripButtonsZoomMinimiseAndClose) {
    WindowFixture f;
    f.open();
    const Rect before = f.controller->window()->frame();
    // Centres of the trailing row: close 14 + 11 from the right edge, then 28 apart leftwards.
    const double right = before.width - WindowButtons::kInset - WindowButtons::kDiameter / 2;
    const Point close{right, 28}, maximise{right - 28, 28}, minimise{right - 56, 28};
    f.click(maximise);
    EXPECT_EQ(f.controller->window()->frame(), f.server->mainScreen()->visibleFrame);
    f.click({f.controller->window()->frame().width - (before.width - maximise.x), 28});
    EXPECT_EQ(f.controller->window()->frame(), before);

    // A double click on the strip does what the desktop says.
    f.doubleClick = TitleBarAction::none;
    f.server->mouseDown(f.global({600, 20}));
    f.server->mouseUp(f.global({600, 20}));
    f.server->postEvent({.type = EventType::leftMouseDown, .globalLocation = f.global({600, 20}), .clickCount = 2});
    f.server->postEvent({.type = EventType::leftMouseUp, .globalLocation = f.global({600, 20}), .clickCount = 2});
    f.settle();
    EXPECT_EQ(f.controller->window()->frame(), before);

    f.reports.clear();
    f.click(minimise);
    EXPECT_TRUE(f.controller->window()->isMiniaturized());
    EXPECT_FALSE(f.controller->isOnScreen());
    f.controller->show();
    f.settle();
    EXPECT_FALSE(f.controller->window()->isMiniaturized());

    f.reports.clear();
    f.click(close);
    EXPECT_FALSE(f.controller->window()->isVisible());
    EXPECT_EQ(f.reports, (std::vector<std::string>{"no preview", "closed"}));
    // The frame is kept for the next opening.
    EXPECT_TRUE(f.defaults.stringForKey("windowFrame.TessalySettings"));
}

// Where the desktop's settings tool is slow, the window is made without waiting for it: close
// alone at the right meanwhile, then the tool's layout once it has printed it; a double click on
// the strip asks the tool and does what it says (here: minimise) once it has said it, or the last
// answer when the tool is slow. When the desktop's settings manager says a setting changed, the
// layout is asked again.
TEST(SettingsWindowController, ShowsAtOnceAndTakesASlowDesktopToolsAnswersLater) {
    testing::TemporaryDirectory tools;
    const auto go = tools / "go";
    std::ofstream(tools / "layout") << "'close,minimize:'\n";
    {
        std::ofstream tool(tools / "gsettings");
        tool << "#!/bin/sh\n"
             << "case \"$3\" in\n"
             << "button-layout) for i in $(seq 400); do [ -e '" << go.string() << "' ] && break; sleep 0.05; done;"
             << " cat '" << (tools / "layout").string() << "' ;;\n"
             << "action-double-click-titlebar) echo \"'minimize'\" ;;\n"
             << "*) exit 1 ;;\nesac\n";
    }
    std::filesystem::permissions(tools / "gsettings", std::filesystem::perms::owner_all);
    const char* saved = std::getenv("PATH");
    const std::string before = saved ? saved : "/usr/bin:/bin";
    ::setenv("PATH", (tools.path().string() + ":/usr/bin:/bin").c_str(), 1);

    WindowFixture f;
    f.controller = SettingsWindowController::make({.server = f.server,
                                                   .settings = &f.settings,
                                                   .sky = f.sky,
                                                   .pages = f.pages(),
                                                   .defaults = f.defaults,
                                                   .buttonLayoutSources = {.xsettings = [] { return std::nullopt; }}});
    f.controller->show();
    f.settle();
    EXPECT_EQ(f.controller->chrome().buttons(), WindowButtonLayout::standard());
    EXPECT_TRUE(f.controller->window()->isVisible());
    std::ofstream(go) << "";
    const WindowButtonLayout answered{{WindowButtonLayout::Button::close, WindowButtonLayout::Button::minimize}, {}};
    EXPECT_TRUE(f.scope.loop().runUntil([&] { return f.controller->chrome().buttons() == answered; }, 20))
        << "the tool's layout never came";
    f.settle();
    // A double click asks the tool again and does what it says once it has said it.
    f.controller->controls().titleDoubleClicked();
    EXPECT_FALSE(f.controller->window()->isMiniaturized()) << "the double click did not ask the tool again";
    EXPECT_TRUE(f.scope.loop().runUntil([&] { return f.controller->window()->isMiniaturized(); }, 20))
        << "the tool's action was not done";

    std::ofstream(tools / "layout") << "':minimize,maximize,close'\n";
    f.centre.post(std::string(WorkspaceNotifications::kDesktopSettingsDidChange));
    const WindowButtonLayout changed{
        {}, {WindowButtonLayout::Button::minimize, WindowButtonLayout::Button::maximize, WindowButtonLayout::Button::close}};
    EXPECT_TRUE(f.scope.loop().runUntil([&] { return f.controller->chrome().buttons() == changed; }, 20))
        << "the changed layout was not asked for";
    ::setenv("PATH", before.c_str(), 1);
}

// A window manager may give the zoomed window another frame than the screen's visible area (it
// keeps its own margins, or the window's minimum): the strip's double-clicks still zoom and put
// back the frame from before, in turn. A move of the zoomed window by its strip ends the zoom, so
// the next double-click zooms again.
TEST(SettingsWindowController, ZoomTogglesWhateverFrameTheWindowManagerGaveTheZoomedWindow) {
    WindowFixture f;
    f.open();
    const auto& window = f.controller->window();
    const Rect before = window->frame();
    const Rect area = f.server->mainScreen()->visibleFrame;
    const auto doubleClick = [&] {
        const Point at = f.global({600, 6});
        for (int count : {1, 2}) {
            f.server->postEvent({.type = EventType::leftMouseDown, .globalLocation = at, .clickCount = count});
            f.server->postEvent({.type = EventType::leftMouseUp, .globalLocation = at, .clickCount = count});
        }
        f.settle();
    };
    for (int click = 0; click < 4; ++click) {
        doubleClick();
        if (click % 2 == 0) {
            EXPECT_TRUE(f.controller->isZoomed()) << click;
            EXPECT_EQ(window->frame(), area) << click;
            // The window manager keeps the zoomed window off the screen's top 40 points.
            window->setFrame({area.x, area.y, area.width, area.height - 40});
        } else {
            EXPECT_FALSE(f.controller->isZoomed()) << click;
            EXPECT_EQ(window->frame(), before) << click;
        }
    }

    doubleClick();
    ASSERT_TRUE(f.controller->isZoomed());
    const Point start = f.global({600, 20});
    f.server->mouseDown(start);
    f.server->dragMouse({start.x - 40, start.y - 40});
    f.settle();
    f.server->mouseUp({start.x - 40, start.y - 40});
    f.settle();
    EXPECT_FALSE(f.controller->isZoomed()) << "moved by the user";
    doubleClick();
    EXPECT_TRUE(f.controller->isZoomed());
    EXPECT_EQ(window->frame(), area);
}

// The tabs over the content panel take the pointer where they are drawn and nowhere else: a
// double-click on the title strip just above a tab that is not chosen (the others stand lower
// than the chosen one), or in the gap between two, zooms the window and the next puts it back;
// so it does above a page's only tab. A click at the top of a tab that is not chosen chooses it,
// which then stands higher and takes the strip's double-click there.
TEST(SettingsWindowController, TheStripAnswersAboveEveryTabAndEachTabWhereItIsDrawn) {
    WindowFixture f;
    f.open();
    // Along the strip: the content panel starts 264 points in, its tabs 150 points apart.
    const auto tabMiddle = [](int tab) { return 264 + tab * 150 + 75.0; };
    const auto doubleClick = [&](Point topLeft) {
        for (int count : {1, 2}) {
            f.server->postEvent({.type = EventType::leftMouseDown, .globalLocation = f.global(topLeft), .clickCount = count});
            f.server->postEvent({.type = EventType::leftMouseUp, .globalLocation = f.global(topLeft), .clickCount = count});
        }
        f.settle();
        f.scope.loop().advance(0.5);
        f.settle();
    };
    struct Case {
        const char* key;
        const char* page;
        int tabs;
    };
    for (const Case& c : {Case{"2", "Weather", 2}, Case{"4", "Wallpaper", 3}, Case{"3", "Sky", 1}}) {
        f.key(c.key, ModifierFlags::kControl);
        std::vector<Point> places;
        for (int tab = c.tabs == 1 ? 0 : 1; tab < c.tabs; ++tab) places.push_back({tabMiddle(tab), 14});
        for (int tab = 1; tab < c.tabs; ++tab) places.push_back({264 + tab * 150.0 + 150, 30});
        for (const Point at : places) {
            SCOPED_TRACE(std::string(c.page) + " at " + std::to_string(int(at.x)) + ", " + std::to_string(int(at.y)));
            doubleClick(at);
            EXPECT_TRUE(f.controller->isZoomed()) << "the double-click did not reach the strip";
            doubleClick(at);
            EXPECT_FALSE(f.controller->isZoomed());
        }
        if (c.tabs == 1) continue;
        SCOPED_TRACE(c.page);
        // The second tab, by its top edge; then it is the chosen one, drawn up to the strip's 12.
        f.click({tabMiddle(1), 17});
        doubleClick({tabMiddle(1), 14});
        EXPECT_FALSE(f.controller->isZoomed()) << "the click at its top did not choose the tab";
        f.click({tabMiddle(0), 17});
    }
}

// The window manager's maximised and full-screen states are saved apart from the window's own
// frame: a window the window manager maximised, closed and opened again, asks to be so again over
// its own frame, and the next zoom asks the window manager to restore it and puts back that frame;
// a window the window manager restored itself is saved as it is.
TEST(SettingsWindowController, TheWindowManagersMaximisedStateIsSavedApartFromTheOwnFrame) {
    // Frames are saved in whole points.
    const auto nearFrame = [](const Rect& a, const Rect& b) {
        return std::abs(a.x - b.x) <= 0.5 && std::abs(a.y - b.y) <= 0.5 && std::abs(a.width - b.width) <= 0.5 &&
               std::abs(a.height - b.height) <= 0.5;
    };
    for (const ManagedState state : {ManagedState::maximized, ManagedState::fullScreen}) {
        SCOPED_TRACE(state == ManagedState::maximized ? "maximised" : "full screen");
        WindowFixture f;
        f.open();
        const Rect own = f.controller->window()->frame();
        const Rect area = f.server->mainScreen()->visibleFrame;
        // The window manager's doing: first the frame, then the state, as X tells them.
        const auto windowManagerShows = [&](ManagedState shown, Rect frame) {
            f.controller->window()->setFrame(frame);
            f.controller->window()->serverSetManagedState(shown);
            f.scope.loop().advance(SettingsWindowController::kMoveSettleDelay + 0.1);
            f.settle();
        };
        windowManagerShows(state, area);
        EXPECT_TRUE(f.controller->isZoomed());
        f.controller->close();
        char saved[128];
        std::snprintf(saved, sizeof saved, "%.0f %.0f %.0f %.0f", own.x, own.y, own.width, own.height);
        EXPECT_EQ(f.defaults.stringForKey("windowFrame.TessalySettings"), std::optional<std::string>(saved));
        EXPECT_TRUE(f.defaults.stringForKey("windowFrame.TessalySettings.windowManagerState"));

        f.controller.reset();
        f.make();
        EXPECT_EQ(f.controller->window()->requestedManagedState(), state) << "not asked for again";
        EXPECT_TRUE(nearFrame(f.controller->window()->frame(), own)) << f.controller->window()->frame().y;
        f.controller->show();
        f.settle();
        windowManagerShows(state, area);
        f.controller->zoom();
        EXPECT_EQ(f.controller->window()->requestedManagedState(), ManagedState::normal);
        EXPECT_TRUE(nearFrame(f.controller->window()->frame(), own)) << f.controller->window()->frame().y;
        f.controller->window()->serverSetManagedState(ManagedState::normal); // the window manager's answer
        EXPECT_FALSE(f.controller->isZoomed());
        EXPECT_FALSE(f.defaults.stringForKey("windowFrame.TessalySettings.windowManagerState"));

        // Maximised again and restored by the window manager's own keys.
        windowManagerShows(state, area);
        EXPECT_TRUE(f.defaults.stringForKey("windowFrame.TessalySettings.windowManagerState"));
        windowManagerShows(ManagedState::normal, own);
        EXPECT_FALSE(f.controller->isZoomed());
        EXPECT_FALSE(f.defaults.stringForKey("windowFrame.TessalySettings.windowManagerState"));
        f.controller->close();
        f.controller.reset();
        f.make();
        EXPECT_EQ(f.controller->window()->requestedManagedState(), ManagedState::normal);
        EXPECT_TRUE(nearFrame(f.controller->window()->frame(), own)) << f.controller->window()->frame().y;
    }
}

// The zoomed state is kept with the saved frame: a zoomed window closed and opened again (a new
// controller, as after a restart) is zoomed and goes back to the frame from before; a frame saved
// without it (as before the state was kept) opens as it is, not zoomed. A zoomed window dragged by
// its strip takes back its size with the pointer at the same place across the strip and below the
// top edge, is saved as not zoomed, and the next zoom fills the screen again.
TEST(SettingsWindowController, TheZoomedStateIsSavedAndADragOfTheStripGivesBackTheSize) {
    // Frames are saved in whole points.
    const auto nearFrame = [](const Rect& a, const Rect& b) {
        return std::abs(a.x - b.x) <= 0.5 && std::abs(a.y - b.y) <= 0.5 && std::abs(a.width - b.width) <= 0.5 &&
               std::abs(a.height - b.height) <= 0.5;
    };
    WindowFixture f;
    f.open();
    const Rect before = f.controller->window()->frame();
    const Rect area = f.server->mainScreen()->visibleFrame;
    f.controller->zoom();
    f.controller->close();
    f.controller.reset();
    f.open();
    EXPECT_TRUE(f.controller->isZoomed());
    EXPECT_EQ(f.controller->window()->frame(), area);
    f.controller->zoom();
    EXPECT_TRUE(nearFrame(f.controller->window()->frame(), before)) << "not put back after opening again";
    f.controller->close();
    f.controller.reset();
    f.open();
    EXPECT_FALSE(f.controller->isZoomed()) << "the window was put back before it closed";
    EXPECT_TRUE(nearFrame(f.controller->window()->frame(), before));

    // A frame saved before the zoomed state was kept (as large as the whole screen: it opens cut
    // to the visible area).
    f.controller->close();
    f.controller.reset();
    f.defaults.set("windowFrame.TessalySettings", std::string("0 0 1512 982"));
    f.defaults.removeObject("windowFrame.TessalySettings.unzoomed");
    f.open();
    EXPECT_FALSE(f.controller->isZoomed());
    EXPECT_EQ(f.controller->window()->frame(), area);
    f.controller->zoom();
    f.controller->zoom();
    EXPECT_EQ(f.controller->window()->frame(), area);

    // Dragged by the strip at three tenths from the right end, 20 points below the top.
    f.controller->window()->setFrame(before);
    f.controller->zoom();
    ASSERT_EQ(f.controller->window()->frame(), area);
    const Point start = f.global({area.width * 0.7, 20});
    f.server->mouseDown(start);
    for (int i = 1; i <= 4; ++i) {
        f.server->dragMouse({start.x - 30.0 * i, start.y - 20.0 * i});
        f.settle();
    }
    const Point end{start.x - 120, start.y - 80};
    f.server->mouseUp(end);
    f.settle();
    const Rect dragged = f.controller->window()->frame();
    EXPECT_FALSE(f.controller->isZoomed());
    EXPECT_EQ(dragged.size(), before.size());
    // Where the pointer was as the drag began (its first step).
    const Point began{start.x - 30, start.y - 20};
    EXPECT_NEAR(end.x - dragged.x, (began.x - area.x) / area.width * dragged.width, 1e-6);
    EXPECT_NEAR(dragged.maxY() - end.y, area.maxY() - began.y, 1e-6);
    EXPECT_FALSE(f.defaults.stringForKey("windowFrame.TessalySettings.unzoomed"));
    f.controller->zoom();
    EXPECT_EQ(f.controller->window()->frame(), area);
}

// On a screen whose visible area is smaller than the layout's minimum, the window opens inside
// that area (a larger saved frame too), may be no smaller than it, and draws the whole layout at
// the scale that fits, so every section is in reach; on a larger screen nothing changes.
TEST(SettingsWindowController, OnAScreenSmallerThanTheLayoutTheWindowFitsAndDrawsItAllSmaller) {
    struct Case {
        Size screen;
        Size minimum;
        double scale;
        const char* savedFrame; // none: the first opening
    };
    const Case cases[] = {
        {{1920, 1080}, {1128, 820}, 1, nullptr},
        {{1366, 768}, {1128, 740}, 740.0 / 820, nullptr},
        {{1280, 800}, {1128, 772}, 772.0 / 820, "0 0 1400 900"},
        {{1024, 640}, {1024, 612}, 612.0 / 820, "300 -200 1128 820"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.screen.width)) + "x" + std::to_string(int(c.screen.height)));
        WindowFixture f;
        Screen screen = VirtualWindowServer::defaultScreen();
        screen.frame = {0, 0, c.screen.width, c.screen.height};
        screen.visibleFrame = {0, 0, c.screen.width, c.screen.height - 28};
        f.server->setScreens({screen});
        if (c.savedFrame) f.defaults.set("windowFrame.TessalySettings", std::string(c.savedFrame));
        f.open();
        const Rect frame = f.controller->window()->frame();
        const Rect area = screen.visibleFrame;
        EXPECT_GE(frame.x, area.x);
        EXPECT_GE(frame.y, area.y);
        EXPECT_LE(frame.maxX(), area.maxX());
        EXPECT_LE(frame.maxY(), area.maxY());
        EXPECT_EQ(f.controller->minimumSize(), c.minimum);
        EXPECT_EQ(f.controller->window()->minSize(), c.minimum);
        EXPECT_EQ(f.controller->windowWillResize({100, 100}), c.minimum);
        EXPECT_NEAR(f.controller->contentScale(), c.scale, 1e-9);
        if (!c.savedFrame) {
            EXPECT_EQ(frame.size(), c.minimum);
        }
        // The layout's lowest rows of the sidebar, General and Info, where the scale puts them.
        f.click({60 * c.scale, 716 * c.scale});
        EXPECT_EQ(f.controller->tracker().section(), SettingsSection::general);
        f.click({60 * c.scale, 753 * c.scale});
        EXPECT_EQ(f.controller->tracker().section(), SettingsSection::info);
        // Zoom fills the area and goes back.
        f.controller->zoom();
        EXPECT_EQ(f.controller->window()->frame(), area);
        f.controller->zoom();
        EXPECT_EQ(f.controller->window()->frame(), frame);
    }
}

// Two screens side by side, tops level: a large one (the main one) and a laptop's to its right.
struct TwoScreens {
    Screen large = VirtualWindowServer::defaultScreen(), small = VirtualWindowServer::defaultScreen();
    TwoScreens() {
        large.frame = large.visibleFrame = {0, 0, 1920, 1080};
        small.frame = small.visibleFrame = {1920, 1080 - 768, 1366, 768};
        small.displayID = *large.displayID + 1;
        small.uuid = "00000000-0000-0000-0000-000000000002";
        small.localizedName = "Laptop";
    }
};

// A window moved to a screen smaller than its layout fits that screen once the move is over, as
// one opened there would: inside its area, at the minimum and scale it allows, every sidebar row
// in reach; moved back, the layout is whole again. The scale holds still while the move goes on,
// whether the window follows the pointer itself or a window manager moves it.
TEST(SettingsWindowController, AWindowMovedToAnotherScreenFitsItWhenTheMoveIsOver) {
    struct Case {
        const char* what;
        bool byWindowManager;
    };
    for (const Case& c : {Case{"followed by the window", false}, Case{"moved by a window manager", true}}) {
        SCOPED_TRACE(c.what);
        WindowFixture f;
        const TwoScreens screens;
        f.server->setScreens({screens.large, screens.small});
        f.open();
        const auto& window = f.controller->window();
        const Rect opened = window->frame();
        ASSERT_EQ(f.controller->contentScale(), 1);
        // Moves the window by (dx, dy) in ten steps a tenth of a second apart, then lets go; the
        // frame it had when the move ended.
        const auto move = [&](double dx, double dy) {
            const Rect from = window->frame();
            const double scale = f.controller->contentScale();
            const Point grip = f.global({600, 20});
            if (!c.byWindowManager) f.server->mouseDown(grip);
            for (int step = 1; step <= 10; ++step) {
                if (c.byWindowManager) window->setFrame({from.x + dx * step / 10, from.y + dy * step / 10, from.width, from.height});
                else f.server->dragMouse({grip.x + dx * step / 10, grip.y + dy * step / 10});
                f.scope.loop().advance(0.1);
                f.settle();
                EXPECT_EQ(f.controller->contentScale(), scale) << "the scale changed during the move, at step " << step;
            }
            const Rect ended = window->frame();
            if (!c.byWindowManager) f.server->mouseUp({grip.x + dx, grip.y + dy});
            else f.scope.loop().advance(SettingsWindowController::kMoveSettleDelay + 0.1);
            f.settle();
            return ended;
        };
        // Onto the laptop's screen, the window's top a little below the screen's top.
        move(1920 + 60 - opened.x, screens.small.frame.maxY() - 40 - opened.maxY());
        const Rect area = screens.small.visibleFrame;
        const auto fit = SettingsWindowController::fitFor(area.size());
        const Rect fitted = window->frame();
        EXPECT_GE(fitted.x, area.x);
        EXPECT_GE(fitted.y, area.y);
        EXPECT_LE(fitted.maxX(), area.maxX());
        EXPECT_LE(fitted.maxY(), area.maxY());
        EXPECT_EQ(f.controller->minimumSize(), fit.minimumSize);
        EXPECT_EQ(window->minSize(), fit.minimumSize);
        EXPECT_NEAR(f.controller->contentScale(), fit.scale, 1e-9);
        EXPECT_LT(fit.scale, 1);
        // The lowest sidebar rows, General and Info, where the scale puts them.
        f.click({60 * fit.scale, 716 * fit.scale});
        EXPECT_EQ(f.controller->tracker().section(), SettingsSection::general);
        f.click({60 * fit.scale, 753 * fit.scale});
        EXPECT_EQ(f.controller->tracker().section(), SettingsSection::info);

        // And back.
        const Rect ended = move(opened.x - window->frame().x, opened.maxY() - window->frame().maxY());
        EXPECT_EQ(f.controller->contentScale(), 1);
        EXPECT_EQ(f.controller->minimumSize(), SettingsWindowController::kMinimumContentSize);
        EXPECT_GE(window->frame().width, SettingsWindowController::kMinimumContentSize.width);
        EXPECT_GE(window->frame().height, SettingsWindowController::kMinimumContentSize.height);
        EXPECT_EQ(window->frame().maxY(), ended.maxY()) << "the window's top moved";
        const Rect large = screens.large.visibleFrame, back = window->frame();
        EXPECT_TRUE(back.x >= large.x && back.y >= large.y && back.maxX() <= large.maxX() && back.maxY() <= large.maxY());
        f.click({60, 716});
        EXPECT_EQ(f.controller->tracker().section(), SettingsSection::general);
    }
}

// Minimised and restored by the desktop (a taskbar entry, the window manager's keys), the window
// reports as with its own button: no preview, then whether the section has one; nothing twice.
TEST(SettingsWindowController, ReportsTheDesktopMinimisingAndRestoringIt) {
    WindowFixture f;
    f.open();
    const auto number = f.controller->window()->windowNumber();
    const auto outside = [&](bool minimise) {
        if (minimise) f.server->miniaturizeFromOutside(number);
        else f.server->deminiaturizeFromOutside(number);
        f.settle();
    };
    // The sky was being dragged: minimising leaves the preview.
    f.sky->setDragging(true);
    f.settle();
    f.reports.clear();
    outside(true);
    EXPECT_FALSE(f.controller->isOnScreen());
    EXPECT_FALSE(f.sky->isDragging());
    EXPECT_EQ(f.controller->window()->alphaValue(), 1.0);
    outside(true);
    outside(false);
    EXPECT_TRUE(f.controller->isOnScreen());
    outside(false);
    EXPECT_EQ(f.reports, (std::vector<std::string>{"no preview", "preview"})); // the Now section

    f.key("3", ModifierFlags::kControl); // Sky
    f.reports.clear();
    outside(true);
    outside(false);
    EXPECT_EQ(f.reports, (std::vector<std::string>{"no preview", "no preview"}));

    f.reports.clear();
    f.click({f.controller->window()->frame().width - WindowButtons::kInset - WindowButtons::kDiameter / 2 - 56,
             28}); // its own minimise button
    f.controller->tracker().setSection(SettingsSection::weather); // while minimised
    outside(false); // restored by the taskbar
    EXPECT_EQ(f.reports, (std::vector<std::string>{"no preview", "no preview", "preview"}));

    // Closed while minimised, it says so once and leaves the taskbar.
    outside(true);
    f.reports.clear();
    f.controller->close();
    outside(false);
    EXPECT_FALSE(f.controller->window()->isVisible());
    EXPECT_EQ(f.reports, (std::vector<std::string>{"no preview", "closed"}));
}

// Dragging the strip moves the window where no window manager does it; an edge resizes it, never
// below the minimum.
TEST(SettingsWindowController, TheStripMovesTheWindowAndTheEdgesResizeIt) {
    WindowFixture f;
    f.open();
    const Rect before = f.controller->window()->frame();
    f.server->mouseDown(f.global({600, 20}));
    const Point start = f.global({600, 20});
    for (int i = 1; i <= 4; ++i) {
        f.server->dragMouse({start.x + 20.0 * i, start.y - 10.0 * i});
        f.settle();
    }
    f.server->mouseUp({start.x + 80, start.y - 40});
    f.settle();
    const Rect moved = f.controller->window()->frame();
    EXPECT_NEAR(moved.x - before.x, 80, 21);
    EXPECT_NEAR(moved.y - before.y, -40, 11);
    EXPECT_EQ(moved.size(), before.size());

    const Point edge = f.global({1126, 400});
    f.server->mouseDown(edge);
    for (int i = 1; i <= 4; ++i) {
        f.server->dragMouse({edge.x + 25.0 * i, edge.y});
        f.settle();
    }
    f.server->mouseUp({edge.x + 100, edge.y});
    f.settle();
    EXPECT_NEAR(f.controller->window()->frame().width, 1228, 26);
    // Content under the edges still takes clicks: the Info section by its sidebar item.
    f.click({60, 761});
    EXPECT_EQ(f.controller->tracker().section(), SettingsSection::info);
}

// Whether a weather preview is on screen follows the section, and the dark setting the window.
TEST(SettingsWindowController, ReportsPreviewsBySectionAndFollowsTheDarkSetting) {
    WindowFixture f;
    f.open();
    f.reports.clear();
    f.key("3", ModifierFlags::kControl); // Sky
    f.key("2", ModifierFlags::kControl); // Weather
    f.key("2", ModifierFlags::kControl); // the same again: no report
    EXPECT_EQ(f.reports, (std::vector<std::string>{"no preview", "preview"}));

    EXPECT_EQ(f.controller->window()->appearance(), Appearance::aqua);
    const auto& content = f.controller->window()->contentLayer();
    const auto lightPicture = std::get<std::shared_ptr<const Bitmap>>(content->contents());
    f.settings.setDarkAppearance(true);
    EXPECT_EQ(f.controller->window()->appearance(), Appearance::darkAqua);
    // The light picture lies over the dark one and fades out in 0.18 s.
    ASSERT_EQ(content->sublayers().size(), 1u);
    const auto cover = content->sublayers().front();
    EXPECT_EQ(std::get<std::shared_ptr<const Bitmap>>(cover->contents()), lightPicture);
    f.settle();
    EXPECT_NE(std::get<std::shared_ptr<const Bitmap>>(content->contents()), lightPicture) << "redrawn dark below";
    f.scope.loop().advance(0.09);
    EXPECT_NEAR(cover->presentationOpacity(), 0.5, 0.01);
    f.scope.loop().advance(0.1);
    f.scope.loop().runPending();
    EXPECT_TRUE(content->sublayers().empty());

    // Playing the sky makes the window see-through; closing puts the sky back to live time.
    f.sky->play();
    EXPECT_LT(f.controller->window()->alphaValue(), 1.0);
    f.controller->close();
    EXPECT_EQ(f.controller->window()->alphaValue(), 1.0);
    EXPECT_NE(f.sky->mode(), SkyModel::Mode::playing);
}

// The window draws when it is shown, at once and in the look it has then: not while it is made
// (the shell shows it on the same turn) nor for a change of look before it shows, as a frame
// nobody sees delays the first one.
TEST(SettingsWindowController, DrawsItsFirstFrameWhenShownAndNotBefore) {
    WindowFixture f;
    f.make();
    const auto& content = f.controller->window()->contentLayer();
    f.settings.setDarkAppearance(true);
    EXPECT_EQ(f.controller->window()->appearance(), Appearance::darkAqua);
    EXPECT_EQ(f.controller->hosting()->drawCount(), 0);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(content->contents()));

    f.controller->show();
    EXPECT_EQ(f.controller->hosting()->drawCount(), 1) << "the first frame is drawn as the window shows";
    EXPECT_TRUE(std::holds_alternative<std::shared_ptr<const Bitmap>>(content->contents()));
    EXPECT_TRUE(content->sublayers().empty()) << "no cross-fade from a look never shown";
}

TEST(SettingsWindowController, StandsAboveTheWeatherDrawnOverWindows) {
    WindowFixture f;
    f.open();
    // The weather's window comes forward later (as it does when the weather restarts).
    auto weather = std::make_shared<Window>(f.server, Rect{0, 0, 1440, 900});
    weather->setLevel(ScreenOverlay::kOverWindowsLevel);
    weather->setIgnoresMouseEvents(true);
    weather->orderFrontRegardless();
    const auto windows = f.server->orderedWindows();
    const auto at = [&](const std::shared_ptr<Window>& window) {
        return std::find(windows.begin(), windows.end(), window) - windows.begin();
    };
    EXPECT_LT(at(f.controller->window()), at(weather)) << "the settings window is in front";
}

} // namespace
} // namespace tessaly

namespace tessaly {
namespace {

// While a scene is edited the customiser covers the whole window as its modal card; the pages
// under it are out of reach, and closing the window ends the edit as Back would.
TEST(SettingsWindowController, TheCustomiserCoversTheWindowWhileASceneIsEditedAndClosingCancelsIt) {
    WindowFixture f;
    testing::TemporaryDirectory scenes;
    std::filesystem::create_directories(scenes.path() / "dice");
    std::ofstream(scenes.path() / "dice" / "scene.json") << R"({"id": "dice", "title": "Dice"})";
    auto catalog = std::make_shared<SceneCatalog>(scenes.path(), f.defaults);
    auto editor = std::make_shared<SceneEditor>(catalog, f.centre);
    auto pages = f.pages();
    pages.sceneEditor = editor;
    std::vector<Size> sizes;
    pages.customizer = [editor, &sizes](const std::string& id, Size available) {
        sizes.push_back(available);
        return AnyView(Button("Back from " + id, [editor] { editor->cancel(); }).cancelAction());
    };
    f.controller = SettingsWindowController::make({.server = f.server, .settings = &f.settings, .pages = pages, .defaults = f.defaults});
    f.controller->show();
    f.settle();
    auto& host = f.controller->hosting()->host();
    EXPECT_FALSE(host.accessibilityTree().find("Customize Scene"));

    editor->begin("dice");
    f.settle();
    auto tree = host.accessibilityTree();
    ASSERT_TRUE(tree.find("Customize Scene"));
    EXPECT_TRUE(tree.find("Customize Scene")->hasTrait(AccessibilityTraits::modal));
    EXPECT_FALSE(tree.find("Weather")) << "the pages under the card are out of reach";
    ASSERT_FALSE(sizes.empty());
    EXPECT_EQ(sizes.back(), (Size{1128, 820})) << "the customiser fills the window";

    f.key("\x1b", 0); // Escape: the customiser's Back
    f.scope.loop().advance(0.5);
    f.settle();
    EXPECT_FALSE(editor->editing());
    EXPECT_FALSE(host.accessibilityTree().find("Customize Scene"));

    editor->begin("dice");
    f.settle();
    f.controller->close();
    EXPECT_FALSE(editor->editing()) << "closing the window cancels the edit";
}

} // namespace
} // namespace tessaly
