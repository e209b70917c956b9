#pragma once

#include "Platform/UI/Animation.hpp"
#include "Platform/UI/LayoutTypes.hpp"

#include <optional>

namespace tessaly::platform {

// How a view looks when it is fully out (before its insertion, after its removal): faded,
// scaled, moved out over an edge by its own size, and/or moved by a fixed distance.
struct TransitionEffect {
    bool fades = false;
    std::optional<double> scale = std::nullopt;
    std::optional<Edge> edge = std::nullopt;
    // Where the view sits when fully out, relative to its place (points, y down).
    std::optional<Point> offset = std::nullopt;
    bool operator==(const TransitionEffect&) const = default;
};

// How a view enters and leaves when it is inserted or removed by an animated change.
struct Transition {
    TransitionEffect insertion, removal;
    // An animation of its own, instead of the change's.
    std::optional<Animation> animation = std::nullopt;

    static Transition identity() { return {}; }
    static Transition opacity() { return symmetric({.fades = true}); }
    static Transition scale(double scale = 0) { return symmetric({.scale = scale}); }
    // Slides in over `edge` and out over the opposite one, fading on the way (content replaced
    // by identity: a new id pushes the old content out).
    static Transition push(Edge from);
    static Transition move(Edge edge) { return symmetric({.edge = edge}); }
    // Comes in from (and leaves to) `x`, `y` points away from its place: a short slide.
    static Transition offset(double x, double y) { return symmetric({.offset = Point{x, y}}); }
    static Transition asymmetric(Transition insertion, Transition removal) {
        return {insertion.insertion, removal.removal, std::nullopt};
    }
    static Transition symmetric(TransitionEffect effect) { return {effect, effect, std::nullopt}; }

    // Both effects at once.
    [[nodiscard]] Transition combined(const Transition& other) const;
    [[nodiscard]] Transition withAnimation(Animation animation) const {
        Transition copy = *this;
        copy.animation = animation;
        return copy;
    }
    bool operator==(const Transition&) const = default;
};

} // namespace tessaly::platform
