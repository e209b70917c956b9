#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace tessaly::platform {

class Texture;

// A picture in shared memory that another process can map: width x height BGRA pixels (8 bits a
// channel, four-character code "BGRA"), rows bytesPerRow apart, top row first. It stands where a
// frame is handed from the GPU to whoever shows it, possibly in another process.
//
// The CPU reads or writes the pixels between lock() and unlock(). Unlocking after a write bumps
// the seed, which tells textures over the surface to take the new pixels before the GPU reads
// them. Thread-safe for locking; the pixels themselves are the caller's to coordinate.
//
// A surface only this process reads can have the GPU layer copy a finished frame into its pixels
// when the CPU next locks it, rather than as the frame completes (setCopiesOnLock): a frame that
// is shown straight from its texture (see frameTexture) is then never read back at all.
class SharedSurface {
public:
    enum class LockMode { readOnly, readWrite };
    static constexpr std::uint32_t kPixelFormatBGRA = 0x42475241; // 'BGRA'

    // A new surface of transparent black pixels, or null (size not above 0, no memory). Its
    // memory is sealed at its size, so no process can shrink it under another's mapping.
    [[nodiscard]] static std::shared_ptr<SharedSurface> make(int width, int height);
    // Maps a surface another process made and passed as a file descriptor (which is duplicated;
    // the caller keeps its own). Null when the descriptor does not hold such a surface, or its
    // memory is not sealed against shrinking, or is too small for the size it declares.
    [[nodiscard]] static std::shared_ptr<SharedSurface> fromFileDescriptor(int fileDescriptor);

    ~SharedSurface();
    SharedSurface(const SharedSurface&) = delete;
    SharedSurface& operator=(const SharedSurface&) = delete;

    int width() const { return mWidth; }
    int height() const { return mHeight; }
    std::size_t bytesPerRow() const { return mBytesPerRow; }
    std::uint32_t pixelFormat() const { return kPixelFormatBGRA; }
    // Changes whenever the pixels were written (by the CPU after unlock, or by the GPU).
    std::uint32_t seed() const;
    // The shared-memory file descriptor to pass to another process (owned by the surface).
    int fileDescriptor() const { return mFileDescriptor; }

    void lock(LockMode mode);
    void unlock(LockMode mode);
    // The first pixel of the top row. Valid for the surface's life; use between lock and unlock.
    std::uint8_t* baseAddress() const { return mPixels; }

    // Marks the pixels as written by the GPU layer, which has already brought its texture up to
    // date: returns the new seed.
    std::uint32_t markWritten();

    // Whether the GPU layer leaves a finished frame in its texture until the pixels are locked.
    // Only for surfaces no other process maps: another process reads them without this lock.
    bool copiesOnLock() const;
    void setCopiesOnLock(bool copies);
    // The GPU layer finished a frame in `texture` (over this surface) and leaves its texels there
    // until the next lock, when `copy` brings them in (the GPU layer's own copy, so the surface
    // needs no GL of its own): returns the new seed. GL thread.
    using FrameCopy = std::function<void(const Texture&)>;
    std::uint32_t deferCopy(const std::shared_ptr<Texture>& texture, FrameCopy copy);
    // The GPU layer finished a frame in `texture` (over this surface) and has copied it into the
    // pixels already (where that costs the GL thread nothing); while the surface copies on lock
    // the texture stands for the frame too: returns the new seed. Any thread.
    std::uint32_t setFrameCopied(const std::shared_ptr<Texture>& texture);
    // Whether the pixels still wait for the frame left in frameTexture(): the next lock copies it.
    bool isCopyPending() const;
    // The texture over this surface whose texels are the frame the pixels hold or will hold once
    // locked, while the surface copies on lock; null when the CPU wrote the pixels since, or the
    // texture is gone. Shown from directly, the frame needs no copy to the CPU.
    std::shared_ptr<Texture> frameTexture() const;

private:
    // Brings in a frame the GPU layer left in its texture.
    void copyDeferredFrame();

    SharedSurface(int fileDescriptor, void* mapping, std::size_t mappingLength, int width,
                  int height, std::size_t bytesPerRow);
    int mFileDescriptor = -1;
    void* mMapping = nullptr;
    std::size_t mMappingLength = 0;
    std::uint8_t* mPixels = nullptr;
    int mWidth = 0;
    int mHeight = 0;
    std::size_t mBytesPerRow = 0;
    mutable std::mutex mFrameMutex;
    bool mCopiesOnLock = false;
    std::weak_ptr<Texture> mFrameTexture;
    FrameCopy mFrameCopy;
    std::uint32_t mFrameSeed = 0; // the seed at which mFrameTexture held the frame
    bool mCopyPending = false;
};

} // namespace tessaly::platform
