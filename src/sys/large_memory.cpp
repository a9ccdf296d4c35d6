/*
 * Gets large anonymous blocks aligned to huge pages and advised to use them, gives them back by
 * working out the same rounded size again, and asks the kernel to map in a buffer made by another
 * allocator with one call. unmap_large_block depends on being passed the same byte count that
 * map_large_block got.
 */
#include "sys/large_memory.hpp"

#include <sys/mman.h>
#include <unistd.h>

namespace vexmor::sys {

namespace {

std::size_t mapped_size(std::size_t bytes)
{
    // Rounds up to whole huge pages with a mask, which works because HUGE_PAGE_SIZE is a power of
    // two: 1.8 MiB becomes 2 MiB, and 3 MiB becomes 4 MiB.
    return (bytes + HUGE_PAGE_SIZE - 1) & ~(HUGE_PAGE_SIZE - 1);
}

} // namespace

void* map_large_block(std::size_t bytes)
{
    const std::size_t size = mapped_size(bytes);
    // The first test catches rounding that wrapped past zero for a byte count near the top of
    // size_t; the second catches the extra huge page making the span overflow.
    if (size < bytes || size + HUGE_PAGE_SIZE < size)
        throw std::bad_alloc();
    // Mapped one huge page too large, then trimmed to an aligned block, so that huge pages
    // cover all of it.
    const std::size_t span = size + HUGE_PAGE_SIZE;
    void* mapped = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + HUGE_PAGE_SIZE - 1) & ~std::uintptr_t { HUGE_PAGE_SIZE - 1 };
    // The head and tail cut off here add up to exactly one huge page: a start 0.5 MiB past a
    // boundary loses 1.5 MiB at the front and 0.5 MiB at the back.
    if (aligned > start)
        ::munmap(mapped, aligned - start);
    if (const std::size_t tail = start + span - (aligned + size); tail > 0)
        ::munmap(reinterpret_cast<void*>(aligned + size), tail);
    void* block = reinterpret_cast<void*>(aligned);
    (void)::madvise(block, size, MADV_HUGEPAGE);
    return block;
}

void unmap_large_block(void* block, std::size_t bytes) noexcept
{
    // The length is worked out from `bytes` again, so a different count would unmap the wrong
    // range.
    if (block)
        ::munmap(block, mapped_size(bytes));
}

void populate_for_writing(void* data, std::size_t bytes) noexcept
{
#ifndef MADV_POPULATE_WRITE
    constexpr int MADV_POPULATE_WRITE = 23; // Linux 5.14; older kernels refuse it harmlessly
#endif
    if (!data || bytes == 0)
        return;
    const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    // madvise needs a page-aligned start, so the start is rounded down and the length grows by the
    // same amount.
    const auto start = reinterpret_cast<std::uintptr_t>(data) & ~(page - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(data) + bytes;
    (void)::madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
}

} // namespace vexmor::sys
