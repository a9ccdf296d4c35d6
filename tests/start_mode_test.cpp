/*
 * Table-driven tests fix how the launcher reads how it was started: preview_name picks the screen
 * named after the first "--screen", choose_start_mode maps the arguments and StartFacts to Setup,
 * Uninstall or Launcher, and is_build_output_path judges a path's components. The facts for the
 * choice tests are built by hand, so those tests touch no files. The last test calls
 * read_start_facts for real, steering it with HOME, VEXMOR_HOME and a symbolic link placed where
 * the installed copy lives under HOME.
 */
#include <gtest/gtest.h>

#include "launcher/start_mode.hpp"
#include "support/environment.hpp"
#include "sys/files.hpp"

using namespace vexmor;
using launcher::StartFacts;
using launcher::StartMode;

namespace {

using Args = std::vector<std::string>;

// Gives a printable name so a failed EXPECT_STREQ shows the modes by name; "?" is reached only for
// a value outside the three enumerators.
const char* mode_name(StartMode mode)
{
    switch (mode) {
    case StartMode::Setup:
        return "Setup";
    case StartMode::Uninstall:
        return "Uninstall";
    case StartMode::Launcher:
        return "Launcher";
    }
    return "?";
}

// Facts for a readable executable path with both flags false, in the field order executable,
// installed_copy, home_set.
StartFacts at(const char* path)
{
    return StartFacts { std::filesystem::path(path), false, false };
}

} // namespace

// Only the first "--screen" counts, even at index 0, and the argument after it is taken as is,
// empty or option-like, with given true. With nothing after it the name falls back to "login" and
// given is false, so {"--screen", "x", "--screen"} yields "x" because the trailing one is never
// looked at.
TEST(StartPreviewName, TakesTheArgumentAfterTheFirstScreen)
{
    struct Case {
        const char* name;
        Args arguments;
        const char* preview;
        bool given;
    };
    const Case cases[] = {
        { "no screen", { "vexmor" }, "login", false },
        { "screen main", { "vexmor", "--screen", "main" }, "main", true },
        { "screen last", { "vexmor", "--portable", "--screen" }, "login", false },
        { "screen empty", { "vexmor", "--screen", "" }, "", true },
        { "screen followed by an option", { "vexmor", "--screen", "--portable" }, "--portable", true },
        { "two screens, first wins", { "vexmor", "--screen", "a", "--screen", "b" }, "a", true },
        { "first screen last, later ignored", { "--screen", "x", "--screen" }, "x", true },
        { "explicit login", { "vexmor", "--screen", "login" }, "login", true },
        { "screen as argument 0", { "--screen", "log" }, "log", true },
    };
    for (const auto& c : cases) {
        auto preview = launcher::preview_name(c.arguments);
        EXPECT_EQ(preview.name, c.preview) << c.name;
        EXPECT_EQ(preview.given, c.given) << c.name;
    }
}

