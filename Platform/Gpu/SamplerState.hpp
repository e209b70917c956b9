/*
 * Describes texture filtering and addressing as a plain comparable value, and wraps a made sampler
 * in an object that solely owns its Impl and cannot be copied.
 */
#pragma once

#include <cfloat>
#include <memory>

namespace tessaly::platform {

enum class SamplerFilter { nearest, linear };
enum class SamplerMipFilter { notMipmapped, nearest, linear };
enum class SamplerAddressMode { clampToEdge, repeat, mirrorRepeat, clampToZero };

struct SamplerDescriptor {
    SamplerFilter minFilter = SamplerFilter::nearest;
    SamplerFilter magFilter = SamplerFilter::nearest;
    SamplerMipFilter mipFilter = SamplerMipFilter::notMipmapped;
    SamplerAddressMode sAddressMode = SamplerAddressMode::clampToEdge;
    SamplerAddressMode tAddressMode = SamplerAddressMode::clampToEdge;
    int maxAnisotropy = 1;
    float lodMinClamp = 0;
    // The largest float, so by default the level of detail has no practical upper limit here.
    float lodMaxClamp = FLT_MAX;
    bool operator==(const SamplerDescriptor&) const = default;
};

// How a shader reads a texture. Made by GpuDevice::makeSamplerState.
class SamplerState {
public:
    struct Impl;
    explicit SamplerState(std::unique_ptr<Impl> impl);
    // Defined out of line, since unique_ptr can delete Impl only where it is a complete type.
    ~SamplerState();
    SamplerState(const SamplerState&) = delete;
    SamplerState& operator=(const SamplerState&) = delete;

    const SamplerDescriptor& descriptor() const;
    Impl& impl() const { return *mImpl; }

private:
    std::unique_ptr<Impl> mImpl;
};

} // namespace tessaly::platform
