/*
 * Checks the dial at two levels: value arithmetic called directly, and a hosted dial driven by
 * drags, keys, scrolls and clicks. In the hosted tests a gesture goes in through GlassHost, the
 * dial writes its binding, and the test reads the shared number behind it. Expected distances rest
 * on 140 points for the full range.
 */
#include "TessalyApp/Glass/GlassDial.hpp"
#include "TessalyApp/Glass/KnobDial.hpp"

#include "tests/TessalyApp/Glass/GlassTestSupport.hpp"

#include <cmath>

namespace tessaly {
namespace {

using namespace platform;

TEST(KnobDial, SnapsToEndsAndDetents) {
    struct Case {
        std::vector<double> detents;
        double raw, expected;
    };
    // The detent catches 0.52 (0.02 away) but not 0.531; the ends catch 0.011 but not 0.013, so
    // their window is narrower. In the last case 0.41 is in reach of both detents and the first
    // one listed wins.
    for (const Case& c : {Case{{0.5}, 0.52, 0.5}, {{0.5}, 0.531, 0.531}, {{0.5}, 0.011, 0}, {{0.5}, 0.013, 0.013},
                         {{0.5}, 0.989, 1}, {{0.4, 0.42}, 0.41, 0.4}}) {
        KnobDial dial = KnobDial::make(0, 1, c.detents, 0);
        dial.raw = c.raw;
        EXPECT_DOUBLE_EQ(dial.value(), c.expected) << c.raw;
    }
}

TEST(GlassDial, FormatsAndLightsTicks) {
    EXPECT_EQ(GlassDial::defaultFormat(0.55), "55");
    EXPECT_EQ(GlassDial::defaultFormat(-0.18), "-18");
    std::vector<int> lit;
    for (int i = 0; i < 28; ++i)
        if (GlassDial::tickLit(i, 0.18, -1, 1)) lit.push_back(i);
    // 0.18 in a range of -1 to 1 is a share of 0.59, yet the lit run starts at tick 14, the
    // middle: a range that crosses zero lights from zero, not from its lower end.
    EXPECT_EQ(lit, (std::vector{14, 15, 16}));
    int count = 0;
    for (int i = 0; i < 28; ++i) count += GlassDial::tickLit(i, 0, -1, 1);
    EXPECT_EQ(count, 0);
    // count is still 0 from the loop before, so 14 is the number of ticks lit between -1 and zero.
    for (int i = 0; i < 28; ++i) count += GlassDial::tickLit(i, -1, -1, 1);
    EXPECT_EQ(count, 14);
    EXPECT_TRUE(GlassDial::tickLit(0, 0, 0, 1));
    EXPECT_FALSE(GlassDial::tickLit(1, 0, 0, 1));
    EXPECT_TRUE(GlassDial::tickLit(27, 1, 0, 1));
}

TEST(GlassDial, SetPlaysTheHapticOfTheChange) {
    auto value = std::make_shared<double>(0.5);
    const Binding<double> binding([value] { return *value; }, [value](const double& v) { *value = v; });
    HapticFeedbackPerformer::defaultPerformer().clear();
    GlassDial::set(binding, 0, 1, {0.5}, 0.51);  // within one notch
    GlassDial::set(binding, 0, 1, {0.5}, 0.6);   // crosses a notch
    GlassDial::set(binding, 0, 1, {0.5}, 0.5);   // lands on a detent
    GlassDial::set(binding, 0, 1, {0.5}, 0.5);   // the same value: nothing
    GlassDial::set(binding, 0, 1, {0.5}, 7);     // clamped to the end
    EXPECT_EQ(*value, 1);
    // Five calls leave three patterns: 0.6 gives alignment, arriving at 0.5 and at the end 1 gives
    // levelChange, and the other two give nothing.
    EXPECT_EQ(GlassHost::haptics(), (std::vector{HapticPattern::alignment, HapticPattern::levelChange, HapticPattern::levelChange}));
}

// value must stay declared before h, because h's initialiser captures it and members are
// initialised in order of declaration.
struct DialFixture {
    std::shared_ptr<double> value;
    GlassHost h;
    explicit DialFixture(double start, std::vector<double> detents = {0.5}, std::optional<double> reset = std::nullopt)
        : value(std::make_shared<double>(start)),
          h(AnyView(Stateful<double>{value, [detents, reset](Binding<double> b) {
                return AnyView(GlassDial{.title = "Amount", .value = b, .lower = 0, .upper = 1, .defaultValue = reset,
                                         .detents = detents})
                    .id("dial");
            }}),
            {200, 200}) {}
    // The centre of the 90 pt dial frame (the dial takes 70 pt of layout, centred in it).
    Point dialCentre() {
        const Rect frame = h.frame("dial");
        return {frame.x + frame.width / 2, frame.y + 35};
    }
};

TEST(GlassDial, LinearDragCrossesTheRangeIn140Points) {
    DialFixture f(0, {});
    const Point c = f.dialCentre();
    f.h.drag(c, {c.x, c.y - 70}, Mods::none, 7);
    EXPECT_NEAR(*f.value, 0.5, 1e-9);
    // Shift cuts the travel to a tenth: 14 of 140 points would be 0.1 and counts as 0.01. There is
    // no detent, since one at 0.5 would swallow so small a change.
    DialFixture fine(0.5, {});
    fine.h.drag(fine.dialCentre(), {fine.dialCentre().x, fine.dialCentre().y - 14}, Mods::shift, 2);
    EXPECT_NEAR(*fine.value, 0.51, 1e-9);
}

TEST(GlassDial, CircularDragFollowsTheAngle) {
    DialFixture f(0, {});
    const Point c = f.dialCentre();
    // Start on the ring at the top, move to nine o'clock: share 1/6.
    f.h.drag({c.x, c.y - 30}, {c.x - 30, c.y}, Mods::none, 3);
    // The value follows the pointer's angle, not the start value of 0: with the top at 0.5, a
    // quarter turn back takes 90 of 270 degrees, and 1/2 - 1/3 is 1/6.
    EXPECT_NEAR(*f.value, 1.0 / 6, 1e-6);
}

TEST(GlassDial, KeysNudgeAndFineStepsCanLeaveADetent) {
    DialFixture f(0.5);
    f.h.host.moveFocus();
    f.h.key({.special = SpecialKey::rightArrow, .modifiers = Mods::shift});
    EXPECT_EQ(*f.value, 0.5); // 1 % is inside the detent's window
    // Repeated fine steps carry the unsnapped position and leave the detent.
    for (int i = 0; i < 3; ++i) f.h.key({.special = SpecialKey::rightArrow, .modifiers = Mods::shift});
    EXPECT_NEAR(*f.value, 0.54, 1e-9);
    f.h.key({.special = SpecialKey::home});
    EXPECT_EQ(*f.value, 0);
    f.h.key({.special = SpecialKey::end});
    EXPECT_EQ(*f.value, 1);
    f.h.tree().find("Amount")->adjust(AdjustmentDirection::decrement);
    EXPECT_NEAR(*f.value, 0.95, 1e-9);
    EXPECT_EQ(f.h.tree().find("Amount")->value, "95");
}

TEST(GlassDial, SmallScrollsAccumulateAndDoubleClickResets) {
    DialFixture f(0.5, {0.5}, 0.25);
    for (int i = 0; i < 2; ++i) {
        f.h.host.scroll({.location = f.dialCentre(), .deltaY = 2});
        f.h.host.update();
    }
    EXPECT_EQ(*f.value, 0.5); // 4 points: inside the 4.2-point window
    f.h.host.scroll({.location = f.dialCentre(), .deltaY = 2});
    f.h.host.update();
    // The whole 6 points count, not just the last 2: scrolling carries the unsnapped position
    // along, as the fine key steps do.
    EXPECT_NEAR(*f.value, 0.5 + 6.0 / 140, 1e-9);
    f.h.click(f.dialCentre(), Mods::none, 2);
    EXPECT_EQ(*f.value, 0.25);
}

} // namespace
} // namespace tessaly
