/*
 * Keeps a sampler's Impl and lends out its descriptor by reference, valid as long as the sampler
 * lives.
 */
#include "Platform/Gpu/SamplerState.hpp"

#include "Platform/Gpu/GpuObjects.hpp"

namespace tessaly::platform {

SamplerState::SamplerState(std::unique_ptr<Impl> impl) : mImpl(std::move(impl)) {}
SamplerState::~SamplerState() = default;

const SamplerDescriptor& SamplerState::descriptor() const {
    return mImpl->descriptor;
}

} // namespace tessaly::platform
