#pragma once
// A real X server for smoke tests: Xvfb on the first free display, child processes started
// with extra environment and ended with the test, screenshots taken with ImageMagick as a
// person would see the screen, and colour probes at given points.

#include <chrono>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <sys/types.h>
#include <vector>

#include "sys/png.hpp"

namespace vexmor::test {

// A child process ended (SIGTERM, then reaped) when the object goes. Its standard input is the
// null device and its standard output and error go to `output`; `keep_fd` becomes its fd 3.
class Child {
public:
    Child(std::vector<std::string> argv, const std::vector<std::string>& extra_env, int keep_fd = -1,
        const std::filesystem::path& output = "/dev/null");
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }
    bool running();

private:
    pid_t m_pid = -1;
    bool m_reaped = false;
};

// Xvfb on the first free display number, which it reports itself through -displayfd.
class VirtualScreen {
public:
    VirtualScreen(int width, int height);
    // ":<n>", or empty when the server did not start.
    const std::string& display() const { return m_display; }
    // A screenshot of the whole screen, decoded; empty on failure.
    RgbaImage screenshot(const std::filesystem::path& file) const;
    // Moves the pointer there and clicks the left button, as a person would (xdotool); false
    // when xdotool failed.
    bool click(int x, int y) const;

private:
    std::unique_ptr<Child> m_server;
    std::string m_display;
};

struct Rgb {
    int r, g, b;
};
std::ostream& operator<<(std::ostream& out, const Rgb& c);
Rgb at(const RgbaImage& image, std::uint32_t x, std::uint32_t y);
bool near(Rgb a, Rgb b, int tolerance);

// A colour expected at a point of a screenshot.
struct Probe {
    const char* what;
    std::uint32_t x, y;
    Rgb expected;
    int tolerance;
};
bool shows(const RgbaImage& shot, const Probe& probe);

} // namespace vexmor::test