// The table encodes a rule order. "--uninstall" anywhere wins. Then an installed copy with a
// readable path, VEXMOR_HOME, an exact "--portable" or any "--screen" (even with no value) gives
// Launcher. Then a path component that is "target", starts with "target-" or ends with "-target"
// gives Launcher, counting the file name and relative paths. Everything else is Setup.
TEST(StartModeChoice, FirstMatchingRuleWins)
{
    StartFacts plain = at("/Users/x/Downloads/vexmor-launcher");
    StartFacts installed = plain;
    installed.installed_copy = true;
    StartFacts home = plain;
    home.home_set = true;
    // With no executable path, installed_copy is voided, but home_set and the options still count.
    StartFacts unreadable { std::nullopt, false, false };
    StartFacts unreadable_home { std::nullopt, false, true };
    // The installed-copy test only counts when the executable's path could be read.
    StartFacts unreadable_but_installed { std::nullopt, true, false };

    struct Case {
        const char* name;
        Args arguments;
        StartFacts facts;
        StartMode expected;
    };
    const Case cases[] = {
        { "downloaded copy", { "vexmor" }, plain, StartMode::Setup },
        { "uninstall", { "vexmor", "--uninstall" }, plain, StartMode::Uninstall },
        { "uninstall before portable", { "vexmor", "--portable", "--uninstall" }, plain, StartMode::Uninstall },
        { "uninstall before screen", { "vexmor", "--screen", "setup", "--uninstall" }, installed, StartMode::Uninstall },
        { "installed copy", { "vexmor" }, installed, StartMode::Launcher },
        { "VEXMOR_HOME set", { "vexmor" }, home, StartMode::Launcher },
        { "portable", { "vexmor", "--portable" }, plain, StartMode::Launcher },
        { "screen", { "vexmor", "--screen", "main" }, plain, StartMode::Launcher },
        { "screen as last argument", { "vexmor", "--screen" }, plain, StartMode::Launcher },
        { "portable must match exactly", { "vexmor", "--portable=1" }, plain, StartMode::Setup },
        { "screen name is not an option", { "vexmor", "--screens" }, plain, StartMode::Setup },
        { "unreadable path", { "vexmor" }, unreadable, StartMode::Setup },
        { "unreadable path, installed flag ignored", { "vexmor" }, unreadable_but_installed, StartMode::Setup },
        { "unreadable path with VEXMOR_HOME", { "vexmor" }, unreadable_home, StartMode::Launcher },
        { "unreadable path with portable", { "vexmor", "--portable" }, unreadable, StartMode::Launcher },
        { "cargo-style release folder", { "x" }, at("/Users/x/dev/app/target/release/launcher"), StartMode::Launcher },
        { "deps folder", { "x" }, at("/Users/x/dev/app/target/debug/deps/launcher"), StartMode::Launcher },
        { "target- prefix", { "x" }, at("/Users/x/dev/app/target-x86_64/launcher"), StartMode::Launcher },
        { "-target suffix", { "x" }, at("/Users/x/dev/app/build-target/launcher"), StartMode::Launcher },
        { "targets is not target", { "x" }, at("/Users/x/dev/app/targets/launcher"), StartMode::Setup },
        { "mytarget has no dash", { "x" }, at("/Users/x/dev/app/mytarget/launcher"), StartMode::Setup },
        { "relative path", { "x" }, at("target/launcher"), StartMode::Launcher },
        { "file named target", { "x" }, at("/Users/x/bin/target"), StartMode::Launcher },
    };
    for (const auto& c : cases)
        EXPECT_STREQ(mode_name(launcher::choose_start_mode(c.arguments, c.facts)), mode_name(c.expected)) << c.name;
}

TEST(StartModeChoice, NonUtf8PathComponentsAreStillTested)
{
    // A component that is not UTF-8 gets replacement characters and does not match, but the
    // components after it are still looked at.
    EXPECT_TRUE(launcher::is_build_output_path("/x/\xff\xfe/target/launcher"));
    // "target" followed by a replacement character is neither exactly "target" nor prefixed
    // "target-", while the later case still ends in "-target".
    EXPECT_FALSE(launcher::is_build_output_path("/x/target\xff/launcher"));
    EXPECT_TRUE(launcher::is_build_output_path("/x/\xff-target/launcher"));
}

TEST(StartFactsReading, FindsTheInstalledCopyAndVexmorHome)
{
    // HOME points at a fresh temporary directory, so nothing exists yet where the installed copy
    // would be.
    test::TempDir home;
    {
        test::ScopedEnv user_home("HOME", home.path().string());
        // VEXMOR_HOME is removed here, so home_set must come out false.
        test::ScopedEnv data(std::string("VEXMOR_HOME"), std::nullopt);
        auto facts = launcher::read_start_facts();
        ASSERT_TRUE(facts.executable.has_value());
        EXPECT_FALSE(facts.installed_copy) << "the test binary is not the installed copy";
        EXPECT_FALSE(facts.home_set);
    }
    {
        test::ScopedEnv data("VEXMOR_HOME", std::string());
        EXPECT_TRUE(launcher::read_start_facts().home_set) << "an empty VEXMOR_HOME counts as set";
    }
    // The running test program placed (by a symbolic link) where the installed copy lives.
    auto bundle_exe = home / "Applications/Vexmor.app/Contents/MacOS/vexmor-launcher";
    std::filesystem::create_directories(bundle_exe.parent_path());
    auto self = sys::executable_path();
    ASSERT_TRUE(self.ok());
    // A symbolic link rather than a copy, so the bundle path leads to the very binary running this
    // test.
    std::filesystem::create_symlink(self.value(), bundle_exe);
    // HOME is set again at this level, outside the earlier blocks, so that it covers the call
    // below.
    test::ScopedEnv user_home("HOME", home.path().string());
    EXPECT_TRUE(launcher::read_start_facts().installed_copy);
}
