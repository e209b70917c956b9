#include "Platform/Graphics/PixelAllocator.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <thread>

namespace tessaly::platform::pixelMemory {

namespace {

// Freed storage kept for the next picture of its mapped length, most recent first: pictures
// drawn at every frame (composites, read-backs) take the pages of the last one instead of
// faulting in new ones, as they would from the heap. At most this much is kept. Nothing here
// is destroyed at exit, so pictures that outlive main may still give their storage back.
constexpr std::size_t kKeptBytes = std::size_t(16) << 20;
constexpr std::size_t kKeptRegions = kKeptBytes / kHugePageBytes;

struct Region {
    void* start = nullptr;
    std::size_t length = 0;
};

struct Kept {
    std::mutex lock;
    Region regions[kKeptRegions] = {}; // the first `count`, most recent first
    std::size_t count = 0;
    std::size_t bytes = 0;
};

constinit Kept gKept;

std::size_t pageBytes() {
    static const std::size_t bytes = std::size_t(sysconf(_SC_PAGESIZE));
    return bytes;
}

std::size_t roundedUp(std::size_t bytes, std::size_t unit) { return (bytes + unit - 1) / unit * unit; }

// The length mapped for `bytes`: whole huge pages where that wastes at most a quarter of it,
// else whole small pages (the tail short of a huge page then stays in small pages).
std::size_t mappedLength(std::size_t bytes) {
    const std::size_t huge = roundedUp(bytes, kHugePageBytes);
    return huge - bytes <= bytes / 4 ? huge : roundedUp(bytes, pageBytes());
}

void* taken(std::size_t length) {
    std::lock_guard guard(gKept.lock);
    for (std::size_t i = 0; i < gKept.count; ++i)
        if (gKept.regions[i].length == length) {
            void* start = gKept.regions[i].start;
            std::copy(gKept.regions + i + 1, gKept.regions + gKept.count, gKept.regions + i);
            --gKept.count;
            gKept.bytes -= length;
            return start;
        }
    return nullptr;
}

void* mapped(std::size_t length) {
    // Mapped with a huge page's worth to spare, then cut to start on a huge page's boundary:
    // only whole aligned pieces can be huge pages.
    const std::size_t reserved = length + kHugePageBytes;
    void* region = mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED) throw std::bad_alloc();
    const auto first = reinterpret_cast<std::uintptr_t>(region);
    const std::uintptr_t start = roundedUp(first, kHugePageBytes);
    if (start > first) munmap(region, start - first);
    if (const std::size_t after = first + reserved - (start + length))
        munmap(reinterpret_cast<void*>(start + length), after);
    // Without huge pages on request this does nothing.
    madvise(reinterpret_cast<void*>(start), length / kHugePageBytes * kHugePageBytes, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(start);
}

} // namespace

void* allocate(std::size_t bytes) {
    if (bytes < kHugePageBytes) return ::operator new(bytes);
    const std::size_t length = mappedLength(bytes);
    if (void* start = taken(length)) return start;
    return mapped(length);
}

void release(void* storage, std::size_t bytes) noexcept {
    if (!storage) return;
    if (bytes < kHugePageBytes) {
        ::operator delete(storage);
        return;
    }
    const Region freed{storage, mappedLength(bytes)};
    Region dropped[kKeptRegions + 1];
    std::size_t droppedCount = 0;
    if (freed.length > kKeptBytes) {
        dropped[droppedCount++] = freed;
    } else {
        std::lock_guard guard(gKept.lock);
        while (gKept.count == kKeptRegions || gKept.bytes + freed.length > kKeptBytes) {
            dropped[droppedCount++] = gKept.regions[--gKept.count];
            gKept.bytes -= dropped[droppedCount - 1].length;
        }
        std::copy_backward(gKept.regions, gKept.regions + gKept.count, gKept.regions + gKept.count + 1);
        gKept.regions[0] = freed;
        ++gKept.count;
        gKept.bytes += freed.length;
    }
    for (std::size_t i = 0; i < droppedCount; ++i) munmap(dropped[i].start, dropped[i].length);
}

void prepare(std::size_t bytes, int count) {
    if (bytes < kHugePageBytes || count <= 0) return;
    const std::size_t length = mappedLength(bytes);
    count = int(std::min<std::size_t>(std::size_t(count), kKeptBytes / length));
    if (count == 0) return;
    std::thread([bytes, length, count] {
        const std::size_t page = pageBytes();
        for (int i = 0; i < count; ++i) {
            void* start = nullptr;
            try {
                start = mapped(length);
            } catch (const std::bad_alloc&) {
                return; // the pictures map their own storage as they would have
            }
            auto* bytesOf = static_cast<volatile std::uint8_t*>(start);
            for (std::size_t offset = 0; offset < length; offset += page) bytesOf[offset] = 0;
            release(start, bytes);
        }
    }).detach();
}

} // namespace tessaly::platform::pixelMemory
