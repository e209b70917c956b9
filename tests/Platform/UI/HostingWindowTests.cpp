#include "Platform/UI/HostingWindow.hpp"
#include "Platform/UI/ColorPanel.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/UI/Button.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Text.hpp"
#include "Platform/UI/TextField.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "Platform/Windowing/Layer.hpp"
#include "Platform/Windowing/Menu.hpp"
#include "Platform/Windowing/Virtual/VirtualWindowServer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace tessaly::platform {
namespace {

const Color kOff = Color::rgb(1, 0, 0), kOn = Color::rgb(0, 0, 1);

// A lamp that a button (or Return) switches; the switch glides with a 1 s animation.
struct Lamp {
    AnyView body(ViewContext& cx) const {
        auto lit = cx.state<bool>(false);
        auto hovered = cx.state<bool>(false);
        return ZStack(Align::topLeading(), {
            Rectangle().fill(lit.get() ? kOn : kOff).frame({.width = lit.get() ? 200.0 : 100.0, .height = 100}),
            Button(Text(hovered.get() ? "hover" : "press").frame({.width = 60, .height = 30}),
                   [lit] { withAnimation(Animation::linear(1), [&] { lit.set(!lit.get()); }); })
                .defaultAction()
                .onHover([hovered](bool inside) { hovered.set(inside); })
                .offset(120, 60),
        })
            .frame(Frame::fill(), Align::topLeading());
    }
};

struct Desk {
    MainLoop loop{MainLoop::ClockKind::manual};
    NotificationCenter center;
    std::shared_ptr<VirtualWindowServer> server = VirtualWindowServer::make(loop, center);
    std::shared_ptr<HostingWindow> hosting = HostingWindow::make(server, {100, 100, 200, 100}, AnyView(Lamp{}),
                                                                   {.styleMask = WindowStyle::kTitled}); // takes keys

    Desk() { hosting->window()->makeKeyAndOrderFront(); }

