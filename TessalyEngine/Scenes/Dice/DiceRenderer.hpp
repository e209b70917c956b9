#pragma once

#include "Platform/Gpu/PixelFormat.hpp"
#include "TessalyEngine/Scenes/Common/SceneStates.hpp"
#include "TessalyEngine/Scenes/Dice/DiceAtlas.hpp"
#include "TessalyEngine/Scenes/Dice/DieKind.hpp"
#include "TessalyEngine/Scenes/Quat.hpp"
#include "TessalyEngine/Scenes/SceneColor.hpp"
#include "TessalyEngine/Scenes/SceneRenderer.hpp"

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tessaly {

class DiceScene;

// The renderer of the dice scene: the table as a radial gradient, a soft shadow under each die and
// the dice as bevelled solids with a physically based finish and numbers (or pips) from a grey
// atlas. Every frame is read from the scene in draw(); what it keeps per scene is what the last
// frame asked about (changedPlaces) was drawn from, so that a frame in which only some dice moved
// (one carried over a table at rest) is drawn only around those dice and their shadows.
class DiceRenderer final : public SceneRenderer {
public:
    // The unit direction toward the sun.
    static constexpr std::array<float, 4> light = {-0.2106741f, 0.2808988f, 0.9363292f, 0};

    DiceRenderer(const std::shared_ptr<platform::GpuDevice>& device, platform::PixelFormat format,
                 platform::PixelFormat depth, int sampleCount);
    ~DiceRenderer() override;

    void draw(InteractiveScene& scene, platform::RenderCommandEncoder& encoder,
              platform::Size pixelSize) override;
    std::optional<std::vector<platform::PixelRect>>
    changedPlaces(InteractiveScene& scene, platform::Size pixelSize) override;
    void releaseResources(const InteractiveScene& scene) override;

    // An sRGB colour as three linear-light floats (IEC 61966-2-1 decoding in double precision).
    static std::array<float, 3> linear(const SceneColor& colour);
    // The column-major matrix of a rigid pose scaled by `scale`.
    static std::array<float, 16> model(const Vec3& position, const Quat& orientation, float scale);
    // The table camera for a view of that aspect (width / height), column-major.
    static std::array<float, 16> viewProjection(double aspect);
    // The 1024 × 1024 grey atlas of the glyphs' numbers and pips, as one byte a pixel, row 0 at the
    // top (what makeAtlas uploads).
    static std::vector<std::uint8_t> atlasPixels(const DiceAtlas& atlas);
    // The atlas uploaded into a mipmapped r8Unorm texture; throws GpuError when it cannot be made.
    static std::shared_ptr<platform::Texture>
    makeAtlas(const DiceAtlas& atlas, const std::shared_ptr<platform::GpuDevice>& device);

    // The pip layout of each face of the six-sided die, in pip units (y up).
    static const std::map<int, std::vector<std::pair<int, int>>>& pips();

private:
    struct Resources;
    struct Picture;
    struct Drawn;
    // What draw() sends to the GPU for `scene` as it is now.
    Picture pictureOf(const DiceScene& scene) const;

    std::unique_ptr<Resources> mResources;
    SceneStates<Drawn> mDrawn;
};

} // namespace tessaly
