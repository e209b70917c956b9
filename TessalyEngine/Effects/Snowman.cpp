/*
 * Finds a place for the snowman, grows or melts it there and draws it. Its whole look follows from
 * growth, a number from 0 to 1 that update steers by the depth of the snow nearby and the rain;
 * emit turns it into three radii and the strength of the decoration. The position comes from the
 * latest update, so that has to run before emit. The drawing helpers ball and decorate use only
 * their arguments, which lets the snowballs share them.
 */
#include "TessalyEngine/Effects/Snowman.hpp"

#include "TessalyEngine/Core/SnowPiles.hpp"
#include "TessalyEngine/Core/SpriteShape.hpp"

#include <algorithm>
#include <cmath>

namespace tessaly {

namespace {

constexpr Float2 kUpright{0, 1};
constexpr float kShadowRGB[3] = {0.35f, 0.42f, 0.6f};

// Eases from 0 to 1 with a gentle start and end. The clamp lets emit pass values outside that
// range: a stage not yet begun gives 0 and a finished one 1.
float smooth(float f) {
    const float c = std::clamp(f, 0.0f, 1.0f);
    return c * c * (3 - 2 * c);
}

Float4 rgba(float r, float g, float b, float a) { return {r, g, b, a}; }

// A spot is clear when no point within 30 points of it is covered by a window standing on the
// ground or lies under the Dock.
bool isClearSpot(const Surface& ground, float x) {
    // Looks at 21 points, 3 apart, from x - 30 to x + 30.
    for (int k = 0; k <= 20; ++k) {
        const float p = x - 30 + 3 * static_cast<float>(k);
        if (ground.isHidden(p)) return false;
        for (const Surface::Ceiling& ceiling : ground.ceilings) {
            if (ceiling.x0 <= p && p <= ceiling.x1) return false;
        }
    }
    return true;
}

} // namespace

std::optional<Snowman::Site> Snowman::site(const std::vector<Surface>& surfaces) {
    const auto ground = std::find_if(surfaces.begin(), surfaces.end(), [](const Surface& s) {
        return s.kind == Surface::Kind::ground;
    });
    if (ground != surfaces.end()) {
        const float width = ground->x1 - ground->x0;
        // Takes the first clear spot from the left. On a ground 1440 points wide the search starts
        // 144 points in and moves by 20. If none is clear, the Dock serves, at 18 % of its width
        // and without this test; with no Dock there is no site.
        for (float x = ground->x0 + std::max(0.1f * width, 70.0f); x < ground->x1 - 40; x += 20) {
            if (isClearSpot(*ground, x)) return Site{*ground, x};
        }
    }
    const auto dock = std::find_if(surfaces.begin(), surfaces.end(),
                                   [](const Surface& s) { return s.kind == Surface::Kind::dock; });
    if (dock != surfaces.end()) return Site{*dock, dock->x0 + 0.18f * (dock->x1 - dock->x0)};
    return std::nullopt;
}

void Snowman::update(float dt, bool enabled, const Surface& surface, float x,
                     const SnowPiles& piles, float rain) {
    // Done even while disabled, so a melting snowman still follows its surface and the sinking
    // snow.
    base = {x, surface.y - piles.height(surface, x)};

    float target = 0;
    if (enabled) {
        float sum = 0;
        // Averages 31 depths over 45 points to each side. An average of 3.5 points allows full
        // size, and 1.75 allows half.
        for (int k = 0; k <= 30; ++k) sum += piles.height(surface, x - 45 + 3 * static_cast<float>(k));
        target = std::min(sum / 31 / 3.5f, 1.0f);
    }
    if (growth < target) {
        // Full growth takes about 22 s, and dry shrinking from full size about 33 s. Both stop
        // exactly at the target, so the size does not swing around it.
        growth = std::min(growth + 0.045f * dt, target);
    } else {
        growth = std::max(growth - dt * (0.03f + 0.15f * rain), target);
    }
    // This loss ignores the target. Above a rain of 0.45 it outweighs the growth of 0.045 per
    // second, so the snowman shrinks even in deep snow.
    if (rain > 0.2f) growth = std::max(growth - 0.1f * rain * dt, 0.0f);
}

void Snowman::emit(std::vector<Sprite>& sprites) const {
    if (growth <= 0.01f) return;
    // The stages overlap: the bottom ball grows until 0.45, the middle one from 0.35 to 0.7, the
    // head from 0.6 to 0.85, and the decoration fades in from 0.82. At 0.5 the radii are 13, about
    // 3.7 and 0.
    const float r1 = 13 * smooth(growth / 0.45f);
    const float r2 = 9.5f * smooth((growth - 0.35f) / 0.35f);
    const float r3 = 7 * smooth((growth - 0.6f) * 4);
    const float decorAlpha = smooth((growth - 0.82f) / 0.18f);
    const float shadowAlpha = 0.25f * smooth(growth / 0.3f);

    sprites.emplace_back(base + Float2{1, -0.5f}, Float2{1.15f * r1 + 2, 2.2f}, kUpright,
                         SpriteShape::disc, 1.0f,
                         rgba(kShadowRGB[0], kShadowRGB[1], kShadowRGB[2], shadowAlpha));
    const Float2 bottom{base.x, base.y - 0.92f * r1};
    ball(bottom, r1, sprites);
    // At full size the centres are 17.6 points apart although the radii add up to 22.5, so the
    // balls sink into each other.
    const Float2 middle{base.x - 0.6f, bottom.y - 0.78f * r1 - 0.78f * r2};
    if (r2 > 0.5f) ball(middle, r2, sprites);
    const Float2 head{middle.x + 0.4f, middle.y - (0.8f * r2 + 0.86f * r3)};
    if (r3 > 0.5f) ball(head, r3, sprites);
    if (decorAlpha > 0.01f) decorate(middle, r2, head, r3, decorAlpha, sprites);
}

void Snowman::ball(Float2 center, float radius, std::vector<Sprite>& sprites) {
    const float r = radius;
    if (r <= 0.3f) return;
    // Three discs from back to front: a bluish one shifted down and right that shows as shade
    // along that edge, the white body, and a highlight at the upper left. The order matters, as
    // the first two are opaque.
    sprites.emplace_back(center + Float2{0.05f * r, 0.07f * r}, Float2{r, r}, kUpright,
                         SpriteShape::disc, 0.1f, rgba(0.7f, 0.76f, 0.89f, 1));
    sprites.emplace_back(center + Float2{-0.1f * r, -0.13f * r}, Float2{0.88f * r, 0.88f * r},
                         kUpright, SpriteShape::disc, 0.7f, rgba(0.97f, 0.98f, 1, 1));
    sprites.emplace_back(center + Float2{-0.35f * r, -0.4f * r}, Float2{0.3f * r, 0.3f * r},
                         kUpright, SpriteShape::disc, 1.0f, rgba(1, 1, 1, 0.6f));
}

void Snowman::decorate(Float2 body, float bodyRadius, Float2 head, float headRadius, float alpha,
                       std::vector<Sprite>& sprites) {
    const float b = bodyRadius;
    const float h = headRadius;
    const Float4 wood = rgba(0.33f, 0.23f, 0.16f, alpha);
    const Float4 coal = rgba(0.09f, 0.09f, 0.11f, alpha);

    // Arms with a twig near each hand, leaning up and out from the shoulders.
    for (const float side : {-1.0f, 1.0f}) {
        const Float2 shoulder{body.x + side * 0.85f * b, body.y - 0.15f * b};
        const Float2 arm = normalize({side * 0.92f, -0.42f});
        const Float2 twig = normalize({side * 0.5f, -0.86f});
        // The box is centred half its length from the shoulder, so it starts there: for a body
        // radius of 10 the arm is 13.7 long. The lower limits on widths keep small snowmen's parts
        // visible.
        sprites.emplace_back(shoulder + 0.685f * b * arm, Float2{std::max(0.08f * b, 0.6f), 0.685f * b},
                             arm, SpriteShape::box, 0.0f, wood);
        sprites.emplace_back(shoulder + 0.95f * b * arm + 0.235f * b * twig,
                             Float2{std::max(0.058f * b, 0.45f), 0.235f * b}, twig,
                             SpriteShape::box, 0.0f, wood);
    }

    const Float2 neck{head.x, head.y + 0.92f * h};
    sprites.emplace_back(neck, Float2{0.98f * h, std::max(0.24f * h, 1.2f)}, kUpright,
                         SpriteShape::box, 0.0f, rgba(0.82f, 0.2f, 0.14f, alpha));
    sprites.emplace_back(neck + Float2{0.45f * h, 0.6f * h},
                         Float2{std::max(0.21f * h, 1.0f), 0.57f * h}, normalize({-0.22f, 1}),
                         SpriteShape::box, 0.0f, rgba(0.74f, 0.16f, 0.12f, alpha));

    const float eye = std::max(0.136f * h, 0.7f);
    for (const float side : {-1.0f, 1.0f}) {
        sprites.emplace_back(Float2{head.x + side * 0.32f * h, head.y - 0.2f * h}, Float2{eye, eye},
                             kUpright, SpriteShape::disc, 0.3f, coal);
    }

    // The middle dots of the mouth sit lower than its corners: a smile.
    const float dot = std::max(0.08f * h, 0.45f);
    for (const float t : {-1.0f, -1.0f / 3.0f, 1.0f / 3.0f, 1.0f}) {
        // The corners lie 0.38 of the head radius below its centre and the inner dots about 0.52.
        sprites.emplace_back(
            Float2{head.x + 0.34f * h * t, head.y + 0.38f * h + 0.16f * h * (1 - t * t)},
            Float2{dot, dot}, kUpright, SpriteShape::disc, 0.3f, coal);
    }

    const float button = std::max(0.11f * b, 0.8f);
    for (int k = 0; k < 3; ++k) {
        sprites.emplace_back(Float2{body.x + 0.3f, body.y - 0.2f * b + 0.38f * b * static_cast<float>(k)},
                             Float2{button, button}, kUpright, SpriteShape::disc, 0.3f, coal);
    }

    const Float2 nose = normalize({1, 0.12f});
    // The centre lies 0.45 and the half length is 0.48 of the head radius, so the nose starts near
    // the middle of the face and ends close to the head's right edge.
    sprites.emplace_back(Float2{head.x + 0.08f * h, head.y + 0.3f} + 0.45f * h * nose,
                         Float2{std::max(0.15f * h, 0.9f), 0.48f * h}, nose, SpriteShape::streak,
                         0.0f, rgba(1, 0.52f, 0.14f, alpha));
}

} // namespace tessaly
