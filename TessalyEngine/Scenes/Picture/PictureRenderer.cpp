/*
 * Builds the parts the picture renderers share and checks the decoder and placeholder handed in,
 * before a derived constructor's body makes its pipelines.
 */
#include "TessalyEngine/Scenes/Picture/PictureRenderer.hpp"

#include "Platform/Foundation/Verify.hpp"
#include "Platform/Gpu/GpuDevice.hpp"
#include "TessalyEngine/Scenes/Picture/PictureRendererError.hpp"

namespace tessaly {

PictureRendererParts::PictureRendererParts(const std::shared_ptr<platform::GpuDevice>& device,
                                           const std::string& domain,
                                           std::shared_ptr<platform::Texture> placeholder,
                                           std::shared_ptr<platform::IsolatedDecoder> decoder)
    : mDevice(device), mDecoder(std::move(decoder)),
      mFlat(device->makeDepthStencilState(
          {.depthCompareFunction = platform::CompareFunction::always, .depthWriteEnabled = false})),
      mPlaceholder(std::move(placeholder)) {
    // Both checks read the members, because the parameters were moved from above and are null by
    // now.
    platform::verify(mDecoder != nullptr, "a picture scene needs a picture decoder");
    // A null texture from the caller surfaces here; for "tessaly.puddle" the message reads
    // "tessaly.puddle error 1".
    if (!mPlaceholder) throw PictureRendererError(domain, 1);
}

PictureRendererParts::~PictureRendererParts() = default;

} // namespace tessaly
