/*
 * Checks how far one scroll event moves a scroll view's content, for upright and sideways views,
 * precise and notched deltas, Shift and a larger font. The helper builds a fresh hosted list for
 * each case, sends it the event and compares the first item's frame before and after. The table
 * then pairs each event with the distance it should give.
 */
#include "Platform/UI/ScrollView.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "tests/Platform/UI/ViewTestSupport.hpp"

namespace tessaly::platform {
namespace {

// A scroll view of 40 rows (or columns) of 20 points, 100 points seen; how far the first one
// moved after one scroll event.
double scrolledBy(Axis axis, const ScrollEvent& event, std::optional<double> fontSize = std::nullopt) {
    std::vector<AnyView> items;
    for (int i = 0; i < 40; ++i)
        items.push_back(Rectangle().frame({.width = 20, .height = 20}).id("item" + std::to_string(i)));
    // With no spacing the 40 items fill 800 points, so 700 can be scrolled and no case here is cut
    // short by the end of the content.
    AnyView list = ScrollView(axis, axis == Axis::vertical ? VStack(HAlign::center, 0, items) : HStack(VAlign::center, 0, items));
    if (fontSize) list = list.font(Font::system(*fontSize));
    HostedTree tree(list, {100, 100});
    const Rect before = tree.frame("item0");
    tree.host.scroll(event);
    tree.host.update();
    const Rect after = tree.frame("item0");
    // Content moves against the scroll offset, so a negative delta gives a positive result: -10
    // precise points take item0 from y to y - 10, which is returned as 10.
    return axis == Axis::vertical ? before.y - after.y : before.x - after.x;
}

// Precise deltas are points; a wheel's notches are three lines of the view's text, and Shift
// turns an upright wheel sideways.
TEST(WheelScroll, NotchesMoveLinesAndPreciseDeltasMovePoints) {
    const double notch = kWheelNotchLines * scrollLineHeight(Font{}.size);
    struct Case {
        const char* what;
        Axis axis;
        ScrollEvent event;
        double moved;
        std::optional<double> fontSize = std::nullopt;
    };
    const Point at{50, 50};
    // Events that leave precise out count as precise. The larger text gives 3 lines * 1.2 * 20
    // points = 72, written out so that it does not lean on scrollLineHeight as notch does.
    const Case cases[] = {
        {"precise points", Axis::vertical, {.location = at, .deltaY = -10}, 10},
        {"one notch down", Axis::vertical, {.location = at, .deltaY = -1, .precise = false}, notch},
        {"a notch and a half", Axis::vertical, {.location = at, .deltaY = -1.5, .precise = false}, 1.5 * notch},
        {"lines of a larger text", Axis::vertical, {.location = at, .deltaY = -1, .precise = false}, 3 * 1.2 * 20, 20.0},
        {"Shift turns the wheel sideways", Axis::vertical,
         {.location = at, .deltaY = -1, .modifiers = Mods::shift, .precise = false}, 0},
        {"sideways notch", Axis::horizontal, {.location = at, .deltaX = -1, .precise = false}, notch},
        {"Shift and the upright wheel", Axis::horizontal,
         {.location = at, .deltaY = -1, .modifiers = Mods::shift, .precise = false}, notch},
        {"an upright wheel alone", Axis::horizontal, {.location = at, .deltaY = -1, .precise = false}, 0},
        {"a touchpad's upright move with Shift", Axis::horizontal,
         {.location = at, .deltaY = -10, .modifiers = Mods::shift}, 0},
    };
    for (const auto& c : cases) EXPECT_NEAR(scrolledBy(c.axis, c.event, c.fontSize), c.moved, 1e-6) << c.what;
    // The cases above take notch from the same constants as the code under test, so these bounds
    // are what pins its actual size in points.
    EXPECT_GE(notch, 40);
    EXPECT_LE(notch, 60);
}

} // namespace
} // namespace tessaly::platform
