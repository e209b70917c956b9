/*
 * Simulates and draws the snowballs; the state held by a ball decides what may move it. The
 * pointer calls press, move and release work on the ball named by mActive, and update leaves a
 * rolled or held ball where the pointer put it. Other balls are moved by update, which lets them
 * fall or follows their support, melts them, grows faces and last of all erases spent ones. Links
 * to surfaces and other balls are ids looked up at each use, so a closed window or vanished ball
 * shows up as a failed lookup.
 */
#include "TessalyEngine/Effects/Snowballs.hpp"

#include "TessalyEngine/Core/SpriteShape.hpp"
#include "TessalyEngine/Core/WeatherContext.hpp"
#include "TessalyEngine/Effects/Snowman.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>

namespace tessaly {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr Float2 kUpright{0, 1};

// Null means that the surface has gone; a rolled ball then becomes held or falls, and a resting
// one falls.
const Surface* findSurface(const WeatherContext& context, std::uint64_t id) {
    for (const Surface& surface : context.surfaces) {
        if (surface.id == id) return &surface;
    }
    return nullptr;
}

// The sideways kick of a ball knocked off a stack is the one snowball motion that is meant to
// differ every time, so it comes from the system's random source rather than the scene's seed.
float systemKick() {
    static thread_local std::mt19937 engine{std::random_device{}()};
    return std::uniform_real_distribution<float>(-50.0f, 50.0f)(engine);
}

// Rolling, falling and held balls fail this test, so nothing can be stacked on them and a falling
// ball passes through them.
bool isSupported(const Snowballs::State& state) {
    return std::holds_alternative<Snowballs::Resting>(state) ||
           std::holds_alternative<Snowballs::Stacked>(state);
}

} // namespace

// Ids keep counting on after the balls are cleared, so an id kept from before never names a new
// ball.
void Snowballs::setEnabled(bool value) {
    mEnabled = value;
    if (value) return;
    mBalls.clear();
    mActive.reset();
}

// The pointer leads into mBalls, so it holds only until a ball is added or erased.
Snowballs::Ball* Snowballs::find(int id) {
    const auto found = std::find_if(mBalls.begin(), mBalls.end(),
                                    [id](const Ball& ball) { return ball.id == id; });
    return found == mBalls.end() ? nullptr : &*found;
}

const Snowballs::Ball* Snowballs::find(int id) const {
    const auto found = std::find_if(mBalls.begin(), mBalls.end(),
                                    [id](const Ball& ball) { return ball.id == id; });
    return found == mBalls.end() ? nullptr : &*found;
}

// The first match is enough, because stackTarget refuses a ball that already carries another.
const Snowballs::Ball* Snowballs::ballStackedOn(int id) const {
    for (const Ball& ball : mBalls) {
        const auto* stacked = std::get_if<Stacked>(&ball.state);
        if (stacked && stacked->on == id) return &ball;
    }
    return nullptr;
}

// With 2 stacked on 1 and 3 on 2, asking for any of them gives {1, 2, 3}. The guard ends the walk
// down even if links formed a ring, and the limit of four ends the walk up. An unknown id that no
// ball is stacked on comes back alone.
std::vector<int> Snowballs::stackContaining(int id) const {
    // Down through the links to the bottom; a link to a ball that no longer exists ends there.
    int bottom = id;
    for (std::size_t guard = 0; guard <= mBalls.size(); ++guard) {
        const Ball* ball = find(bottom);
        const auto* stacked = ball ? std::get_if<Stacked>(&ball->state) : nullptr;
        if (!stacked || !find(stacked->on)) break;
        bottom = stacked->on;
    }
    std::vector<int> ids{bottom};
    while (ids.size() < 4) {
        const Ball* above = ballStackedOn(ids.back());
        if (!above) break;
        ids.push_back(above->id);
    }
    return ids;
}

