#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tessaly::platform {

// A picture in shared memory that another process can map: width x height BGRA pixels (8 bits a
// channel, four-character code "BGRA"), rows bytesPerRow apart, top row first. It stands where a
// frame is handed from the GPU to whoever shows it, possibly in another process.
//
// The CPU reads or writes the pixels between lock() and unlock(). Unlocking after a write bumps
// the seed, which tells textures over the surface to take the new pixels before the GPU reads
// them. Thread-safe for locking; the pixels themselves are the caller's to coordinate.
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

private:
    SharedSurface(int fileDescriptor, void* mapping, std::size_t mappingLength, int width,
                  int height, std::size_t bytesPerRow);
    int mFileDescriptor = -1;
    void* mMapping = nullptr;
    std::size_t mMappingLength = 0;
    std::uint8_t* mPixels = nullptr;
    int mWidth = 0;
    int mHeight = 0;
    std::size_t mBytesPerRow = 0;
};

} // namespace tessaly::platform
