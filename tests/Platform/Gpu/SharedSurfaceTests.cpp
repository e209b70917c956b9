/*
 * Tests pixel memory shared between the CPU, the GPU and other mappings of the same file
 * descriptor. A texture is laid over a surface; finished frames reach the surface's bytes either
 * at completion or, when the surface copies on lock, at the first lock. CPU writes go between lock
 * and unlock and must be visible to the texture and to a second mapping. The seed moves on with
 * new frames, which is how a reader can tell that the content changed. The last tests cover which
 * descriptors are refused and how an accepted one is kept from shrinking.
 */
#include "tests/Platform/Gpu/GpuTestSupport.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Gpu/SharedSurface.hpp"

#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace tessaly::testing {
namespace {

// Surface bytes are in blue, green, red, alpha order, so the first and third are swapped for
// Rgba8. Rows are stepped by bytesPerRow, which may exceed 4 * width. No lock is taken here:
// callers lock first when they need the frame copied in, and one test reads without a lock on
// purpose.
Rgba8 surfacePixel(const SharedSurface& surface, int x, int y) {
    const auto* p = surface.baseAddress() + surface.bytesPerRow() * y + 4 * x;
    return {p[2], p[1], p[0], p[3]};
}

// The texture takes its size from the surface and uses an sRGB format, so a linear clear value of
// 0.214 is stored as byte 128.
std::shared_ptr<Texture> textureOver(GpuDevice& device,
                                     const std::shared_ptr<SharedSurface>& surface) {
    auto descriptor = TextureDescriptor::texture2D(PixelFormat::bgra8Unorm_srgb, surface->width(),
                                                   surface->height(), false);
    descriptor.usage = TextureUsage::renderTarget | TextureUsage::shaderRead;
    return device.makeTexture(descriptor, surface);
}

// Whoever shows a frame does so from the completion handler: the pixels are there by then.
TEST_F(GpuTest, FramesRenderedOnASurfaceAreInItsPixelsAtCompletion) {
    // The main loop is driven by hand here, so the completion handler runs inside runPending below
    // and not at some unknown time.
    ManualMainLoopScope scope;
    auto surface = SharedSurface::make(5, 3);
    ASSERT_NE(surface, nullptr);
    // Five pixels of 4 bytes need at least 20 bytes a row; more is allowed as padding.
    EXPECT_GE(surface->bytesPerRow(), 20u);
    EXPECT_EQ(surface->pixelFormat(), SharedSurface::kPixelFormatBGRA);
    auto texture = textureOver(*device, surface);
    ASSERT_NE(texture, nullptr);
    const auto seed = surface->seed();

    auto commands = queue->makeCommandBuffer();
    commands->makeRenderCommandEncoder(clearingPass(texture, {1, 0.214, 0, 1}))->endEncoding();
    bool handled = false;
    // Captures locals by reference, which holds because runPending is called before any of them
    // goes out of scope.
    commands->addCompletedHandler([&](CommandBuffer&) {
        handled = true;
        EXPECT_NE(surface->seed(), seed);
        surface->lock(SharedSurface::LockMode::readOnly);
        EXPECT_TRUE(pixelNear(surfacePixel(*surface, 4, 2), {255, 128, 0, 255}, 1));
        surface->unlock(SharedSurface::LockMode::readOnly);
    });
    commands->commit();
    scope.loop().runPending();
    // The checks inside the handler prove nothing if it did not run, so that is checked
    // separately.
    EXPECT_TRUE(handled);
}

// A surface that copies on lock keeps a finished frame in its texture, which can be shown from
// directly; the first lock brings the frame into the pixels, and a CPU write makes the texture
// stale. Taking the choice back copies at once, for a reader that will not lock.
TEST_F(GpuTest, ASurfaceThatCopiesOnLockTakesItsFrameFromTheTextureOnlyWhenLocked) {
    ManualMainLoopScope scope;
    const auto render = [&](const std::shared_ptr<Texture>& texture, ClearColor colour) {
        auto commands = queue->makeCommandBuffer();
        commands->makeRenderCommandEncoder(clearingPass(texture, colour))->endEncoding();
        commands->commit();
        commands->waitUntilCompleted();
    };
    const Rgba8 orange{255, 128, 0, 255}, blank{0, 0, 0, 0};
    // Two ways of getting the frame into the bytes are tried, each on a new surface: a read lock,
    // or turning the option off.
    for (const bool lockFirst : {true, false}) {
        auto surface = SharedSurface::make(5, 3);
        ASSERT_NE(surface, nullptr);
        auto texture = textureOver(*device, surface);
        surface->setCopiesOnLock(true);
        const auto seed = surface->seed();
        render(texture, {1, 0.214, 0, 1});
        EXPECT_NE(surface->seed(), seed) << "a frame moves the seed on, copied or not";
        // Read without a lock on purpose, as locking would trigger the copy whose absence is being
        // checked.
        EXPECT_EQ(surfacePixel(*surface, 4, 2), blank) << "not copied before a lock";
        EXPECT_EQ(surface->frameTexture(), texture);
        EXPECT_TRUE(pixelNear(texture->readBitmap().pixel(4, 2), orange, 1))
            << "the texture keeps its frame";
        if (lockFirst) {
            surface->lock(SharedSurface::LockMode::readOnly);
            EXPECT_TRUE(pixelNear(surfacePixel(*surface, 4, 2), orange, 1));
            surface->unlock(SharedSurface::LockMode::readOnly);
            EXPECT_EQ(surface->frameTexture(), texture) << "a read leaves the texture in step";
        } else {
            surface->setCopiesOnLock(false);
            EXPECT_TRUE(pixelNear(surfacePixel(*surface, 4, 2), orange, 1))
                << "copied when the choice goes";
            EXPECT_EQ(surface->frameTexture(), nullptr);
            // The frame texture is already gone in this case, so the check that a CPU write drops
            // it would show nothing.
            continue;
        }
        surface->lock(SharedSurface::LockMode::readWrite);
        // One byte changed under a readWrite lock is enough to put the texture out of step with
        // the pixels.
        surface->baseAddress()[0] = 9;
        surface->unlock(SharedSurface::LockMode::readWrite);
        EXPECT_EQ(surface->frameTexture(), nullptr) << "the CPU wrote after the frame";
    }
}

TEST_F(GpuTest, CpuWritesToASurfaceReachTheGpu) {
    auto surface = SharedSurface::make(2, 2);
    auto texture = textureOver(*device, surface);
    surface->lock(SharedSurface::LockMode::readWrite);
    std::uint8_t* p = surface->baseAddress() + surface->bytesPerRow() + 4; // (1, 1)
    p[0] = 10, p[1] = 20, p[2] = 30, p[3] = 255;
    surface->unlock(SharedSurface::LockMode::readWrite);
    // Bytes 10, 20, 30 are blue, green, red, so they read back as (30, 20, 10). The match is
    // exact: although the texture is sRGB, the readback returns the stored bytes unconverted.
    EXPECT_EQ(texture->readBitmap().pixel(1, 1), (Rgba8{30, 20, 10, 255}));
}

TEST(SharedSurface, AnotherMappingSeesTheSamePixels) {
    auto surface = SharedSurface::make(3, 2);
    ASSERT_NE(surface, nullptr);
    // The surface goes on using its descriptor afterwards, so opening a second mapping must not
    // take it over.
    auto mapped = SharedSurface::fromFileDescriptor(surface->fileDescriptor());
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(mapped->width(), 3);
    EXPECT_EQ(mapped->height(), 2);
    EXPECT_EQ(mapped->bytesPerRow(), surface->bytesPerRow());
    surface->lock(SharedSurface::LockMode::readWrite);
    // One row plus 8 bytes is the blue byte of pixel (2, 1), the last pixel of a 3 by 2 surface.
    surface->baseAddress()[surface->bytesPerRow() + 8] = 77;
    surface->unlock(SharedSurface::LockMode::readWrite);
    EXPECT_EQ(mapped->baseAddress()[mapped->bytesPerRow() + 8], 77);
    // The seeds agree, so a reader with its own mapping can also notice the change.
    EXPECT_EQ(mapped->seed(), surface->seed());
}

// What comes from another process is checked before it is trusted.
TEST(SharedSurface, RefusesDescriptorsThatHoldNoSurface) {
    struct Case {
        const char* what;
        std::size_t length;
        std::uint32_t header[4]; // magic, width, height, bytes per row
        bool sealed = true;
    };
    const Case cases[] = {
        {"a good surface the sender could still shrink", 4096, {0x53535954, 2, 2, 64}, false},
        {"too short", 10, {}},
        {"wrong magic", 4096, {0x12345678, 2, 2, 8}},
        {"rows past the end", 4096, {0x53535954, 100, 100, 400}},
        {"rows narrower than the width", 4096, {0x53535954, 4, 4, 8}},
        {"zero width", 4096, {0x53535954, 0, 4, 64}},
    };
    for (const auto& c : cases) {
        // Sealing must be allowed at creation, or adding the seal below would fail.
        const int fd = memfd_create("surface-test", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, static_cast<off_t>(c.length)), 0);
        // Skipped for the 10-byte file, because writing the 16-byte header would extend it and it
        // would no longer be too short.
        if (c.length >= sizeof c.header) {
            ASSERT_EQ(pwrite(fd, c.header, sizeof c.header, 0),
                      static_cast<ssize_t>(sizeof c.header));
        }
        if (c.sealed) {
            ASSERT_EQ(fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK), 0);
        }
        EXPECT_EQ(SharedSurface::fromFileDescriptor(fd), nullptr) << c.what;
        close(fd);
    }
    EXPECT_EQ(SharedSurface::make(0, 4), nullptr);
}

// A peer that shrank a surface after sending it made the receiver fault on its next pixel read.
TEST(SharedSurface, ASentSurfaceCannotBeShrunkOrResealed) {
    auto surface = SharedSurface::make(64, 64);
    ASSERT_NE(surface, nullptr);
    auto mapped = SharedSurface::fromFileDescriptor(surface->fileDescriptor());
    ASSERT_NE(mapped, nullptr);
    const int fd = surface->fileDescriptor();
    // Shrinking through the original descriptor must fail, since the other mapping would otherwise
    // be left with pages that have no file behind them. Adding a further seal must fail as well.
    EXPECT_NE(ftruncate(fd, 0), 0);
    EXPECT_NE(fcntl(fd, F_ADD_SEALS, F_SEAL_WRITE), 0);
    mapped->lock(SharedSurface::LockMode::readOnly);
    // Reads the first byte of pixel (63, 63), in the final row, where a shortened file would fault
    // first. It is 0 because nothing has been drawn or written.
    EXPECT_EQ(mapped->baseAddress()[63 * mapped->bytesPerRow() + 63 * 4], 0);
    mapped->unlock(SharedSurface::LockMode::readOnly);
}

} // namespace
} // namespace tessaly::testing