// A falling ball cannot be caught. Where several balls are in reach, the one highest on the screen
// wins, so a press between two stacked balls takes the upper one.
std::optional<std::size_t> Snowballs::ballIndex(Float2 point) const {
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < mBalls.size(); ++i) {
        const Ball& ball = mBalls[i];
        if (std::holds_alternative<Falling>(ball.state)) continue;
        if (distance(ball.center, point) > ball.radius + 3) continue;
        if (!best || ball.center.y < mBalls[*best].center.y) best = i;
    }
    return best;
}

// The first surface with enough snow (2.5 points) under the point, pressed just above the snow
// or inside it.
const Surface* Snowballs::scoopSurface(Float2 point, const WeatherContext& context) const {
    for (const Surface& surface : context.surfaces) {
        if (!(surface.x0 <= point.x && point.x <= surface.x1) || surface.isHidden(point.x)) {
            continue;
        }
        const float h = context.piles.height(surface, point.x);
        if (h < 2.5f) continue;
        // With the surface at y 800 and 10 points of snow, a press from 786 to 800 counts.
        if (surface.y - h - 4 <= point.y && point.y <= surface.y) return &surface;
    }
    return nullptr;
}

// The ball `ball` would sit on: a resting or stacked ball with nothing on it, in a stack of at
// most two, no more than 8 % smaller, nearly under it and not far below. The nearest in x wins.
std::optional<int> Snowballs::stackTarget(const Ball& ball) const {
    std::optional<int> best;
    float bestDistance = std::numeric_limits<float>::infinity();
    for (const Ball& d : mBalls) {
        if (d.id == ball.id || !isSupported(d.state) || ballStackedOn(d.id)) continue;
        // A ball of radius 10 carries one of up to 10.8.
        if (d.radius * 1.08f < ball.radius) continue;
        const float dx = std::fabs(ball.center.x - d.center.x);
        if (!(dx < 0.9f * d.radius)) continue;
        const float below = d.center.y - ball.center.y;
        // Radii of 10 and 8 let the target lie up to 58 points lower, centre to centre, so a ball
        // released a little above a stack still joins it.
        if (!(0 < below && below < d.radius + ball.radius + 40)) continue;
        if (stackContaining(d.id).size() > 2) continue;
        if (dx < bestDistance) {
            best = d.id;
            bestDistance = dx;
        }
    }
    return best;
}

std::optional<Snowballs::Grab> Snowballs::grab(Float2 point, const WeatherContext& context) const {
    if (!mEnabled) return std::nullopt;
    if (ballIndex(point)) return Grab::ball;
    if (scoopSurface(point, context)) return Grab::snow;
    return std::nullopt;
}

bool Snowballs::press(Float2 point, WeatherContext& context) {
    if (!mEnabled) return false;
    mPointer = point;
    mPointerVelocity = {};

    if (const auto index = ballIndex(point)) {
        Ball& ball = mBalls[*index];
        dropEverything(ball.id);
        // Taking a ball out of a stack undoes the stack's face.
        if (const auto* stacked = std::get_if<Stacked>(&ball.state)) {
            ball.decor = 0;
            for (const int id : stackContaining(stacked->on)) find(id)->decor = 0;
        }
        for (const int id : stackContaining(ball.id)) find(id)->decor = 0;
        // The link to the stack is cut only here, because the walks above need it to reach the
        // bottom ball, which keeps the face.
        ball.state = Held{};
        ball.idle = 0;
        // Keeps the ball from jumping to centre itself on the pointer.
        mGrabOffset = ball.center - point;
        mActive = ball.id;
        return true;
    }

    const Surface* surface = scoopSurface(point, context);
    if (!surface || mBalls.size() >= maxBalls) return false;
    const float taken = context.piles.take(*surface, point.x, 2);
    const float left = context.piles.height(*surface, point.x);
    Ball ball;
    ball.id = mNextID++;
    ball.center = {point.x, surface->y - left - 2.7f};
    // The area is that of a ball of radius 3 plus 3 square points per point of snow: taking 2
    // gives the root of 10.9, a radius of about 3.3.
    ball.radius = std::max(std::sqrt(3 * taken / kPi + 9), 3.0f);
    ball.state = Rolling{surface->id};
    mBalls.push_back(ball);
    mActive = ball.id;
    mGrabOffset = {};
    return true;
}

