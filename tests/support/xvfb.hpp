#pragma once
// Real windows for smoke tests and benchmarks: an Xvfb server on a free display, child
// processes that are ended when their object goes, screenshots through ImageMagick's import
// and pointer events through xdotool. Nothing here skips: a missing program fails the caller.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

#include "sys/png.hpp"

namespace vexmor::test {

// A child process ended (SIGTERM, then reaped) when the object goes. Standard input is empty;
// standard output and error go to `output`; `keep_fd` becomes the child's descriptor 3.
class Child {
public:
    Child(std::vector<std::string> argv, const std::vector<std::string>& extra_env, int keep_fd = -1,
        const std::filesystem::path& output = "/dev/null");
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return m_pid > 0; }
    bool running();
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    bool m_reaped = false;
};

// Xvfb on the first free display number, which it reports itself through -displayfd.
class VirtualScreen {
public:
    VirtualScreen(int width, int height);

    const std::string& display() const { return m_display; }

    // A screenshot of the whole screen, decoded; empty on failure.
    RgbaImage screenshot(const std::filesystem::path& file) const;
    // Moves the pointer there and clicks the left button, as a person would; false when xdotool
    // failed.
    bool click(int x, int y) const;

private:
    std::unique_ptr<Child> m_server;
    std::string m_display;
};

} // namespace vexmor::test
