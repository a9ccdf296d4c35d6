#include "ui/sdl_memory.hpp"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include <SDL2/SDL.h>

#include "sys/large_memory.hpp"

namespace vexmor::ui {

namespace {

// SDL's allocator as it was, which keeps every block this one does not map itself, and the
// blocks mapped here with their sizes. A block SDL allocated before the switch is not in the
// map, so it goes back to SDL's allocator as it should.
struct Blocks {
    SDL_malloc_func malloc = nullptr;
    SDL_calloc_func calloc = nullptr;
    SDL_realloc_func realloc = nullptr;
    SDL_free_func free = nullptr;
    std::mutex lock;
    std::unordered_map<void*, std::size_t> mapped;
};

Blocks& blocks()
{
    static Blocks* const instance = new Blocks; // lives as long as SDL may free a block
    return *instance;
}

void* map_block(std::size_t size)
{
    void* block = nullptr;
    try {
        block = sys::map_large_block(size);
        std::lock_guard guard(blocks().lock);
        blocks().mapped.emplace(block, size);
    } catch (const std::bad_alloc&) {
        if (block)
            sys::unmap_large_block(block, size);
        return nullptr;
    }
    return block;
}

// The size of a block mapped here, or 0 for one of SDL's allocator.
std::size_t mapped_size(void* block)
{
    std::lock_guard guard(blocks().lock);
    auto found = blocks().mapped.find(block);
    return found == blocks().mapped.end() ? 0 : found->second;
}

void* SDLCALL allocate(std::size_t size)
{
    if (size < sys::LARGE_BLOCK_MIN)
        return blocks().malloc(size);
    return map_block(size);
}

void* SDLCALL allocate_zeroed(std::size_t count, std::size_t size)
{
    if (size != 0 && count > SIZE_MAX / size)
        return nullptr;
    if (count * size < sys::LARGE_BLOCK_MIN)
        return blocks().calloc(count, size);
    return map_block(count * size); // fresh mappings are zero-filled
}

void SDLCALL release(void* block)
{
    if (!block)
        return;
    std::size_t size = 0;
    {
        std::lock_guard guard(blocks().lock);
        auto found = blocks().mapped.find(block);
        if (found != blocks().mapped.end()) {
            size = found->second;
            blocks().mapped.erase(found);
        }
    }
    if (size)
        sys::unmap_large_block(block, size);
    else
        blocks().free(block);
}

void* SDLCALL reallocate(void* block, std::size_t size)
{
    std::size_t old_size = block ? mapped_size(block) : 0;
    if (!old_size)
        return blocks().realloc(block, size);
    void* moved = allocate(size);
    if (!moved)
        return nullptr;
    std::memcpy(moved, block, old_size < size ? old_size : size);
    release(block);
    return moved;
}

} // namespace

void use_large_blocks_in_sdl()
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        Blocks& b = blocks();
        SDL_GetMemoryFunctions(&b.malloc, &b.calloc, &b.realloc, &b.free);
        SDL_SetMemoryFunctions(allocate, allocate_zeroed, reallocate, release);
    });
}

} // namespace vexmor::ui
