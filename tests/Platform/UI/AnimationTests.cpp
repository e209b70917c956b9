/*
 * Checks animation at three levels: timing curves as plain functions of time, views as they are
 * drawn frame by frame, and the trimming of a shape's outline. The view tests share one pattern: a
 * small view observes a Model, the test changes a flag, advances a manual clock and reads the
 * host's display list, which also brings the tree up to date. Small helpers pick widths,
 * opacities, offsets and scales out of the drawn records. Because the clock moves only when told
 * to, the expected values can be worked out exactly.
 */
#include "Platform/Observation/Published.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Symbol.hpp"
#include "Platform/UI/Text.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "Platform/UI/ViewDescription.hpp"
#include "tests/Platform/UI/ViewTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace tessaly::platform {
namespace {

// y of a cubic Bézier timing curve at x, by dense sampling of the curve's parameter.
double sampledBezier(Point c1, Point c2, double x) {
    // A slow but independent reference: it tries 200001 parameter values and keeps the y whose x
    // lies closest to the one asked for. The parameter step of 0.000005 keeps its error well below
    // the 1e-4 the caller allows.
    double bestY = 0, bestError = 1e9;
    for (int i = 0; i <= 200000; ++i) {
        const double t = i / 200000.0, u = 1 - t;
        // The curve runs from (0,0) to (1,1), so the start point adds nothing and the end point
        // adds just t cubed.
        const double bx = 3 * u * u * t * c1.x + 3 * u * t * t * c2.x + t * t * t;
        if (std::abs(bx - x) < bestError) {
            bestError = std::abs(bx - x);
            bestY = 3 * u * u * t * c1.y + 3 * u * t * t * c2.y + t * t * t;
        }
    }
    return bestY;
}

TEST(AnimationCurves, BezierCurvesFollowTheirControlPoints) {
    const Point c1{0.2, 0.8}, c2{0.2, 1.0};
    const Animation curve = Animation::timingCurve(c1, c2, 0.3);
    // progress takes seconds, not a share of the duration, hence the factor 0.3.
    for (double fraction : {0.1, 0.25, 0.5, 0.8})
        EXPECT_NEAR(curve.progress(0.3 * fraction), sampledBezier(c1, c2, fraction), 1e-4) << fraction;
    EXPECT_EQ(curve.progress(0), 0);
    EXPECT_EQ(curve.progress(0.3), 1);
    EXPECT_NEAR(Animation::easeInOut(2).progress(1), 0.5, 1e-6);
    EXPECT_NEAR(Animation::linear(2).progress(0.5), 0.25, 1e-6);
    EXPECT_LT(Animation::easeIn(1).progress(0.5), 0.5);
    EXPECT_GT(Animation::easeOut(1).progress(0.5), 0.5);
    const Animation delayed = Animation::linear(1).delay(0.5);
    EXPECT_EQ(delayed.progress(0.4), 0);
    // At 1.0 s the delay has used up 0.5 s, which leaves 0.5 s of a one second run: half way.
    EXPECT_NEAR(delayed.progress(1.0), 0.5, 1e-9);
    EXPECT_DOUBLE_EQ(delayed.totalTime(), 1.5);
}

TEST(AnimationCurves, SpringsOvershootOnlyWhenUnderdampedAndSettle) {
    struct Case {
        double damping;
        bool overshoots;
    };
    for (auto [damping, overshoots] : {Case{0.5, true}, Case{0.85, true}, Case{1.0, false}, Case{1.5, false}}) {
        const Animation spring = Animation::spring({.response = 0.4, .damping = damping});
        double peak = 0, previous = 0;
        bool monotonic = true;
        // Steps of one millisecond are fine enough to catch the peak of a 0.4 s response.
        for (double t = 0; t <= spring.totalTime(); t += 0.001) {
            const double p = spring.progress(t);
            peak = std::max(peak, p);
            // The tiny slack keeps rounding noise near the resting value from counting as a step
            // back.
            monotonic = monotonic && p >= previous - 1e-12;
            previous = p;
        }
        // The margin separates a real overshoot from rounding. A damped spring starting at rest
        // with ratio 0.85 peaks at only about 1.006, so a much wider margin would miss it.
        EXPECT_EQ(peak > 1.0005, overshoots) << damping;
        if (!overshoots) {
            EXPECT_TRUE(monotonic) << damping;
        }
        // Just before its end the spring must already be within 0.002 of the target, because at
        // the end it reports exactly 1 and a larger gap would be seen as a jump.
        EXPECT_NEAR(spring.progress(spring.totalTime() - 1e-6), 1, 2e-3) << damping;
        EXPECT_EQ(spring.progress(spring.totalTime()), 1);
        EXPECT_LT(spring.totalTime(), 5) << damping;
    }
    // A stiffer (shorter) response settles sooner.
    EXPECT_LT(Animation::spring({.response = 0.2}).totalTime(), Animation::spring({.response = 0.6}).totalTime());
}

TEST(AnimationCurves, RepeatsRunBackAndForthAndEndAtTheNewValue) {
    const Animation once = Animation::easeInOut(0.7);
    const Animation pulse = once.repeatCount(8, true);
    EXPECT_DOUBLE_EQ(pulse.totalTime(), 5.6);
    EXPECT_NEAR(pulse.progress(0.35), once.progress(0.35), 1e-12) << "first run forwards";
    EXPECT_NEAR(pulse.progress(0.7 + 0.175), 1 - once.progress(0.175), 1e-12) << "second run backwards";
    EXPECT_NEAR(pulse.progress(1.4 + 0.175), once.progress(0.175), 1e-12);
    // Eight runs of 0.7 s make 5.6 s. The eighth goes backwards and would by itself end at 0, yet
    // a finished animation has to report 1, or the view would come to rest at its old value.
    EXPECT_EQ(pulse.progress(5.6), 1);
    // Without reversing, the second run starts over: 0.35 s into it equals 0.35 s into the first.
    EXPECT_NEAR(once.repeatCount(3, false).progress(0.7 + 0.35), once.progress(0.35), 1e-12);
    const Animation forever = Animation::linear(1).repeatForever();
    EXPECT_FALSE(forever.isFinished(1e6));
    // 1001 whole runs have passed, so the current one is the 1002nd and goes backwards; a quarter
    // of the way through it, progress is 1 - 0.25.
    EXPECT_NEAR(forever.progress(1001.25), 0.75, 1e-6) << "an odd run goes backwards";
}

// The flags that the views below choose their state by. Each is built with its owner, so a change
// reaches whatever observes the model. Since shown starts as true, tests of an insertion set it to
// false before creating the host; otherwise the text would be there from the first build.
struct Model : ObservableObject {
    Published<bool> wide{*this, false};
    Published<bool> shown{*this, true};
};

// The rectangle keeps its place in the tree in both states, so its width is interpolated between
// 20 and 100. The text is put in or taken out instead, so its transition runs.
struct Bar {
    Model* model;
    AnyView body(ViewContext& cx) const {
        cx.observe(*model);
        return VStack(HAlign::leading, 0,
                      {Rectangle().fill(Color::rgb(1, 0, 0)).frame({.width = model->wide.get() ? 100.0 : 20.0, .height = 10}),
                       model->shown.get() ? Text("note").transition(Transition::opacity()) : EmptyView()});
    }
};

// Gives the bounds in the fill's own coordinates: transforms pushed around it are not applied.
// With no fill the result is an empty rectangle, whose zero width fails the width checks.
Rect firstFill(ViewHost& host) {
    for (const auto& record : host.displayList().records)
        if (const auto* fill = std::get_if<FillRecord>(&record)) return fill->path.controlBounds();
    return {};
}

// Gives the opacity of the last layer pushed before the first text, 1 if there was none, and
// nothing if no text is drawn. Opacities of nested layers are not multiplied and pops are ignored,
// so it suits only trees where no layer closes ahead of the text.
std::optional<double> textOpacity(ViewHost& host) {
    std::optional<double> opacity = 1;
    for (const auto& record : host.displayList().records) {
        if (const auto* push = std::get_if<PushRecord>(&record); push && push->layer) opacity = push->layer->opacity;
        if (std::holds_alternative<TextRecord>(record)) return opacity;
    }
    return std::nullopt;
}

TEST(ViewAnimation, FramesFollowABezierAndASpringOnTheManualClock) {
    ManualMainLoopScope scope;
    Model model;
    ViewHost host(AnyView(Bar{&model}), {}, scope.loop());
    host.setSize({200, 100});
    EXPECT_NEAR(firstFill(host).width, 20, 1e-9);

    const Animation curve = Animation::timingCurve({0.2, 0.8}, {0.2, 1.0}, 0.3);
    withAnimation(curve, [&] { model.wide = true; });
    EXPECT_NEAR(firstFill(host).width, 20, 1e-9) << "the change starts where the bar was";
    // The steps add up to 0.3 s, the whole duration. The clock has not moved before this loop, so
    // its reading doubles as the time since the animation began.
    for (double t : {0.05, 0.1, 0.1, 0.05}) {
        scope.loop().advance(t);
        const double elapsed = scope.loop().now();
        EXPECT_NEAR(firstFill(host).width, 20 + 80 * curve.progress(elapsed), 1e-6) << elapsed;
    }
    EXPECT_FALSE(host.isAnimating());
    EXPECT_NEAR(firstFill(host).width, 100, 1e-9);

    const Animation spring = Animation::spring({.response = 0.5, .damping = 0.5});
    const double start = scope.loop().now();
    withAnimation(spring, [&] { model.wide = false; });
    // Takes in the change before the loop below first asks whether anything is animating; without
    // it the loop could end before its first step.
    host.update();
    double narrowest = 100;
    while (host.isAnimating()) {
        scope.loop().advance(1.0 / 120);
        const double width = firstFill(host).width;
        narrowest = std::min(narrowest, width);
        EXPECT_NEAR(width, 100 - 80 * spring.progress(scope.loop().now() - start), 1e-6);
    }
    // Damping 0.5 overshoots by about 16 percent of the 80 points, so the bar shrinks to roughly 7
    // before it returns to 20.
    EXPECT_LT(narrowest, 19) << "the spring overshoots";
    EXPECT_NEAR(firstFill(host).width, 20, 1e-9);
}

TEST(ViewAnimation, InsertionAndRemovalTransitions) {
    ManualMainLoopScope scope;
    Model model;
    model.shown = false;
    ViewHost host(AnyView(Bar{&model}), {}, scope.loop());
    host.setSize({200, 100});
    EXPECT_FALSE(textOpacity(host));

    withAnimation(Animation::linear(1), [&] { model.shown = true; });
    // At opacity 0 the text has no record at all, so the helper returns nothing and not a zero.
    EXPECT_FALSE(textOpacity(host)) << "fully transparent at the start";
    scope.loop().advance(0.25);
    EXPECT_NEAR(*textOpacity(host), 0.25, 1e-6);
    scope.loop().advance(0.75);
    EXPECT_NEAR(*textOpacity(host), 1, 1e-9);

    withAnimation(Animation::linear(1), [&] { model.shown = false; });
    scope.loop().advance(0.5);
    EXPECT_NEAR(*textOpacity(host), 0.5, 1e-6) << "the removed view fades out";
    EXPECT_EQ(host.accessibilityTree().find("note"), nullptr) << "but is gone for assistive tools";
    scope.loop().advance(0.5);
    // The fading text stays in the display list until its removal has run its full second; only
    // then is the host at rest.
    EXPECT_FALSE(textOpacity(host));
    EXPECT_FALSE(host.isAnimating());
}

struct SlidingNote {
    Model* model;
    AnyView body(ViewContext& cx) const {
        cx.observe(*model);
        // Combined, the two parts run together: the text starts 4 points low and transparent. Only
        // the insertion uses this; the removal is given the plain fade.
        const auto slide = Transition::offset(0, 4).combined(Transition::opacity());
        return ZStack({model->shown.get()
                           ? Text("note").transition(Transition::asymmetric(slide, Transition::opacity()))
                           : EmptyView()});
    }
};

// The translation and opacity of the group drawn around the text (none when it is not drawn).
std::optional<std::pair<Point, double>> textGroup(ViewHost& host) {
    // Translations of nested groups add up, while the opacity is that of the last layer pushed.
    // Pops are not followed, so an earlier closed group would count too.
    Point moved{0, 0};
    double opacity = 1;
    for (const auto& record : host.displayList().records) {
        if (const auto* push = std::get_if<PushRecord>(&record)) {
            if (push->transform) moved = {moved.x + push->transform->tx, moved.y + push->transform->ty};
            if (push->layer) opacity = push->layer->opacity;
        }
        if (std::holds_alternative<TextRecord>(record)) return std::pair{moved, opacity};
    }
    return std::nullopt;
}

TEST(ViewAnimation, OffsetTransitionSlidesInFromItsDistanceAndCanLeaveByFadingOnly) {
    ManualMainLoopScope scope;
    Model model;
    model.shown = false;
    ViewHost host(AnyView(SlidingNote{&model}), {}, scope.loop());
    host.setSize({200, 100});
    EXPECT_FALSE(textGroup(host));
    withAnimation(Animation::linear(1), [&] { model.shown = true; });
    // Each pass moves the clock by a quarter of the one second run. At 0.25 the text is 4 * 0.75 =
    // 3 points low with opacity 0.25.
    for (double progress : {0.25, 0.5, 0.75}) {
        scope.loop().advance(0.25);
        const auto group = textGroup(host);
        ASSERT_TRUE(group) << progress;
        EXPECT_NEAR(group->first.x, 0, 1e-9);
        EXPECT_NEAR(group->first.y, 4 * (1 - progress), 1e-6) << "rises from 4 pt below";
        EXPECT_NEAR(group->second, progress, 1e-6);
    }
    scope.loop().advance(0.25);
    EXPECT_NEAR(textGroup(host)->first.y, 0, 1e-9) << "at rest in its place";

    withAnimation(Animation::linear(1), [&] { model.shown = false; });
    scope.loop().advance(0.5);
    EXPECT_NEAR(textGroup(host)->first.y, 0, 1e-9) << "leaves in place";
    EXPECT_NEAR(textGroup(host)->second, 0.5, 1e-6);
}

// The inner stack comes and goes as one unit and names no transition. The default fade must
// therefore apply once, to the stack, and not again to each of its texts.
struct Card {
    Model* model;
    AnyView body(ViewContext& cx) const {
        cx.observe(*model);
        return VStack({Rectangle().frame({.width = 10, .height = 10}),
                       model->shown.get() ? VStack({Text("title"), Text("detail")}) : EmptyView()});
    }
};

// The opacities of the layers drawn around text, outermost first.
std::vector<double> fadeLayers(ViewHost& host) {
    // Collects each pushed layer's opacity in drawing order, whatever the layer contains. An empty
    // result thus also shows that no group is left behind once a fade is over.
    std::vector<double> opacities;
    for (const auto& record : host.displayList().records)
        if (const auto* push = std::get_if<PushRecord>(&record); push && push->layer) opacities.push_back(push->layer->opacity);
    return opacities;
}

TEST(ViewAnimation, ViewsWithoutATransitionFadeInAndOutByDefault) {
    ManualMainLoopScope scope;
    Model model;
    model.shown = false;
    ViewHost host(AnyView(Card{&model}), {}, scope.loop());
    host.setSize({200, 100});
    // Builds the tree without the stack first, so that showing it afterwards is an insertion into
    // an existing tree.
    host.update();
    withAnimation(Animation::linear(1), [&] { model.shown = true; });
    scope.loop().advance(0.25);
    auto fades = fadeLayers(host);
    ASSERT_EQ(fades.size(), 1u) << "one fade for the new stack, none inside it";
    EXPECT_NEAR(fades[0], 0.25, 1e-6);
    EXPECT_EQ(host.displayList().texts().size(), 2u);
    scope.loop().advance(0.75);
    EXPECT_TRUE(fadeLayers(host).empty());

    withAnimation(Animation::linear(1), [&] { model.shown = false; });
    scope.loop().advance(0.5);
    fades = fadeLayers(host);
    ASSERT_EQ(fades.size(), 1u);
    EXPECT_NEAR(fades[0], 0.5, 1e-6) << "the removed stack fades out";
    scope.loop().advance(0.5);
    EXPECT_TRUE(host.displayList().texts().empty());
    EXPECT_FALSE(host.isAnimating());

    // Without an animation, or under reduce motion, views come and go at once.
    model.shown = true;
    // A hundredth of a second is far too short for a fade of one second, so full strength here
    // means that none was started.
    scope.loop().advance(0.01);
    EXPECT_TRUE(fadeLayers(host).empty());
    EXPECT_EQ(host.displayList().texts().size(), 2u);
    Environment reduced;
    reduced.reduceMotion = true;
    host.setEnvironment(reduced);
    withAnimation(Animation::linear(1), [&] { model.shown = false; });
    scope.loop().advance(0.01);
    EXPECT_TRUE(host.displayList().texts().empty());
}

// A view whose drawing takes `*seconds` of the loop's clock, as a heavy page's does.
class SlowDrawing final : public ViewDescription {
public:
    // Keeps a reference and a pointer, so the loop and the number must outlive the view. The
    // pointer lets a test change the cost of drawing from one frame to the next without rebuilding
    // the tree.
    SlowDrawing(MainLoop& loop, const double* seconds) : mLoop(loop), mSeconds(seconds) {}
    Size sizeThatFits(ViewNode&, ProposedSize) const override { return {10, 10}; }
    void draw(ViewNode&, DrawContext&) const override {
        // Moving the clock from inside draw makes time pass between the start and the end of one
        // frame, which a manual clock otherwise never shows.
        if (*mSeconds > 0) mLoop.advance(*mSeconds);
    }

private:
    MainLoop& mLoop;
    const double* mSeconds;
};

// Two pages that cross-fade, as the settings window's sections do.
struct FadingPages {
    Model* model;
    MainLoop* loop;
    const double* drawTime;
    AnyView body(ViewContext& cx) const {
        cx.observe(*model);
        // The page's name is both its text and its identity, so a new name makes a new view: the
        // old page is removed and the new one inserted, and the two fade across each other.
        const std::string page = model->shown.get() ? "second" : "first";
        return ZStack({AnyView(std::make_shared<SlowDrawing>(*loop, drawTime)),
                       Text(page).id(page).transition(Transition::opacity())});
    }
};

TEST(ViewAnimation, AFrameFinishedAfterAnAnimationEndedStillOwesTheLastFrame) {
    ManualMainLoopScope scope;
    Model model;
    model.shown = false;
    double drawTime = 0;
    ViewHost host(AnyView(FadingPages{&model, &scope.loop(), &drawTime}), {}, scope.loop());
    host.setSize({200, 100});
    EXPECT_EQ(host.displayList().texts(), std::vector<std::string>{"first"});
    withAnimation(Animation::linear(1), [&] { model.shown = true; });
    scope.loop().advance(0.99);
    drawTime = 0.02; // this frame shows the fade at 0.99 and is done at 1.01
    EXPECT_EQ(host.displayList().texts().size(), 2u) << "both pages, the cross-fade nearly over";
    // From here on drawing costs no time, so the next frame starts and ends at 1.01.
    drawTime = 0;
    EXPECT_FALSE(host.isAnimating());
    // The clock has passed the end of the fade, so nothing is animating, but the picture last
    // drawn still shows both pages. If a redraw depended on running animations alone, the old page
    // would stay faintly visible.
    ASSERT_TRUE(host.needsDisplay()) << "the frame that ends the fade is still owed";
    EXPECT_EQ(host.displayList().texts(), std::vector<std::string>{"second"});
    EXPECT_TRUE(fadeLayers(host).empty()) << "the new page at full strength";
    EXPECT_FALSE(host.needsDisplay());
}

struct Star {
    Model* model;
    AnyView body(ViewContext& cx) const {
        cx.observe(*model);
        // The flag is passed only as a value to watch: a change in either direction plays the
        // bounce, and the rectangle itself is the same in both states.
        return symbolBounce(Rectangle().frame({.width = 20, .height = 20}), model->wide.get());
    }
};

// The horizontal scale drawn around the first fill (1 when none).
double drawnScale(ViewHost& host) {
    // Looks only as far as the first fill, and takes the first transform pushed ahead of it. A
    // view at rest is drawn without one or with a scale of 1, and both give 1.
    for (const auto& record : host.displayList().records) {
        if (const auto* push = std::get_if<PushRecord>(&record); push && push->transform) return push->transform->a;
        if (std::holds_alternative<FillRecord>(record)) return 1;
    }
    return 1;
}

TEST(ViewAnimation, SymbolBouncesOnceForEachChangeOfItsValue) {
    for (const bool reduceMotion : {false, true}) {
        ManualMainLoopScope scope;
        Model model;
        Environment environment;
        environment.reduceMotion = reduceMotion;
        ViewHost host(AnyView(Star{&model}), environment, scope.loop());
        host.setSize({100, 100});
        host.update();
        EXPECT_EQ(drawnScale(host), 1) << "no bounce on appearing";
        model.wide = true; // no animation asked for: the bounce plays anyway
        scope.loop().advance(kSymbolBounceDuration / 2);
        // The bounce is at its largest half way through. Under reduce motion the same steps must
        // leave the scale at 1 throughout.
        EXPECT_NEAR(drawnScale(host), reduceMotion ? 1 : 1 + kSymbolBounceScale, 1e-3);
        // The extra hundredth carries the clock clearly past the end, so the result does not hang
        // on how the two halves round.
        scope.loop().advance(kSymbolBounceDuration / 2 + 0.01);
        EXPECT_NEAR(drawnScale(host), 1, 1e-9);
        EXPECT_FALSE(host.isAnimating());
        model.wide = false;
        scope.loop().advance(kSymbolBounceDuration / 4);
        EXPECT_NEAR(drawnScale(host), reduceMotion ? 1 : symbolBounceScale(0.25), 1e-3) << "and again";
    }
}

struct Playing {
    Model* model;
    AnyView body(ViewContext& cx) const {
        cx.observe(*model);
        return ReplacingSymbol(model->wide.get() ? "pause.fill" : "play.fill").font(Font::system(20));
    }
};

TEST(ViewAnimation, ReplacingASymbolCrossesOldAndNewWithoutAnAnimatedChange) {
    ManualMainLoopScope scope;
    Model model;
    ViewHost host(AnyView(Playing{&model}), {}, scope.loop());
    host.setSize({100, 100});
    host.update();
    auto fills = [&] {
        // A symbol is drawn as one fill, so the number of fills tells how many symbols are
        // visible.
        const auto& records = host.displayList().records;
        return std::count_if(records.begin(), records.end(), [](const auto& r) { return std::holds_alternative<FillRecord>(r); });
    };
    ASSERT_EQ(fills(), 1);
    model.wide = true;
    scope.loop().advance(kSymbolReplaceDuration / 2);
    EXPECT_EQ(fills(), 2) << "the old symbol leaves while the new one comes";
    const auto fades = fadeLayers(host);
    // One layer for each symbol: half way through, the leaving and the arriving one are both at
    // 0.5.
    ASSERT_EQ(fades.size(), 2u);
    EXPECT_NEAR(fades[0], 0.5, 1e-6);
    EXPECT_NEAR(fades[1], 0.5, 1e-6);
    scope.loop().advance(kSymbolReplaceDuration / 2 + 0.01);
    EXPECT_EQ(fills(), 1);
    EXPECT_TRUE(fadeLayers(host).empty());
}

struct Phrase {
    Model* model;
    AnyView body(ViewContext& cx) const {
        cx.observe(*model);
        const std::string text = model->wide.get() ? "Looking" : "Synced";
        // The identity sits inside the transition and changes with the text, so a new phrase is
        // not an update of the old text but a replacement, and both ends of the push are played.
        return ZStack({Text(text).id(text).transition(Transition::push(Edge::bottom))});
    }
};

TEST(ViewAnimation, AnIdentityInsideATransitionReplacesTheViewWithIt) {
    ManualMainLoopScope scope;
    Model model;
    ViewHost host(AnyView(Phrase{&model}), {}, scope.loop());
    host.setSize({200, 100});
    host.update();
    withAnimation(Animation::linear(1), [&] { model.wide = true; });
    scope.loop().advance(0.5);
    const auto texts = host.displayList().texts();
    ASSERT_EQ(texts.size(), 2u) << "the old phrase leaves while the new one comes";
    std::vector<double> moves;
    // The new phrase is drawn before the leaving one, so its movement comes first. Since y grows
    // downwards, a positive value means below the resting place.
    for (const auto& record : host.displayList().records)
        if (const auto* push = std::get_if<PushRecord>(&record); push && push->transform) moves.push_back(push->transform->ty);
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_GT(moves[0], 0) << "the new phrase pushes in from the bottom";
    EXPECT_LT(moves[1], 0) << "the old one leaves at the top";
    scope.loop().advance(0.5);
    EXPECT_EQ(host.displayList().texts().size(), 1u);
}

TEST(ViewAnimation, ReduceMotionMakesChangesInstantUnlessAskedToStay) {
    ManualMainLoopScope scope;
    Model model;
    Environment environment;
    environment.reduceMotion = true;
    ViewHost host(AnyView(Bar{&model}), environment, scope.loop());
    host.setSize({200, 100});
    withAnimation(Animation::spring(), [&] { model.wide = true; });
    // No time has passed since the change, so full width here means that the spring was dropped
    // and not merely shortened.
    EXPECT_NEAR(firstFill(host).width, 100, 1e-9);
    withAnimation(Animation::easeInOut(0.2).evenWhenReducingMotion(), [&] { model.wide = false; });
    scope.loop().advance(0.1);
    // Half of the 0.2 s has passed and ease-in-out is symmetric, so the width is 100 - 80 * 0.5 =
    // 60.
    EXPECT_NEAR(firstFill(host).width, 60, 1e-6);
}

// A shape whose tab position is its animatable data.
Shape tabbed(double offset) {
    // The outline is built from the data handed in, not from the offset passed to tabbed, which is
    // only the target. That is what lets frames in between place the tab between two offsets.
    return Shape([](const Rect& r, const std::vector<double>& d) { return Path::rect({r.x + d[0], r.y, 10, r.height}); },
                 {offset});
}

struct Tabs {
    Model* model;
    AnyView body(ViewContext& cx) const {
        cx.observe(*model);
        const bool wide = model->wide.get();
        return tabbed(wide ? 80 : 0).frame({.width = 100, .height = 20}).animation(Animation::linear(2), wide);
    }
};

TEST(ViewAnimation, ImplicitAnimationMovesAnimatableShapeData) {
    ManualMainLoopScope scope;
    Model model;
    ViewHost host(AnyView(Tabs{&model}), {}, scope.loop());
    host.setSize({100, 20});
    EXPECT_NEAR(firstFill(host).x, 0, 1e-9);
    model.wide = true; // no withAnimation: the view's own animation applies to this value
    scope.loop().advance(0.5);
    // A quarter of the two seconds has passed, and a quarter of 80 is 20.
    EXPECT_NEAR(firstFill(host).x, 20, 1e-6);
    scope.loop().advance(1.5);
    EXPECT_NEAR(firstFill(host).x, 80, 1e-9);
}

// A sideways shake: three swings whose amplitude falls from 7 points to 0.
AffineTransform shake(const std::vector<double>& data, Size) {
    // The clamp keeps the amplitude between 7 and 0 even for a curve that runs past its ends. The
    // sine makes three full periods, so the shift is zero at both ends and the view rests in its
    // place.
    const double p = std::clamp(data[0], 0.0, 1.0);
    return AffineTransform::translation((1 - p) * 7 * std::sin(6 * std::numbers::pi * p), 0);
}

struct Shaker {
    Model* model;
    AnyView body(ViewContext& cx) const {
        cx.observe(*model);
        // The flag only chooses the end value, 0 or 1; the shake comes from passing through the
        // numbers in between, as both ends give no shift.
        return Rectangle().frame({.width = 10, .height = 10}).geometryEffect({model->wide.get() ? 1.0 : 0.0}, shake);
    }
};

TEST(ViewAnimation, GeometryEffectsFollowTheirAnimatedNumbers) {
    ManualMainLoopScope scope;
    Model model;
    ViewHost host(AnyView(Shaker{&model}), {}, scope.loop());
    host.setSize({10, 10});
    auto offset = [&] {
        for (const auto& record : host.displayList().records)
            if (const auto* push = std::get_if<PushRecord>(&record); push && push->transform) return push->transform->tx;
        // No test value here is -1, so a missing transform fails the checks and cannot pass for a
        // shift of 0.
        return -1.0;
    };
    EXPECT_NEAR(offset(), 0, 1e-9);
    withAnimation(Animation::linear(0.42), [&] { model.wide = true; });
    scope.loop().advance(0.42 / 12);
    // At one twelfth the angle is 6 pi / 12, a quarter turn, where the sine is 1. What is left is
    // the amplitude, 11/12 of 7 or about 6.42 points.
    EXPECT_NEAR(offset(), 11.0 / 12 * 7, 1e-6);
    scope.loop().advance(0.42 / 12 * 5);
    EXPECT_NEAR(offset(), 0, 1e-6) << "half way: sin(3 pi)";
    scope.loop().advance(1);
    EXPECT_NEAR(offset(), 0, 1e-9);
}

TEST(ShapeTrim, KeepsThePartOfTheOutlineByLength) {
    // In a box of 100 by 100 this is a tick through (0,52), (36,88) and (100,14), with two strokes
    // of different length. That tells trimming by length apart from trimming by number of
    // segments, which would stop at the corner.
    const Shape check([](const Rect& r, const std::vector<double>&) {
        Path path;
        path.moveTo({r.x, r.y + 0.52 * r.height});
        path.lineTo({r.x + 0.36 * r.width, r.maxY() - 0.12 * r.height});
        path.lineTo({r.maxX(), r.y + 0.14 * r.height});
        return path;
    });
    const Path half = check.trim(0, 0.5).path({0, 0, 100, 100});
    const double first = std::hypot(36.0, 36.0), second = std::hypot(64.0, 74.0);
    // The strokes are about 50.9 and 97.8 long, so half of the total is about 74.4. The cut lies
    // some 23.5 along the second stroke, near (51.3, 70.3).
    const double along = (first + second) / 2 - first;
    const Point end = half.elements().back().points[0];
    EXPECT_NEAR(end.x, 36 + 64 * along / second, 1e-9);
    EXPECT_NEAR(end.y, 88 - 74 * along / second, 1e-9);
    EXPECT_EQ(half.elements().front().points[0], (Point{0, 52}));
    EXPECT_TRUE(check.trim(0.5, 0.5).path({0, 0, 100, 100}).isEmpty());
    // The two ends of the trim are themselves animatable numbers, so an outline can be drawn on
    // gradually by animating them.
    EXPECT_EQ(check.trim(0, 1).animatableData(), (std::vector<double>{0, 1}));
}

} // namespace
} // namespace tessaly::platform
