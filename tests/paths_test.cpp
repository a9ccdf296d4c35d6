/*
 * Checks how the data folder is chosen from VEXMOR_HOME and HOME, which files sit under it, and
 * which folder names count as plain.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "headless/paths.hpp"
#include "support/environment.hpp"

using namespace vexmor;

TEST(DataDirectory, FollowsTheEnvironment)
{
    struct Case {
        const char* name;
        std::optional<std::string> vexmor_home;
        std::optional<std::string> home;
        const char* accounts;
    };
    // VEXMOR_HOME wins over HOME and loses a trailing separator. An empty value gives a relative
    // path, HOME alone leads under Library/Application Support/vexmor, and with neither the path
    // is the relative .vexmor.
    const Case cases[] = {
        { "VEXMOR_HOME", "/tmp/x", "/Users/x", "/tmp/x/launcher/accounts.json" },
        { "VEXMOR_HOME with a trailing separator", "/tmp/x/", std::nullopt, "/tmp/x/launcher/accounts.json" },
        { "empty VEXMOR_HOME", "", "/Users/x", "launcher/accounts.json" },
        { "HOME", std::nullopt, "/Users/x", "/Users/x/Library/Application Support/vexmor/launcher/accounts.json" },
        { "neither", std::nullopt, std::nullopt, ".vexmor/launcher/accounts.json" },
    };
    for (const auto& c : cases) {
        // A nullopt value leaves the variable unset for the case; each ScopedEnv restores it when
        // the loop body ends.
        test::ScopedEnv vexmor_home("VEXMOR_HOME", c.vexmor_home);
        test::ScopedEnv home("HOME", c.home);
        EXPECT_EQ(paths::accounts_path().string(), c.accounts) << c.name;
    }
    test::ScopedEnv vexmor_home("VEXMOR_HOME", "/tmp/x");
    EXPECT_EQ(paths::game_executable_path("2.0.1").string(), "/tmp/x/versions/2.0.1/vexmor");
    EXPECT_EQ(paths::news_cache_path().string(), "/tmp/x/launcher/news.json");
    EXPECT_EQ(paths::updates_dir().string(), "/tmp/x/launcher/updates");
    // Empty names, the two dot names and names with either kind of separator are refused, while
    // "..." and names that merely start with a dot pass.
    for (const char* bad : { "", ".", "..", "a/b", "a\\b", "../x" })
        EXPECT_FALSE(paths::is_plain_folder_name(bad)) << bad;
    for (const char* good : { "2.0.1", "...", "2.0-beta", ".hidden" })
        EXPECT_TRUE(paths::is_plain_folder_name(good)) << good;
}
