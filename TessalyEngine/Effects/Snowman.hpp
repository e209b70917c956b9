#pragma once

#include "TessalyEngine/Core/Float2.hpp"
#include "TessalyEngine/Core/Sprite.hpp"
#include "TessalyEngine/Core/Surface.hpp"

#include <optional>
#include <vector>

namespace tessaly {

struct SnowPiles;

// The snowman that builds itself from the snow lying at a clear spot on the screen bottom (or on
// the Dock): three balls that appear one after another as `growth` rises, then a face, scarf,
// stick arms, buttons and a carrot nose. The balls and decoration follow from growth alone.
//
// The drawing helpers `ball` and `decorate` also draw every snowball and the snowmen that people
// stack from them, so both kinds look alike.
struct Snowman {
    struct Site {
        Surface surface;
        float x = 0;
    };

    float growth = 0; // 0 nothing ... 1 complete
    Float2 base;      // where it stands on the snow, screen points

    // The first clear spot on the first ground surface, at least 30 points from any window that
    // reaches the bottom and from the gap under the Dock; otherwise 18 % along the Dock.
    static std::optional<Site> site(const std::vector<Surface>& surfaces);

    // Grows towards the mean snow depth around x (complete at 3.5 points), shrinks when the snow
    // thins or `enabled` is off, and melts in rain above 0.2.
    void update(float dt, bool enabled, const Surface& surface, float x, const SnowPiles& piles,
                float rain);

    // Nothing while growth is 0.01 or less.
    void emit(std::vector<Sprite>& sprites) const;

    // One snowball lit from the upper left: shaded body, lit face, glint. Nothing for a radius of
    // 0.3 or less.
    static void ball(Float2 center, float radius, std::vector<Sprite>& sprites);

    // Sixteen sprites: arms and twigs on the body, scarf, eyes, smiling mouth, buttons, nose.
    static void decorate(Float2 body, float bodyRadius, Float2 head, float headRadius, float alpha,
                         std::vector<Sprite>& sprites);

    bool operator==(const Snowman&) const = default;
};

} // namespace tessaly
