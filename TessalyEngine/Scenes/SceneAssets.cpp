/*
 * Finds a scene's texture files through a process-wide resolver and turns them into GPU textures.
 * A request tries the precompressed container first; if that is not found or cannot be used, the
 * picture file is decoded, converted to sRGB and uploaded, and the GPU fills in the smaller
 * levels. The resolver is the state shared between threads, and a mutex guards it. It has to be
 * installed before textures are asked for, since without one every lookup finds nothing.
 */
#include "TessalyEngine/Scenes/SceneAssets.hpp"

#include "Platform/Foundation/RegularFile.hpp"
#include "Platform/Gpu/BlitCommandEncoder.hpp"
#include "Platform/Gpu/CommandBuffer.hpp"
#include "Platform/Gpu/CommandQueue.hpp"
#include "Platform/Gpu/GpuDevice.hpp"
#include "Platform/Gpu/Texture.hpp"
#include "Platform/Graphics/Color.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "TessalyEngine/Scenes/AstcMips.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <span>

namespace tessaly {
namespace {

using platform::PixelFormat;

// A function-local static is built on first use, so the hook also works when called during static
// initialisation.
std::mutex& hookMutex() {
    static std::mutex mutex;
    return mutex;
}

// Touch the returned reference only while holding hookMutex, as setResolve and resolve do.
SceneAssets::Resolver& installed() {
    static SceneAssets::Resolver resolver;
    return resolver;
}

// A file mapped read-only for the length of a read; empty when it cannot be opened or mapped.
class MappedFile {
public:
    explicit MappedFile(const std::filesystem::path& path) {
        // A FIFO or device in an asset's place is refused at once, never waited on.
        const platform::RegularFile file = platform::RegularFile::open(path);
        // mmap refuses a length of zero, so an empty file counts as one that could not be opened.
        if (!file || file.size() <= 0) return;
        // A mapping stays valid after its descriptor is closed, so `file` need not outlive the
        // constructor.
        void* address = ::mmap(nullptr, static_cast<std::size_t>(file.size()), PROT_READ, MAP_PRIVATE,
                               file.descriptor(), 0);
        // mmap reports failure with MAP_FAILED, which is not null. Storing the address only on
        // success lets null mean "not mapped" in isOpen and the destructor.
        if (address != MAP_FAILED) {
            mAddress = address;
            mSize = static_cast<std::size_t>(file.size());
        }
    }
    ~MappedFile() {
        if (mAddress) ::munmap(mAddress, mSize);
    }
    // A copy would unmap the same range a second time.
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    bool isOpen() const { return mAddress != nullptr; }
    // The span points into the mapping and must not be used after this object is gone.
    std::span<const std::uint8_t> bytes() const {
        return {static_cast<const std::uint8_t*>(mAddress), mSize};
    }

private:
    void* mAddress = nullptr;
    std::size_t mSize = 0;
};

} // namespace

namespace SceneAssets {

void setResolve(Resolver resolver) {
    const std::lock_guard lock(hookMutex());
    installed() = std::move(resolver);
}

std::optional<std::filesystem::path> resolve(const std::string& sceneID,
                                             const std::string& fileName) {
    Resolver resolver;
    {
        // The hook is copied under the lock and called outside it, so a slow lookup holds up
        // nobody and a resolver may itself call setResolve without deadlock. A copy already taken
        // can still run after the hook is replaced.
        const std::lock_guard lock(hookMutex());
        resolver = installed();
    }
    // Calling an empty std::function would throw.
    if (!resolver) return std::nullopt;
    return resolver(sceneID, fileName);
}

std::string containerName(const std::string& fileName) {
    const auto dot = fileName.rfind('.');
    // Only the last extension goes: "leaves.old.png" becomes "leaves.old.astcmips".
    return (dot == std::string::npos ? fileName : fileName.substr(0, dot)) + ".astcmips";
}

std::shared_ptr<platform::Texture> texture(const std::shared_ptr<platform::GpuDevice>& device,
                                           const std::string& sceneID, const std::string& fileName,
                                           bool colour) {
    // Any null from compressed, whether for an unsupported device, a refused file or the wrong
    // sRGB flag, falls through to the picture file.
    if (const auto container = resolve(sceneID, containerName(fileName)))
        if (auto found = compressed(device, *container, colour)) return found;

    const auto path = resolve(sceneID, fileName);
    if (!path) return nullptr;
    platform::Bitmap picture;
    try {
        picture = platform::decodeImageFile(*path, {.layout = platform::PixelLayout::rgba,
                                                    .alphaMode = platform::AlphaMode::straight});
    } catch (const platform::ImageError&) {
        // An unreadable picture leaves the scene without this texture; its renderer decides what
        // to draw instead.
        return nullptr;
    }
    return pictureTexture(device, picture, colour);
}

std::shared_ptr<platform::Texture> compressed(const std::shared_ptr<platform::GpuDevice>& device,
                                              const std::filesystem::path& path, bool colour) {
    if (!device || !device->supportsAstc()) return nullptr;
    AstcMips mips;
    {
        // The inner scope unmaps the file as soon as decoding ends, before any texture is made.
        const MappedFile file(path);
        if (!file.isOpen()) return nullptr;
        try {
            mips = AstcMips::decode(file.bytes());
        } catch (const AstcMipsError&) {
            // A refused container falls back to the picture file of the same asset.
            return nullptr;
        }
    }
    // An sRGB container is refused for linear use, and the other way about.
    if (mips.srgb != colour) return nullptr;

    auto descriptor = platform::TextureDescriptor::texture2D(
        colour ? PixelFormat::astc_4x4_srgb : PixelFormat::astc_4x4_ldr, mips.width, mips.height,
        false);
    // The descriptor was made without a mip chain; the level count comes from the container, so
    // every level the texture has is filled by the loop below.
    descriptor.mipmapLevelCount = static_cast<int>(mips.levels.size());
    descriptor.usage = platform::TextureUsage::shaderRead;
    auto result = device->makeTexture(descriptor);
    if (!result) return nullptr;
    for (std::size_t level = 0; level < mips.levels.size(); ++level) {
        const AstcMips::Level& record = mips.levels[level];
        result->replaceRegion(platform::GpuRegion::make2D(0, 0, record.width, record.height),
                              static_cast<int>(level), mips.blocks(record).data(),
                              record.bytesPerRow());
    }
    return result;
}

std::shared_ptr<platform::Texture> pictureTexture(
    const std::shared_ptr<platform::GpuDevice>& device, const platform::Bitmap& picture,
    bool colour) {
    if (!device || picture.width() < 1 || picture.height() < 1) return nullptr;
    // Both kinds of texture get the same bytes. `colour` only picks the pixel format below: the
    // sRGB format makes sampling decode to linear light, the plain one returns the stored values.
    const platform::Bitmap texels = platform::convertedToSRGB(picture)
                                        .converted(platform::PixelLayout::rgba,
                                                   platform::AlphaMode::straight);

    // The levels below 0 are made on the GPU: ask for the work first, and make a texture with
    // level 0 only when it cannot be had.
    std::shared_ptr<platform::CommandBuffer> commandBuffer;
    if (const auto queue = device->makeCommandQueue()) commandBuffer = queue->makeCommandBuffer();
    const bool mipmapped = commandBuffer != nullptr;

    auto descriptor = platform::TextureDescriptor::texture2D(
        colour ? PixelFormat::rgba8Unorm_srgb : PixelFormat::rgba8Unorm, texels.width(),
        texels.height(), mipmapped);
    descriptor.usage = platform::TextureUsage::shaderRead | platform::TextureUsage::renderTarget;
    auto result = device->makeTexture(descriptor);
    if (!result) return nullptr;
    // Level 0 has to be in place before the commit below, because the smaller levels are computed
    // from it.
    result->replaceRegion(platform::GpuRegion::make2D(0, 0, texels.width(), texels.height()), 0,
                          texels.bytes().data(), texels.bytesPerRow());
    // A 1 x 1 picture has no level below 0, so the command buffer is then dropped without being
    // committed.
    if (mipmapped && result->mipmapLevelCount() > 1) {
        const auto blit = commandBuffer->makeBlitCommandEncoder();
        blit->generateMipmaps(result);
        blit->endEncoding();
        commandBuffer->commit();
    }
    return result;
}

} // namespace SceneAssets
} // namespace tessaly
