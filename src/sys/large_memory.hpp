#pragma once
// Large blocks of memory (window-sized pictures, their textures, download buffers) in huge
// pages. Fresh memory is paid for on its first touch, one fault for every 4 KiB page; on a
// virtual machine such a fault costs about ten microseconds, so a picture the size of the main
// window (1.8 MiB) costs five milliseconds before a pixel is written. In huge pages it is one
// fault. Where the system gives no huge pages, a block simply has small ones. Thread-safe.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace vexmor::sys {

// Blocks of at least this size are worth a mapping of their own; smaller ones are not.
inline constexpr std::size_t LARGE_BLOCK_MIN = 1024 * 1024;
inline constexpr std::size_t HUGE_PAGE_SIZE = 2 * 1024 * 1024;

// A zero-filled block of `bytes`, aligned to and asked for in huge pages; the mapping is rounded
// up to whole huge pages. Throws std::bad_alloc when the system has no memory for it.
[[nodiscard]] void* map_large_block(std::size_t bytes);
// Gives back a block from map_large_block of the same `bytes`.
void unmap_large_block(void* block, std::size_t bytes) noexcept;

// Maps in every page of a fresh buffer that another allocator made (a window's shared
// framebuffer) with one system call, instead of a fault at the first write to each page; a
// hint that does nothing where the system does not know it.
void populate_for_writing(void* data, std::size_t bytes) noexcept;

// std::allocator, but for blocks of LARGE_BLOCK_MIN or more, which get mappings of their own.
template <typename T>
struct LargeBlockAllocator {
    using value_type = T;

    LargeBlockAllocator() noexcept = default;
    template <typename U>
    LargeBlockAllocator(const LargeBlockAllocator<U>&) noexcept
    {
    }

    [[nodiscard]] T* allocate(std::size_t count)
    {
        if (count > std::numeric_limits<std::size_t>::max() / sizeof(T))
            throw std::bad_array_new_length();
        if (count * sizeof(T) >= LARGE_BLOCK_MIN)
            return static_cast<T*>(map_large_block(count * sizeof(T)));
        return std::allocator<T>().allocate(count);
    }

    void deallocate(T* block, std::size_t count) noexcept
    {
        if (count * sizeof(T) >= LARGE_BLOCK_MIN)
            unmap_large_block(block, count * sizeof(T));
        else
            std::allocator<T>().deallocate(block, count);
    }

    template <typename U>
    friend bool operator==(const LargeBlockAllocator&, const LargeBlockAllocator<U>&) noexcept
    {
        return true;
    }
};

// The bytes of a picture: four a pixel, often the size of a window.
using PixelBytes = std::vector<std::uint8_t, LargeBlockAllocator<std::uint8_t>>;

} // namespace vexmor::sys
