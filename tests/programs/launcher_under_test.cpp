// The launcher's own entry, with the release key and the addresses of Mojang's and the skin
// servers taken from the environment, so that tests can run the real command line and windows
// as a child process against loopback servers signed with their own keys.
// "--test-clean-up" runs the start-up clean-up that a main window would run.

#include <cstdlib>
#include <string_view>

#include "launcher/start.hpp"
#include "release.hpp"
#include "settings.hpp"

int main(int argc, char** argv)
{
    using namespace vexmor;
    auto values = settings::current();
    if (const char* key = std::getenv("VEXMOR_TEST_RELEASE_PUBLIC_KEY"))
        values.release_public_key = key;
    if (const char* url = std::getenv("VEXMOR_TEST_VERSION_MANIFEST_URL"))
        values.version_manifest_url = url;
    if (const char* url = std::getenv("VEXMOR_TEST_ASSET_BASE_URL"))
        values.asset_base_url = url;
    if (const char* url = std::getenv("VEXMOR_TEST_SESSION_PROFILE_URL"))
        values.session_profile_url = url;
    if (const char* url = std::getenv("VEXMOR_TEST_TEXTURE_BASE_URL"))
        values.texture_base_url = url;
    settings::replace(values);
    if (argc > 1 && std::string_view(argv[1]) == "--test-clean-up") {
        release::clean_up_after_update();
        return 0;
    }
    return launcher::main(argc, argv);
}
