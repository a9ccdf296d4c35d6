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
    // `extra_env` entries "NAME=value" replace or add variables; a bare "NAME" removes one.
    Child(std::vector<std::string> argv, const std::vector<std::string>& extra_env, int keep_fd = -1,
        const std::filesystem::path& output = "/dev/null");
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }
    bool running();
    // The exit status once the child has ended by itself and running() has seen it end; -1
    // while it runs or when a signal ended it.
    int exit_status() const { return m_exit_status; }

private:
    pid_t m_pid = -1;
    bool m_reaped = false;
    int m_exit_status = -1;
};

// Xvfb on the first free display number, which it reports itself through -displayfd.
class VirtualScreen {
public:
    VirtualScreen(int width, int height);
    // ":<n>", or empty when the server did not start.
    const std::string& display() const { return m_display; }
    // A screenshot of the whole screen, decoded; empty on failure.
    sys::RgbaImage screenshot(const std::filesystem::path& file) const;
    // Moves the pointer and clicks the left button there, as a person would (xdotool); false
    // when xdotool could not do it.
    bool click(int x, int y) const;

private:
    std::unique_ptr<Child> m_server;
    std::string m_display;
};

struct Rgb {
    int r, g, b;
};
std::ostream& operator<<(std::ostream& out, const Rgb& c);
Rgb at(const sys::RgbaImage& image, std::uint32_t x, std::uint32_t y);
bool near(Rgb a, Rgb b, int tolerance);

// A colour expected at a point of a screenshot.
struct Probe {
    const char* what;
    std::uint32_t x, y;
    Rgb expected;
    int tolerance;
};
bool shows(const sys::RgbaImage& shot, const Probe& probe);

// Takes screenshots into `file` every 100 ms until one of the given size shows every probe,
// the program ends or 20 s have passed; returns the last one of that size (empty when there
// was none).
sys::RgbaImage wait_for_probes(const VirtualScreen& screen, Child& program, const std::vector<Probe>& probes,
    const std::filesystem::path& file, std::uint32_t width, std::uint32_t height);
// Every probe the screenshot does not show, one "<what> at (x, y): <seen> instead of
// <expected>" line each; empty when all match.
std::string mismatches(const sys::RgbaImage& shot, const std::vector<Probe>& probes);

} // namespace vexmor::test
