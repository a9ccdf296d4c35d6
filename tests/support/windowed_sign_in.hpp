#pragma once
// The real launcher (the test build of its entry) under Xvfb at the main window's size,
// pointed at loopback identity, game-services, session and texture servers, signed in through
// its window as a person would: "Microsoft Login" clicked with xdotool, the code approved on
// the identity server's side. For smoke tests and benchmarks.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/environment.hpp"
#include "support/identity_server.hpp"
#include "support/loopback.hpp"
#include "support/skin_server.hpp"
#include "support/virtual_screen.hpp"

namespace vexmor::test {

class WindowedSignIn {
public:
    static constexpr int WIDTH = 882;
    static constexpr int HEIGHT = 536;
    // The player panel of the home view at that size, in window pixels.
    static constexpr std::uint32_t PANEL_X = 6 + 1 + (WIDTH - 304);
    static constexpr std::uint32_t PANEL_Y = 34 + 1;
    static constexpr std::uint32_t PANEL_W = 290;
    static constexpr std::uint32_t PANEL_H = HEIGHT - 97;

    // Starts the screen, the servers (the player's skin is the test skin) and the launcher with
    // these extra environment entries ("NAME=value").
    explicit WindowedSignIn(const std::vector<std::string>& extra_env = {});

    // Each step waits up to 20 s; false when it did not happen.
    bool wait_for_card();
    bool click_microsoft_login();
    bool wait_for_polling();
    void approve();
    bool wait_for_account();
    // All of the above in order.
    bool sign_in();

    VirtualScreen& screen() { return m_screen; }
    IdentityServer& identity() { return m_identity; }
    // Serves the test skin until told otherwise (before signing in, for another skin).
    SkinServer& skins() { return m_skins; }
    const TempDir& home() const { return m_home; }
    std::filesystem::path output_path() const { return m_home / "output.txt"; }
    std::string output() const;
    std::string log() const;
    Child& launcher() { return *m_launcher; }
    // Where a screenshot taken now goes, and the screenshot.
    sys::RgbaImage screenshot(const std::string& name);
    // Pixels of the player panel in the test skin's shirt and trouser blues, shaded or not, in a
    // screenshot: nothing else on the home view is blue, so a few hundred mean the figure shows.
    static int figure_pixels(const sys::RgbaImage& shot);

private:
    VirtualScreen m_screen { WIDTH, HEIGHT };
    TempDir m_home;
    IdentityServer m_identity;
    SkinServer m_skins;
    UnreachablePort m_nowhere; // the release server
    std::unique_ptr<Child> m_launcher;
};

} // namespace vexmor::test
