#include "TessalyEngine/Scenes/Picture/PictureRenderer.hpp"

#include "Platform/Gpu/GpuDevice.hpp"
#include "TessalyEngine/Scenes/Picture/PictureRendererError.hpp"

namespace tessaly {

PictureRendererParts::PictureRendererParts(const std::shared_ptr<platform::GpuDevice>& device,
                                           const std::string& domain,
                                           std::shared_ptr<platform::Texture> placeholder)
    : mDevice(device),
      mFlat(device->makeDepthStencilState(
          {.depthCompareFunction = platform::CompareFunction::always, .depthWriteEnabled = false})),
      mPlaceholder(std::move(placeholder)) {
    if (!mPlaceholder) throw PictureRendererError(domain, 1);
}

PictureRendererParts::~PictureRendererParts() = default;

} // namespace tessaly
