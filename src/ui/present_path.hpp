#pragma once
// How a real window gets its pixels to the screen. A GPU renderer is worth its start-up (a GL
// driver loaded, shaders compiled, tens of megabytes mapped) only when a GPU does the work; a
// GL driver that rasterises on the processor itself (llvmpipe, softpipe, swrast) costs more
// than SDL's software renderer drawing straight into the window's own framebuffer. The choice
// is made from what the system tells without creating a GL context, since creating one is the
// very cost to be avoided. Any thread.

#include <cstdint>
#include <optional>
#include <string>

namespace vexmor::ui {

enum class PresentPath : std::uint8_t {
    Accelerated, // SDL's accelerated renderer (OpenGL, Metal, ...), presenting whole frames
    Software,    // SDL's software renderer on the window surface, pushing the rectangles drawn
};

// What the choice is made from.
struct PresentEnvironment {
    std::optional<std::string> render_driver;  // SDL_RENDER_DRIVER, as set by whoever runs us
    std::optional<std::string> gl_always_software; // LIBGL_ALWAYS_SOFTWARE
    std::optional<std::string> gallium_driver; // GALLIUM_DRIVER
    bool gpu_expected = true; // the platform has GPUs that render nodes would show (Linux, BSD)
    bool render_node_opens = false; // a /dev/dri/renderD* node can be opened for reading and writing
};

[[nodiscard]] PresentEnvironment read_present_environment();
[[nodiscard]] PresentPath choose_present_path(const PresentEnvironment& environment);

} // namespace vexmor::ui