    // The screen's colour at a point of the tree (top-left points of the window's content).
    Rgba8 seen(double x, double y) {
        CompositeRequest request;
        request.displayID = VirtualWindowServer::kDefaultDisplayID;
        const Bitmap picture = *server->composite(request);
        const double top = 982 - (100 + 100);
        return unpremultiplied(picture.pixel(int((100 + x) * 2), int((top + y) * 2)));
    }
    Point global(double x, double y) { return {100 + x, 100 + (100 - y)}; }
};

// A popover stands beside its anchor on the edge asked for, or on the opposite one where only
// that leaves it whole on the screen's visible area, slid along the edge into the area; never over
// the anchor. Global coordinates, y up, on a 1512 × 982 screen whose top 37 points are kept.
TEST(HostingWindow, APopoverStandsBesideItsAnchorAndWholeOnTheScreen) {
    Screen screen;
    screen.frame = {0, 0, 1512, 982};
    screen.visibleFrame = {0, 0, 1512, 945};
    const Size size{200, 100};
    struct Case {
        const char* name;
        Rect anchor;
        Edge edge;
        Rect expected;
    };
    const Case cases[] = {
        {"below, with room", {600, 500, 40, 20}, Edge::bottom, {520, 400, 200, 100}},
        {"below, at the bottom: above instead", {600, 30, 40, 20}, Edge::bottom, {520, 50, 200, 100}},
        {"above, under the kept top: below instead", {600, 900, 40, 20}, Edge::top, {520, 800, 200, 100}},
        {"below, at the right edge: slid left", {1490, 500, 20, 20}, Edge::bottom, {1312, 400, 200, 100}},
        {"leading, at the left edge: trailing instead", {10, 500, 20, 20}, Edge::leading, {30, 460, 200, 100}},
    };
    for (const auto& c : cases) {
        const Rect frame = HostingWindow::popoverFrame(size, c.anchor, c.edge, {screen});
        EXPECT_EQ(frame, c.expected) << c.name << ": " << frame.x << "," << frame.y;
        const bool over = frame.minX() < c.anchor.maxX() && c.anchor.minX() < frame.maxX() &&
                          frame.minY() < c.anchor.maxY() && c.anchor.minY() < frame.maxY();
        EXPECT_FALSE(over) << c.name;
    }
}

TEST(HostingWindow, DrawsTheTreeAndRedrawsOnlyWhenItChanges) {
    Desk desk;
    desk.loop.runPending();
    EXPECT_EQ(desk.hosting->drawCount(), 1);
    const auto& contents = desk.hosting->window()->contentLayer()->contents();
    const auto* picture = std::get_if<std::shared_ptr<const Bitmap>>(&contents);
    ASSERT_TRUE(picture && *picture);
    EXPECT_EQ((*picture)->width(), 400) << "drawn at the screen's scale";
    EXPECT_EQ(desk.seen(50, 50), (Rgba8{255, 0, 0, 255}));
    EXPECT_NE(desk.seen(150, 20), (Rgba8{255, 0, 0, 255}));

    desk.loop.advance(5);
    EXPECT_EQ(desk.hosting->drawCount(), 1) << "nothing changed, nothing drawn";
}

// Each new picture starts from the one on show (reusing the one before it once nothing shows
// that), and the content layer says where it changed, so the window server redraws only there.
TEST(HostingWindow, APictureChangedInPartsIsRightAndSaysWhereItChanged) {
    Desk desk;
    // Three 50 x 50 squares 10 apart, each red or blue.
    const auto squares = [](bool first, bool second, bool third) {
        std::vector<AnyView> row;
        for (bool blue : {first, second, third}) row.push_back(Rectangle().fill(blue ? kOn : kOff).frame({.width = 50, .height = 50}));
        return AnyView(HStack(VAlign::top, 10, std::move(row)).frame(Frame::fill(), Align::topLeading()));
    };
    desk.hosting->setRoot(squares(false, false, false));
    desk.loop.runPending();
    const auto& layer = *desk.hosting->window()->contentLayer();
    const Rgba8 red{255, 0, 0, 255}, blue{0, 0, 255, 255};
    struct Step {
        bool first, second, third;
        double changedX; // the left edge of the square that turned blue
    };
    for (const auto& step : {Step{true, false, false, 0}, Step{true, false, true, 120}, Step{true, true, true, 60}}) {
        const auto version = layer.contentsVersion();
        desk.hosting->setRoot(squares(step.first, step.second, step.third));
        desk.loop.runPending();
        EXPECT_EQ(desk.seen(25, 25), step.first ? blue : red) << "step at " << step.changedX;
        EXPECT_EQ(desk.seen(85, 25), step.second ? blue : red) << "step at " << step.changedX;
        EXPECT_EQ(desk.seen(145, 25), step.third ? blue : red) << "step at " << step.changedX;
        const auto changed = layer.contentsChangedSince(version);
        ASSERT_TRUE(changed) << "step at " << step.changedX;
        for (double x : {25.0, 85.0, 145.0}) {
            const bool inside = std::any_of(changed->begin(), changed->end(),
                                            [&](const Rect& rect) { return rect.contains({x, 25}); });
            EXPECT_EQ(inside, x > step.changedX && x < step.changedX + 50) << "square at " << x - 25;
        }
    }
}

TEST(HostingWindow, WindowEventsDriveTheTreeAndAnimationsRunOnTheDisplayLink) {
    Desk desk;
    desk.loop.runPending();
    desk.server->moveMouse(desk.global(150, 75));
    desk.loop.runPending();
    EXPECT_NE(desk.hosting->host().accessibilityTree().find("hover"), nullptr);

    desk.server->mouseDown(desk.global(150, 75));
    desk.server->mouseUp(desk.global(150, 75));
    desk.loop.runPending();
    const int before = desk.hosting->drawCount();
    desk.loop.advance(0.5);
    EXPECT_GT(desk.hosting->drawCount(), before + 30) << "redrawn every frame while animating";
    // Half way the lamp is 150 wide and half way from red to blue; the window shows beyond it.
    const Rgba8 middle = desk.seen(140, 20);
    EXPECT_NEAR(middle.r, 128, 3);
    EXPECT_NEAR(middle.b, 128, 3);
    EXPECT_EQ(desk.seen(160, 20), (Rgba8{236, 236, 236, 255}));
    desk.loop.advance(1);
    EXPECT_EQ(desk.seen(190, 20), (Rgba8{0, 0, 255, 255}));
    const int settled = desk.hosting->drawCount();
    desk.loop.advance(1);
    EXPECT_EQ(desk.hosting->drawCount(), settled) << "the display link stops with the animation";

    desk.server->keyDown(36, "\r");
    desk.loop.advance(2);
    EXPECT_EQ(desk.seen(50, 50), (Rgba8{255, 0, 0, 255})) << "Return pressed the default button";

    desk.server->moveMouse({10, 10});
    desk.loop.runPending();
    EXPECT_NE(desk.hosting->host().accessibilityTree().find("press"), nullptr) << "hover ends outside the window";
}

TEST(HostingWindow, ContextMenusOpenAsWindowServerMenus) {
    Desk desk;
    std::string picked;
    desk.hosting->setRoot(Rectangle().contextMenu({{.title = "Copy", .action = [&] { picked = "copy"; }},
                                                   ContextMenuItem::divider(),
                                                   {.title = "Share", .action = [&] { picked = "share"; }}}));
    desk.loop.runPending();
    desk.server->setMenuHandler([](Menu& menu) -> std::optional<std::vector<std::size_t>> {
        EXPECT_EQ(menu.size(), 3u);
        return std::vector<std::size_t>{2};
    });
    desk.server->mouseDown(desk.global(20, 20), 0, true);
    desk.server->mouseUp(desk.global(20, 20), 0, true);
    desk.loop.runPending();
    EXPECT_EQ(picked, "share");
    EXPECT_EQ(desk.hosting->host().presentedContextMenu(), nullptr);
}

TEST(HostingWindow, TheMiddleButtonReachesTheTreeAsAMiddleClick) {
    Desk desk;
    std::vector<Point> clicks;
    int taps = 0;
    desk.hosting->setRoot(Rectangle()
                              .onTap([&] { ++taps; })
                              .onMiddleClick([&](Point at) { clicks.push_back(at); }));
    desk.loop.runPending();
    desk.server->middleMouseDown(desk.global(30, 40));
    desk.server->middleMouseUp(desk.global(30, 40));
    desk.loop.runPending();
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_NEAR(clicks[0].x, 30, 1e-9);
    EXPECT_NEAR(clicks[0].y, 40, 1e-9);
    EXPECT_EQ(taps, 0) << "a middle click is no tap";
}

struct Chooser {
    std::string* picked;
    AnyView body(ViewContext& cx) const {
        auto open = cx.state<bool>(false);
        std::string* out = picked;
        return Button(Text("Choose").frame({.width = 80, .height = 20}), [open] { open.set(!open.get()); })
            .popover(open.binding(), [open, out] {
                return AnyView(VStack({Text("Options"), Button(Text("Pick").frame({.width = 60, .height = 20}), [open, out] {
                                                             *out = "picked";
                                                             open.set(false);
                                                         })}))
                    .padding(10)
                    .background(Color::white());
            })
            .frame({.width = 200, .height = 100}, Align::topLeading());
    }
};

TEST(HostingWindow, PopoversArePanelsBelowTheirViewThatCloseOnPickEscapeOrAPressOutside) {
    Desk desk;
    std::string picked;
    desk.hosting->setRoot(AnyView(Chooser{&picked}));
    desk.loop.runPending();
    auto windows = [&] { return desk.server->orderedWindows().size(); };
    auto open = [&] {
        desk.server->mouseDown(desk.global(40, 10));
        desk.server->mouseUp(desk.global(40, 10));
        desk.loop.runPending();
    };
    open();
    ASSERT_EQ(windows(), 2u);
    const auto popover = desk.server->orderedWindows().front();
    const Rect frame = popover->frame();
    EXPECT_NEAR(frame.maxY(), 100 + 100 - 20, 1e-9) << "its top at the bottom of the button";
    EXPECT_NEAR(frame.x + frame.width / 2, 100 + 40, 1e-9) << "centred under the button";

    // The pick button sits at the bottom of the panel, 10 points in.
    desk.server->mouseDown({frame.x + frame.width / 2, frame.y + 20});
    desk.server->mouseUp({frame.x + frame.width / 2, frame.y + 20});
    desk.loop.runPending();
    EXPECT_EQ(picked, "picked");
    EXPECT_EQ(windows(), 1u);

    open();
    ASSERT_EQ(windows(), 2u);
    desk.server->keyDown(53, "\x1b");
    desk.loop.runPending();
    EXPECT_EQ(windows(), 1u) << "Escape closes it";

    open();
    desk.server->mouseDown(desk.global(150, 80));
    desk.server->mouseUp(desk.global(150, 80));
    desk.loop.runPending();
    EXPECT_EQ(windows(), 1u) << "a press outside closes it";
}

TEST(HostingWindow, MenuButtonsPullDownTheirMenu) {
    Desk desk;
    std::string chosen;
    desk.hosting->setRoot(MenuButton(Text("Weather").frame({.width = 80, .height = 20}),
                                     {{.title = "Any weather", .action = [&] { chosen = "any"; }},
                                      ContextMenuItem::divider(),
                                      {.title = "Rain", .action = [&] { chosen = "rain"; }, .symbol = "checkmark"}})
                              .frame(Frame::fill(), Align::topLeading()));
    desk.loop.runPending();
    std::shared_ptr<Menu> shown;
    desk.server->setMenuHandler([&](Menu& menu) -> std::optional<std::vector<std::size_t>> {
        shown = menu.shared_from_this();
        return std::vector<std::size_t>{2};
    });
    desk.server->mouseDown(desk.global(40, 10)); // on the label's text
    desk.server->mouseUp(desk.global(40, 10));
    desk.loop.runPending();
    EXPECT_EQ(chosen, "rain");
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->item(2)->image()) << "the item shows its symbol";
    EXPECT_FALSE(shown->item(0)->image());
}

