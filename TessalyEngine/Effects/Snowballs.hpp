#pragma once

#include "TessalyEngine/Core/Float2.hpp"
#include "TessalyEngine/Core/Sprite.hpp"

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace tessaly {

struct Surface;
struct WeatherContext;

// Snowballs made from the lying snow of one screen. Pressing on a pile scoops a small ball,
// dragging rolls it along its surface so that it gathers snow and grows, lifting the pointer
// picks it up, and releasing sets it down, stacks it on another ball or throws it. Balls ride on
// their windows, fall when their support goes, burst into snow when they land hard and melt in
// rain; a tapered stack of two or three becomes a decorated snowman.
//
// Pointer events and steps arrive on the main thread. Positions are screen points, y down.
class Snowballs final {
public:
    // Lies on the surface with that id, at x = surface x0 + offset.
    struct Resting {
        std::uint64_t surface = 0;
        float offset = 0;
        bool operator==(const Resting&) const = default;
    };
    // Sits on the ball with that id.
    struct Stacked {
        int on = 0;
        bool operator==(const Stacked&) const = default;
    };
    // Being rolled by the pointer along the surface with that id.
    struct Rolling {
        std::uint64_t surface = 0;
        bool operator==(const Rolling&) const = default;
    };
    // In flight under gravity.
    struct Falling {
        bool operator==(const Falling&) const = default;
    };
    // Carried by the pointer.
    struct Held {
        bool operator==(const Held&) const = default;
    };
    using State = std::variant<Resting, Stacked, Rolling, Falling, Held>;

    struct Ball {
        int id = 0;
        Float2 center;
        float radius = 0;
        Float2 velocity;   // points per second, used while falling
        State state = Falling{};
        float idle = 0;    // seconds since the pointer last touched it
        float decor = 0;   // 0...1: the snowman face of a stack, kept on its bottom ball
        float spin = 0;    // radians rolled
        bool operator==(const Ball&) const = default;
    };

    // What a press at a point would take hold of.
    enum class Grab { ball, snow };

    // No new balls are scooped while this many exist.
    static constexpr std::size_t maxBalls = 24;

    bool enabled() const { return mEnabled; }
    // Turning snowballs off removes every ball.
    void setEnabled(bool value);

    int count() const { return static_cast<int>(mBalls.size()); }
    const std::vector<Ball>& balls() const { return mBalls; }
    // Open to tests and to owners that restore a situation.
    std::vector<Ball>& balls() { return mBalls; }
    int nextID() const { return mNextID; }
    std::optional<int> active() const { return mActive; }
    Float2 pointerVelocity() const { return mPointerVelocity; }

    // Places where a ball burst or a snowman was completed this step; the scene turns each into
    // snow and empties the list.
    const std::vector<Float2>& pops() const { return mPops; }
    void setPops(std::vector<Float2> pops) { mPops = std::move(pops); }
    void clearPops() { mPops.clear(); }

    // What a press at `point` would take: a ball near it, else snow that can be scooped there,
    // else nothing (the overlay then lets the pointer through). Changes nothing.
    std::optional<Grab> grab(Float2 point, const WeatherContext& context) const;

    // Mouse down. Picks up the ball under the point (knocking off any balls stacked on it) or
    // scoops a new ball from the snow there. True when something is now under the pointer.
    bool press(Float2 point, WeatherContext& context);
    // Mouse drag; dt is the time since the last pointer event.
    void move(Float2 point, float dt, WeatherContext& context);
    // Mouse up: sets a rolled ball down, stacks or throws a held one.
    void release(WeatherContext& context);

    // One step of dt seconds: falling, resting on moving surfaces, melting (`rain` is the rain's
    // intensity; no melting while it snows), and the faces of stacks. Nothing while disabled.
    void update(float dt, WeatherContext& context, bool snowing, float rain);

    // Balls lowest on the screen first, each with its shadow when resting and three flecks that
    // turn with it; then the faces of decorated stacks.
    void emit(std::vector<Sprite>& sprites) const;

    // The ids of the stack holding `id`, bottom first; at most four.
    std::vector<int> stackContaining(int id) const;

private:
    Ball* find(int id);
    const Ball* find(int id) const;
    std::optional<std::size_t> ballIndex(Float2 point) const;
    const Surface* scoopSurface(Float2 point, const WeatherContext& context) const;
    std::optional<int> stackTarget(const Ball& ball) const;
    const Ball* ballStackedOn(int id) const;
    void dropEverything(int above);
    void roll(Ball& ball, const Surface& surface, Float2 point, WeatherContext& context);
    // False when the ball burst or left the screen.
    bool fall(Ball& ball, float dt, WeatherContext& context);
    // Places a resting or stacked ball on its support. False when the support is gone: the ball
    // then falls, and does not melt in this step.
    bool followSupport(Ball& ball, const WeatherContext& context);
    void melt(Ball& ball, float dt, WeatherContext& context, bool snowing, float rain);
    void updateFaces(float dt);

    bool mEnabled = false;
    std::vector<Ball> mBalls;
    int mNextID = 1;
    std::optional<int> mActive;
    Float2 mGrabOffset;
    Float2 mPointer;
    Float2 mPointerVelocity;
    std::vector<Float2> mPops;
    mutable std::vector<std::size_t> mDrawOrder;
};

} // namespace tessaly
