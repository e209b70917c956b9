#pragma once

#include "Platform/Gpu/PixelFormat.hpp"
#include "TessalyEngine/Scenes/Space/BlackHoleScene.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessaly {

// The renderer of the black-hole scene. One full-screen pass follows each pixel's ray about the
// hole with the light-path table of the camera's distance, adds the disk wherever the bent ray
// crosses its plane (up to three images) and the stars behind where it escapes. Before it, the
// bright disk alone is drawn at a quarter of the resolution and blurred at three sizes (the glow),
// only when the scene changed. Keeps per scene (by instanceID) its glow textures; light-path tables
// are shared by every scene at the same distance.
class BlackHoleRenderer final : public SnapshotRenderer<BlackHoleScene> {
public:
    // `milkyWayTable` says whether the milky way behind the stars is read from a table drawn
    // once rather than worked out for each pixel; by default only on a CPU rasteriser.
    BlackHoleRenderer(const std::shared_ptr<platform::GpuDevice>& device,
                      platform::PixelFormat format, platform::PixelFormat depth, int sampleCount,
                      std::optional<bool> milkyWayTable = std::nullopt);
    ~BlackHoleRenderer() override;

    void prepareFrame(BlackHoleScene& scene, const BlackHoleSnapshot& snapshot,
                      platform::CommandBuffer& commandBuffer, platform::Size pixelSize) override;
    void drawFrame(BlackHoleScene& scene, const BlackHoleSnapshot& snapshot,
                   platform::RenderCommandEncoder& encoder, platform::Size pixelSize) override;
    void releaseResources(const InteractiveScene& scene) override;

    // The shader source after the shared space header.
    static const std::string& shaders();

    // For inspection: light-path tables held, and the glow sizes of a scene (empty before its
    // first prepare).
    int tableCount() const;
    std::vector<std::pair<int, int>> glowSizes(const InteractiveScene& scene) const;

private:
    struct Resources;
    std::unique_ptr<Resources> mResources;
};

} // namespace tessaly
