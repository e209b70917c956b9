#pragma once

#include "TessalyEngine/Core/FastRandom.hpp"
#include "TessalyEngine/Core/Float2.hpp"
#include "TessalyEngine/Core/WeatherEffect.hpp"
#include "TessalyEngine/Effects/RainKind.hpp"

#include <array>
#include <vector>

namespace tessaly {

// Raindrops on the outside of the screen glass: beads, blobs, sagging drops and two-lobed doubles
// appear where rain lands, grow when more lands on them, run down in stop-and-go bursts once heavy
// enough (leaving a wet film and shedding beads and streaks) and merge when they touch. Drawn in
// the front layer only; with `refraction` the drop bodies are lenses over the captured screen.
//
// Unlike the other effects it draws from a generator of its own, seeded 399957 and never
// reseeded, so the glass looks the same whatever the rest of the scene does.
// Main thread only.
class GlassDropsEffect final : public WeatherEffect {
public:
    enum class Kind { bead, blob, sag, double_, streak };
    static constexpr std::array<Kind, 5> allKinds = {Kind::bead, Kind::blob, Kind::sag,
                                                     Kind::double_, Kind::streak};

    struct Drop {
        Float2 position;      // centre
        float radius = 0;     // points
        Kind kind = Kind::bead;
        float seed = 0;       // outline variation for the shader, 0...1
        float aspect = 1;     // width to height of the outline
        float tilt = 0;       // lean of a resting drop, radians
        float opacity = 1;    // 0.8 ... 1.2
        Float2 highlight;     // glint position relative to the centre, in radii
        float age = 0;
        float life = 0;
        bool running = false; // running down the glass
        float speed = 0;      // points per second, downwards
        float burst = 0;      // time left in the current run burst (negative: held)
        float drift = 0;      // sideways wander
        float threshold = 0;  // radius at which a resting drop starts to run
        std::vector<Float2> film; // the wet trail, oldest first
        float beadDebt = 0;   // distance run since the last shed bead
        bool fromTrail = false;
        bool operator==(const Drop&) const = default;
    };

    static constexpr std::uint64_t randomSeed = 399957;
    // Drops born from rain and drops shed from trails are each limited to this many.
    static constexpr int maximumDrops = 160;
    static constexpr std::size_t maximumFilmPoints = 14;

    GlassDropsEffect() = default;

    int particleCount() const override { return static_cast<int>(mDrops.size()); }

    // Reads context.size and the wind; draws only from the effect's own generator.
    void update(float dt, WeatherContext& context) override;
    // Appends the drops' sprites for `front`; `back` gets nothing.
    void emit(RenderLayer layer, const WeatherContext& context,
              std::vector<Sprite>& sprites) const override;
    // Drops every drop; the generator keeps its state.
    void removeAllParticles() override;

    bool refraction() const { return mRefraction; }
    void setRefraction(bool value) { mRefraction = value; }
    // The rain's current intensity, kind and drop size, copied in by the scene every step.
    float rainIntensity() const { return mRainIntensity; }
    void setRainIntensity(float value) { mRainIntensity = value; }
    RainKind rainKind() const { return mRainKind; }
    void setRainKind(RainKind value) { mRainKind = value; }
    float dropSize() const { return mDropSize; }
    void setDropSize(float value) { mDropSize = value; }

    // The drops, for callers that inspect or place them directly (snapshots, tests).
    std::vector<Drop>& drops() { return mDrops; }
    const std::vector<Drop>& drops() const { return mDrops; }
    float spawnDebt() const { return mSpawnDebt; }
    const FastRandom& random() const { return mRandom; }

    // A new resting drop at p (ten draws).
    Drop makeDrop(Float2 p);
    // Sets a resting drop running (one draw); nothing for a running drop or a streak.
    void start(Drop& drop);

private:
    float runFactor() const;
    void spawn(Float2 size);
    void absorbOrAdd(Float2 p);
    // Runs drop i for dt; may append a shed bead to mDrops.
    void run(std::size_t i, float dt, float wind);
    void merge();
    void emitDrop(const Drop& drop, std::vector<Sprite>& sprites) const;

    float mRainIntensity = 0;
    RainKind mRainKind = RainKind::steady;
    float mDropSize = 0.5f;
    bool mRefraction = false;
    std::vector<Drop> mDrops;
    float mSpawnDebt = 0;
    FastRandom mRandom{randomSeed};
};

} // namespace tessaly
