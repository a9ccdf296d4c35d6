#include <gtest/gtest.h>

#include <filesystem>

#include "paths.hpp"
#include "support/environment.hpp"
#include "sys/files.hpp"

using namespace vexmor;

TEST(PartFileName, ReplacesTheTextAfterTheLastDot)
{
    struct Case {
        const char* path;
        const char* extension;
        const char* expected;
    };
    const Case cases[] = {
        { "updates/vexmor-launcher-0.2.0", "part", "updates/vexmor-launcher-0.2.part" },
        { "versions/1.2.0/vexmor", "part", "versions/1.2.0/vexmor.part" },
        { "MacOS/vexmor-launcher", "old", "MacOS/vexmor-launcher.old" },
        { "launcher/accounts.json", "tmp", "launcher/accounts.tmp" },
        { "dir/.hidden", "part", "dir/.hidden.part" },
        { "dir/name.", "part", "dir/name.part" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(sys::with_replaced_extension(c.path, c.extension).string(), c.expected) << c.path;
}
