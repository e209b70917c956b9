#include "Platform/Gpu/SharedSurface.hpp"

#include <atomic>
#include <cstring>
#include <limits>
#include <new>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaly::platform {
namespace {

// The shared memory starts with this header; the pixels follow at kPixelOffset. Both processes
// read the size from it, and the seed lives there so either side sees the other's writes.
struct Header {
    std::uint32_t magic;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t bytesPerRow;
    std::atomic<std::uint32_t> seed;
};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

constexpr std::uint32_t kMagic = 0x53535954; // "TYSS"
constexpr std::size_t kPixelOffset = 64;
// Rows start on 64-byte boundaries, as copy routines like.
constexpr std::size_t kRowAlignment = 64;

Header& header(void* mapping) {
    return *static_cast<Header*>(mapping);
}

} // namespace

std::shared_ptr<SharedSurface> SharedSurface::make(int width, int height) {
    if (width <= 0 || height <= 0 || width > 32768 || height > 32768) return nullptr;
    const std::size_t bytesPerRow =
        (static_cast<std::size_t>(width) * 4 + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
    const std::size_t length = kPixelOffset + bytesPerRow * static_cast<std::size_t>(height);
    const int fd = memfd_create("tessaly-surface", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return nullptr;
    // Sealed at its size: whoever maps it (in any process) can rely on every page staying there.
    if (ftruncate(fd, static_cast<off_t>(length)) != 0 ||
        fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
        close(fd);
        return nullptr;
    }
    void* mapping = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapping == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    auto& head = *new (mapping) Header{kMagic,
                                       static_cast<std::uint32_t>(width),
                                       static_cast<std::uint32_t>(height),
                                       static_cast<std::uint32_t>(bytesPerRow),
                                       {1}};
    (void)head;
    return std::shared_ptr<SharedSurface>(
        new SharedSurface(fd, mapping, length, width, height, bytesPerRow));
}

std::shared_ptr<SharedSurface> SharedSurface::fromFileDescriptor(int fileDescriptor) {
    // Memory the sender could still shrink would fault (SIGBUS) on the next pixel read: only
    // memory sealed against shrinking is mapped, and its size is read after the seal is seen.
    const int seals = fcntl(fileDescriptor, F_GET_SEALS);
    if (seals < 0 || !(seals & F_SEAL_SHRINK)) return nullptr;
    struct stat status {};
    if (fstat(fileDescriptor, &status) != 0 ||
        static_cast<std::size_t>(status.st_size) < kPixelOffset)
        return nullptr;
    const int fd = fcntl(fileDescriptor, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    const auto length = static_cast<std::size_t>(status.st_size);
    void* mapping = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapping == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    const auto& head = header(mapping);
    // The sizes come from another process: check them against the mapping before trusting them.
    const std::size_t width = head.width, height = head.height, bytesPerRow = head.bytesPerRow;
    const bool valid = head.magic == kMagic && width > 0 && height > 0 && width <= 32768 &&
                       height <= 32768 && bytesPerRow >= width * 4 &&
                       kPixelOffset + bytesPerRow * height <= length;
    if (!valid) {
        munmap(mapping, length);
        close(fd);
        return nullptr;
    }
    return std::shared_ptr<SharedSurface>(new SharedSurface(
        fd, mapping, length, static_cast<int>(width), static_cast<int>(height), bytesPerRow));
}

SharedSurface::SharedSurface(int fileDescriptor, void* mapping, std::size_t mappingLength,
                             int width, int height, std::size_t bytesPerRow)
    : mFileDescriptor(fileDescriptor), mMapping(mapping), mMappingLength(mappingLength),
      mPixels(static_cast<std::uint8_t*>(mapping) + kPixelOffset), mWidth(width), mHeight(height),
      mBytesPerRow(bytesPerRow) {}

SharedSurface::~SharedSurface() {
    munmap(mMapping, mMappingLength);
    close(mFileDescriptor);
}

std::uint32_t SharedSurface::seed() const {
    return header(mMapping).seed.load();
}

void SharedSurface::lock(LockMode) {
    copyDeferredFrame();
    // Reads after a GPU write are ordered by the command buffer's completion; the fence only
    // keeps the compiler from moving pixel accesses across the lock.
    std::atomic_thread_fence(std::memory_order_acquire);
}

void SharedSurface::unlock(LockMode mode) {
    std::atomic_thread_fence(std::memory_order_release);
    if (mode == LockMode::readWrite) markWritten();
}

std::uint32_t SharedSurface::markWritten() {
    return header(mMapping).seed.fetch_add(1) + 1;
}

bool SharedSurface::copiesOnLock() const {
    std::lock_guard lock(mFrameMutex);
    return mCopiesOnLock;
}

void SharedSurface::setCopiesOnLock(bool copies) {
    {
        std::lock_guard lock(mFrameMutex);
        if (copies == mCopiesOnLock) return;
        mCopiesOnLock = copies;
    }
    // Whoever maps the surface from now on may read without locking: it gets the frame now.
    if (!copies) copyDeferredFrame();
}

std::uint32_t SharedSurface::deferCopy(const std::shared_ptr<Texture>& texture, FrameCopy copy) {
    std::lock_guard lock(mFrameMutex);
    mFrameTexture = texture;
    mFrameCopy = std::move(copy);
    mFrameSeed = markWritten();
    mCopyPending = true;
    return mFrameSeed;
}

std::uint32_t SharedSurface::setFrameCopied(const std::shared_ptr<Texture>& texture) {
    std::lock_guard lock(mFrameMutex);
    mFrameTexture = texture;
    mFrameCopy = {};
    mFrameSeed = markWritten();
    mCopyPending = false;
    return mFrameSeed;
}

bool SharedSurface::isCopyPending() const {
    std::lock_guard lock(mFrameMutex);
    return mCopyPending;
}

std::shared_ptr<Texture> SharedSurface::frameTexture() const {
    std::lock_guard lock(mFrameMutex);
    if (!mCopiesOnLock || mFrameSeed != seed()) return nullptr;
    return mFrameTexture.lock();
}

void SharedSurface::copyDeferredFrame() {
    std::shared_ptr<Texture> texture;
    FrameCopy copy;
    {
        std::lock_guard lock(mFrameMutex);
        if (!mCopyPending) return;
        mCopyPending = false;
        texture = mFrameTexture.lock();
        copy = mFrameCopy;
    }
    if (texture && copy) copy(*texture);
}

} // namespace tessaly::platform
