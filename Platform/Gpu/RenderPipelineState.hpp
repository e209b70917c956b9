#pragma once

#include "Platform/Gpu/PixelFormat.hpp"
#include "Platform/Gpu/ShaderLibrary.hpp"

#include <array>
#include <cstddef>
#include <memory>
#include <optional>

namespace tessaly::platform {

enum class BlendFactor {
    zero,
    one,
    sourceColor,
    oneMinusSourceColor,
    sourceAlpha,
    oneMinusSourceAlpha,
    destinationColor,
    oneMinusDestinationColor,
    destinationAlpha,
    oneMinusDestinationAlpha,
    sourceAlphaSaturated,
};
enum class BlendOperation { add, subtract, reverseSubtract, min, max };

enum class ColorWriteMask : unsigned {
    none = 0,
    red = 8,
    green = 4,
    blue = 2,
    alpha = 1,
    all = 15
};

struct RenderPipelineColorAttachment {
    PixelFormat pixelFormat = PixelFormat::invalid;
    bool blendingEnabled = false;
    BlendFactor sourceRGBBlendFactor = BlendFactor::one;
    BlendFactor destinationRGBBlendFactor = BlendFactor::zero;
    BlendOperation rgbBlendOperation = BlendOperation::add;
    BlendFactor sourceAlphaBlendFactor = BlendFactor::one;
    BlendFactor destinationAlphaBlendFactor = BlendFactor::zero;
    BlendOperation alphaBlendOperation = BlendOperation::add;
    ColorWriteMask writeMask = ColorWriteMask::all;
    bool operator==(const RenderPipelineColorAttachment&) const = default;
};

enum class VertexFormat {
    invalid,
    float1,
    float2,
    float3,
    float4,
    half2,
    half4,
    uchar4Normalized,
    int1,
    uint1,
};
enum class VertexStepFunction { perVertex, perInstance };

// Attribute i of the vertex stage (`layout(location = i) in ...`) read from vertex buffer
// `bufferIndex` (below 16).
struct VertexAttribute {
    VertexFormat format = VertexFormat::invalid;
    std::size_t offset = 0;
    int bufferIndex = 0;
    bool operator==(const VertexAttribute&) const = default;
};

struct VertexBufferLayout {
    std::size_t stride = 0;
    VertexStepFunction stepFunction = VertexStepFunction::perVertex;
    int stepRate = 1;
    bool operator==(const VertexBufferLayout&) const = default;
};

struct VertexDescriptor {
    std::array<VertexAttribute, 16> attributes{};
    std::array<VertexBufferLayout, 16> layouts{};
    bool operator==(const VertexDescriptor&) const = default;
};

inline constexpr int kMaxColorAttachments = 8;

struct RenderPipelineDescriptor {
    std::optional<ShaderFunction> vertexFunction;
    std::optional<ShaderFunction> fragmentFunction;
    std::optional<VertexDescriptor> vertexDescriptor;
    std::array<RenderPipelineColorAttachment, kMaxColorAttachments> colorAttachments{};
    PixelFormat depthAttachmentPixelFormat = PixelFormat::invalid;
    int rasterSampleCount = 1;
};

// A linked vertex + fragment program with its fixed blend and target formats. Made (and its
// stages compiled) by GpuDevice::makeRenderPipelineState, or linked later on the shader thread
// when a PipelineCompilation collects it.
class RenderPipelineState {
public:
    struct Impl;
    explicit RenderPipelineState(std::unique_ptr<Impl> impl);
    ~RenderPipelineState();
    RenderPipelineState(const RenderPipelineState&) = delete;
    RenderPipelineState& operator=(const RenderPipelineState&) = delete;

    const RenderPipelineColorAttachment& colorAttachment(int index) const;
    PixelFormat depthAttachmentPixelFormat() const;
    int rasterSampleCount() const;
    // Whether its program is linked: false only while a PipelineCompilation compiles it. Only a
    // ready pipeline may be set on an encoder. Any thread.
    bool isReady() const;

    Impl& impl() const { return *mImpl; }

private:
    std::unique_ptr<Impl> mImpl;
};

} // namespace tessaly::platform
