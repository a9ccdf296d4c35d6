/*
 * Starts processes with posix_spawn, giving them a filtered environment and redirected standard
 * streams, and ends them with SIGTERM when their Child goes. VirtualScreen uses Child to run Xvfb,
 * which writes its display number to a pipe handed in as fd 3; the constructor reads that line
 * before returning. Screenshots come from import on that display and are decoded into RGBA images.
 * The probe helpers then compare those images pixel by pixel against expected colours within a
 * tolerance.
 */
#include "support/virtual_screen.hpp"

#include "support/command.hpp"
#include "support/environment.hpp"

#include <algorithm>
#include <cstdlib>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <fmt/ostream.h>

#include "support/eventually.hpp"
#include "sys/files.hpp"

extern char** environ;

namespace vexmor::test {

using namespace std::chrono_literals;

Child::Child(std::vector<std::string> argv, const std::vector<std::string>& extra_env, int keep_fd,
    const std::filesystem::path& output)
{
    std::vector<std::string> env;
    // The child starts from the test's own environment, so it inherits everything not overridden.
    for (char** entry = environ; *entry; ++entry)
        env.emplace_back(*entry);
    for (const auto& entry : extra_env) {
        auto equals = entry.find('=');
        auto name = entry.substr(0, equals) + "=";
        // Matching on "NAME=" keeps a variable such as NAME2 from being removed along with NAME.
        std::erase_if(env, [&](const std::string& e) { return e.starts_with(name); });
        if (equals != std::string::npos)
            env.push_back(entry);
    }
    std::vector<char*> argp, envp;
    // These pointers point into argv and env, which outlive the spawn call.
    for (auto& a : argv)
        argp.push_back(a.data());
    argp.push_back(nullptr);
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Standard error duplicates the output file just opened, so both streams land in one file.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (keep_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, keep_fd, 3); // also clears close-on-exec
    int result = posix_spawnp(&m_pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // A failed spawn leaves m_pid at -1, so started() and running() report false and the
    // destructor sends no signal.
    if (result != 0)
        m_pid = -1;
}

Child::~Child()
{
    if (m_pid > 0 && !m_reaped) {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
}

bool Child::running()
{
    if (m_pid <= 0 || m_reaped)
        return false;
    int status = 0;
    // A reaped pid must not be waited on again, so m_reaped makes later calls answer from memory.
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_reaped = true;
        // A child ended by a signal keeps m_exit_status at -1.
        if (WIFEXITED(status))
            m_exit_status = WEXITSTATUS(status);
    }
    return !m_reaped;
}


VirtualScreen::VirtualScreen(int width, int height)
{
    int fds[2];
    // Close-on-exec keeps both pipe ends out of Xvfb except the write end duplicated onto its fd
    // 3.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return;
    auto geometry = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // -noreset: by default the server resets whenever its last client leaves, and a client
    // connecting during that reset is turned away. A screenshot taken before the launcher has
    // connected is such a last client, so without it the launcher could find no display.
    m_server = std::make_unique<Child>(
        std::vector<std::string> { "Xvfb", "-displayfd", "3", "-screen", "0", geometry, "-nolisten", "tcp", "-noreset" },
        std::vector<std::string> {}, fds[1]);
    ::close(fds[1]);
    std::string number;
    auto deadline = std::chrono::steady_clock::now() + 20s;
    // Digits are read one byte at a time until the newline Xvfb writes after the number, for at
    // most 20 s, polling every 100 ms.
    while (std::chrono::steady_clock::now() < deadline && m_server->started()) {
        pollfd p { fds[0], POLLIN, 0 };
        if (::poll(&p, 1, 100) <= 0)
            continue;
        char c;
        // With the parent's copy of the write end closed, a read of 0 bytes means Xvfb has exited
        // or closed its end.
        if (::read(fds[0], &c, 1) != 1)
            break;
        if (c == '\n')
            break;
        number += c;
    }
    ::close(fds[0]);
    // With no number the display stays empty, which display() reports.
    if (!number.empty())
        m_display = ":" + number;
}

// ImageMagick's import, run without a shell; the PNG comes on its output and is kept in `file`.
sys::RgbaImage VirtualScreen::screenshot(const std::filesystem::path& file) const
{
    auto shot = run_program(on_path("import"), { "-display", m_display, "-window", "root", "png:-" });
    if (shot.exit_status != 0)
        return {};
    // The file is written before decoding, so even an undecodable image leaves its bytes on disk.
    write_file(file, shot.out);
    auto image = sys::png::decode(shot.out);
    return image.ok() ? image.release_value() : sys::RgbaImage {};
}

std::ostream& operator<<(std::ostream& out, const Rgb& c)
{
    return out << fmt::format("#{:02X}{:02X}{:02X}", c.r, c.g, c.b);
}

Rgb at(const sys::RgbaImage& image, std::uint32_t x, std::uint32_t y)
{
    const auto* p = image.pixel(x, y);
    // Only red, green and blue are taken; alpha is ignored.
    return { p[0], p[1], p[2] };
}

bool near(Rgb a, Rgb b, int tolerance)
{
    // Each channel is checked on its own: (200, 100, 50) against (205, 98, 50) with tolerance 5 is
    // near, but against (206, 100, 50) it is not.
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

bool shows(const sys::RgbaImage& shot, const Probe& probe)
{
    // The bounds test comes first, so at() never reads outside the image.
    return probe.x < shot.width && probe.y < shot.height && near(at(shot, probe.x, probe.y), probe.expected, probe.tolerance);
}

bool VirtualScreen::click(int x, int y) const
{
    ProgramOptions options;
    options.extra_env = { "DISPLAY=" + m_display };
    auto done = run_program(on_path("xdotool"), { "mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1" }, options);
    return done.exit_status == 0;
}

sys::RgbaImage wait_for_probes(const VirtualScreen& screen, Child& program, const std::vector<Probe>& probes,
    const std::filesystem::path& file, std::uint32_t width, std::uint32_t height)
{
    sys::RgbaImage last;
    (void)eventually([&] {
        // Once the program has ended, waiting stops with whatever last holds.
        if (!program.running())
            return true;
        auto shot = screen.screenshot(file);
        // An empty image from a failed screenshot is not kept, so last stays the latest shot of
        // the wanted size.
        if (shot.width != width || shot.height != height)
            return false;
        last = std::move(shot);
        return std::all_of(probes.begin(), probes.end(), [&](const Probe& p) { return shows(last, p); });
    }, 20s, SCREEN_POLL_PERIOD);
    return last;
}

std::string mismatches(const sys::RgbaImage& shot, const std::vector<Probe>& probes)
{
    std::string lines;
    for (const auto& p : probes) {
        // A probe outside the image is reported as such rather than compared.
        if (p.x >= shot.width || p.y >= shot.height)
            lines += fmt::format("{} at ({}, {}): outside the screenshot\n", p.what, p.x, p.y);
        else if (!shows(shot, p))
            lines += fmt::format("{} at ({}, {}): {} instead of {}\n", p.what, p.x, p.y,
                fmt::streamed(at(shot, p.x, p.y)), fmt::streamed(p.expected));
    }
    return lines;
}

} // namespace vexmor::test
