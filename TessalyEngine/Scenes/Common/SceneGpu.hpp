#pragma once

#include "Platform/Gpu/Forward.hpp"
#include "Platform/Gpu/PixelFormat.hpp"
#include "Platform/Gpu/RenderPipelineState.hpp"

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly {

// GPU set-up that the scene renderers share.
namespace SceneGpu {

// What one pass of screenVertex() over the whole target binds besides its frame record: the depth
// state, the pipeline, and the fragment textures and samplers at indices 0, 1, …
struct ScreenPass {
    std::shared_ptr<platform::DepthStencilState> depth;
    std::shared_ptr<platform::RenderPipelineState> pipeline;
    std::vector<std::shared_ptr<platform::Texture>> textures;
    std::vector<std::shared_ptr<platform::SamplerState>> samplers;
};

// The pipeline of a pass into a scene view's target: the named functions of `library`, colour
// attachment 0 in `format` without blending, the depth format and the sample count.
platform::RenderPipelineDescriptor pipeline(const platform::ShaderLibrary& library,
                                            std::string_view vertex, std::string_view fragment,
                                            platform::PixelFormat format,
                                            platform::PixelFormat depth, int sampleCount);
// Blends straight-alpha colour over what lies below: source × alpha + destination × (1 − alpha)
// for the colour, source + destination × (1 − alpha) for the alpha.
void blendOver(platform::RenderPipelineColorAttachment& attachment);
// Makes `texture` afresh (2-D, `format`, no mip levels) unless it already is `width` × `height`;
// true when it was made afresh, after which it is none when the device refused it.
bool fit(platform::GpuDevice& device, std::shared_ptr<platform::Texture>& texture,
         platform::PixelFormat format, int width, int height);
// Shader text that a scene's shader source can begin with: hash1(p), a pseudo-random value in
// 0 … 1 for a 2-D lattice point, and noise(p), smooth value noise over that lattice.
std::string_view valueNoise();
// Shader text that a scene's shader source can begin with: scene_screen_vertex, a vertex function
// that covers the whole target with one triangle and hands the fragment stage `uv` at location 0,
// 0 … 1 from the top left.
std::string_view screenVertex();
// The shader texts one after another, as one source for a library.
std::string joined(std::initializer_list<std::string_view> texts);
// Draws the screen triangle with what `pass` binds and `frame`'s bytes at fragment buffer 0.
void drawScreen(platform::RenderCommandEncoder& encoder, const ScreenPass& pass,
                std::span<const std::byte> frame);
template <class Frame>
void drawScreen(platform::RenderCommandEncoder& encoder, const ScreenPass& pass,
                const Frame& frame) {
    drawScreen(encoder, pass, std::as_bytes(std::span(&frame, 1)));
}
// A 1 × 1 texture of `format` holding the `bytes` bytes of `texel`; none when the device refuses.
std::shared_ptr<platform::Texture> onePixel(platform::GpuDevice& device,
                                            platform::PixelFormat format, const void* texel,
                                            std::size_t bytes);

// Whether two textures kept weakly are the same one, even once it is gone: what a renderer
// compares a frame's textures with those of the frame before by.
inline bool sameTexture(const std::weak_ptr<platform::Texture>& a,
                        const std::weak_ptr<platform::Texture>& b) {
    return !a.owner_before(b) && !b.owner_before(a);
}

} // namespace SceneGpu
} // namespace tessaly
