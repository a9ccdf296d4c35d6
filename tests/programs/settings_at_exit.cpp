// Reads the settings once more while the process ends, after the statics made since the start
// have been destroyed, as a detached job thread that is still running at exit would. Prints the
// release URL at the start and again then: the two lines are the same when the settings live
// as long as the process.
#include <cstdio>
#include <cstdlib>

#include "headless/settings.hpp"

namespace {

void print_release_url()
{
    std::printf("%s\n", vexmor::settings::current().default_release_url.c_str());
    std::fflush(stdout);
}

} // namespace

int main()
{
    // Registered before the settings are first used, so it runs after whatever they made.
    std::atexit(print_release_url);
    print_release_url();
    return 0;
}
