// The launcher's own entry, with the release key taken from the environment so that tests can
// run the real command line as a child process against servers signed with their own keys.
// "--test-clean-up" runs the start-up clean-up that a main window would run.

#include <cstdlib>
#include <string_view>

#include "launcher/start.hpp"
#include "release.hpp"
#include "settings.hpp"

int main(int argc, char** argv)
{
    using namespace vexmor;
    if (const char* key = std::getenv("VEXMOR_TEST_RELEASE_PUBLIC_KEY")) {
        auto values = settings::current();
        values.release_public_key = key;
        settings::replace(values);
    }
    if (argc > 1 && std::string_view(argv[1]) == "--test-clean-up") {
        release::clean_up_after_update();
        return 0;
    }
    return launcher::main(argc, argv);
}
