#pragma once

#include "Platform/Graphics/Color.hpp"
#include "Platform/Graphics/Geometry.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace tessaly::platform {

class MainLoop;

enum class TimingFunction { linear, easeIn, easeOut, easeInEaseOut, standard };

// The eased progress (0...1) of the curve at linear progress t (0...1, clamped).
double evaluateTiming(TimingFunction function, double t);

// A value that layers and windows animate.
using AnimatableValue = std::variant<double, Rect, Color, Point>;

// The straight-line mix of two values of the same kind at progress t (0 gives a, 1 gives b).
AnimatableValue interpolate(const AnimatableValue& a, const AnimatableValue& b, double t);

// Where animations read time and how property changes animate: the clock is the main loop's,
// so tests advance time instead of waiting. It keeps the stack of open transactions (animation
// groups): a change made while a transaction is open animates with its duration and curve, and the
// transaction's completion runs once its animations are over. With reduce motion on, every
// animation made through it is instant (its completion then runs at the loop's next turn).
// Main thread only.
class AnimationContext {
public:
    // What a property change should do: animate from the shown value over `duration`.
    struct Implicit {
        double duration = 0;
        TimingFunction timing = TimingFunction::standard;
    };

    static constexpr double kDefaultDuration = 0.25;

    explicit AnimationContext(MainLoop& loop);

    MainLoop& loop() const { return *mLoop; }
    double now() const;

    bool reduceMotion() const { return mReduceMotion; }
    void setReduceMotion(bool reduceMotion) { mReduceMotion = reduceMotion; }

    // Transactions nest; settings apply to the innermost one.
    void begin();
    void commit();
    void setAnimationDuration(double seconds);
    void setTimingFunction(TimingFunction timing);
    // While set, property changes of layers take effect at once.
    void setDisableActions(bool disable);
    // Runs when the transaction's animations have ended (at the loop's next turn when it has
    // none, or when they are instant).
    void setCompletion(std::function<void()> completion);
    bool hasOpenTransaction() const { return !mStack.empty(); }

    // An animation group: runs `changes` in a transaction of `duration` seconds, then commits.
    void runAnimationGroup(double duration, const std::function<void()>& changes,
                           std::function<void()> completion = {},
                           TimingFunction timing = TimingFunction::easeInEaseOut);

    // How a change of an animatable property animates. `animatesByDefault` says whether the
    // property animates outside any transaction (loose layers do; a window's hosted root layer and
    // window properties set without their animator do not). Returns nothing for an instant change.
    std::optional<Implicit> implicitAnimation(bool animatesByDefault);
    // An explicit animation of `duration` seconds is starting: the open transaction waits for it.
    void noteAnimation(double duration);

private:
    struct Frame {
        double duration = kDefaultDuration;
        TimingFunction timing = TimingFunction::standard;
        bool disableActions = false;
        double longestAnimation = 0;
        std::function<void()> completion;
    };

    MainLoop* mLoop;
    bool mReduceMotion = false;
    std::vector<Frame> mStack;
};

// A property whose shown value may be animating: the model value is the one set last; the
// presentation value follows the running animations on the context's clock.
class AnimatedValue {
public:
    struct Animation {
        std::optional<AnimatableValue> from; // the shown value when the animation was added
        AnimatableValue to;
        // Keyframes: when `values` is not empty the value passes through them (from and to are
        // not used), at `keyTimes` (0...1, ascending; evenly spread when empty).
        std::vector<AnimatableValue> values;
        std::vector<double> keyTimes;
        double beginTime = 0;
        double duration = 0;
        TimingFunction timing = TimingFunction::standard;
        double repeatCount = 1; // may be infinite
        bool autoreverses = false;
        bool additive = false;
        std::uint64_t identity = 0;
    };

    explicit AnimatedValue(AnimatableValue model) : mModel(std::move(model)) {}

    const AnimatableValue& model() const { return mModel; }
    // Sets the model value; with an animation, the shown value moves to it from where it is.
    void set(AnimatableValue value, std::optional<AnimationContext::Implicit> animation,
             double now);
    // The value on show at `now`.
    AnimatableValue presentation(double now) const;
    // Adds an animation (from its `from`, or the shown value) and returns its identity.
    std::uint64_t add(Animation animation, double now);
    void remove(std::uint64_t identity);
    void removeAll() { mAnimations.clear(); }
    bool isAnimating(double now) const;
    // When the animation with `identity` ends; none for one that never ends or is gone.
    std::optional<double> endTime(std::uint64_t identity) const;
    bool has(std::uint64_t identity) const;

private:
    static AnimatableValue keyframeValue(const Animation& animation, double progress);

    AnimatableValue mModel;
    std::vector<Animation> mAnimations;
    std::uint64_t mNextIdentity = 1;
};

} // namespace tessaly::platform