void Snowballs::move(Float2 point, float dt, WeatherContext& context) {
    Ball* ball = mActive ? find(*mActive) : nullptr;
    if (!ball) return;
    // Smooths the speed that a throw will use: a first jump of 12 points in 0.01 s is 1200 points
    // per second and counts as 480. The lower bound on dt keeps two events at the same instant
    // from dividing by zero.
    mPointerVelocity =
        0.6f * mPointerVelocity + 0.4f * ((point - mPointer) / std::max(dt, 1.0f / 240.0f));
    mPointer = point;
    ball->idle = 0;

    if (std::holds_alternative<Held>(ball->state)) {
        ball->center = point + mGrabOffset;
        return;
    }
    const auto* rolling = std::get_if<Rolling>(&ball->state);
    if (!rolling) return;
    const Surface* surface = findSurface(context, rolling->surface);
    if (!surface) {
        ball->state = Held{};
        return;
    }
    // Dragging well above the snow lifts the ball off its surface.
    const float snowLine = surface->y - context.piles.height(*surface, ball->center.x);
    // For a radius of 10 the pointer must be more than 38 points above the snow line.
    if (snowLine - point.y > 2 * ball->radius + 18) {
        ball->state = Held{};
        mGrabOffset = ball->center - point;
        return;
    }
    roll(*ball, *surface, point, context);
}

// Rolls the ball along its surface to under the pointer, gathering snow from every column it
// passes: its area grows by 3 square points per point of snow, up to a radius of 30.
void Snowballs::roll(Ball& ball, const Surface& surface, Float2 point, WeatherContext& context) {
    // Written as min of max because std::clamp requires ordered bounds, which a surface less than
    // 2 points wide would not give.
    const float target = std::min(std::max(point.x, surface.x0 + 1), surface.x1 - 1);
    const float from = ball.center.x;
    const float radius = ball.radius;
    float gathered = 0;
    if (target != from && radius < 30) {
        const float step = from <= target ? 3.0f : -3.0f;
        // A ball of radius 10 bites 3.5 deep. Rolling from 100 to 108 takes snow at 100, 103 and
        // 106; the column at the target itself is left for the roll that starts there. A ball that
        // has reached 30 takes nothing.
        const float bite = 0.2f * radius + 1.5f;
        float g = from;
        while (true) {
            gathered += context.piles.take(surface, g, bite);
            const float next = g + step;
            // Stop on reaching or passing the target (or if the sum stops moving at all).
            if (next == g || (step > 0 ? next >= target : next <= target)) break;
            g = next;
        }
    }
    // Radius 10 with 30 gathered has an area of 314 + 90, which makes a radius of about 11.3.
    const float grown = std::min(std::sqrt((3 * gathered + kPi * radius * radius) / kPi), 30.0f);
    // Distance over radius is the angle in radians: 20 points to the right at radius 10 add 2, and
    // rolling left subtracts.
    ball.spin += (target - from) / std::max(grown, 1.0f);
    ball.radius = grown;
    ball.center = {target, surface.y - context.piles.height(surface, target) - 0.9f * grown};
}

void Snowballs::release(WeatherContext& context) {
    const std::optional<int> active = mActive;
    mActive.reset();
    Ball* ball = active ? find(*active) : nullptr;
    if (!ball) return;

    if (const auto* rolling = std::get_if<Rolling>(&ball->state)) {
        if (const Surface* surface = findSurface(context, rolling->surface)) {
            // The offset counts from the surface's left edge, so followSupport can carry the ball
            // along when the window moves.
            ball->state = Resting{surface->id, ball->center.x - surface->x0};
        } else {
            ball->state = Falling{};
        }
        return;
    }
    if (!std::holds_alternative<Held>(ball->state)) return;
    if (const auto target = stackTarget(*ball)) {
        // Only the link is set here; the next update seats the ball on its target.
        ball->state = Stacked{*target};
        ball->velocity = {};
        return;
    }
    ball->state = Falling{};
    // Half the pointer's speed goes into the throw, within limits: 1600 points per second sideways
    // would give 800 and is cut to 600. Negative y is upwards.
    ball->velocity = {std::clamp(0.5f * mPointerVelocity.x, -600.0f, 600.0f),
                      std::clamp(0.5f * mPointerVelocity.y, -500.0f, 400.0f)};
}

