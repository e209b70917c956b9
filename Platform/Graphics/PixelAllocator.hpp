#pragma once

#include <cstddef>
#include <new>
#include <utility>

namespace tessaly::platform {

namespace pixelMemory {

// Storage of `bytes` bytes for pixels; never null (throws std::bad_alloc). Any thread.
[[nodiscard]] void* allocate(std::size_t bytes);
// Gives back storage from allocate(), with the same size.
void release(void* storage, std::size_t bytes) noexcept;
// Makes storage for `count` pictures of `bytes` bytes each ready on a thread of its own, while
// the caller goes on: it is mapped, its pages are touched (the kernel clears each on its first
// touch, a millisecond or so a huge page in a virtual machine) and it is kept for the next
// allocations of that size, as freed storage is. For a window about to draw its first frame:
// its pictures then take pages made ready while its views are laid out. Nothing for storage
// that comes from the heap; at most what is kept at all.
void prepare(std::size_t bytes, int count);
// The size from which storage is mapped in whole huge pages where the kernel offers them.
inline constexpr std::size_t kHugePageBytes = std::size_t(2) << 20;

} // namespace pixelMemory

// The allocator of a bitmap's pixels. A picture of a window's or a screen's size is megabytes
// of fresh memory, which the kernel otherwise maps 4 KiB at a time, a page fault each (about
// 15 µs apiece in a virtual machine: 900 of them for one 1128 × 820 window picture). Storage of
// 2 MiB and more is mapped on its own, aligned so that its whole 2 MiB pieces can be
// transparent huge pages, asked for with madvise (the kernel's usual setting gives them only on
// request): one fault for each piece. Smaller storage comes from the heap.
template <typename T> struct PixelAllocator {
    using value_type = T;

    PixelAllocator() = default;
    template <typename U> PixelAllocator(const PixelAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) { return static_cast<T*>(pixelMemory::allocate(count * sizeof(T))); }
    void deallocate(T* storage, std::size_t count) noexcept { pixelMemory::release(storage, count * sizeof(T)); }

    // A new element is left as it is, not zeroed: its owner fills or copies the pixels itself, a
    // whole picture at once (element by element, as a container does through an allocator of
    // its own, a picture's bytes are written one at a time).
    template <typename U> void construct(U* place) noexcept { ::new (static_cast<void*>(place)) U; }
    template <typename U, typename... Arguments> void construct(U* place, Arguments&&... arguments) {
        ::new (static_cast<void*>(place)) U(std::forward<Arguments>(arguments)...);
    }

    template <typename U> bool operator==(const PixelAllocator<U>&) const noexcept { return true; }
};

} // namespace tessaly::platform
