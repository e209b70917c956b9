#pragma once

#include "Platform/Gpu/Forward.hpp"
#include "Platform/Gpu/PixelFormat.hpp"
#include "Platform/Gpu/RenderPipelineState.hpp"

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

namespace tessaly {

// GPU set-up that the scene renderers share.
namespace SceneGpu {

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
// A 1 × 1 texture of `format` holding the `bytes` bytes of `texel`; none when the device refuses.
std::shared_ptr<platform::Texture> onePixel(platform::GpuDevice& device,
                                            platform::PixelFormat format, const void* texel,
                                            std::size_t bytes);

} // namespace SceneGpu
} // namespace tessaly