// Knocks off the balls over the given one, which itself stays as it is. Each falls with a small
// hop and a random sideways kick. A dropped ball loses its own link, but the next one up still
// points to its id, so the walk can go on.
void Snowballs::dropEverything(int above) {
    int below = above;
    for (std::size_t guard = 0; guard < mBalls.size(); ++guard) {
        const Ball* found = ballStackedOn(below);
        if (!found) return;
        Ball& ball = *find(found->id);
        ball.state = Falling{};
        ball.velocity = {systemKick(), -60};
        ball.decor = 0;
        below = ball.id;
    }
}

void Snowballs::update(float dt, WeatherContext& context, bool snowing, float rain) {
    if (!mEnabled) return;
    std::vector<int> removed;
    // No ball is added or erased inside this loop, as the references into mBalls would break;
    // spent balls are only noted by id.
    for (Ball& ball : mBalls) {
        ball.idle += dt;
        if (std::holds_alternative<Rolling>(ball.state) || std::holds_alternative<Held>(ball.state)) {
            continue;
        }
        if (std::holds_alternative<Falling>(ball.state)) {
            if (!fall(ball, dt, context)) {
                removed.push_back(ball.id);
                continue;
            }
        } else if (!followSupport(ball, context)) {
            continue;
        }
        melt(ball, dt, context, snowing, rain);
        if (ball.radius < 1.5f) removed.push_back(ball.id);
    }

    updateFaces(dt);

    // Must come before the erase: balls stacked on a vanishing one get their kick while it can
    // still be looked up.
    for (const int id : removed) dropEverything(id);
    std::erase_if(mBalls, [&](const Ball& ball) {
        return std::find(removed.begin(), removed.end(), ball.id) != removed.end();
    });
    if (mActive && !find(*mActive)) mActive.reset();
}

bool Snowballs::followSupport(Ball& ball, const WeatherContext& context) {
    if (const auto* resting = std::get_if<Resting>(&ball.state)) {
        const Surface* surface = findSurface(context, resting->surface);
        // With x0 at 200 and an offset of 50 the ball lies at 250; if the window moves to 300 it
        // follows to 350. It falls when the window has become too narrow or is covered there.
        const float x = surface ? surface->x0 + resting->offset : 0;
        if (!surface || x > surface->x1 || surface->isHidden(x)) {
            ball.state = Falling{};
            return false;
        }
        // Rides along with its window and sinks into the snow under it.
        ball.center = {x, surface->y - context.piles.height(*surface, x) - 0.9f * ball.radius};
        return true;
    }
    const auto* stacked = std::get_if<Stacked>(&ball.state);
    const Ball* base = stacked ? find(stacked->on) : nullptr;
    if (!base) {
        ball.state = Falling{};
        return false;
    }
    if (std::holds_alternative<Falling>(base->state) || std::holds_alternative<Held>(base->state)) {
        ball.state = Falling{};
    } else {
        // Radii of 10 and 8 put the centres 15.1 points apart instead of 18, so the balls press
        // into each other.
        ball.center = {base->center.x, base->center.y - 0.84f * (base->radius + ball.radius)};
    }
    return true;
}

