#pragma once
// SDL's own allocations of large blocks (textures of the software renderer, converted
// surfaces) go to huge pages as the toolkit's pictures do (sys/large_memory.hpp); the rest
// stays with SDL's allocator. Installed once per process, before SDL is first used;
// thread-safe from then on.

namespace vexmor::ui {

void use_large_blocks_in_sdl();

} // namespace vexmor::ui
