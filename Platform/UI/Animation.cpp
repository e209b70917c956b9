/*
 * Turns elapsed time into a fraction of a change and applies it to lists of numbers. Animation
 * gets the fraction from a timing curve or a closed-form spring, after taking off the delay and
 * folding repeats into one run. withAnimation keeps a per-thread stack whose top
 * currentTransaction returns. AnimatedValues stores a start, a target and an animation and
 * computes the shown value on request, so the times passed to set, presented and isAnimating must
 * come from one clock.
 */
#include "Platform/UI/Animation.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace tessaly::platform {

namespace {

// One coordinate of a cubic Bézier whose end points are 0 and 1; the first end point's term is
// zero and so left out.
double bezierComponent(double t, double c1, double c2) {
    const double u = 1 - t;
    return 3 * u * u * t * c1 + 3 * u * t * t * c2 + t * t * t;
}

// The derivative of bezierComponent by t, which the Newton steps divide by.
double bezierSlope(double t, double c1, double c2) {
    const double u = 1 - t;
    return 3 * u * u * c1 + 6 * u * t * (c2 - c1) + 3 * t * t * (1 - c2);
}

// The curve's y at the x of `fraction`: Newton steps, then bisection where the slope is flat.
double solveBezier(double fraction, Point c1, Point c2) {
    double t = fraction;
    for (int i = 0; i < 8; ++i) {
        const double error = bezierComponent(t, c1.x, c2.x) - fraction;
        if (std::abs(error) < 1e-7) return bezierComponent(t, c1.y, c2.y);
        const double slope = bezierSlope(t, c1.x, c2.x);
        if (std::abs(slope) < 1e-6) break;
        t -= error / slope;
    }
    // Also reached when eight Newton steps did not converge. Halving relies on x rising with t,
    // which holds while both control x values lie in 0...1.
    double low = 0, high = 1;
    t = fraction;
    for (int i = 0; i < 60; ++i) {
        const double x = bezierComponent(t, c1.x, c2.x);
        if (std::abs(x - fraction) < 1e-7) break;
        (x < fraction ? low : high) = t;
        t = (low + high) / 2;
    }
    return bezierComponent(t, c1.y, c2.y);
}

thread_local std::vector<Transaction> transactionStack;

} // namespace

double springSettleTime(const SpringOptions& spring);

Animation Animation::timingCurve(Point control1, Point control2, double duration) {
    Animation animation;
    animation.mControl1 = control1;
    animation.mControl2 = control2;
    animation.mDuration = std::max(0.0, duration);
    return animation;
}

Animation Animation::linear(double duration) { return timingCurve({0, 0}, {1, 1}, duration); }
Animation Animation::easeIn(double duration) { return timingCurve({0.42, 0}, {1, 1}, duration); }
Animation Animation::easeOut(double duration) { return timingCurve({0, 0}, {0.58, 1}, duration); }
Animation Animation::easeInOut(double duration) { return timingCurve({0.42, 0}, {0.58, 1}, duration); }

Animation Animation::spring(SpringOptions options) {
    Animation animation;
    animation.mKind = Kind::spring;
    // The response is a divisor in the spring formulas, so it stays above zero; the settle time
    // must be computed from these clamped values, since progress uses them too.
    animation.mSpring = {std::max(options.response, 0.01), std::max(options.damping, 0.0)};
    animation.mSettleTime = springSettleTime(animation.mSpring);
    return animation;
}

Animation Animation::delay(double seconds) const {
    Animation animation = *this;
    // Replaces an earlier delay instead of adding to it.
    animation.mDelay = std::max(0.0, seconds);
    return animation;
}

Animation Animation::evenWhenReducingMotion() const {
    Animation animation = *this;
    animation.mKeepsUnderReduceMotion = true;
    return animation;
}

Animation Animation::repeatCount(int count, bool autoreverses) const {
    Animation animation = *this;
    animation.mRepeats = std::max(1, count);
    animation.mAutoreverses = autoreverses;
    return animation;
}

Animation Animation::repeatForever(bool autoreverses) const {
    Animation animation = *this;
    // For a run longer than zero this makes totalTime() infinite, so isFinished() stays false.
    animation.mRepeats = std::numeric_limits<double>::infinity();
    animation.mAutoreverses = autoreverses;
    return animation;
}

double Animation::oneRunTime() const {
    return mKind == Kind::curve ? mDuration : mSettleTime;
}

// The delay is waited once, not before each run: 0.5 s and two runs of 0.35 s make 1.2 s.
double Animation::totalTime() const { return mDelay + oneRunTime() * mRepeats; }

