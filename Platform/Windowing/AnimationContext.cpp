/*
 * Eases and blends animated values against the main loop's clock. Property changes ask the
 * context's innermost open transaction how to animate, and the answer goes to an animated value,
 * which records it as an animation. Nothing ticks here: the shown value is computed afresh from
 * the model value and the recorded animations for whatever time the caller passes. Transactions
 * form a stack, so begin() and commit() must pair up, and settings are valid only between them.
 * Commit schedules the completion by the longest duration noted meanwhile.
 */
#include "Platform/Windowing/AnimationContext.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/Verify.hpp"

#include <algorithm>
#include <cmath>

namespace tessaly::platform {

namespace {

// A cubic Bézier from (0, 0) to (1, 1) with control points (x1, y1) and (x2, y2), solved for x
// by Newton steps with a bisection fallback.
double cubicBezier(double x1, double y1, double x2, double y2, double x) {
    // One coordinate of the curve at parameter t; the end points 0 and 1 are fixed, so only the
    // two control values enter.
    const auto curve = [](double a1, double a2, double t) {
        const double u = 1 - t;
        return 3 * u * u * t * a1 + 3 * u * t * t * a2 + t * t * t;
    };
    const auto slope = [](double a1, double a2, double t) {
        const double u = 1 - t;
        return 3 * u * u * a1 + 6 * u * t * (a2 - a1) + 3 * t * t * (1 - a2);
    };
    // With both control x values within 0...1, x stays near t, so x itself is a good first guess.
    double t = x;
    for (int i = 0; i < 8; ++i) {
        const double error = curve(x1, x2, t) - x;
        if (std::abs(error) < 1e-7) return curve(y1, y2, t);
        const double d = slope(x1, x2, t);
        // Dividing by a nearly flat slope would throw t far off, so bisection takes over.
        if (std::abs(d) < 1e-6) break;
        t -= error / d;
    }
    // x never falls as t grows for the curves used here, so halving the bracket closes in on the
    // one solution.
    double low = 0, high = 1;
    t = x;
    for (int i = 0; i < 40; ++i) {
        const double value = curve(x1, x2, t);
        if (std::abs(value - x) < 1e-7) break;
        (value < x ? low : high) = t;
        t = (low + high) / 2;
    }
    return curve(y1, y2, t);
}

double mix(double a, double b, double t) { return a + (b - a) * t; }

} // namespace

double evaluateTiming(TimingFunction function, double t) {
    t = std::clamp(t, 0.0, 1.0);
    // The ends are returned exactly, without the solver's small error.
    if (t == 0 || t == 1) return t;
    switch (function) {
    case TimingFunction::linear: return t;
    case TimingFunction::easeIn: return cubicBezier(0.42, 0, 1, 1, t);
    case TimingFunction::easeOut: return cubicBezier(0, 0, 0.58, 1, t);
    // Symmetric about the middle: t = 0.5 gives 0.5, with a slow start and a slow end.
    case TimingFunction::easeInEaseOut: return cubicBezier(0.42, 0, 0.58, 1, t);
    case TimingFunction::standard: return cubicBezier(0.25, 0.1, 0.25, 1, t);
    }
    return t;
}

AnimatableValue interpolate(const AnimatableValue& a, const AnimatableValue& b, double t) {
    // The std::get calls below rely on this: b must hold the same alternative as a.
    verify(a.index() == b.index(), "an animation moves between values of one kind");
    if (const auto* x = std::get_if<double>(&a)) return mix(*x, std::get<double>(b), t);
    if (const auto* r = std::get_if<Rect>(&a)) {
        const auto& s = std::get<Rect>(b);
        return Rect{mix(r->x, s.x, t), mix(r->y, s.y, t), mix(r->width, s.width, t),
                    mix(r->height, s.height, t)};
    }
    if (const auto* p = std::get_if<Point>(&a)) {
        const auto& q = std::get<Point>(b);
        return Point{mix(p->x, q.x, t), mix(p->y, q.y, t)};
    }
    const auto& c = std::get<Color>(a);
    const auto& d = std::get<Color>(b);
    const auto f = float(t);
    return Color{c.r + (d.r - c.r) * f, c.g + (d.g - c.g) * f, c.b + (d.b - c.b) * f,
                 c.a + (d.a - c.a) * f};
}

AnimationContext::AnimationContext(MainLoop& loop) : mLoop(&loop) {}

double AnimationContext::now() const { return mLoop->now(); }

void AnimationContext::begin() { mStack.push_back(Frame{}); }

void AnimationContext::commit() {
    verify(!mStack.empty(), "commit() closes a transaction that begin() opened");
    // Taken off the stack before anything else, so the back of the stack is now the enclosing
    // transaction.
    Frame frame = std::move(mStack.back());
    mStack.pop_back();
    if (!mStack.empty()) {
        // An inner transaction's animations also hold up the outer one's completion.
        auto& outer = mStack.back();
        outer.longestAnimation = std::max(outer.longestAnimation, frame.longestAnimation);
    }
    // The longest animation is a length, not an end time, so the wait counts from this commit.
    // With nothing noted it is 0, and the completion still goes through the loop instead of
    // running inside commit().
    if (frame.completion) mLoop->after(frame.longestAnimation, std::move(frame.completion));
}

void AnimationContext::setAnimationDuration(double seconds) {
    verify(!mStack.empty(), "a transaction is open");
    // Negative durations become 0, which implicitAnimation() treats as an instant change.
    mStack.back().duration = std::max(0.0, seconds);
}

void AnimationContext::setTimingFunction(TimingFunction timing) {
    verify(!mStack.empty(), "a transaction is open");
    mStack.back().timing = timing;
}

void AnimationContext::setDisableActions(bool disable) {
    verify(!mStack.empty(), "a transaction is open");
    mStack.back().disableActions = disable;
}

void AnimationContext::setCompletion(std::function<void()> completion) {
    verify(!mStack.empty(), "a transaction is open");
    mStack.back().completion = std::move(completion);
}

void AnimationContext::runAnimationGroup(double duration, const std::function<void()>& changes,
                                         std::function<void()> completion, TimingFunction timing) {
    // The settings go in before `changes` runs, because each property change reads them from the
    // open transaction at the moment it is made.
    begin();
    setAnimationDuration(duration);
    setTimingFunction(timing);
    if (completion) setCompletion(std::move(completion));
    if (changes) changes();
    commit();
}

// Asking has a side effect: a granted animation is noted on the open transaction and so delays its
// completion. Call it once per change that will really animate.
std::optional<AnimationContext::Implicit> AnimationContext::implicitAnimation(bool animatesByDefault) {
    Implicit implicit;
    if (mStack.empty()) {
        if (!animatesByDefault) return std::nullopt;
        implicit = {kDefaultDuration, TimingFunction::standard};
    } else {
        const auto& frame = mStack.back();
        if (frame.disableActions) return std::nullopt;
        implicit = {frame.duration, frame.timing};
    }
    // Returning before the note keeps instant changes from holding up the completion.
    if (mReduceMotion || implicit.duration <= 0) return std::nullopt;
    noteAnimation(implicit.duration);
    return implicit;
}

void AnimationContext::noteAnimation(double duration) {
    // An endless animation is not counted, as waiting for it would mean the completion never ran.
    if (mStack.empty() || !std::isfinite(duration)) return;
    auto& frame = mStack.back();
    frame.longestAnimation = std::max(frame.longestAnimation, duration);
}

// Expects at least one value. The progress is already eased over the whole animation, not per
// segment. Three values without key times sit at 0, 0.5 and 1, so progress 0.75 is halfway between
// the second and the third.
AnimatableValue AnimatedValue::keyframeValue(const Animation& animation, double progress) {
    const auto& values = animation.values;
    // A single value also has to leave early because the even spacing below divides by count - 1.
    if (values.size() == 1) return values.front();
    const auto count = values.size();
    const auto timeOf = [&](std::size_t i) {
        // Key times count only when there is one for each value; otherwise the values are spread
        // evenly.
        if (animation.keyTimes.size() == count) return animation.keyTimes[i];
        return double(i) / double(count - 1);
    };
    if (progress <= timeOf(0)) return values.front();
    for (std::size_t i = 1; i < count; ++i) {
        const double start = timeOf(i - 1), end = timeOf(i);
        if (progress > end) continue;
        const double t = end > start ? (progress - start) / (end - start) : 1;
        return interpolate(values[i - 1], values[i], t);
    }
    return values.back();
}

void AnimatedValue::set(AnimatableValue value, std::optional<AnimationContext::Implicit> animation,
                        double now) {
    if (animation) {
        Animation implicit;
        // Read before the model changes, so a retargeted property continues from where it is seen.
        // Halfway through a linear move from 0 to 100, a new target of 0 starts at 50.
        implicit.from = presentation(now);
        implicit.to = value;
        implicit.beginTime = now;
        implicit.duration = animation->duration;
        implicit.timing = animation->timing;
        add(std::move(implicit), now);
    }
    mModel = std::move(value);
}

// Animations apply in the order they were added, so the last one running decides the result.
AnimatableValue AnimatedValue::presentation(double now) const {
    AnimatableValue value = mModel;
    for (const auto& animation : mAnimations) {
        if (animation.duration <= 0 || now < animation.beginTime) continue;
        double elapsed = (now - animation.beginTime) / animation.duration;
        // A round trip is two cycles: repeatCount 2 with autoreverses lasts four durations.
        const double cycles = animation.repeatCount * (animation.autoreverses ? 2 : 1);
        // At the exact end the phase would wrap to 0 and flash the starting value, hence >= here.
        if (elapsed >= cycles) continue; // over: the model value shows again
        double phase = elapsed - std::floor(elapsed);
        // Odd cycles run backwards: at 1.25 cycles the phase 0.25 becomes 0.75. Easing comes after
        // the flip, so the way back retraces the same curve.
        if (animation.autoreverses && (static_cast<long long>(std::floor(elapsed)) % 2) == 1)
            phase = 1 - phase;
        const double eased = evaluateTiming(animation.timing, phase);
        if (!animation.values.empty()) {
            value = keyframeValue(animation, eased);
            continue;
        }
        const auto from = animation.from.value_or(value);
        value = interpolate(from, animation.to, eased);
    }
    return value;
}

std::uint64_t AnimatedValue::add(Animation animation, double now) {
    if (!animation.from) animation.from = presentation(now);
    // Identities start at 1 and are not reused, so 0 never names an added animation.
    animation.identity = mNextIdentity++;
    // Animations that are over are of no use any more.
    std::erase_if(mAnimations, [now](const Animation& a) {
        const double cycles = a.repeatCount * (a.autoreverses ? 2 : 1);
        return a.beginTime + a.duration * cycles <= now;
    });
    mAnimations.push_back(animation);
    return animation.identity;
}

void AnimatedValue::remove(std::uint64_t identity) {
    std::erase_if(mAnimations, [identity](const Animation& a) { return a.identity == identity; });
}

// An animation whose begin time is still ahead counts as animating too.
bool AnimatedValue::isAnimating(double now) const {
    return std::any_of(mAnimations.begin(), mAnimations.end(), [now](const Animation& a) {
        const double cycles = a.repeatCount * (a.autoreverses ? 2 : 1);
        return a.duration > 0 && now < a.beginTime + a.duration * cycles;
    });
}

std::optional<double> AnimatedValue::endTime(std::uint64_t identity) const {
    for (const auto& a : mAnimations) {
        if (a.identity != identity) continue;
        const double end = a.beginTime + a.duration * a.repeatCount * (a.autoreverses ? 2 : 1);
        // Endless and unknown animations both give none; has() tells them apart.
        if (!std::isfinite(end)) return std::nullopt;
        return end;
    }
    return std::nullopt;
}

// An ended animation stays listed until a later add() or a removal, so this can be true after its
// end.
bool AnimatedValue::has(std::uint64_t identity) const {
    return std::any_of(mAnimations.begin(), mAnimations.end(),
                       [identity](const Animation& a) { return a.identity == identity; });
}

} // namespace tessaly::platform