TEST(HostingWindow, TooltipsShowInAPanelUnderThePointer) {
    Desk desk;
    desk.hosting->setRoot(Rectangle().fill(kOff).frame({.width = 50, .height = 50}).help("Rain on the glass")
                              .frame(Frame::fill(), Align::topLeading()));
    desk.loop.runPending();
    desk.server->moveMouse(desk.global(20, 20));
    desk.loop.advance(0.5);
    EXPECT_EQ(desk.server->orderedWindows().size(), 1u);
    desk.loop.advance(0.6);
    ASSERT_EQ(desk.server->orderedWindows().size(), 2u);
    const auto tip = desk.server->orderedWindows().front();
    EXPECT_NEAR(tip->frame().x, 120, 1e-9);
    EXPECT_LT(tip->frame().maxY(), 180) << "below the pointer";
    desk.server->moveMouse(desk.global(150, 80));
    desk.loop.runPending();
    EXPECT_EQ(desk.server->orderedWindows().size(), 1u);
}

// A long tooltip near the screen's corner is moved inside the screen (above the pointer where
// there is no room below it), not cut at its edge.
TEST(HostingWindow, TooltipsStayInsideTheScreen) {
    Desk desk;
    const Rect screen = desk.server->mainScreen()->visibleFrame;
    // The window in the screen's bottom right corner.
    desk.hosting->window()->setFrame({screen.maxX() - 200, screen.y, 200, 100});
    desk.hosting->setRoot(Rectangle()
                              .fill(kOff)
                              .help("A long tooltip that would run past the right edge of the screen if it started here")
                              .frame(Frame::fill()));
    desk.loop.runPending();
    desk.server->moveMouse({screen.maxX() - 20, screen.y + 10});
    desk.loop.advance(1.2);
    ASSERT_EQ(desk.server->orderedWindows().size(), 2u);
    const Rect tip = desk.server->orderedWindows().front()->frame();
    EXPECT_GE(tip.x, screen.x);
    EXPECT_LE(tip.maxX(), screen.maxX() + 1e-9);
    EXPECT_GE(tip.y, screen.y);
    EXPECT_LE(tip.maxY(), screen.maxY() + 1e-9);
    EXPECT_GT(tip.y, screen.y + 10) << "above the pointer";
}

