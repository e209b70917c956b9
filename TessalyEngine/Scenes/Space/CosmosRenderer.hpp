#pragma once

#include "Platform/Gpu/PixelFormat.hpp"
#include "TessalyEngine/Scenes/Space/CosmosScene.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessaly {

// The renderer of the cosmos scene: one full-screen pass with the star field (with diffraction
// spikes), far galaxies, a faint gas glow, the galaxy photograph where the view ray meets the
// galaxy's plane, a glowing core standing out of it and the supernovas. Photographs are scene
// files of "cosmos" ("<galaxy id>.jpg"), loaded on the first draw of a galaxy, shared by every
// view and kept while a scene shows that galaxy; one that cannot be found is not looked for again.
class CosmosRenderer final : public SnapshotRenderer<CosmosScene> {
public:
    // `noiseTables` says whether the gas glow and the galaxy's frayed edge are read from tables
    // drawn once rather than worked out for each pixel; by default only on a CPU rasteriser.
    CosmosRenderer(const std::shared_ptr<platform::GpuDevice>& device, platform::PixelFormat format,
                   platform::PixelFormat depth, int sampleCount,
                   std::optional<bool> noiseTables = std::nullopt);
    ~CosmosRenderer() override;

    void prepareFrame(CosmosScene& scene, const CosmosSnapshot& snapshot,
                      platform::CommandBuffer& commandBuffer, platform::Size pixelSize) override;
    void drawFrame(CosmosScene& scene, const CosmosSnapshot& snapshot,
                   platform::RenderCommandEncoder& encoder, platform::Size pixelSize) override;
    void releaseResources(const InteractiveScene& scene) override;
    // Not while a galaxy's photograph is still being read (drawn meanwhile without it).
    bool isComplete(const InteractiveScene& scene) const override;

    // For inspection: galaxy ids with a loaded photograph, and those found missing.
    std::vector<std::string> loadedPhotographs() const;
    std::vector<std::string> missingPhotographs() const;

private:
    struct Resources;
    std::unique_ptr<Resources> mResources;
};

} // namespace tessaly
