#pragma once

#include "Platform/Gpu/Forward.hpp"
#include "Platform/Gpu/PixelFormat.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace tessaly {

// What the black-hole and cosmos shader programs share: the full-screen triangle (space_vertex),
// hashes and value noise, the procedural star field, the separable blur pass
// (space_blur_fragment) and the final tone step (develop), as GLSL source text both programs begin
// with; and the conversion of float tables to half floats for upload.
namespace SpaceShaders {

// The shared shader header.
std::string_view header();
// Each float as an IEEE 754 half, rounded to nearest even.
std::vector<std::uint16_t> halves(std::span<const float> values);

} // namespace SpaceShaders

// A smooth part of a space scene's picture (noise that costs a CPU rasteriser many operations a
// pixel) worked out once into a texture by a fragment function of the scene's library drawn over
// the whole texture (with space_vertex's uv), then read in its place. Throws SpaceRendererError
// in `domain` when the texture or the pipeline cannot be made.
class SpaceTable {
public:
    SpaceTable(platform::GpuDevice& device, const platform::ShaderLibrary& library,
               std::string_view fragment, platform::PixelFormat format, int width, int height,
               const char* domain);
    ~SpaceTable();

    // Draws the table into its texture in `commandBuffer` the first time; then does nothing.
    void prepare(platform::CommandBuffer& commandBuffer);
    // The table once it has been drawn, otherwise `fallback`.
    const std::shared_ptr<platform::Texture>&
    texture(const std::shared_ptr<platform::Texture>& fallback) const {
        return mDrawn ? mTexture : fallback;
    }

private:
    std::shared_ptr<platform::RenderPipelineState> mPipeline;
    std::shared_ptr<platform::Texture> mTexture;
    bool mDrawn = false;
};

} // namespace tessaly
