#pragma once
// A real launcher under Xvfb as a smoke test drives it: waits for its log to say something or
// its screen to show the probes' colours, real pointer clicks and window commands (xdotool).
// The window is expected to cover the screen from (0, 0).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/command.hpp"
#include "support/environment.hpp"
#include "support/eventually.hpp"
#include "support/virtual_screen.hpp"

namespace vexmor::test {

// The launcher's log file in its data directory, as it is now; empty while there is none.
inline std::string log_text(const std::filesystem::path& data)
{
    std::ifstream in(data / "logs/launcher.log");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class ScreenSession {
public:
    ScreenSession(VirtualScreen& screen, Child& launcher, const std::filesystem::path& data, std::uint32_t width,
        std::uint32_t height)
        : m_screen(screen)
        , m_launcher(launcher)
        , m_data(data)
        , m_width(width)
        , m_height(height)
    {
    }

    // Waits until the log file holds `text`; false when it never did or the launcher ended.
    bool wait_for_log(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(30))
    {
        bool found = false;
        (void)eventually([&] {
            found = log_text(m_data).find(text) != std::string::npos;
            return found || !m_launcher.running();
        }, limit, std::chrono::milliseconds(50));
        return found;
    }

    // Screenshots until every probe shows its colour (and `also` holds); keeps the last one
    // beside the build under `name` and fails the test for each probe it does not show.
    sys::RgbaImage wait_for_screen(const std::vector<Probe>& probes, const std::string& name,
        const std::function<bool(const sys::RgbaImage&)>& also = {})
    {
        auto path = m_data / name;
        sys::RgbaImage shot;
        (void)eventually([&] {
            if (!m_launcher.running())
                return true;
            shot = m_screen.screenshot(path);
            return shot.width == m_width && shot.height == m_height
                && std::all_of(probes.begin(), probes.end(), [&](const Probe& p) { return shows(shot, p); })
                && (!also || also(shot));
        }, std::chrono::seconds(20), SCREEN_POLL_PERIOD);
        if (std::filesystem::exists(path))
            std::filesystem::copy_file(path, std::filesystem::path(VEXMOR_TEST_PROGRAM_DIR).parent_path() / name,
                std::filesystem::copy_options::overwrite_existing);
        EXPECT_EQ(mismatches(shot, probes), "") << name;
        return shot;
    }

    // xdotool with these arguments on the session's display; true when it succeeded.
    bool xdotool(const std::vector<std::string>& arguments) const
    {
        ProgramOptions options;
        options.extra_env = { "DISPLAY=" + m_screen.display() };
        return run_program(on_path("xdotool"), arguments, options).exit_status == 0;
    }
    // A real pointer press and release at a window point.
    void click(int x, int y) const
    {
        ASSERT_TRUE(xdotool({ "mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1" })) << "xdotool failed";
    }

private:
    VirtualScreen& m_screen;
    Child& m_launcher;
    std::filesystem::path m_data;
    std::uint32_t m_width;
    std::uint32_t m_height;
};

} // namespace vexmor::test
