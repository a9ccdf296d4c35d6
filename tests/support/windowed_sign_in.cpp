/*
 * Runs a launcher on a virtual screen against fake identity and skin servers and takes it through
 * a device-code sign-in as a person would. The constructor gives the identity server a device code
 * and a token endpoint that answers "authorization_pending", so the launcher keeps polling. It
 * then passes every service address to the launcher through its environment. sign_in chains the
 * steps in order: wait for the new-user card, click its button, and wait for a token request. It
 * then switches the token answer to success with approve and waits for the accounts file the
 * launcher writes.
 */
#include "support/windowed_sign_in.hpp"

#include <fmt/format.h>

#include "support/command.hpp"
#include "support/eventually.hpp"
#include "support/loopback.hpp"
#include "support/png_images.hpp"

namespace vexmor::test {

using namespace std::chrono_literals;

namespace {

constexpr std::chrono::milliseconds STEP_LIMIT = 20s;

// The centre of "Microsoft Login" on the new-user card as a person finds it: the card, 380 x 184,
// is centred in the 882 x 536 window at (251, 176); its content starts inside a 1-pixel border,
// and the 340 x 26 button lies at (20, 134) in it.
std::pair<int, int> microsoft_button()
{
    // This works out to (442, 324).
    return { 251 + 1 + 20 + 170, 176 + 1 + 134 + 13 };
}

} // namespace

WindowedSignIn::WindowedSignIn(const std::vector<std::string>& extra_env)
{
    m_identity.answer(IdentityServer::DEVICE_CODE,
        { { 200, fmt::format(R"({{"user_code":"{}","device_code":"{}","verification_uri":"https://login.example.test/device",)"
                             R"("expires_in":900,"interval":1}})",
              IdentityServer::USER_CODE, IdentityServer::DEVICE_CODE_VALUE) } });
    // A 400 with "authorization_pending" keeps the launcher waiting for approval rather than
    // failing.
    m_identity.answer(IdentityServer::TOKEN, { { 400, R"({"error":"authorization_pending"})" } });
    m_skins.serve_player(IdentityServer::PROFILE_ID, png_file(test_skin()));
    settings::Settings pointed;
    m_identity.point(pointed);
    // The settings object only carries addresses: they are copied into the environment below.
    m_skins.point(pointed);

    std::vector<std::string> env = {
        "DISPLAY=" + m_screen.display(),
        "SDL_VIDEODRIVER=x11",
        "VEXMOR_HOME=" + m_home.path().string(),
        "VEXMOR_RELEASE_URL=" + m_nowhere.base_url(),
        "VEXMOR_TEST_OAUTH_BASE_URL=" + pointed.oauth_base_url,
        "VEXMOR_TEST_XBOX_USER_AUTH_URL=" + pointed.xbox_user_auth_url,
        "VEXMOR_TEST_XSTS_AUTHORIZE_URL=" + pointed.xsts_authorize_url,
        "VEXMOR_TEST_GAME_LOGIN_URL=" + pointed.game_login_url,
        "VEXMOR_TEST_GAME_PROFILE_URL=" + pointed.game_profile_url,
        "VEXMOR_TEST_SESSION_PROFILE_URL=" + pointed.session_profile_url,
        "VEXMOR_TEST_TEXTURE_BASE_URL=" + pointed.texture_base_url,
    };
    // Child applies entries in order, replacing by name, so a caller's entry overrides the default
    // of the same name.
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    m_launcher = std::make_unique<Child>(std::vector<std::string> { test_program("launcher_under_test") }, env, -1, output_path());
}

std::string WindowedSignIn::output() const
{
    // Empty until the launcher has created its output file.
    return std::filesystem::exists(output_path()) ? read_file(output_path()) : std::string();
}

std::string WindowedSignIn::log() const
{
    auto path = m_home / "logs/launcher.log";
    return std::filesystem::exists(path) ? read_file(path) : std::string();
}

sys::RgbaImage WindowedSignIn::screenshot(const std::string& name)
{
    return m_screen.screenshot(m_home / name);
}

int WindowedSignIn::figure_pixels(const sys::RgbaImage& shot)
{
    int count = 0;
    // The scan is clipped to the shot, so a small or empty image counts nothing outside it.
    for (std::uint32_t y = PANEL_Y; y < PANEL_Y + PANEL_H && y < shot.height; ++y) {
        for (std::uint32_t x = PANEL_X; x < PANEL_X + PANEL_W && x < shot.width; ++x) {
            const auto* p = shot.pixel(x, y);
            // A pixel counts when blue dominates: (20, 60, 160) counts, but (120, 100, 160) does
            // not, since 160 is not above 120 + 60.
            if (p[2] > 100 && p[2] > p[0] + 60 && p[2] > p[1] + 30)
                ++count;
        }
    }
    return count;
}

bool WindowedSignIn::wait_for_card()
{
    // Plain copies: a lambda may not capture structured bindings before C++20's fix in Clang 16.
    const auto button = microsoft_button();
    const int x = button.first;
    const int y = button.second;
    return eventually([&] {
        auto shot = screenshot("card.png");
        // Screenshots of another size, including the empty image of a failed capture, are not
        // sampled.
        if (shot.width != static_cast<std::uint32_t>(WIDTH) || shot.height != static_cast<std::uint32_t>(HEIGHT))
            return false;
        // The pixel 6 rows above the button's centre must have red above 180 and green below 120
        // before the card counts as drawn.
        const auto* p = shot.pixel(x, y - 6);
        return p[0] > 180 && p[1] < 120; // the primary button's orange
    }, STEP_LIMIT, SCREEN_POLL_PERIOD);
}

bool WindowedSignIn::click_microsoft_login()
{
    auto [x, y] = microsoft_button();
    return m_screen.click(x, y);
}

bool WindowedSignIn::wait_for_polling()
{
    // Any request on the token endpoint shows the click started the device-code flow and the
    // launcher is polling.
    return eventually([&] { return !m_identity.received(IdentityServer::TOKEN).empty(); }, STEP_LIMIT);
}

void WindowedSignIn::approve()
{
    // Replacing the token answer lets the launcher's next poll succeed.
    m_identity.answer(IdentityServer::TOKEN,
        { { 200, fmt::format(R"({{"token_type":"Bearer","access_token":"{}","refresh_token":"{}","expires_in":3600}})",
                     IdentityServer::MS_ACCESS_TOKEN, IdentityServer::MS_REFRESH_TOKEN) } });
}

bool WindowedSignIn::wait_for_account()
{
    // The accounts file appearing is taken as the end of sign-in.
    return eventually([&] { return std::filesystem::exists(m_home / "launcher/accounts.json"); }, STEP_LIMIT);
}

bool WindowedSignIn::sign_in()
{
    // Short-circuiting keeps the order: no click before the card shows and no approval before
    // polling starts, with each wait limited to 20 s.
    if (!wait_for_card() || !click_microsoft_login() || !wait_for_polling())
        return false;
    approve();
    return wait_for_account();
}

} // namespace vexmor::test
