/*
 * Drives a whole WeatherScene through setSurfaces, setSuspended, step and collectSprites, and
 * checks what it hands on between its effects, the snow piles and the snowballs. Several tests
 * write snow or balls straight into the scene with cover and makeBall, then compare the next call
 * with numbers worked out by hand or with the same SnowPiles calls made on a copy. Order matters:
 * setSurfaces compares the new surfaces with the ones it was given before and drops snow whose
 * surface is gone, so surfaces come first and snow second. The last test plays one long script in
 * several scenes and compares their sprites byte by byte, so equal seeds must give equal weather.
 */
#include "TessalyEngine/Core/WeatherScene.hpp"

#include "TessalyEngine/Core/SpriteShape.hpp"
#include "TessalyEngine/Core/SurfaceBuilder.hpp"
#include "TessalyEngine/Effects/FirefliesEffect.hpp"
#include "TessalyEngine/Effects/GlassDropsEffect.hpp"
#include "TessalyEngine/Effects/LightningEffect.hpp"
#include "TessalyEngine/Effects/RainEffect.hpp"
#include "TessalyEngine/Effects/SnowEffect.hpp"
#include "TessalyEngine/Effects/Snowballs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tessaly {
namespace {

constexpr float kFrame = 1.0f / 60;
// Shared by windowAt and the pile lookups, so a window rebuilt at another place or width still
// counts as the same surface, and its old snow can be matched to it.
constexpr std::uint64_t kWindow = 7u << 8;

// Emits one marker sprite per pass (parameter 1 in back, 2 in front) and counts one particle.
class MarkerEffect final : public WeatherEffect {
public:
    float targetIntensity() const override { return mTarget; }
    void setTargetIntensity(float value) override { mTarget = value; }
    float intensity() const override { return mIntensity; }
    void setIntensity(float value) override { mIntensity = value; }
    // Being above zero even before any update, this alone keeps a scene that holds the marker from
    // being idle.
    int particleCount() const override { return 1; }
    void update(float, WeatherContext&) override { ++updates; }
    // The colour channels and the alpha all differ from 1, so a fade that scaled the colour as
    // well as the alpha would show up in the comparison.
    void emit(RenderLayer layer, const WeatherContext&, std::vector<Sprite>& sprites) const override {
        sprites.emplace_back(Float2{}, Float2{1, 1}, Float2{0, 1}, SpriteShape::disc,
                             layer == RenderLayer::back ? 1.0f : 2.0f,
                             Float4{0.5f, 0.5f, 0.5f, 0.8f});
    }
    void removeAllParticles() override { ++removals; }
    int updates = 0;
    int removals = 0;

private:
    float mTarget = 0;
    float mIntensity = 0;
};

Snowballs::Ball makeBall(Float2 center, float radius, Snowballs::State state,
                         Float2 velocity = {}) {
    Snowballs::Ball ball;
    // The id is fixed, which is enough while each scene here holds a single ball. Balls pushed by
    // hand do not go through the scene's own numbering.
    ball.id = 1;
    ball.center = center;
    ball.radius = radius;
    ball.velocity = velocity;
    ball.state = state;
    return ball;
}

// Takes a width where Surface takes both ends: windowAt(100, 300, 300) spans x 100...400 with its
// top edge at y 300.
Surface windowAt(float x, float y, float width) {
    return Surface(kWindow, x, x + width, y, Surface::Kind::window, 14);
}

// Snow `depth` deep on every column of the surface, with room for more.
void cover(WeatherScene& scene, const Surface& surface, float depth) {
    SnowPiles::Pile pile = SnowPiles::makePile(surface);
    std::fill(pile.heights.begin(), pile.heights.end(), depth);
    std::fill(pile.caps.begin(), pile.caps.end(), surface.maxPile);
    // The heights are written directly, so top has to be set by hand to match the highest column.
    // Checks such as the one for thin snow go by top and would misjudge the pile if it were left
    // stale.
    pile.top = depth;
    // Replaces a pile already stored under this id. It must come after setSurfaces, which prunes
    // piles whose surface is not in the new list.
    scene.context().piles.piles[surface.id] = pile;
}

TEST(WeatherScene, StartsQuietWithItsEffectsInOrder) {
    WeatherScene scene({800, 600}, 0);
    EXPECT_EQ(scene.context().size, (Float2{800, 600}));
    EXPECT_EQ(scene.context().random, FastRandom(1)) << "seeds 0 and 1 both become 1";
    ASSERT_EQ(scene.effects().size(), 5u);
    // The cast gives the address of the WeatherEffect base, the same kind of pointer the list
    // holds. Equality shows that the list and the typed accessors reach the same object, not two
    // copies.
    EXPECT_EQ(scene.effects()[0].get(), static_cast<WeatherEffect*>(&scene.rain()));
    EXPECT_EQ(scene.effects()[1].get(), static_cast<WeatherEffect*>(&scene.snow()));
    EXPECT_EQ(scene.effects()[2].get(), static_cast<WeatherEffect*>(&scene.fireflies()));
    EXPECT_EQ(scene.effects()[3].get(), static_cast<WeatherEffect*>(&scene.lightning()));
    EXPECT_EQ(scene.effects()[4].get(), static_cast<WeatherEffect*>(&scene.glass()));
    EXPECT_FALSE(scene.snowballs().enabled());
    EXPECT_EQ(scene.snowballs().nextID(), 1);
    EXPECT_FALSE(scene.isSuspended());
    EXPECT_EQ(scene.opacity(), 1);
    EXPECT_TRUE(scene.isIdle());

    scene.step(0.5f);
    EXPECT_EQ(scene.context().time, 1.0f / 30) << "a long frame advances at most 1/30 s";
    EXPECT_TRUE(scene.isIdle());

    // The test keeps its own shared pointer, so it can still read the counter once the scene holds
    // the effect too.
    auto marker = std::make_shared<MarkerEffect>();
    scene.add(marker);
    EXPECT_EQ(scene.particleCount(), 1);
    EXPECT_FALSE(scene.isIdle());
    scene.step(kFrame);
    EXPECT_EQ(marker->updates, 1);
}

TEST(WeatherScene, EasesIntensitiesAndPassesTheRainOn) {
    WeatherScene scene({800, 600}, 7);
    scene.snow().setTargetIntensity(1);
    scene.rain().setTargetIntensity(0.5f);
    scene.rain().setKind(RainKind::storm);
    scene.rain().setDropSize(0.8f);

    // k = 1.6 dt of the gap per step.
    scene.step(0.03f);
    // The gap is 1 for snow and 0.5 for rain, so 1.6 x 0.03 = 0.048 of it gives 0.048 and 0.024.
    EXPECT_FLOAT_EQ(scene.snow().intensity(), 0.048f);
    EXPECT_FLOAT_EQ(scene.rain().intensity(), 0.024f);
    EXPECT_EQ(scene.snow().rainIntensity(), 0) << "the rain as it was before easing";
    // Gustiness also follows the rain from before easing, which was 0, so only the base value of 1
    // is left.
    EXPECT_EQ(scene.context().wind.gustiness, 1);
    EXPECT_EQ(scene.glass().rainKind(), RainKind::storm);
    EXPECT_EQ(scene.lightning().rainKind(), RainKind::storm);
    EXPECT_EQ(scene.glass().dropSize(), 0.8f);

    scene.step(0.03f);
    const float r = scene.snow().rainIntensity();
    EXPECT_FLOAT_EQ(r, 0.024f);
    EXPECT_EQ(scene.snow().rainIntensity(), r);
    EXPECT_EQ(scene.fireflies().rainIntensity(), r);
    EXPECT_EQ(scene.lightning().rainIntensity(), r);
    EXPECT_EQ(scene.glass().rainIntensity(), r);
    // The rain eased in the first step arrives in the second: 1 + 1.3 x 2 x 0.024 = 1.0624.
    EXPECT_FLOAT_EQ(scene.context().wind.gustiness, 1 + 1.3f * 2 * r);

    struct Case {
        float rain, gustiness;
    };
    // The rain's share is doubled and capped at 1. So 0.25 gives 1 + 1.3 x 0.5 = 1.65, 0.5 gives
    // the full 2.3, and 0.9 gives no more than that.
    for (const auto [rain, gustiness] : {Case{0.25f, 1.65f}, Case{0.5f, 2.3f}, Case{0.9f, 2.3f}}) {
        scene.rain().setIntensity(rain);
        // With no time passing nothing is eased, so the gustiness comes from exactly the intensity
        // set above.
        scene.step(0);
        EXPECT_FLOAT_EQ(scene.context().wind.gustiness, gustiness) << rain;
    }
}

TEST(WeatherScene, SuspendFadesOutThenClearsEverythingButSnowballs) {
    WeatherScene scene({800, 600}, 7);
    const Surface ground = SurfaceBuilder::ground({800, 600}, {}, std::nullopt, 30);
    scene.setSurfaces({ground});
    scene.snow().setTargetIntensity(1);
    scene.rain().setTargetIntensity(1);
    // Two seconds of weather, so that flakes and drops are in the air when the scene is suspended.
    for (int k = 0; k < 120; ++k) scene.step(kFrame);
    cover(scene, ground, 5);
    scene.snowballs().setEnabled(true);
    scene.snowballs().balls().push_back(
        makeBall({400, 580}, 8, Snowballs::Resting{ground.id, 400}));
    ASSERT_GT(scene.particleCount(), 0);

    scene.setSuspended(true);
    // Suspending sets the intensities to 0 at once instead of easing them down; only the opacity
    // fades.
    EXPECT_EQ(scene.snow().intensity(), 0);
    EXPECT_EQ(scene.rain().intensity(), 0);
    EXPECT_EQ(scene.snow().targetIntensity(), 1) << "the scene never changes a target";
    for (int k = 0; k < 10; ++k) scene.step(1.0f / 30);
    // The fade lasts 0.35 s, which is 10.5 steps of 1/30 s. Ten steps therefore leave about 0.048
    // and the eleventh ends it.
    EXPECT_NEAR(scene.opacity(), 1 - 10.0f / 10.5f, 1e-5f);
    EXPECT_GT(scene.particleCount(), 0) << "still fading";
    EXPECT_EQ(scene.snow().intensity(), 0) << "nothing new spawns while suspended";

    std::vector<Sprite> sprites;
    scene.collectSprites(sprites);
    ASSERT_FALSE(sprites.empty());
    const float opacity = scene.opacity();
    for (const Sprite& sprite : sprites) {
        // Each alpha is multiplied by the scene's opacity, so a sprite with an alpha of at most 1
        // cannot come out above that opacity.
        EXPECT_LE(sprite.color.w, opacity);
    }

    scene.step(1.0f / 30);
    // The eleventh step would take the opacity below 0, so it has to stop at exactly 0. The same
    // step clears the particles and the piles.
    EXPECT_EQ(scene.opacity(), 0);
    EXPECT_EQ(scene.particleCount(), 0);
    EXPECT_TRUE(scene.context().piles.piles.empty());
    EXPECT_EQ(scene.snowballs().count(), 1);
    // Idle although the snow and rain targets are still 1 and a ball is left: neither counts once
    // the scene is suspended and empty.
    EXPECT_TRUE(scene.isIdle());

    const float time = scene.context().time;
    // A copy of the generator's state. If it is unchanged after the step, no random number was
    // drawn, so a pause of any length cannot alter the weather that follows.
    const FastRandom random = scene.context().random;
    scene.step(1.0f / 30);
    EXPECT_EQ(scene.context().time, time) << "a faded scene stands still";
    EXPECT_EQ(scene.context().random, random);

    // Resuming: full opacity at once, intensities climb back from 0.
    scene.setSuspended(false);
    EXPECT_EQ(scene.opacity(), 1);
    scene.step(0.03f);
    // The target was kept at 1, so easing starts again from 0 just as in a new scene: 1.6 x 0.03 x
    // 1 = 0.048.
    EXPECT_FLOAT_EQ(scene.snow().intensity(), 0.048f);
    EXPECT_FALSE(scene.isIdle());
}

TEST(WeatherScene, CollectsBackPilesSnowballsFrontAndKeepsCapacity) {
    WeatherScene scene({800, 600}, 7);
    const Surface window = windowAt(100, 300, 300);
    scene.setSurfaces({window});
    cover(scene, window, 3);
    scene.snowballs().setEnabled(true);
    scene.snowballs().balls().push_back(
        makeBall({200, 200}, 6, Snowballs::Held{}));
    auto marker = std::make_shared<MarkerEffect>();
    scene.add(marker);

    std::vector<Sprite> piles;
    // The expected sprites are emitted straight from the piles and the balls. No step may come
    // between this and collectSprites, or the time and positions would no longer agree.
    scene.context().piles.emit(scene.context().surfaces, scene.context().time, piles);
    std::vector<Sprite> balls;
    scene.snowballs().emit(balls);

    // Starts with 5000 stale sprites. The exact size checked below shows that they are cleared,
    // and the equal capacity shows that the storage is reused from frame to frame.
    std::vector<Sprite> sprites(5000);
    const std::size_t capacity = sprites.capacity();
    scene.collectSprites(sprites);
    EXPECT_EQ(sprites.capacity(), capacity);
    // One marker sprite opens the list in the back pass and one closes it in the front pass. The
    // other effects have no particles yet and add nothing.
    ASSERT_EQ(sprites.size(), 1 + piles.size() + balls.size() + 1);
    EXPECT_EQ(sprites.front().params.y, 1);
    EXPECT_TRUE(std::equal(piles.begin(), piles.end(), sprites.begin() + 1));
    EXPECT_TRUE(std::equal(balls.begin(), balls.end(), sprites.begin() + 1 + piles.size()));
    EXPECT_EQ(sprites.back().params.y, 2);

    // While fading only alpha is scaled.
    scene.setSuspended(true);
    // The 0.35 s asked for would end the fade, but a step advances at most 1/30 s, so the opacity
    // only falls to about 0.905.
    scene.step(0.035f * 10);
    scene.collectSprites(sprites);
    const float opacity = scene.opacity();
    ASSERT_GT(opacity, 0);
    ASSERT_LT(opacity, 1);
    EXPECT_EQ(sprites.back().color, (Float4{0.5f, 0.5f, 0.5f, 0.8f * opacity}));
}

TEST(WeatherScene, WindowsThatGoOrChangeWidthDropTheirSnow) {
    struct Case {
        const char* what;
        std::optional<Surface> after;
        bool spills;
    };
    const Case cases[] = {
        {"closed", std::nullopt, true},
        {"2 points wider, not moved", windowAt(100, 300, 302), true},
        {"1 point wider", windowAt(100, 300, 301), false},
        {"unchanged", windowAt(100, 300, 300), false},
    };
    for (const Case& c : cases) {
        WeatherScene scene({800, 600}, 7);
        const Surface window = windowAt(100, 300, 300);
        scene.setSurfaces({window});
        cover(scene, window, 3);
        // Moves the clock on between the two calls, so the second one measures any change over 0.1
        // s.
        scene.context().time = 0.1f;
        scene.setSurfaces(c.after ? std::vector<Surface>{*c.after} : std::vector<Surface>{});
        EXPECT_EQ(!scene.snow().clumps().empty(), c.spills) << c.what;
        // A pile is left only where the window still exists and did not spill. A change of width
        // by 1 point is tolerated, while 2 points drop the whole pile.
        EXPECT_EQ(scene.context().piles.piles.count(kWindow), c.after && !c.spills ? 1u : 0u)
            << c.what;
        if (c.spills) {
            for (const SnowEffect::Clump& clump : scene.snow().clumps()) {
                // Y grows downwards, so a clump that starts on the old edge or in the snow above
                // it has a y of at most 300.
                EXPECT_LE(clump.position.y, 300) << "falls from where the edge was";
            }
        }
    }

    // Thin snow (top 0.3 or less) just goes with its window.
    WeatherScene scene({800, 600}, 7);
    const Surface window = windowAt(100, 300, 300);
    scene.setSurfaces({window});
    cover(scene, window, 0.3f);
    scene.setSurfaces({});
    EXPECT_TRUE(scene.snow().clumps().empty());
    EXPECT_TRUE(scene.context().piles.piles.empty());
}

TEST(WeatherScene, MovingWindowsShakeAndSlideTheirSnow) {
    struct Case {
        const char* what;
        float dx, dy, interval;
        float shake; // fraction shaken off first, 0 for none
        bool slides;
    };
    // Speed is the distance over the measured interval. Moving 30 points in 0.1 s is 300 points
    // per second, and above 40 the snow slides. The fast sideways move and the fast drop also
    // shake snow off, while the fast rise does not. Moving 3 points on the first call counts as
    // 180 points per second, and 36 points after 5 s as 300.
    const Case cases[] = {
        {"sideways at 300 points per second", 30, 0, 0.1f, 0, true},
        {"at 40 points per second: nothing", 4, 0, 0.1f, 0, false},
        {"sideways at 2000 points per second", 200, 0, 0.1f, 0.7f, true},
        {"dropping at 600 points per second", 0, 60, 0.1f, 0.3f, false},
        {"rising at 600 points per second", 0, -60, 0.1f, 0, false},
        {"first call measures over 1/60 s", 3, 0, 0, 0, true},
        {"long gaps measure over 0.12 s at most", 36, 0, 5, 0, true},
    };
    for (const Case& c : cases) {
        WeatherScene scene({1200, 800}, 7);
        const Surface window = windowAt(100, 300, 600);
        Surface moved = windowAt(100 + c.dx, 300 + c.dy, 600);
        std::vector<float> profile(200);
        for (std::size_t i = 0; i < profile.size(); ++i) {
            // Heights run unevenly from 2 to 8, because sliding a flat layer would leave its inner
            // columns looking unchanged. A window 600 points wide has 200 columns of 3 points.
            profile[i] = 2 + static_cast<float>(i % 7);
        }
        // The first setSurfaces call records when the window was seen. With an interval of 0 it is
        // skipped, so the call under test is the first one and has no earlier time to measure
        // from.
        if (c.interval > 0) {
            scene.setSurfaces({window});
            scene.context().time = c.interval;
        }
        // Sets the old position directly, so there is something to compare with even when
        // setSurfaces has not been called.
        scene.context().surfaces = {window};
        cover(scene, window, 1);
        SnowPiles::Pile& pile = scene.context().piles.piles.at(kWindow);
        pile.heights = profile;
        // The highest column is 2 + 6 = 8. The top left by cover was 1 and has to be raised to
        // match the profile.
        pile.top = 8;

        // The expected piles are a copy that goes through the same calls. Shaking comes before
        // sliding: swapping them would move snow that should already have fallen off, and the
        // piles would differ.
        SnowPiles expected = scene.context().piles;
        const float interval = std::clamp(c.interval, 1.0f / 60, 0.12f);
        const float speed = std::sqrt(c.dx * c.dx + c.dy * c.dy) / interval;
        std::vector<SnowPiles::Spill> spills;
        if (c.shake > 0) spills = expected.shake(moved, c.shake);
        if (c.slides) {
            // The share grows from 0 at 40 points per second to 0.55 at 740 and stays there. For
            // 30 points in 0.1 s it is 260 / 700 x 0.55, about 0.204.
            const float t = std::min((speed - 40) / 700, 1.0f) * 0.55f;
            // The sign is turned round because the snow lags behind its window: 30 points to the
            // right slide it about 6.1 points to the left.
            const auto slid = expected.slide(moved, -c.dx * t);
            spills.insert(spills.end(), slid.begin(), slid.end());
        }

        scene.setSurfaces({moved});
        EXPECT_EQ(scene.context().piles, expected) << c.what;
        const bool spilled = !scene.snow().clumps().empty();
        // Snow that leaves the piles must reappear as falling clumps, and clumps must not appear
        // when nothing was spilled.
        EXPECT_EQ(spilled, !spills.empty()) << c.what;
        if (c.shake > 0 && c.dx > 0) {
            for (const SnowEffect::Clump& clump : scene.snow().clumps()) {
                EXPECT_LT(clump.velocity.x, 0) << "thrown back against the movement";
            }
        }
    }
}

TEST(WeatherScene, SurfacesThatGoArePruned) {
    WeatherScene scene({800, 600}, 7);
    const Surface dock(SurfaceBuilder::dockID, 100, 700, 540, Surface::Kind::dock, 16);
    const Surface window = windowAt(100, 300, 300);
    scene.setSurfaces({window, dock});
    cover(scene, dock, 5);
    cover(scene, window, 5);
    scene.setSurfaces({window});
    // The Dock's pile is 5 deep, well over the 0.3 at which a window's snow would fall as clumps,
    // yet it vanishes without any.
    EXPECT_EQ(scene.context().piles.piles.count(dock.id), 0u);
    EXPECT_EQ(scene.context().piles.piles.count(kWindow), 1u);
    EXPECT_TRUE(scene.snow().clumps().empty()) << "only window snow falls off";
}

TEST(WeatherScene, BurstSnowballsTurnIntoSnowAndPilesMelt) {
    WeatherScene scene({800, 1000}, 7);
    const Surface ground = SurfaceBuilder::ground({800, 1000}, {}, std::nullopt, 30);
    scene.setSurfaces({ground});
    scene.snowballs().setEnabled(true);
    // The ball's lower edge is 34 points above the ground, and 1400 points per second covers about
    // 47 in a step of 1/30 s. It therefore hits within the single step below.
    scene.snowballs().balls().push_back(makeBall({400, 960}, 6, Snowballs::Falling{}, {0, 1400}));
    scene.step(1.0f / 30);
    EXPECT_EQ(scene.snowballs().count(), 0);
    EXPECT_TRUE(scene.snowballs().pops().empty()) << "the scene empties the pops";
    EXPECT_FALSE(scene.snow().clumps().empty()) << "a puff of snow at the burst";

    // Without snow falling, lying snow melts at 0.5 points per second (times the column's
    // factors), and faster in rain.
    WeatherScene dry({800, 600}, 7);
    const Surface window = windowAt(100, 300, 300);
    dry.setSurfaces({window});
    cover(dry, window, 4);
    SnowPiles expected = dry.context().piles;
    // The amount is time x rate, 0.02 x 0.5 = 0.01. It is applied to a copy, so the factors of the
    // single columns are taken into account without being repeated here.
    expected.melt(0.02f * 0.5f);
    dry.step(0.02f);
    EXPECT_EQ(dry.context().piles, expected);

    WeatherScene wet({800, 600}, 7);
    wet.setSurfaces({window});
    cover(wet, window, 4);
    // Target and intensity are set to the same value, for the rain as well, so easing leaves both
    // alone and the expected melt uses exact numbers.
    wet.snow().setTargetIntensity(1);
    wet.snow().setIntensity(1);
    wet.rain().setIntensity(0.5f);
    wet.rain().setTargetIntensity(0.5f);
    SnowPiles rained = wet.context().piles;
    // The dry rate drops to 0 while it snows, and rain adds 1.2 x 0.5 = 0.6 points per second, so
    // 0.01 s melts 0.006.
    rained.melt(0.01f * (0.0f + 1.2f * 0.5f));
    wet.step(0.01f); // too short for new flakes or drops to reach the window
    EXPECT_EQ(wet.context().piles, rained) << "snowing: rain alone melts";
}

TEST(WeatherScene, IdleNeedsNoParticlesNoSnowNoTargetsAndNoBalls) {
    WeatherScene scene({800, 600}, 7);
    EXPECT_TRUE(scene.isIdle());
    scene.fireflies().setTargetIntensity(0.5f);
    EXPECT_FALSE(scene.isIdle());
    scene.fireflies().setTargetIntensity(0);
    // The target is 0 here, so the remaining intensity alone decides. The limit lies between
    // 0.002, which counts as quiet, and 0.003, which does not.
    scene.fireflies().setIntensity(0.003f);
    EXPECT_FALSE(scene.isIdle());
    scene.fireflies().setIntensity(0.002f);
    EXPECT_TRUE(scene.isIdle());

    const Surface window = windowAt(100, 300, 300);
    scene.setSurfaces({window});
    cover(scene, window, 0.06f);
    EXPECT_FALSE(scene.isIdle()) << "snow lying";
    // The window stays in place, so from here on the ball is the only thing that can keep the
    // scene awake.
    scene.context().piles = SnowPiles();

    scene.snowballs().setEnabled(true);
    scene.snowballs().balls().push_back(
        makeBall({200, 200}, 6, Snowballs::Held{}));
    EXPECT_FALSE(scene.isIdle()) << "a ball to play with";
    scene.setSuspended(true);
    EXPECT_TRUE(scene.isIdle()) << "suspended and quiet: the ball does not count";
}

// A ten-second script: storm rain, snow, fireflies, lightning and glass drops, windows that move
// and close, and a snowball scooped, rolled, lifted and thrown across the screen.
class ScriptedWeather {
public:
    explicit ScriptedWeather(std::uint64_t seed) : mScene(kSize, seed) {
        mScene.rain().setKind(RainKind::storm);
        mScene.lightning().setLevel(LightningLevel::high);
        mScene.snow().setSnowmanEnabled(true);
        mScene.snowballs().setEnabled(true);
    }

