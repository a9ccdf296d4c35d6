/*
 * Reads three environment variables and, on Linux and the BSDs, probes the DRI render nodes, then
 * picks a present path by a fixed precedence. An explicit SDL_RENDER_DRIVER comes first, then
 * LIBGL_ALWAYS_SOFTWARE, then a GALLIUM_DRIVER that rasterises on the processor, then a render
 * node that is expected but cannot be opened. Anything else is accelerated. choose_present_path
 * works from the struct alone and touches neither the environment nor any device.
 */
#include "ui/present_path.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace vexmor::ui {

namespace {

// An unset variable gives nothing, which stays distinct from one set to the empty string.
std::optional<std::string> variable(const char* name)
{
    const char* value = std::getenv(name);
    if (!value)
        return std::nullopt;
    return std::string(value);
}

// Folds case byte by byte; the cast to unsigned char keeps tolower defined for bytes above 127.
std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Mesa reads LIBGL_ALWAYS_SOFTWARE as a boolean: unset, empty, "0" or "false" leave the GPU on.
bool set_true(const std::optional<std::string>& value)
{
    if (!value || value->empty())
        return false;
    // Example: "FALSE" lowers to "false" and reads as false, while "1" or "yes" read as true.
    std::string v = lower(*value);
    return v != "0" && v != "false" && v != "no" && v != "off";
}

bool render_node_opens()
{
    std::error_code failed;
    // A missing /dev/dri sets the error code instead of throwing, the loop then runs no times, and
    // the result is false.
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", failed)) {
        if (!entry.path().filename().string().starts_with("renderD"))
            continue;
        // The test is whether the node opens, not whether it exists, so a node the process may not
        // open counts as absent. It is closed at once, since only the outcome matters.
        int fd = ::open(entry.path().c_str(), O_RDWR | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
    }
    return false;
}

} // namespace

PresentEnvironment read_present_environment()
{
    PresentEnvironment environment;
    environment.render_driver = variable("SDL_RENDER_DRIVER");
    environment.gl_always_software = variable("LIBGL_ALWAYS_SOFTWARE");
    environment.gallium_driver = variable("GALLIUM_DRIVER");
#if defined(__linux__) || defined(__FreeBSD__) || defined(__OpenBSD__) || defined(__NetBSD__)
    environment.gpu_expected = true;
    environment.render_node_opens = render_node_opens();
#else
    environment.gpu_expected = false;
#endif
    return environment;
}

PresentPath choose_present_path(const PresentEnvironment& environment)
{
    // Whoever names a renderer gets it; SDL honours the name itself for every other driver.
    if (environment.render_driver && !environment.render_driver->empty())
        return lower(*environment.render_driver) == "software" ? PresentPath::Software : PresentPath::Accelerated;
    if (set_true(environment.gl_always_software))
        return PresentPath::Software;
    static constexpr std::array<std::string_view, 3> PROCESSOR_DRIVERS = { "llvmpipe", "softpipe", "swrast" };
    if (environment.gallium_driver
        && std::find(PROCESSOR_DRIVERS.begin(), PROCESSOR_DRIVERS.end(), lower(*environment.gallium_driver)) != PROCESSOR_DRIVERS.end())
        return PresentPath::Software;
    // Without a render node Mesa has no GPU to hand the work to and falls back to llvmpipe.
    if (environment.gpu_expected && !environment.render_node_opens)
        return PresentPath::Software;
    return PresentPath::Accelerated;
}

} // namespace vexmor::ui