void Snowballs::melt(Ball& ball, float dt, WeatherContext& context, bool snowing, float rain) {
    // Points of radius lost per second. Rain above 0.15 is tested first, so it melts balls even
    // while it snows: at 0.5 the rate is 0.7, and a ball of radius 10 falls below 1.5 and goes
    // after about 12 s.
    const float rate = rain > 0.15f ? 1.4f * rain : snowing ? 0.0f : 0.02f;
    ball.radius -= dt * rate;

    // A ball left alone for two minutes slowly gives its snow back to the pile under it.
    const auto* resting = std::get_if<Resting>(&ball.state);
    if (!resting || ball.idle <= 120 || ballStackedOn(ball.id)) return;
    ball.radius -= 0.25f * dt;
    if (const Surface* surface = findSurface(context, resting->surface)) {
        context.piles.deposit(*surface, ball.center.x, 0.25f * dt * ball.radius * 0.5f, 0);
    }
}

bool Snowballs::fall(Ball& ball, float dt, WeatherContext& context) {
    ball.velocity.y += 1400 * dt;
    // The lower bound of zero keeps a very long step from turning the sideways motion round.
    ball.velocity.x *= std::max(1 - 0.6f * dt, 0.0f);
    Float2 next = ball.center + dt * ball.velocity;

    if (ball.velocity.y > 0) {
        // The copy stands where the ball would be after this step and keeps its id, so stackTarget
        // does not offer the ball itself.
        Ball probe = ball;
        probe.center = next;
        if (const auto targetID = stackTarget(probe)) {
            const Ball& target = *find(*targetID);
            if (next.y + ball.radius >= target.center.y - target.radius) {
                // Keeps its centre; the next step seats it on the target.
                ball.state = Stacked{*targetID};
                ball.velocity = {};
                return true;
            }
        }

        // A ball it cannot sit on is solid all the same: the falling ball is kept out of it and
        // slides off its side (straight down onto its top it is tipped to one side), so no ball
        // ever comes to rest inside another.
        for (const Ball& other : mBalls) {
            if (other.id == ball.id || !isSupported(other.state)) continue;
            const float touching = 0.84f * (ball.radius + other.radius);
            Float2 apart = next - other.center;
            if (length(apart) >= touching) continue;
            if (std::fabs(apart.x) < 0.3f * touching && apart.y < 0) apart.x = (apart.x < 0 ? -0.3f : 0.3f) * touching;
            const Float2 out = normalize(apart);
            next = other.center + touching * out;
            // Negative when the ball moves into the other one; only that part is removed and the
            // motion along the side stays. With out (0.6, -0.8) and a velocity of (0, 300) it is
            // -240, which leaves (144, 108).
            const float inward = ball.velocity.x * out.x + ball.velocity.y * out.y;
            if (inward < 0) ball.velocity = ball.velocity - inward * out;
            // Sliding off: at least a little sideways motion away from the ball under it.
            if (std::fabs(ball.velocity.x) < 40) ball.velocity.x = out.x < 0 ? -40.0f : 40.0f;
        }

        const Surface* landing = nullptr;
        float line = std::numeric_limits<float>::infinity();
        const float reach = 0.9f * ball.radius;
        for (const Surface& surface : context.surfaces) {
            if (!(surface.x0 <= next.x && next.x <= surface.x1) || surface.isHidden(next.x)) {
                continue;
            }
            const float l = surface.y - context.piles.height(surface, next.x);
            // Compares the ball's lower edge before and after the step, so a fast ball cannot skip
            // a thin pile. At radius 10, a centre going from 480 to 495 moves the edge from 489 to
            // 504 and crosses a snow line at 500. Of several lines crossed, the highest wins.
            if (ball.center.y + reach <= l && l < next.y + reach && l < line) {
                landing = &surface;
                line = l;
            }
        }
        if (landing) {
            // A drop from rest reaches this speed after roughly 470 points. The burst returns a
            // radius of 10 as 60 of snow, and false makes update erase the ball.
            if (length(ball.velocity) > 1150) {
                context.piles.deposit(*landing, next.x, ball.radius * ball.radius * 0.6f, 0);
                mPops.push_back({next.x, line});
                return false;
            }
            ball.state = Resting{landing->id, next.x - landing->x0};
            ball.center = {next.x, line - reach};
            ball.velocity = {};
            return true;
        }
    }

    ball.center = next;
    // Only the bottom edge counts: a ball thrown off the side or over the top stays until it has
    // fallen past it.
    return !(next.y - ball.radius > context.size.y + 20);
}