    static constexpr int frames = 600;

    // Plays one 60 Hz frame and returns its sprites.
    const std::vector<Sprite>& play(int frame) {
        const float t = static_cast<float>(frame) * kFrame;
        mScene.snow().setTargetIntensity(t < 6 ? 1.0f : 0.2f);
        mScene.rain().setTargetIntensity(t < 5.5f ? 0.1f : 0.9f);
        mScene.fireflies().setTargetIntensity(t > 2 ? 0.6f : 0);
        mScene.glass().setTargetIntensity(t > 4 ? 1.0f : 0);
        mScene.setSurfaces(surfacesAt(t));
        if (frame == 0) {
            // The front window starts under a deep layer of snow.
            const Surface top = mScene.context().surfaces[0];
            for (int pass = 0; pass < 4; ++pass) {
                // The surface has to be in the scene already, which is why this follows
                // setSurfaces. Four passes with a deposit every 2 points build a layer deep enough
                // to scoop a ball from.
                for (float x = top.x0; x < top.x1; x += 2) mScene.context().piles.deposit(top, x, 6, 0);
            }
        }

        // At 5 s the window has been dragged 220 points and spans x 420...1020 with its top at
        // 300, so this point lies 3 points above the edge, inside the snow.
        if (frame == 300) pressed = mScene.snowballs().press({600, 297}, mScene.context());
        if (frame > 300 && frame < 330) {
            const float k = static_cast<float>(frame - 300);
            // Moves 8 points right and 6 up per frame, which is 600 points per second, so the ball
            // is still moving when it is let go.
            mScene.snowballs().move({600 + 8 * k, 297 - 6 * k}, kFrame, mScene.context());
        }
        if (frame == 330) {
            mScene.snowballs().release(mScene.context());
            const auto& balls = mScene.snowballs().balls();
            // Read straight after the release, before the step below can burst the ball or bring
            // it to rest.
            thrown = !balls.empty() && std::holds_alternative<Snowballs::Falling>(balls[0].state);
        }

        mScene.step(kFrame);
        mScene.collectSprites(mSprites);
        return mSprites;
    }

