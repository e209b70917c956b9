#pragma once

// Declarations of the GPU layer's types, for headers that only name them.

namespace tessaly::platform {

class GpuDevice;
class CommandQueue;
class CommandBuffer;
class RenderCommandEncoder;
class ComputeCommandEncoder;
class BlitCommandEncoder;
class GpuBuffer;
class Texture;
class SamplerState;
class DepthStencilState;
class ShaderLibrary;
struct ShaderFunction;
class RenderPipelineState;
class ComputePipelineState;
class PipelineCompilation;
class Drawable;
class DrawableLayer;
class SharedSurface;
struct RenderPassDescriptor;
struct RenderPipelineDescriptor;
struct TextureDescriptor;
struct SamplerDescriptor;
struct DepthStencilDescriptor;
struct GpuError;

} // namespace tessaly::platform
