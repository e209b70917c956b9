#pragma once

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
#include <string>
#include <vector>

namespace tessaly {

// An ink value of one ink-grid cell: linear-light colour (light ink) or absorbance per channel
// (pigment) in the first three lanes; the fourth lane of a light splat is its cover weight.
using InkValue = std::array<float, 4>;

// One impulse for the fluid: a Gaussian push and/or a spot of ink, in points.
struct InkSplat {
    float x = 0, y = 0;
    float vx = 0, vy = 0;
    float radius = 0;
    InkValue colour{};

    bool pushes() const { return vx != 0 || vy != 0; }
    bool hasInk() const { return colour != InkValue{}; }
    bool operator==(const InkSplat&) const = default;
};

// A marbled starting pattern: wavy bands of the palette's colours, painted by the renderer.
struct InkMarbling {
    std::array<float, 2> direction{1, 0};
    float band = 0;
    float lit = 0.84f;
    // (wave-vector x, wave-vector y, phase, amplitude in points)
    std::vector<std::array<float, 4>> waves;
    std::vector<InkValue> colours;
    std::uint64_t darkBands = 0;
    // How strongly the bands are marbled with veins and a brighter core; 0 leaves them flat.
    float figure = 0;
    bool operator==(const InkMarbling&) const = default;
};

// Everything an ink scene hands its renderer in one frame.
struct InkWork {
    bool reset = false;
    std::optional<InkMarbling> marbling;
    int headStart = 0;
    bool stopsMotion = false;
    std::vector<InkSplat> splats;
    double seconds = 0;
    float damping = 1;
    float vorticity = 0;
    float fade = 0;
    float limit = 4;
    double longestStep = 1.0 / 30;

    bool isEmpty() const { return !reset && headStart == 0 && splats.empty() && seconds == 0; }
    bool operator==(const InkWork&) const = default;
};

// What the ink renderer draws from: the fluid's size and cells, and the look of the display.
struct InkSnapshot {
    double width = 1;
    double height = 1;
    // Points per velocity cell and per dye cell.
    double cell = 4;
    double dyeCell = 1.5;
    // Two amounts and the backdrop's colours at its centre and at its edge, as the kind of ink
    // reads them (neon: glow, sheen; watercolour: grain, edges and the paper twice).
    std::array<double, 2> amounts{};
    SceneColor centre;
    SceneColor edge;
};

// The shared base of the neon-ink and watercolour scenes: a layer of coloured fluid that the
// pointer drags, clicks burst into, shakes and (on request) the scene itself stir. The scene does
// no GPU work: it gathers splats and owed time for InkRenderer, estimates how fast the fluid
// still moves and stops it once slow enough. Main thread only.
class InkScene : public SnapshotScene<InkSnapshot>, public std::enable_shared_from_this<InkScene> {
public:
    struct Style {
        enum class Medium { light, pigment };
        Medium medium = Medium::light;
        std::string coloursOption;
        double cell = 4.0;
        double dyeCell = 1.5;
        float fade = 0;
        float inkPerStep = 0;
        float inkPerClick = 0;
        float curls = 1;
    };
    struct Flow {
        std::string id;
        std::string title;
        float damping = 0;
        float vorticity = 0;
    };
    struct SelfStir {
        std::string id;
        std::string title;
        double interval = 0;
    };

    static constexpr bool wakesByItself = true;
    static constexpr double longestSwirl = 14;
    static constexpr double restSpeed = 6;

    // The five options both ink scenes share, with the given brush default.
    static std::vector<SceneDescriptor::Option> sharedOptions(const std::string& brush);
    // One of an ink scene's own options in the "Colours" group, randomisable; an `amount` runs
    // from 0 to 1 in steps of 0.05.
    static SceneDescriptor::Option colourOption(std::string id, std::string title,
                                                SceneDescriptor::Option::Kind kind,
                                                std::string value,
                                                std::vector<SceneDescriptor::Option::Value> values,
                                                bool amount);
    static const std::vector<Flow>& flows();
    static const std::vector<SelfStir>& selfStirs();

    // InteractiveScene.
    void pointer(ScenePointerKind kind, double x, double y) override;
    bool update(double elapsed) override;
    bool isAtRest() const override;
    void shake() override;
    std::optional<int> frameRateLimit() const override { return 30; }
    std::optional<double> wakeAfter() const override;
    InkSnapshot snapshot() const final;

    // For the renderer: hands over and clears the gathered work; none when there is none.
    std::optional<InkWork> takeWork();
    // For the renderer: head-start steps of the work it took that it leaves for the next frames;
    // they come with the next work, and the scene is not at rest before they do.
    void deferHeadStart(int steps);
    // Brings the fluid to rest at once.
    void settle();

    const Style& style() const { return *mStyle; }
    const SceneDescriptor& sceneDescriptor() const { return *mDescriptor; }
    int looksVersion() const { return mLooksVersion; }
    double speed() const { return mSpeed; }
    const InkWork& pendingWork() const { return mWork; }
    std::optional<double> nextStir() const {
        return std::isinf(mNextStir) ? std::nullopt : std::optional(mNextStir);
    }
    double lastInput() const { return mLastInput; }
    double phase() const { return mPhase; }
    bool pressed() const { return mPointer.isPressed(); }

    // The scene's clock (seconds); a new clock counts as input now and reschedules self-stirring.
    void setNow(std::function<double()> now);

    std::vector<SceneColor> palette() const;
    InkValue ink(const SceneColor& colour) const;
    InkValue laid(const SceneColor& colour, float amount) const;

protected:
    // Fills in the display's look.
    virtual void look(InkSnapshot& snapshot) const = 0;

    InkScene(const Style& style, const SceneDescriptor& descriptor, double width, double height,
             const SceneOptionValues& options, std::uint64_t seed, SceneClock clock);

private:
    void resized(double oldWidth, double oldHeight) override;
    bool optionChanged(const std::string& id) override;
    SceneColor currentColour(bool newStroke);
    double brushRadius() const;
    const Flow& flow() const;
    double selfStirInterval() const;
    void addSplat(const InkSplat& splat);
    void stroke(double x0, double y0, double x1, double y1, double seconds);
    void burst(double x, double y);
    void stir(double strength);
    void scheduleStir(double from);
    void seedPattern();
    void seedWashes();
    void seedMarbling();

    const Style* mStyle;
    const SceneDescriptor* mDescriptor;
    int mLooksVersion = 0;
    SceneRandom mRandom;
    std::function<double()> mNow;
    ScenePointerTrack mPointer;
    double mLastInput = 0;
    double mPhase = 0;
    std::optional<SceneColor> mStrokeColour;
    double mNextStir = std::numeric_limits<double>::infinity();
    InkWork mWork;
    double mSpeed = 0;
    bool mStopped = false;
};

} // namespace tessaly
