/*
 * Tests the controls that choose or set a value: segments, slider, drop-down with its list, slide
 * switch, and a disabled button. Pure calculations such as GlassSlider::valueAt are called
 * directly; the rest goes through GlassHost with clicks, drags, keys or accessibility actions.
 * Results are read from the shared value, from recorded callbacks, from the haptics and from a
 * freshly fetched accessibility tree. A drop-down's list opens as a popover, which the test hosts
 * in a GlassHost of its own.
 */
#include "TessalyApp/Glass/GlassButtonStyle.hpp"
#include "TessalyApp/Glass/GlassDropdown.hpp"
#include "TessalyApp/Glass/GlassDropdownList.hpp"
#include "TessalyApp/Glass/GlassSegmented.hpp"
#include "TessalyApp/Glass/GlassSlider.hpp"
#include "TessalyApp/Glass/SlideSwitch.hpp"

#include "Platform/UI/Text.hpp"
#include "tests/TessalyApp/Glass/GlassTestSupport.hpp"

namespace tessaly {
namespace {

using namespace platform;

// Reads and writes the shared value directly and, unlike Stateful, causes no rebuild when it
// changes.
template <class T>
Binding<T> boxed(std::shared_ptr<T> value) {
    return Binding<T>([value] { return *value; }, [value](const T& x) { *value = x; });
}

TEST(GlassSegmented, PicksOtherSegmentsOnly) {
    auto selection = std::make_shared<int>(0);
    GlassHost h(AnyView(GlassSegmented{.label = "Mode", .options = {"A", "B", "C"}, .selection = boxed(selection)}));
    h.click(centre(h.frame("segment0")));
    EXPECT_EQ(*selection, 0);
    EXPECT_TRUE(GlassHost::haptics().empty());
    h.click(centre(h.frame("segment2")));
    EXPECT_EQ(*selection, 2);
    EXPECT_EQ(GlassHost::haptics(), (std::vector{HapticPattern::generic}));
}

TEST(GlassSegmented, NotFillingSizesSegmentsToText) {
    auto selection = std::make_shared<int>(7); // outside the options: nothing chosen
    GlassHost h(AnyView(GlassSegmented{.label = "Mode", .options = {"Alpha"}, .selection = boxed(selection), .height = 24}));
    const Rect segment = h.frame("segment0");
    // Measures the bare label in a host of its own, in the font the segment is expected to use.
    // The segment must be 24 points wider than that.
    GlassHost text(Text("Alpha").font(Font::system(12, FontWeight::medium)).fixedSize().id("t"));
    EXPECT_NEAR(segment.width, text.frame("t").width + 24, 0.01);
    EXPECT_EQ(segment.height, 24);
    EXPECT_FALSE(h.tree().find("Alpha")->hasTrait(AccessibilityTraits::selected));
}

TEST(GlassSlider, SnapsDraggedValues) {
    // The value goes to the nearest multiple of the step and is then clamped. 0.375 is 1.5 steps
    // of 0.25 and rounds up to 0.5. With a step of 0.3 the top is out of reach: 1 is 3.33 steps,
    // which gives 0.9. With 0.4, 2.5 steps round up to 1.2, cut to 1. A step of 0 turns snapping
    // off.
    struct Case {
        double t, step, expected;
    };
    // Travel of a 118 pt slider is 100: x = 9 + 100 t.
    for (const Case& c : {Case{0.3, 0.25, 0.25}, {0.375, 0.25, 0.5}, {1, 0.3, 0.9}, {1, 0.4, 1.0}, {0.5, 0, 0.5}})
        EXPECT_NEAR(GlassSlider::valueAt(9 + 100 * c.t, 118, 0, 1, c.step), c.expected, 1e-9) << c.t << " " << c.step;
    EXPECT_EQ(GlassSlider::valueAt(50, 10, 0, 1, 0), 1); // narrower than the thumb: travel 1
    // A range without length gives its one value, wherever the pointer is.
    EXPECT_EQ(GlassSlider::valueAt(50, 100, 3, 3, 0), 3);
}

TEST(GlassSlider, ClickSetsValueAndCommitsOnceAdjustClamps) {
    auto value = std::make_shared<double>(0);
    std::vector<double> commits;
    GlassHost h(AnyView(Stateful<double>{value, [&](Binding<double> b) {
                    return AnyView(GlassSlider{.value = b, .lower = 0, .upper = 1, .step = 0.25, .label = "Amount",
                                               .onCommit = [&](double v) { commits.push_back(v); }})
                        .frame({.width = 118})
                        .id("slider");
                }}));
    const Rect frame = h.frame("slider");
    EXPECT_EQ(frame.height, 22);
    // 0.8 of the travel is 3.2 steps of 0.25, so the value becomes 0.75. Press and release
    // together commit once.
    h.click({frame.x + 9 + 100 * 0.8, frame.y + 11});
    EXPECT_EQ(*value, 0.75);
    EXPECT_EQ(commits, (std::vector<double>{0.75}));
    h.tree().find("Amount")->adjust(AdjustmentDirection::increment);
    h.tree().find("Amount")->adjust(AdjustmentDirection::increment);
    EXPECT_EQ(*value, 1);
    // One commit from the click and one from each increment, although the second increment finds
    // the value already at its upper end.
    EXPECT_EQ(commits.size(), 3u);
    EXPECT_EQ(h.tree().find("Amount")->value, "1");
}

std::vector<GlassDropdown::Option> options(int count) {
    std::vector<GlassDropdown::Option> list;
    for (int i = 0; i < count; ++i) list.push_back({.id = "o" + std::to_string(i), .title = "Option " + std::to_string(i)});
    return list;
}

TEST(GlassDropdownList, KeysMoveTheHighlightAndPick) {
    std::vector<std::string> picks;
    GlassHost h(AnyView(GlassDropdownList{.options = options(3), .selection = "none", .width = 200,
                                          .onPick = [&](const std::string& id) { picks.push_back(id); }}),
                {200, 200});
    // The loop has to run for a moment before the list is checked for focus; without focus the
    // keys below would not reach it.
    h.advance(0.01);
    EXPECT_TRUE(h.host.hasFocus());
    // No option has the id "none", so the highlight starts at the first row and one step down is
    // o1.
    h.key({.special = SpecialKey::downArrow});
    h.key({.special = SpecialKey::returnKey});
    EXPECT_EQ(picks, (std::vector<std::string>{"o1"}));
    // The first step up reaches o0 and the second stays there instead of wrapping round. Space
    // picks just as Return does.
    h.key({.special = SpecialKey::upArrow});
    h.key({.special = SpecialKey::upArrow});
    h.key({.special = SpecialKey::space});
    EXPECT_EQ(picks.back(), "o0");
}

TEST(GlassDropdownList, PageHomeAndEndKeysStayInTheList) {
    struct Case {
        std::vector<SpecialKey> keys;
        std::string picked;
    };
    // Each case starts at o0 in a list of 20. A page is 7 rows, one less than the eight that show:
    // one page down gives o7, three would give 21 and stop at o19, and one page up from o19 gives
    // o12.
    const std::vector<Case> cases = {
        {{SpecialKey::end}, "o19"},
        {{SpecialKey::end, SpecialKey::home}, "o0"},
        {{SpecialKey::pageDown}, "o7"},
        {{SpecialKey::pageDown, SpecialKey::pageDown, SpecialKey::pageDown}, "o19"},
        {{SpecialKey::end, SpecialKey::pageUp}, "o12"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> picks;
        // A new host for each case, so that the highlight of the last one does not carry over.
        GlassHost h(AnyView(GlassDropdownList{.options = options(20), .selection = "o0", .width = 200,
                                              .onPick = [&](const std::string& id) { picks.push_back(id); }}),
                    {200, 300});
        h.advance(0.01);
        for (const auto key : c.keys) EXPECT_TRUE(h.key({.special = key})) << "the list takes the key";
        h.key({.special = SpecialKey::returnKey});
        EXPECT_EQ(picks, (std::vector<std::string>{c.picked}));
    }
}

TEST(GlassDropdownList, HeightShowsUpToEightRows) {
    EXPECT_EQ(GlassDropdownList::listHeight(0), 8);
    // 8 rows of 32 points plus 8 points that are there even for an empty list; 20 rows get no more
    // than 8 do.
    EXPECT_EQ(GlassDropdownList::listHeight(8), 264);
    EXPECT_EQ(GlassDropdownList::listHeight(20), 264);
}

TEST(GlassDropdown, OpensPicksAndCloses) {
    auto selection = std::make_shared<std::string>("nothing");
    GlassHost h(AnyView(Stateful<std::string>{selection, [](Binding<std::string> b) {
                    return AnyView(GlassDropdown{.label = "Picture", .options = options(3), .selection = b})
                        .frame({.width = 120})
                        .id("dropdown");
                }}));
    // The selection matches no option id, so there is no title to report.
    EXPECT_EQ(h.tree().find("Picture")->value, "");
    h.click(centre(h.frame("dropdown")));
    // Kept now, because making the list's GlassHost below clears the shared haptics recorder.
    const auto opened = GlassHost::haptics();
    auto popovers = h.host.presentedPopovers();
    ASSERT_EQ(popovers.size(), 1u);
    // The popover's content is laid out in a second host, but its pick acts on the drop-down in h.
    // That is why h is updated after the activation, before its popovers are read.
    GlassHost list(popovers[0].content, {240, 300});
    // A button narrower than 180 pt opens a list 180 pt wide.
    EXPECT_EQ(list.host.sizeThatFits({}).width, 180);
    list.tree().find("Option 1")->activate();
    h.host.update();
    EXPECT_EQ(*selection, "o1");
    EXPECT_TRUE(h.host.presentedPopovers().empty());
    EXPECT_EQ(h.tree().find("Picture")->value, "Option 1");
    EXPECT_EQ(opened, (std::vector{HapticPattern::generic}));
    EXPECT_EQ(GlassHost::haptics(), (std::vector{HapticPattern::alignment}));
}

TEST(SlideSwitch, ChoosesColumnsByPressDragAndKeys) {
    auto selection = std::make_shared<int>(0);
    GlassHost h(AnyView(Stateful<int>{selection, [](Binding<int> b) {
                    return AnyView(SlideSwitch{.title = "Lightning", .options = {"Off", "Some", "Lots"}, .selection = b,
                                               .column = 84})
                        .id("switch");
                }}),
                {400, 100});
    const Rect frame = h.frame("switch");
    const double trackY = frame.y + frame.height - 15;
    // Columns are 84 points wide, so x = 100 falls in the second one, index 1.
    h.click({frame.x + 100, trackY});
    EXPECT_EQ(*selection, 1);
    // Three columns end at 252 points; the drag goes on to 300 and stays at the last one.
    h.drag({frame.x + 10, trackY}, {frame.x + 300, trackY});
    EXPECT_EQ(*selection, 2);
    HapticFeedbackPerformer::defaultPerformer().clear();
    h.key({.special = SpecialKey::rightArrow});
    EXPECT_EQ(*selection, 2);
    // There is no column to the right of the last, so nothing changes and nothing is felt.
    EXPECT_TRUE(GlassHost::haptics().empty());
    h.tree().find("Lightning")->adjust(AdjustmentDirection::decrement);
    EXPECT_EQ(*selection, 1);
    EXPECT_EQ(h.tree().find("Lightning")->value, "Some");
}

TEST(SlideSwitch, OffOnShowsAToggle) {
    auto selection = std::make_shared<int>(0);
    GlassHost h(AnyView(Stateful<int>{selection, [](Binding<int> b) {
        return AnyView(SlideSwitch{.title = "Snow", .options = {"Off", "On"}, .selection = b, .column = 60});
    }}));
    h.host.moveFocus();
    h.key({.special = SpecialKey::rightArrow});
    EXPECT_EQ(*selection, 1);
    // A second step right stays on: the arrow moves towards "On" and does not flip the switch
    // back.
    h.key({.special = SpecialKey::rightArrow});
    EXPECT_EQ(*selection, 1);
    EXPECT_EQ(h.tree().find("Snow")->value, "On");
}

TEST(GlassButtonStyle, DisabledButtonIgnoresPresses) {
    int pressed = 0;
    GlassHost h(AnyView(Button(Text("Go"), [&] { ++pressed; }).style(GlassButtonStyle{.kind = GlassButtonStyle::Kind::primary}))
                    .disabled(true)
                    .id("button"));
    // Shows that the button is really laid out, so the click lands on it. With a missing view,
    // frame() would give an empty rectangle and the count would be 0 for the wrong reason.
    EXPECT_EQ(h.frame("button").height, 30);
    h.click(centre(h.frame("button")));
    EXPECT_EQ(pressed, 0);
}

} // namespace
} // namespace tessaly
