// The launcher's own entry, with build settings taken from the environment so that tests can
// run the real command line and the real windows as child processes against their loopback
// servers (release servers signed with their own keys, the sign-in chain, the session and
// texture servers). "--test-clean-up" runs the start-up clean-up that a main window would run.

#include <cstdlib>
#include <string_view>

#include "launcher/start.hpp"
#include "release.hpp"
#include "settings.hpp"

int main(int argc, char** argv)
{
    using namespace vexmor;
    using Setting = std::string settings::Settings::*;
    struct Override {
        const char* variable;
        Setting setting;
    };
    static const Override overrides[] = {
        { "VEXMOR_TEST_RELEASE_PUBLIC_KEY", &settings::Settings::release_public_key },
        { "VEXMOR_TEST_OAUTH_BASE_URL", &settings::Settings::oauth_base_url },
        { "VEXMOR_TEST_XBOX_USER_AUTH_URL", &settings::Settings::xbox_user_auth_url },
        { "VEXMOR_TEST_XSTS_AUTHORIZE_URL", &settings::Settings::xsts_authorize_url },
        { "VEXMOR_TEST_GAME_LOGIN_URL", &settings::Settings::game_login_url },
        { "VEXMOR_TEST_GAME_PROFILE_URL", &settings::Settings::game_profile_url },
        { "VEXMOR_TEST_VERSION_MANIFEST_URL", &settings::Settings::version_manifest_url },
        { "VEXMOR_TEST_ASSET_BASE_URL", &settings::Settings::asset_base_url },
        { "VEXMOR_TEST_SESSION_PROFILE_URL", &settings::Settings::session_profile_url },
        { "VEXMOR_TEST_TEXTURE_BASE_URL", &settings::Settings::texture_base_url },
    };
    auto values = settings::current();
    for (const auto& o : overrides) {
        if (const char* value = std::getenv(o.variable))
            values.*o.setting = value;
    }
    settings::replace(values);
    if (argc > 1 && std::string_view(argv[1]) == "--test-clean-up") {
        release::clean_up_after_update();
        return 0;
    }
    return launcher::main(argc, argv);
}