// At a content scale of one half the tree is laid out at twice the window's size and drawn whole
// in it, at the screen's full resolution; clicks land on what shows under them, and the parts
// redrawn later show where they are.
TEST(HostingWindow, AContentScaleDrawsTheWholeTreeSmallerAndMapsClicksOntoIt) {
    Desk desk;
    desk.hosting->setContentScale(0.5);
    desk.loop.runPending();
    EXPECT_EQ(desk.hosting->host().size(), (Size{400, 200}));
    const auto& contents = desk.hosting->window()->contentLayer()->contents();
    const auto* picture = std::get_if<std::shared_ptr<const Bitmap>>(&contents);
    ASSERT_TRUE(picture && *picture);
    EXPECT_EQ((*picture)->width(), 400) << "the window's size at the screen's scale";
    const Rgba8 red{255, 0, 0, 255}, blue{0, 0, 255, 255}, window{236, 236, 236, 255};
    EXPECT_EQ(desk.seen(40, 40), red) << "the lamp, 100 points of the tree, fills 50 of the window";
    EXPECT_EQ(desk.seen(55, 20), window);

    // The button, at 120-180 x 60-90 of the tree, is at half that in the window.
    desk.server->mouseDown(desk.global(75, 37));
    desk.server->mouseUp(desk.global(75, 37));
    desk.loop.advance(2);
    EXPECT_EQ(desk.seen(40, 40), blue);
    EXPECT_EQ(desk.seen(95, 20), blue) << "the lit lamp, 200 points of the tree, fills 100 of the window";
    EXPECT_EQ(desk.seen(150, 20), window);
}

