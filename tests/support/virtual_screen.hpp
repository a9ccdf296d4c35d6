#pragma once
// A real X server for smoke tests: Xvfb on a free display, child programs started on it, and
// screenshots (ImageMagick's import) decoded for colour checks at given places.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <sys/types.h>
#include <vector>

#include "sys/png.hpp"

namespace vexmor::test {

// A child process ended (SIGTERM, then reaped) when the object goes.
class Child {
public:
    // `extra_env` entries "NAME=value" replace or add variables; a bare "NAME" removes one.
    // `keep_fd` becomes the child's descriptor 3; output and errors go to `output`.
    Child(std::vector<std::string> argv, const std::vector<std::string>& extra_env, int keep_fd = -1,
        const std::filesystem::path& output = "/dev/null");
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return m_pid > 0; }
    bool running();
    // The exit status once the child has ended by itself, -1 otherwise (still running or
    // ended by a signal).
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

    // ":<n>", empty when the server did not start.
    const std::string& display() const { return m_display; }
    // A screenshot of the whole screen, decoded; empty on failure.
    RgbaImage screenshot(const std::filesystem::path& file) const;
    // Moves the pointer and clicks the left button there, as a person would (xdotool).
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

// One colour check of a screenshot.
struct Probe {
    const char* what;
    std::uint32_t x, y;
    Rgb expected;
    int tolerance;
};
bool all_match(const RgbaImage& shot, const std::vector<Probe>& probes);

// Takes screenshots into `file` every 100 ms until one of the screen's full size matches every
// probe, the program ends or 20 s have passed; returns the last full-size screenshot (empty
// when there was none).
RgbaImage wait_for_probes(const VirtualScreen& screen, Child& program, const std::vector<Probe>& probes,
    const std::filesystem::path& file, std::uint32_t width, std::uint32_t height);
// Every probe that does not match, as "<what> at (x, y): <seen> instead of <expected>" lines.
std::string mismatches(const RgbaImage& shot, const std::vector<Probe>& probes);

} // namespace vexmor::test
