/*
 * Checks layer and window animations on a test clock that moves only when a test advances it.
 * Changing a property sets its model value at once, while the presentation value travels there
 * over time, so the tests advance the loop and compare the two. They cover implicit changes in
 * groups, explicit and keyframed animations, how completions report the end, and reduce motion.
 * The window tests follow a fade through to the composited picture and the window list.
 */
#include "tests/Platform/Windowing/WindowingTestSupport.hpp"

#include "Platform/Windowing/AnimationContext.hpp"
#include "Platform/Windowing/Virtual/Compositor.hpp"

#include <limits>

namespace tessaly::testing {
namespace {

// The context comes from the fixture's server, which the base class has ready before these members
// are initialized; the layer in turn needs the context.
struct Animated : WindowingFixture {
    std::shared_ptr<AnimationContext> context = server->animationContext();
    std::shared_ptr<Layer> layer = Layer::make(context);
};

TEST(LayerAnimation, ImplicitChangesFollowTheClockAndCompleteTheGroup) {
    Animated desk;
    // With default animation off, the starting frame applies at once. The changes inside the group
    // below animate all the same.
    desk.layer->setAnimatesByDefault(false);
    desk.layer->setFrame({0, 0, 100, 100});
    bool completed = false;
    desk.context->runAnimationGroup(
        1.0,
        [&] {
            desk.layer->setOpacity(0);
            desk.layer->setFrame({100, 0, 100, 100});
        },
        [&] { completed = true; }, TimingFunction::linear);

    EXPECT_DOUBLE_EQ(desk.layer->opacity(), 0) << "the model value changes at once";
    EXPECT_DOUBLE_EQ(desk.layer->presentationOpacity(), 1);
    desk.loop.advance(0.25);
    EXPECT_NEAR(desk.layer->presentationOpacity(), 0.75, 1e-9);
    // A quarter of the linear second has passed: x has gone 25 of its 100 points, and opacity has
    // dropped from 1 to 0.75.
    EXPECT_NEAR(desk.layer->presentationFrame().x, 25, 1e-9);
    EXPECT_FALSE(completed);
    // Brings the clock to 0.99, just short of the end; the next 0.02 passes it at 1.01.
    desk.loop.advance(0.74);
    EXPECT_FALSE(completed);
    desk.loop.advance(0.02);
    EXPECT_TRUE(completed);
    EXPECT_DOUBLE_EQ(desk.layer->presentationOpacity(), 0);
    EXPECT_FALSE(desk.layer->isAnimating());
}

TEST(LayerAnimation, WhetherAChangeAnimates) {
    Animated desk;
    struct Case { const char* what; bool byDefault; bool group; bool disable; bool reduceMotion; bool animates; };
    const Case cases[] = {
        {"a loose layer outside a group", true, false, false, false, true},
        {"a hosted layer outside a group", false, false, false, false, false},
        {"a hosted layer in a group", false, true, false, false, true},
        {"with actions disabled", true, true, true, false, false},
        {"under reduce motion", true, true, false, true, false},
    };
    for (const auto& c : cases) {
        auto layer = Layer::make(desk.context);
        layer->setAnimatesByDefault(c.byDefault);
        // Set for every case, since the server is shared and the setting of one case would
        // otherwise carry over to the next.
        desk.server->setReduceMotion(c.reduceMotion);
        if (c.group) {
            desk.context->begin();
            desk.context->setAnimationDuration(0.5);
            if (c.disable) desk.context->setDisableActions(true);
        }
        layer->setOpacity(0);
        if (c.group) desk.context->commit();
        desk.loop.advance(0.1);
        // A new layer starts opaque, so anything above 0 after 0.1 seconds means the change is
        // still under way. A change that does not animate is already at 0.
        EXPECT_EQ(layer->presentationOpacity() > 0, c.animates) << c.what;
        desk.loop.advance(1);
        EXPECT_DOUBLE_EQ(layer->presentationOpacity(), 0) << c.what;
    }
}

TEST(LayerAnimation, ExplicitAnimationsRunAndReportHowTheyEnded) {
    Animated desk;
    std::vector<std::pair<std::string, bool>> ended;
    LayerAnimation pulse;
    pulse.property = LayerProperty::opacity;
    pulse.from = 0.0;
    pulse.to = 1.0;
    pulse.duration = 2;
    pulse.completion = [&](bool finished) { ended.emplace_back("pulse", finished); };
    desk.layer->addAnimation(pulse, "pulse");
    // 0.5 of 2 seconds is a quarter of the way from 0 to 1.
    desk.loop.advance(0.5);
    EXPECT_NEAR(desk.layer->presentationOpacity(), 0.25, 1e-9);
    EXPECT_EQ(desk.layer->animationKeys(), std::vector<std::string>{"pulse"});
    desk.loop.advance(1.6);
    EXPECT_EQ(ended, (std::vector<std::pair<std::string, bool>>{{"pulse", true}}));
    EXPECT_TRUE(desk.layer->animationKeys().empty());

    LayerAnimation spin;
    spin.property = LayerProperty::backgroundColor;
    spin.from = Color::black();
    spin.to = Color::white();
    spin.duration = 1;
    spin.repeatCount = std::numeric_limits<double>::infinity();
    spin.autoreverses = true;
    spin.completion = [&](bool finished) { ended.emplace_back("spin", finished); };
    desk.layer->addAnimation(spin, "spin");
    desk.loop.advance(1.5); // halfway back
    // One second took the colour from black to white and another half brought it halfway back, so
    // red is 0.5.
    EXPECT_NEAR(desk.layer->presentationBackgroundColor()->r, 0.5, 1e-6);
    desk.loop.advance(100);
    EXPECT_EQ(ended.size(), 1u) << "a repeating animation never ends by itself";
    // Adding under a key in use ends the old animation with false, and does so inside the call:
    // the loop does not run before the check.
    desk.layer->addAnimation(pulse, "spin"); // replaces it
    EXPECT_EQ(ended.back(), (std::pair<std::string, bool>{"spin", false}));
    desk.layer->removeAnimation("spin");
    // The name comes from the completion, not from the key. The copy of pulse that ran under
    // "spin" therefore reports itself as "pulse".
    EXPECT_EQ(ended.back(), (std::pair<std::string, bool>{"pulse", false}));
}

TEST(LayerAnimation, GroupsRunKeyframesAndPositionsTogether) {
    Animated desk;
    desk.layer->setAnimatesByDefault(false);
    // The position is the anchor's place in the frame. With the anchor at the middle of the right
    // edge it is x = 0 + 1 * 40 and y = 0 + 0.5 * 2, the (40, 1) expected below.
    desk.layer->setAnchorPoint({1, 0.5});
    desk.layer->setFrame({0, 0, 40, 2});
    EXPECT_EQ(desk.layer->position(), (Point{40, 1}));
    EXPECT_EQ(desk.layer->frame(), (Rect{0, 0, 40, 2}));

    LayerAnimation move;
    move.property = LayerProperty::position;
    move.from = Point{0, 0};
    move.to = Point{100, 50};
    move.timing = TimingFunction::easeIn;
    LayerAnimation fade;
    // Opacity rises until 15 % of the time, holds at 1 until 60 % and then falls to 0. Values and
    // key times pair up by index.
    fade.property = LayerProperty::opacity;
    fade.values = {0.0, 1.0, 1.0, 0.0};
    fade.keyTimes = {0, 0.15, 0.6, 1};
    LayerAnimation stretch;
    stretch.property = LayerProperty::bounds;
    stretch.values = {Rect{0, 0, 6, 2}, Rect{0, 0, 40, 2}, Rect{0, 0, 28, 2}};
    stretch.keyTimes = {0, 0.6, 1};
    std::vector<bool> ended;
    // The 2 seconds given here span all three animations, none of which sets a duration. The move
    // keeps its own ease-in, while the others run linearly.
    desk.layer->addAnimationGroup({move, fade, stretch}, 2.0, TimingFunction::linear, "meteor",
                                  [&](bool finished) { ended.push_back(finished); });

    desk.loop.advance(0.1); // 5 % of the way
    EXPECT_NEAR(desk.layer->presentationOpacity(), 0.05 / 0.15, 1e-9);
    // Linear timing would have brought x to exactly 5 of 100 by now.
    EXPECT_LT(desk.layer->presentationPosition().x, 5) << "ease-in starts slowly";
    desk.loop.advance(0.5); // 30 %
    EXPECT_NEAR(desk.layer->presentationOpacity(), 1, 1e-9);
    // 30 % is halfway to the second key time, 0.6, so the width is halfway from 6 to 40, which is
    // 23.
    EXPECT_NEAR(desk.layer->presentationBounds().width, 6 + 34 * 0.5, 1e-9);
    desk.loop.advance(1.0); // 80 %
    // 80 % is halfway between the key times 0.6 and 1: opacity is halfway from 1 to 0, and the
    // width halfway from 40 to 28.
    EXPECT_NEAR(desk.layer->presentationOpacity(), 0.5, 1e-9);
    EXPECT_NEAR(desk.layer->presentationBounds().width, 34, 1e-9);
    EXPECT_TRUE(ended.empty());
    desk.loop.advance(0.5);
    EXPECT_EQ(ended, std::vector<bool>{true});
    EXPECT_EQ(desk.layer->presentationPosition(), (Point{40, 1})) << "back to the model value";
    EXPECT_FALSE(desk.layer->hasAnimation("meteor"));
}

TEST(LayerAnimation, ReduceMotionMakesExplicitAnimationsInstant) {
    Animated desk;
    desk.server->setReduceMotion(true);
    bool finished = false;
    LayerAnimation fade;
    fade.from = 0.0;
    fade.to = 1.0;
    fade.duration = 3;
    fade.completion = [&](bool done) { finished = done; };
    desk.layer->addAnimation(fade, "fade");
    // Read before the loop has moved at all, so the end value must show from the moment the
    // animation is added.
    EXPECT_DOUBLE_EQ(desk.layer->presentationOpacity(), 1);
    // Advancing by 0 gives the loop a turn without letting time pass, which is enough to deliver
    // the completion.
    desk.loop.advance(0);
    EXPECT_TRUE(finished) << "completes at the next turn";
}

TEST(WindowAnimation, TheAnimatorFadesAWindowInTheComposite) {
    WindowingFixture desk;
    desk.useScreens({{0, 0, 40, 40}});
    auto window = desk.window({0, 0, 40, 40}, Color::rgb8(255, 255, 255));
    bool done = false;
    desk.server->animationContext()->runAnimationGroup(
        0.35, [&] { window->animateAlphaValue(0); }, [&] { done = true; }, TimingFunction::linear);
    window->setHasShadow(false);
    EXPECT_DOUBLE_EQ(window->alphaValue(), 0);
    // Half of 0.35 seconds, so the linear fade stands at 0.5.
    desk.loop.advance(0.175);
    EXPECT_NEAR(window->presentationAlphaValue(), 0.5, 1e-9);
    const auto halfway = desk.picture().pixel(20, 20);
    const auto desktop = Compositor::kDesktopColor.toRgba8();
    // The centre pixel must be the white window laid at half strength over the desktop's colour,
    // which ties the composite to the presentation value and not to the model's 0.
    EXPECT_TRUE(near(halfway, over({255, 255, 255, 255}, 0.5, desktop)));
    const auto listed = desk.server->windowList({});
    // A missing alpha turns into -1 and so fails the comparison instead of throwing.
    EXPECT_NEAR(listed->front().alpha.value_or(-1), 0.5, 1e-9);
    desk.loop.advance(0.2);
    EXPECT_TRUE(done);
    EXPECT_TRUE(near(desk.picture().pixel(20, 20), desktop));
}

TEST(WindowAnimation, APlainAlphaChangeEndsAFadeAtOnce) {
    WindowingFixture desk;
    desk.useScreens({{0, 0, 40, 40}});
    auto window = desk.window({0, 0, 40, 40}, Color::white());
    bool done = false;
    desk.server->animationContext()->runAnimationGroup(
        0.35, [&] { window->animateAlphaValue(0); }, [&] { done = true; });
    desk.loop.advance(0.1);
    // Set outside a group and 0.1 seconds into the fade, this takes effect at once and drops the
    // running fade.
    window->setAlphaValue(1);
    EXPECT_DOUBLE_EQ(window->presentationAlphaValue(), 1);
    // At 0.2 of 0.35 seconds the fade would still be running, so a leftover would pull the alpha
    // below 1 here.
    desk.loop.advance(0.1);
    EXPECT_DOUBLE_EQ(window->presentationAlphaValue(), 1) << "the fade does not come back";
    // 0.4 seconds in all, past the group's 0.35.
    desk.loop.advance(0.2);
    EXPECT_TRUE(done) << "the group still completes";
}

} // namespace
} // namespace tessaly::testing
