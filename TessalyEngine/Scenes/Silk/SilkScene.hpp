#pragma once

#include "TessalyEngine/Scenes/Common/SceneGrid.hpp"
#include "TessalyEngine/Scenes/Common/ScenePointerTrack.hpp"
#include "TessalyEngine/Scenes/Common/SnapshotScene.hpp"
#include "TessalyEngine/Scenes/SceneColor.hpp"
#include "TessalyEngine/Scenes/SceneDescriptor.hpp"
#include "TessalyEngine/Scenes/SceneRandom.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tessaly {

// One shape of a silk scene: four records a, b, c, e whose meaning depends on the kind (blade,
// ribbon or dune), in view heights.
using SilkLayer = std::array<std::array<float, 4>, 4>;
using SilkFloat2 = std::array<float, 2>;

// What the silk renderer draws from.
struct SilkSnapshot {
    double width = 1;
    double height = 1;
    // How far the cloth is pushed at each grid node, in points.
    GridView<SilkFloat2> offsets;
    double rim = 0;
    double shadow = 0;
    // Light shapes over a dark background rather than dark over light.
    bool light = false;
    // Six linear-light stops (r, g, b, 1) resampled from the palette, darkest first.
    std::array<std::array<float, 4>, 6> palette{};
    // One (x, y, age, strength) per live ripple, oldest first.
    std::vector<std::array<float, 4>> waves;
    std::span<const SilkLayer> layers;
};

// The shared base of the petals, ribbons and waves scenes: a stack of soft shapes of light over a
// background, drawn as if on a cloth the pointer pushes. The scene keeps the cloth as a coarse
// grid of damped springs (one node per 16 points), the click ripples and the shape geometry; the
// renderer draws it all in one pass. Main thread only.
class SilkScene : public SnapshotScene<SilkSnapshot>, public std::enable_shared_from_this<SilkScene> {
public:
    enum class Kind { petals, ribbons, waves };
    // A layer generator: count layers for the aspect (width / height), drawn from `random`.
    using LayerMaker = std::vector<SilkLayer> (*)(int count, double aspect, SceneRandom& random);
    struct Traits {
        Kind kind;
        std::uint64_t salt;
        const SceneDescriptor& (*descriptor)();
        LayerMaker makeLayers;
    };
    struct Palette {
        std::string id;
        std::string title;
        std::string colours;
    };
    struct Wave {
        double x, y, start, strength;
        bool operator==(const Wave&) const = default;
    };
    struct Box {
        int c0, r0, c1, r1;
        bool operator==(const Box&) const = default;
    };

    static constexpr double cell = 16;
    static constexpr double waveLife = 2.6;
    static constexpr bool wakesByItself = true;
    static constexpr bool needsMultisampling = false;
    static constexpr double renderScaleLimit = 1.25;

    static const std::vector<Palette>& palettes();
    // The eight options of a silk scene: layer range and default as (min, max, standard), and the
    // default of "interaction".
    static std::vector<SceneDescriptor::Option> options(std::array<int, 3> layers,
                                                        const std::string& interaction);
    static std::vector<SceneDescriptor::Preset> presets();

    // InteractiveScene.
    void pointer(ScenePointerKind kind, double x, double y) override;
    bool update(double elapsed) override;
    bool isAtRest() const override { return !mMoving; }
    void shake() override;
    std::optional<int> frameRateLimit() const override;
    std::optional<double> wakeAfter() const override;
    SilkSnapshot snapshot() const override;

    Kind kind() const { return mTraits->kind; }
    std::uint64_t salt() const { return mTraits->salt; }
    const SceneDescriptor& sceneDescriptor() const { return mTraits->descriptor(); }
    int columns() const { return mGrid.columns(); }
    int rows() const { return mGrid.rows(); }
    const std::vector<SilkFloat2>& offsets() const { return mGrid.values(); }
    const std::vector<SilkFloat2>& velocities() const { return mVelocities; }
    int offsetVersion() const { return static_cast<int>(mGrid.version()); }
    int looksVersion() const { return mLooksVersion; }
    const std::vector<Wave>& waves() const { return mWaves; }
    std::optional<Box> box() const { return mBox; }
    std::optional<double> nextBreath() const {
        return std::isinf(mNextBreath) ? std::nullopt : std::optional(mNextBreath);
    }

    // The scene's clock (seconds); a new clock reschedules the next breath from its reading.
    void setNow(std::function<double()> now);

    std::vector<SceneColor> palette() const;
    bool isLight() const;
    int layerCount() const;
    double rim() const;
    double shadow() const;
    int shape() const;
    // The shape geometry for the current shape, layer count and size; made when that changes.
    const std::vector<SilkLayer>& layers() const;
    std::string layersKey() const;
    // Six linear-light stops (r, g, b, 1) resampled from the palette, darkest first.
    std::array<std::array<float, 4>, 6> linearPalette() const;
    // One (x, y, age, strength) per live ripple, oldest first.
    std::vector<std::array<float, 4>> waveValues() const;
    SilkFloat2 offsetAt(double x, double y) const;
    float largestOffset() const;

    // Drags the cloth near (x, y) along the movement (dx, dy).
    void push(double x, double y, double dx, double dy);
    void sendWave(double x, double y, double strength);

protected:
    SilkScene(const Traits& traits, double width, double height, const SceneOptionValues& options,
              std::uint64_t seed, SceneClock clock);

private:
    void resized(double oldWidth, double oldHeight) override;
    bool optionChanged(const std::string& id) override;
    void buildGrid();
    void breathe();
    void scheduleBreath(double from);
    double interaction() const;

    const Traits* mTraits;
    SceneGrid<SilkFloat2> mGrid;
    std::vector<SilkFloat2> mVelocities;
    int mLooksVersion = 0;
    std::vector<Wave> mWaves;
    std::function<double()> mNow;
    ScenePointerTrack mPointer;
    double mLastTouch = -std::numeric_limits<double>::infinity();
    bool mMoving = false;
    double mNextBreath = std::numeric_limits<double>::infinity();
    mutable std::optional<std::pair<std::string, std::vector<SilkLayer>>> mCachedLayers;
    std::optional<Box> mBox;
};

} // namespace tessaly