// What a window drawn at a content scale shows beside it: the frame of a popover opened from its
// button, whether a click where the popover's button shows picks it, the size of its picture, the
// frame of a tooltip, and the scale its context menu is asked at.
struct BesideTheWindow {
    Rect popover;
    bool picked = false;
    int popoverPixels = 0;
    Rect tooltip;
    double menuScale = 0;
};

BesideTheWindow besideTheWindowAt(double scale) {
    BesideTheWindow seen;
    {
        Desk desk;
        desk.hosting->setContentScale(scale);
        std::string picked;
        // The tree's top-left corner at the window's.
        desk.hosting->setRoot(AnyView(Chooser{&picked}).frame(Frame::fill(), Align::topLeading()));
        desk.loop.runPending();
        desk.server->mouseDown(desk.global(40 * scale, 10 * scale));
        desk.server->mouseUp(desk.global(40 * scale, 10 * scale));
        desk.loop.runPending();
        const auto windows = desk.server->orderedWindows();
        const auto popover = windows.size() == 2 ? windows.front() : desk.hosting->window();
        seen.popover = popover->frame();
        const auto* picture = std::get_if<std::shared_ptr<const Bitmap>>(&popover->contentLayer()->contents());
        seen.popoverPixels = picture && *picture ? (*picture)->width() : 0;
        // The pick button, 10 points above the panel's bottom in the tree.
        const Point pick{seen.popover.midX(), seen.popover.y + 20 * scale};
        desk.server->mouseDown(pick);
        desk.server->mouseUp(pick);
        desk.loop.runPending();
        seen.picked = picked == "picked";
    }
    {
        Desk desk;
        desk.hosting->setContentScale(scale);
        desk.hosting->setRoot(Rectangle().fill(kOff).help("Rain on the glass").frame(Frame::fill()));
        desk.loop.runPending();
        desk.server->moveMouse(desk.global(20, 20));
        desk.loop.advance(1.2);
        if (desk.server->orderedWindows().size() == 2) seen.tooltip = desk.server->orderedWindows().front()->frame();
    }
    {
        Desk desk;
        desk.hosting->setContentScale(scale);
        desk.hosting->setRoot(Rectangle().contextMenu({{.title = "Copy", .action = [] {}}}));
        desk.loop.runPending();
        desk.server->setMenuHandler([&](Menu& menu) -> std::optional<std::vector<std::size_t>> {
            seen.menuScale = menu.contentScale();
            return std::nullopt;
        });
        desk.server->mouseDown(desk.global(20, 20), 0, true);
        desk.server->mouseUp(desk.global(20, 20), 0, true);
        desk.loop.runPending();
    }
    return seen;
}