    bool pressed = false;
    bool thrown = false;

private:
    static constexpr Float2 kSize{1512, 982};

    // One window dragged sideways from second 4, one behind it that closes at second 7, the Dock
    // and the ground.
    static std::vector<Surface> surfacesAt(float t) {
        // The drag reaches about 1316 points by the last frame. The window then starts at x 1516,
        // beyond the screen's 1512, so the script also covers a window leaving the screen.
        const float drag = t < 4 ? 0 : 220 * (t - 4);
        std::vector<SurfaceBuilder::Window> windows{{7, {200 + drag, 300, 600, 400}}};
        if (t < 7) windows.push_back({9, {700, 500, 500, 300}});
        const ScreenRect dock{300, 920, 900, 62};
        std::vector<Surface> surfaces = SurfaceBuilder::windowTops(windows, kSize, 8, 14);
        surfaces.push_back(*SurfaceBuilder::dockTop(dock, kSize, 12, 16));
        std::vector<ScreenRect> rects;
        for (const auto& window : windows) rects.push_back(window.rect);
        surfaces.push_back(SurfaceBuilder::ground(kSize, rects, dock, 30));
        return surfaces;
    }

    WeatherScene mScene;
    std::vector<Sprite> mSprites;
};

TEST(WeatherScene, SameSeedAndScriptGiveTheSameSpritesBitForBit) {
    ScriptedWeather first(0x5EED);
    ScriptedWeather second(0x5EED);
    ScriptedWeather other(0x5EEE);
    std::size_t total = 0;
    bool differs = false;
    for (int frame = 0; frame < ScriptedWeather::frames; ++frame) {
        const std::vector<Sprite>& a = first.play(frame);
        const std::vector<Sprite>& b = second.play(frame);
        ASSERT_EQ(a.size(), b.size()) << "frame " << frame;
        // Comparing bytes is stricter than comparing floats: 0 and -0 are equal as numbers but
        // differ here. The sizes are checked first so that both blocks are equally long.
        ASSERT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(Sprite)), 0)
            << "frame " << frame;
        total += a.size();
        // Once a difference is found the other scene is not played any further, as one differing
        // frame is enough.
        differs = differs || other.play(frame) != a;
    }
    EXPECT_TRUE(first.pressed);
    EXPECT_TRUE(first.thrown);
    EXPECT_GT(total, 100000u) << "the script really makes weather";
    EXPECT_TRUE(differs) << "another seed, other weather";
}

} // namespace
} // namespace tessaly