// A tapered stack of three, or of two left alone for 20 s, grows a face on its bottom ball, with
// a puff of snow at the head when it starts.
void Snowballs::updateFaces(float dt) {
    for (Ball& ball : mBalls) {
        if (!std::holds_alternative<Resting>(ball.state)) continue;
        const std::vector<int> ids = stackContaining(ball.id);
        bool tapered = true;
        float leastIdle = std::numeric_limits<float>::infinity();
        for (std::size_t k = 0; k < ids.size(); ++k) {
            const Ball& b = *find(ids[k]);
            // The ball touched last sets the wait, so handling either ball of a pair starts the 20
            // s again.
            leastIdle = std::min(leastIdle, b.idle);
            if (k + 1 < ids.size() && b.radius < 0.92f * find(ids[k + 1])->radius) tapered = false;
        }
        const bool snowman =
            tapered && (ids.size() == 3 || (ids.size() == 2 && leastIdle > 20));
        if (!snowman) {
            ball.decor = 0;
            continue;
        }
        // True only at the start, since the next line raises the value, so one face makes one
        // puff. It is complete after 0.4 s.
        if (ball.decor == 0) mPops.push_back(find(ids.back())->center);
        ball.decor = std::min(ball.decor + 2.5f * dt, 1.0f);
    }
}

void Snowballs::emit(std::vector<Sprite>& sprites) const {
    mDrawOrder.resize(mBalls.size());
    for (std::size_t i = 0; i < mDrawOrder.size(); ++i) mDrawOrder[i] = i;
    // Larger y comes first, so upper balls follow the ones that carry them. The stable sort keeps
    // balls of equal height from swapping places between frames.
    std::stable_sort(mDrawOrder.begin(), mDrawOrder.end(), [&](std::size_t a, std::size_t b) {
        return mBalls[a].center.y > mBalls[b].center.y;
    });

    for (const std::size_t i : mDrawOrder) {
        const Ball& ball = mBalls[i];
        const float r = ball.radius;
        if (std::holds_alternative<Resting>(ball.state)) {
            sprites.emplace_back(ball.center + Float2{1, 0.85f * r},
                                 Float2{1.05f * r, std::max(0.14f * r, 1.5f)}, kUpright,
                                 SpriteShape::disc, 1.0f, Float4{0.35f, 0.42f, 0.6f, 0.22f});
        }
        Snowman::ball(ball.center, r, sprites);
        const float fleck = std::max(0.07f * r, 0.5f);
        for (const float turn : {0.0f, 2.1f, 4.2f}) {
            // The flecks sit about a third of a turn apart. With y pointing down, a growing angle
            // turns clockwise, as a ball rolling right does.
            const float a = ball.spin + turn;
            sprites.emplace_back(ball.center + 0.55f * r * Float2{std::cos(a), std::sin(a)},
                                 Float2{fleck, fleck}, kUpright, SpriteShape::disc, 0.8f,
                                 Float4{0.72f, 0.78f, 0.9f, 0.5f});
        }
    }

    // A second pass, so that no ball is emitted after a face and covers it.
    for (const Ball& ball : mBalls) {
        if (ball.decor <= 0.01f) continue;
        const std::vector<int> ids = stackContaining(ball.id);
        if (ids.size() < 2) continue;
        const Ball& head = *find(ids.back());
        // The second ball from the top: the bottom one of a pair, the middle one of three.
        const Ball& body = *find(ids[ids.size() - 2]);
        Snowman::decorate(body.center, body.radius, head.center, head.radius, ball.decor, sprites);
    }
}

} // namespace tessaly
