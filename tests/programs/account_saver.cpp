// Saves accounts into the store of the data directory VEXMOR_HOME names, as a launcher
// process of its own would: `account_saver <prefix> <count>` signs in <count> accounts with
// the ids "<prefix>-0", "<prefix>-1", ... one after another. Exits with 0.
#include <cstdlib>
#include <string>

#include "headless/auth/accounts.hpp"

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const std::string prefix = argv[1];
    const int count = std::atoi(argv[2]);
    for (int i = 0; i < count; ++i) {
        const std::string uuid = prefix + "-" + std::to_string(i);
        (void)vexmor::auth::save_and_select({ .name = "P", .uuid = uuid, .token = "t-" + uuid, .refresh = "r-" + uuid, .expires = 1 });
    }
    return 0;
}