// A window that draws its tree smaller (on a screen too small for its layout) shows its popovers,
// tooltips and menus at the same scale, as large as the page they come from: each is that much
// smaller than at full scale, drawn whole at the screen's resolution, under the button where the
// button shows, and takes clicks where its parts show.
TEST(HostingWindow, PopoversTooltipsAndMenusFollowTheWindowsContentScale) {
    const auto full = besideTheWindowAt(1);
    ASSERT_GT(full.popover.width, 0) << "no popover at full scale";
    ASSERT_GT(full.tooltip.width, 0) << "no tooltip at full scale";
    EXPECT_TRUE(full.picked);
    EXPECT_EQ(full.menuScale, 1);
    for (const double scale : {0.9, 0.5}) {
        SCOPED_TRACE(scale);
        const auto seen = besideTheWindowAt(scale);
        EXPECT_NEAR(seen.popover.width, full.popover.width * scale, 1e-6);
        EXPECT_NEAR(seen.popover.height, full.popover.height * scale, 1e-6);
        EXPECT_EQ(seen.popoverPixels, int(std::ceil(seen.popover.width * 2 - 1e-6))) << "drawn whole, two pixels a point";
        EXPECT_NEAR(seen.popover.midX(), 100 + 40 * scale, 1e-6) << "centred under the button where it shows";
        EXPECT_NEAR(seen.popover.maxY(), 200 - 20 * scale, 1e-6) << "its top at the bottom of the button";
        EXPECT_TRUE(seen.picked) << "a click on the pick button as it shows did not pick";
        EXPECT_NEAR(seen.tooltip.width, full.tooltip.width * scale, 1e-6);
        EXPECT_NEAR(seen.tooltip.height, full.tooltip.height * scale, 1e-6);
        EXPECT_EQ(seen.menuScale, scale);
    }
}

TEST(HostingWindow, FollowsTheWindowsAppearanceAndSize) {
    Desk desk;
    desk.hosting->setRoot(Rectangle().fill(DynamicColor{kOff, kOn}));
    desk.loop.runPending();
    EXPECT_EQ(desk.seen(10, 10), (Rgba8{255, 0, 0, 255}));
    desk.hosting->window()->setAppearance(Appearance::darkAqua);
    EXPECT_TRUE(desk.hosting->displayIfNeeded());
    EXPECT_EQ(desk.seen(10, 10), (Rgba8{0, 0, 255, 255}));
    desk.hosting->window()->setContentSize({300, 100});
    desk.hosting->displayIfNeeded();
    EXPECT_EQ(desk.hosting->host().size(), (Size{300, 100}));
}

} // namespace
} // namespace tessaly::platform

namespace tessaly::platform {
namespace {

TEST(HostingWindow, ColourPanelOpensAsAPanelWithoutTakingKeysAndReportsDrags) {
    Desk desk;
    desk.loop.runPending();
    ColorPanel& panel = ColorPanel::shared();
    panel.setWindowServer(desk.server);
    std::vector<Color> reported;
    panel.setContinuous(true);
    panel.setAction([&](ColorPanel& sender) { reported.push_back(sender.color()); });
    panel.orderFront();
    desk.loop.runPending();
    EXPECT_TRUE(panel.isVisible());
    EXPECT_TRUE(desk.hosting->window()->isKeyWindow()) << "the panel does not take the keys";
    panel.dragInField({0, 1}, {2.0 / 3, 1}, 4);
    ASSERT_GE(reported.size(), 4u);
    EXPECT_NEAR(hsbFromColor(reported.back()).hue, 2.0 / 3, 0.02);
    panel.close();
    panel.setAction(nullptr);
    panel.setWindowServer(nullptr);
}

} // namespace
} // namespace tessaly::platform

