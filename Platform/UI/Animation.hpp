#pragma once

#include "Platform/Graphics/Geometry.hpp"

#include <functional>
#include <optional>
#include <vector>

namespace tessaly::platform {

struct SpringOptions {
    double response = 0.55; // seconds for one undamped oscillation
    double damping = 0.825; // fraction of critical damping (1: no overshoot)
    bool operator==(const SpringOptions&) const = default;
};

// How a change moves from the old value to the new over time: a cubic Bézier timing curve over a
// duration, or a spring. Times are seconds on the main loop's clock.
class Animation {
public:
    static Animation timingCurve(Point control1, Point control2, double duration);
    static Animation linear(double duration = 0.35);
    static Animation easeIn(double duration = 0.35);
    static Animation easeOut(double duration = 0.35);
    static Animation easeInOut(double duration = 0.35);
    static Animation spring(SpringOptions options = {});
    // The curve used when none is named.
    static Animation standard() { return easeInOut(0.35); }

    // The same animation, starting `seconds` after the change.
    [[nodiscard]] Animation delay(double seconds) const;
    // The same animation, also played when reduce motion is on (for the short fades that stay).
    [[nodiscard]] Animation evenWhenReducingMotion() const;
    // Played `count` times in a row; with `autoreverses` every second run goes backwards. The
    // value ends at the new one whatever the count.
    [[nodiscard]] Animation repeatCount(int count, bool autoreverses = true) const;
    [[nodiscard]] Animation repeatForever(bool autoreverses = true) const;

    // The fraction of the way from the old value to the new, `elapsed` seconds after the change
    // (0 before the start; springs may pass 1 on the way).
    double progress(double elapsed) const;
    bool isFinished(double elapsed) const { return elapsed >= totalTime(); }
    // Delay plus duration (for springs, the time to settle within a thousandth).
    double totalTime() const;
    bool playsUnderReduceMotion() const { return mKeepsUnderReduceMotion; }
    bool operator==(const Animation&) const = default;

private:
    enum class Kind { curve, spring };
    Kind mKind = Kind::curve;
    Point mControl1{0.42, 0}, mControl2{0.58, 1};
    double mDuration = 0.35;
    SpringOptions mSpring;
    double mSettleTime = 0; // springs: when they come to rest
    double progressOfOneRun(double t) const;
    double oneRunTime() const;

    double mDelay = 0;
    double mRepeats = 1; // may be infinite
    bool mAutoreverses = false;
    bool mKeepsUnderReduceMotion = false;
};

// The context of a state change: the animation it should run with, if any.
struct Transaction {
    std::optional<Animation> animation;
};

// The transaction open on this thread (none animates outside withAnimation).
const Transaction& currentTransaction();

// Runs `changes` with `animation` as the current transaction: every state change inside animates
// the views that depend on it.
void withAnimation(std::optional<Animation> animation, const std::function<void()>& changes);
inline void withAnimation(const std::function<void()>& changes) {
    withAnimation(Animation::standard(), changes);
}

// A list of numbers shown in a view (an opacity, a rectangle, a shape's animatable data) whose
// shown value moves to a new target along an animation.
class AnimatedValues {
public:
    AnimatedValues() = default;
    explicit AnimatedValues(std::vector<double> value) : mTarget(value), mFrom(std::move(value)) {}

    const std::vector<double>& target() const { return mTarget; }
    // Sets a new target; with an animation the shown value moves there from where it is now.
    void set(std::vector<double> target, const std::optional<Animation>& animation, double now);
    // Shows `value` at once, stopping any animation (the storage is kept).
    void jump(const std::vector<double>& value);
    std::vector<double> presented(double now) const;
    bool isAnimating(double now) const;
    // When the running animation ends (the past when none runs).
    double endTime() const { return mAnimation ? mStart + mAnimation->totalTime() : 0; }

private:
    std::vector<double> mTarget, mFrom;
    std::optional<Animation> mAnimation;
    double mStart = 0;
};

} // namespace tessaly::platform