// When the spring stays within a thousandth of its target for good: where the bound on its
// distance falls below that. A spring without damping stops at 10 s.
double springSettleTime(const SpringOptions& spring) {
    constexpr double kTolerance = 1e-3, kLongest = 10;
    const double omega = 2 * std::numbers::pi / spring.response;
    const double zeta = spring.damping;
    if (zeta <= 0) return kLongest;
    // Solves for the time at which the decaying envelope of the swing meets the tolerance; the
    // default spring gives about 0.79 s.
    if (zeta < 1) return std::min(kLongest, std::log(1 / (kTolerance * std::sqrt(1 - zeta * zeta))) / (zeta * omega));
    if (zeta == 1) {
        // This case has no elementary solution for the time, so it is searched in millisecond
        // steps.
        double t = 0;
        while (t < kLongest && std::exp(-omega * t) * (1 + omega * t) > kTolerance) t += 0.001;
        return t;
    }
    const double root = omega * std::sqrt(zeta * zeta - 1);
    const double r1 = -zeta * omega + root, r2 = -zeta * omega - root;
    const double a = r2 / (r2 - r1), b = -r1 / (r2 - r1);
    // r1 is nearer zero and decays more slowly, so letting both terms decay at r1 bounds their
    // sum.
    return std::min(kLongest, std::log((std::abs(a) + std::abs(b)) / kTolerance) / -r1);
}

double Animation::progress(double elapsed) const {
    const double t = elapsed - mDelay;
    if (t <= 0) return 0;
    // Tested before the runs are folded, so an even count of autoreversing runs still ends at 1
    // and not back at 0.
    if (elapsed >= totalTime()) return 1;
    const double run = oneRunTime();
    if (mRepeats == 1 || run <= 0) return progressOfOneRun(t);
    const double index = std::floor(t / run);
    const double p = progressOfOneRun(t - index * run);
    // Runs count from 0 and odd ones go backwards: with 0.35 s runs, t = 0.5 lies 0.15 s into run
    // 1.
    return mAutoreverses && std::fmod(index, 2.0) == 1 ? 1 - p : p;
}

double Animation::progressOfOneRun(double t) const {
    // A spring is only within its tolerance here, so the last step snaps it onto the target.
    if (t >= oneRunTime()) return 1;
    if (mKind == Kind::curve) return mDuration <= 0 ? 1 : solveBezier(t / mDuration, mControl1, mControl2);
    const double omega = 2 * std::numbers::pi / mSpring.response;
    const double zeta = mSpring.damping;
    if (zeta < 1) {
        const double damped = omega * std::sqrt(1 - zeta * zeta);
        const double envelope = std::exp(-zeta * omega * t);
        return 1 - envelope * (std::cos(damped * t) + zeta * omega / damped * std::sin(damped * t));
    }
    if (zeta == 1) return 1 - std::exp(-omega * t) * (1 + omega * t);
    // Overdamped: two real roots.
    const double root = omega * std::sqrt(zeta * zeta - 1);
    const double r1 = -zeta * omega + root, r2 = -zeta * omega - root;
    // These weights add up to 1 and cancel the initial speed, so the spring starts at 0 and at
    // rest.
    const double a = r2 / (r2 - r1), b = -r1 / (r2 - r1);
    return 1 - (a * std::exp(r1 * t) + b * std::exp(r2 * t));
}

// The reference may point into the stack: do not keep it across a nested withAnimation, which can
// reallocate the stack, or past the end of the enclosing one.
const Transaction& currentTransaction() {
    static const Transaction none;
    return transactionStack.empty() ? none : transactionStack.back();
}

void withAnimation(std::optional<Animation> animation, const std::function<void()>& changes) {
    // An empty animation is pushed as well, so it hides an outer one while `changes` runs.
    transactionStack.push_back({std::move(animation)});
    // The destructor pops even when `changes` throws, which restores the outer transaction.
    struct Pop {
        ~Pop() { transactionStack.pop_back(); }
    } pop;
    changes();
}

void AnimatedValues::set(std::vector<double> target, const std::optional<Animation>& animation,
                         double now) {
    // Setting the same target again leaves a running animation undisturbed, even when no animation
    // is passed.
    if (target == mTarget) return;
    // Lists of different lengths cannot be blended item by item, so the new value shows at once.
    if (!animation || target.size() != mTarget.size()) {
        mTarget = target;
        mFrom = std::move(target);
        mAnimation.reset();
        return;
    }
    // Must come first: presented() reads the old target, animation and start time that the next
    // lines replace.
    mFrom = presented(now);
    mTarget = std::move(target);
    mAnimation = animation;
    mStart = now;
}

void AnimatedValues::jump(const std::vector<double>& value) {
    mTarget = value;
    mFrom = value;
    mAnimation.reset();
}

std::vector<double> AnimatedValues::presented(double now) const {
    if (!mAnimation) return mTarget;
    const double elapsed = now - mStart;
    if (mAnimation->isFinished(elapsed)) return mTarget;
    const double p = mAnimation->progress(elapsed);
    std::vector<double> value(mTarget.size());
    // A spring's p may pass 1: going from 0 to 10, a p of 1.02 shows 10.2.
    for (std::size_t i = 0; i < value.size(); ++i) value[i] = mFrom[i] + (mTarget[i] - mFrom[i]) * p;
    return value;
}

bool AnimatedValues::isAnimating(double now) const {
    return mAnimation && !mAnimation->isFinished(now - mStart);
}

} // namespace tessaly::platform