namespace tessaly::platform {
namespace {

// A field with a section shortcut beside it, as the settings window has them.
struct FieldAndShortcut {
    std::shared_ptr<std::string> text;
    std::shared_ptr<int> sections;
    AnyView body(ViewContext& cx) const {
        auto state = cx.state<std::string>(*text);
        auto mirror = text;
        auto count = sections;
        return VStack({TextField({.prompt = "Link",
                                  .text = Binding<std::string>([state] { return state.get(); },
                                                               [state, mirror](const std::string& v) {
                                                                   *mirror = v;
                                                                   state.set(v);
                                                               })})
                           .frame({.width = 180, .height = 30}),
                       Button(Text("Sky"), [count] { ++*count; }).keyboardShortcut("3", Mods::control)})
            .frame(Frame::fill(), Align::topLeading());
    }
};

// The pointer is a text beam over a field and the arrow elsewhere in the window (over a button,
// over bare space) and outside it, as the pointer moves from place to place.
TEST(HostingWindow, ThePointerIsATextBeamOverFields) {
    MainLoop loop{MainLoop::ClockKind::manual};
    NotificationCenter center;
    const auto server = VirtualWindowServer::make(loop, center);
    const auto hosting = HostingWindow::make(
        server, {100, 100, 200, 100},
        AnyView(FieldAndShortcut{std::make_shared<std::string>(), std::make_shared<int>(0)}),
        {.styleMask = WindowStyle::kTitled});
    hosting->window()->makeKeyAndOrderFront();
    loop.runPending();
    // Places in top-left points of the window: the field is the top 180 x 30, the button under it.
    const struct {
        const char* place;
        Point at;
        Cursor expected;
    } steps[] = {
        {"over the field", {100 + 40, 200 - 15}, Cursor::iBeam},
        {"below the field", {100 + 10, 200 - 40}, Cursor::arrow},
        {"back over the field", {100 + 60, 200 - 12}, Cursor::iBeam},
        {"over bare space", {100 + 190, 200 - 90}, Cursor::arrow},
        {"over the field again", {100 + 90, 200 - 20}, Cursor::iBeam},
        {"outside the window", {20, 20}, Cursor::arrow},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.place);
        server->moveMouse(step.at);
        loop.runPending();
        EXPECT_EQ(server->cursor(), step.expected);
    }
}

// A key press as the X11 window server makes it: the typed text, the key's own character and
// the modifiers (the code of a key without a special meaning is out of the special codes' range).
Event xKey(std::string typed, std::string key, std::uint32_t modifiers = 0) {
    Event event;
    event.type = EventType::keyDown;
    event.keyCode = 0x100 + 20;
    event.characters = std::move(typed);
    event.charactersIgnoringModifiers = std::move(key);
    event.modifierFlags = modifiers;
    return event;
}

// Typed text is the text the key gave with every modifier (Shift kept); with Control the key is a
// shortcut named by its character, never by the control character (Control+3 is not Escape); a
// key no view takes goes to the main menu's key equivalents; the window manager's close runs the
// window's close request.
TEST(HostingWindow, KeysAreReadByWhatTheyTypeAndLeftoversReachTheMainMenu) {
    MainLoop loop{MainLoop::ClockKind::manual};
    NotificationCenter center;
    const auto server = VirtualWindowServer::make(loop, center);
    const auto text = std::make_shared<std::string>();
    const auto sections = std::make_shared<int>(0);
    const auto hosting = HostingWindow::make(server, {100, 100, 200, 100}, AnyView(FieldAndShortcut{text, sections}),
                                             {.styleMask = WindowStyle::kTitled});
    hosting->window()->makeKeyAndOrderFront();
    loop.runPending();
    int closes = 0, quits = 0, hides = 0;
    auto menu = Menu::make();
    auto appMenu = Menu::make("app");
    appMenu->addItem("Close Window", [&](MenuItem&) { ++closes; }, "w");
    appMenu->addItem("Sky", [&](MenuItem&) { ADD_FAILURE() << "the view's shortcut comes first"; }, "3");
    appMenu->addItem("Quit", [&](MenuItem&) { ++quits; }, "q");
    auto edit = Menu::make("Edit");
    edit->addItem("Select All", {}, "a"); // the field's own
    auto appItem = MenuItem::make("");
    appItem->setSubmenu(appMenu);
    menu->addItem(appItem);
    auto editItem = MenuItem::make("");
    editItem->setSubmenu(edit);
    menu->addItem(editItem);
    server->setMainMenu(menu);

    // Into the field.
    server->mouseDown({150, 185});
    server->mouseUp({150, 185});
    loop.runPending();
    for (const auto& [typed, key] : std::vector<std::pair<std::string, std::string>>{
             {"A", "A"}, {"b", "b"}, {"?", "?"}, {"!", "!"}, {"\xC3\xA9", "\xC3\xA9"}})
        server->postEvent(xKey(typed, key, typed == "b" ? 0 : ModifierFlags::kShift));
    loop.runPending();
    EXPECT_EQ(*text, "Ab?!\xC3\xA9");

    const auto control = ModifierFlags::kControl;
    server->postEvent(xKey("\x1b", "3", control)); // Control+3 as XLookupString types it
    server->postEvent(xKey("3", "3", control));
    EXPECT_EQ(*sections, 2) << "the section shortcut works while the field has the keyboard";
    server->postEvent(xKey("a", "a", control)); // Select All is the field's
    server->postEvent(xKey("w", "w", control));
    server->postEvent(xKey("q", "q", control));
    server->postEvent(xKey("q", "q")); // typed, not a shortcut: it replaces what Select All chose
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(*text, "q");

    hosting->window()->setCloseRequest([&] { ++hides; });
    hosting->window()->performClose();
    EXPECT_EQ(hides, 1);
    EXPECT_TRUE(hosting->window()->isVisible()) << "the request decides what closing does";
    hosting->window()->setCloseRequest({});
    hosting->window()->performClose();
    EXPECT_FALSE(hosting->window()->isVisible());
}

// A placeholder that pulses for 5.6 s from when it shows, waiting for a picture; once the
// picture is there the placeholder goes.
struct Placeholder {
    std::shared_ptr<bool> loaded;
    AnyView body(ViewContext& cx) const {
        auto bright = cx.state<bool>(false);
        auto asked = cx.state<bool>(false);
        (void)asked.get();
        const auto reread = [asked] { asked.set(!asked.get()); };
        if (*loaded) return ZStack({Rectangle().fill(Color::rgb(0, 1, 0))}).onTap(reread);
        AnyView pulse = Rectangle().fill(bright.get() ? kOn : kOff).onAppear([bright] {
            withAnimation(Animation::easeInOut(0.7).repeatCount(8, true), [&] { bright.set(true); });
        });
        return ZStack({pulse}).onTap(reread);
    }
};

TEST(HostingWindow, AnAnimationEndsWithItsViewAndTheWindowStopsDrawing) {
    Desk desk;
    auto loaded = std::make_shared<bool>(false);
    desk.hosting->setRoot(AnyView(Placeholder{loaded}));
    desk.loop.advance(0.5);
    ASSERT_TRUE(desk.hosting->host().isAnimating()) << "the placeholder pulses while it waits";
    // The picture comes; a click makes the tree read it (as a cache's change would).
    *loaded = true;
    desk.server->mouseDown(desk.global(50, 50));
    desk.server->mouseUp(desk.global(50, 50));
    desk.loop.advance(0.1);
    EXPECT_EQ(desk.seen(50, 50), (Rgba8{0, 255, 0, 255}));
    EXPECT_FALSE(desk.hosting->host().isAnimating()) << "the pulse went with its view";
    EXPECT_FALSE(desk.hosting->host().needsDisplay());
    const int drawn = desk.hosting->drawCount();
    const auto shown = std::get<std::shared_ptr<const Bitmap>>(desk.hosting->window()->contentLayer()->contents());
    desk.loop.advance(1);
    EXPECT_EQ(desk.hosting->drawCount(), drawn) << "nothing new to see, no new picture";
    EXPECT_EQ(std::get<std::shared_ptr<const Bitmap>>(desk.hosting->window()->contentLayer()->contents()), shown);
}

} // namespace
} // namespace tessaly::platform
