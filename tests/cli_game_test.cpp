/*
 * Tests the launcher's command-line modes by running them, in process through run_cli or as a
 * separate program. --build prints changing statuses against a local version server. --play starts
 * an installed fake game under a saved account and relays its output and exit. --install and
 * --uninstall make and remove an app bundle and desktop link. Fixtures point the home and data
 * environment variables at temporary folders, and the fake game's behaviour is chosen per case
 * through VEXMOR_FAKE_GAME.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <set>

#include "headless/auth/accounts.hpp"
#include "headless/install.hpp"
#include "headless/paths.hpp"
#include "support/command.hpp"
#include "support/environment.hpp"
#include "support/eventually.hpp"
#include "support/mojang_server.hpp"
#include "support/virtual_screen.hpp"

using namespace vexmor;
namespace fs = std::filesystem;

namespace {

// The fake game is built beside the tests, in the directory the build names in
// VEXMOR_TEST_PROGRAM_DIR.
const fs::path FAKE_GAME = fs::path(VEXMOR_TEST_PROGRAM_DIR) / "fake_game";

// Splits output at each '\n' and expects it to end with one. For "a\nb\n" it gives {"a", "b"} with
// start at 4, the size. Text after the last '\n' is dropped and reported as a failure, and empty
// text gives no lines.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    EXPECT_EQ(start, text.size()) << "the output ends without a line end: " << text;
    return lines;
}

void install_fake_game(const std::string& version)
{
    // copy_file with default options reports an error if the target already exists, so this is
    // called once per version and home.
    const fs::path executable = paths::game_executable_path(version);
    fs::create_directories(executable.parent_path());
    fs::copy_file(FAKE_GAME, executable);
}

} // namespace

TEST(BuildCommand, PrintsChangedStatusesThenBuilt)
{
    test::MojangTestHome home;
    auto& server = home.server();
    const std::string jar = test::make_zip({ { "a.class", "x" } });
    sys::Json objects = sys::Json::object();
    // Forty objects give the asset step enough work to report progress more than once.
    for (int i = 0; i < 40; ++i)
        objects["o" + std::to_string(i)] = { { "hash", server.add_object("object " + std::to_string(i)) }, { "size", 8 } };
    server.publish(jar, sys::Json { { "objects", objects } }.dump());
    // One slow answer keeps the build running across a few looks.
    server.delay(test::MojangServer::INDEX_PATH, std::chrono::milliseconds(700));

    const std::string out = test::run_cli({ "vexmor-launcher", "--build" });
    const auto lines = lines_of(out);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.back(), "built");
    // Nothing but the known statuses, each printed only when it changed; the last one seen
    // repeats right before "built".
    const std::set<std::string> known = { "Building: looking up Minecraft 1.8.9",
        "Building: downloading the Minecraft 1.8.9 jar", "Building: downloading the asset list" };
    // Every line but the last must be a known status or an asset progress line starting "Building:
    // assets ".
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
        EXPECT_TRUE(known.count(lines[i]) || lines[i].rfind("Building: assets ", 0) == 0) << lines[i];
    // The bound i + 2 < size leaves out the last status. With five lines it compares 1 with 0 and
    // 2 with 1, but not 3 with 2, so the status repeated right before "built" is allowed.
    for (std::size_t i = 1; i + 2 < lines.size(); ++i)
        EXPECT_NE(lines[i], lines[i - 1]) << lines[i];
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Building: downloading the asset list"), lines.end());
    // The marker file records a finished build; the failure test checks that it is absent.
    EXPECT_TRUE(fs::exists(home.data() / "assets/vexmor-built"));
}

TEST(BuildCommand, AFailureIsOneLineAndNoMarker)
{
    test::MojangTestHome home;
    // An empty version list makes the lookup of the game version fail.
    home.server().put(test::MojangServer::MANIFEST_PATH, R"({"versions": []})");
    // The first look may come before or after the build's first status.
    const std::string out = test::run_cli({ "vexmor-launcher", "--build" });
    const std::string failed = "build failed: Mojang's version list has no 1.8.9\n";
    EXPECT_TRUE(out == failed || out == "Building: looking up Minecraft 1.8.9\n" + failed) << out;
    EXPECT_FALSE(fs::exists(home.data() / "assets/vexmor-built"));
}

class PlayCommand : public ::testing::Test {
protected:
    test::TempDir dir;
    // The launcher's data goes to the temporary folder through VEXMOR_HOME.
    test::ScopedEnv home { "VEXMOR_HOME", dir.path().string() };
    // Expired long ago: "--play" still uses it as saved.
    auth::Account account { "Alex", "ec561538f3fd461daff5086b22154bce", "stale-token", "refresh", 0 };
};

TEST_F(PlayCommand, NeedsASavedSignInAndAnInstalledGame)
{
    // The same message comes with no account, and again with an account saved but no game
    // installed.
    EXPECT_EQ(test::run_cli({ "vexmor-launcher", "--play" }), "needs a saved sign-in and an installed game\n");
    EXPECT_TRUE(auth::save_and_select(account).ok());
    EXPECT_EQ(test::run_cli({ "vexmor-launcher", "--play" }), "needs a saved sign-in and an installed game\n");
}

TEST_F(PlayCommand, FollowsTheGameToItsEnd)
{
    EXPECT_TRUE(auth::save_and_select(account).ok());
    install_fake_game("1.2.0");
    struct Case {
        const char* mode;
        std::string expected;
    };
    // Game lines come prefixed "[game] ", followed by one exit line with the status, or the signal
    // number and name.
    const Case cases[] = {
        { "lines", "[game] a\n[game] b\n[game] c\ngame exited: exit status: 0\n" },
        // Only a carriage return before a line feed is a line end.
        { "cr-last", "[game] x\ry\r\ngame exited: exit status: 0\n" },
        { "exit:7", "game exited: exit status: 7\n" },
        { "signal:9", "game exited: signal: 9 (SIGKILL)\n" },
        // Writing on after an invalid line does not end the game.
        { "bad-utf8", "[game] err 1\n[game] out 1\n[game] out 2\ngame exited: exit status: 0\n" },
        // A line that arrives after the exit was seen still comes before the exit line.
        { "late:300", "[game] first\n[game] late\ngame exited: exit status: 0\n" },
        // A process left behind that keeps the pipe open does not hold the exit line back for
        // long; what it writes later is not waited for.
        { "late:5000", "[game] first\ngame exited: exit status: 0\n" },
    };
    for (const auto& c : cases) {
        test::ScopedEnv mode("VEXMOR_FAKE_GAME", c.mode);
        EXPECT_EQ(test::run_cli({ "vexmor-launcher", "--play" }), c.expected) << c.mode;
    }
    // The fake game writes the arguments it received to received.txt one per line, so each option
    // and its value show as consecutive lines.
    const std::string received = test::read_file(dir / "received.txt");
    EXPECT_NE(received.find("--accessToken\nstale-token\n"), std::string::npos) << received;
    EXPECT_NE(received.find("--username\nAlex\n"), std::string::npos) << received;
    // The saved token is unchanged, so --play used it without refreshing.
    EXPECT_EQ(auth::selected_account()->token, "stale-token");
}

TEST_F(PlayCommand, PrintsEveryLineOfAGameThatEndsRightAfterItsLastWrite)
{
    EXPECT_TRUE(auth::save_and_select(account).ok());
    install_fake_game("1.2.0");
    test::ScopedEnv mode("VEXMOR_FAKE_GAME", "flood");
    const auto lines = lines_of(test::run_cli({ "vexmor-launcher", "--play" }));
    // 20000 game lines plus the exit line. The first and last game lines show nothing is lost when
    // the game ends right after writing.
    ASSERT_EQ(lines.size(), 20001u);
    EXPECT_EQ(lines[0], "[game] line 1");
    EXPECT_EQ(lines[19999], "[game] line 20000");
    EXPECT_EQ(lines[20000], "game exited: exit status: 0");
}

// The game and what it starts keep running whatever becomes of the launcher process that reads
// their output: writing on into an output nobody reads fails for them, and ends neither. The
// fake game's processes say in "<who>-wrote.txt" what their writes answered, once the test has
// let them write by making "go".
class GameOutlivingTheLauncher : public PlayCommand {
protected:
    // Each test starts with a saved account and an installed game.
    GameOutlivingTheLauncher()
    {
        EXPECT_TRUE(auth::save_and_select(account).ok());
        install_fake_game("1.2.0");
    }
    // Writing "go" on teardown releases any fake process still waiting, even when a test ended
    // before it did so itself.
    ~GameOutlivingTheLauncher() override { test::write_file(dir / "go", ""); }

    // What the process `who` found when it wrote, once it says (at most 20 s from now).
    std::string writes_of(const std::string& who)
    {
        const fs::path said = dir / (who + "-wrote.txt");
        // A missing file after 20 s means the process died on its first write, and the returned
        // text then fails the comparison with a readable reason.
        if (!test::eventually([&] { return fs::exists(said); }, std::chrono::seconds(20)))
            return who + " never wrote: it ended on its first write";
        return test::read_file(said);
    }
    bool started(const std::string& who)
    {
        // The pid file shows the process has started.
        return test::eventually([&] { return fs::exists(dir / (who + "-pid.txt")); }, std::chrono::seconds(20));
    }

    // A separate program, so the launcher can be run and killed as its own process.
    const std::string launcher = test::test_program("launcher_under_test");
};

TEST_F(GameOutlivingTheLauncher, AHelperOfTheGameOutlivesTheEndOfTheWatch)
{
    test::ScopedEnv mode("VEXMOR_FAKE_GAME", "leave-helper");
    // The game exits at once; its helper holds the outputs open past the watch's end.
    auto played = test::run_program(launcher, { "--play" });
    // run_program returns once the launcher ends; the game exited at once, so only its first line
    // came through.
    EXPECT_EQ(played.out, "[game] first\ngame exited: exit status: 0\n");
    ASSERT_TRUE(started("helper"));
    test::write_file(dir / "go", "");
    // Each write the helper made after the watch ended failed with a broken pipe, and the helper
    // lived on to record it.
    EXPECT_EQ(writes_of("helper"), "Broken pipe\nBroken pipe\n");
}

TEST_F(GameOutlivingTheLauncher, TheGameAndItsHelperOutliveAKilledLauncher)
{
    test::ScopedEnv mode("VEXMOR_FAKE_GAME", "outlive");
    test::Child playing({ launcher, "--play" }, {});
    ASSERT_TRUE(playing.started());
    ASSERT_TRUE(started("game"));
    ASSERT_TRUE(started("helper"));
    // SIGKILL gives the launcher no chance to clean up or end its children.
    ASSERT_EQ(::kill(playing.pid(), SIGKILL), 0);
    // Waits until the launcher is gone before releasing the game and its helper.
    ASSERT_TRUE(test::eventually([&] { return !playing.running(); }, std::chrono::seconds(20)));

    test::write_file(dir / "go", "");
    EXPECT_EQ(writes_of("game"), "Broken pipe\nBroken pipe\n");
    EXPECT_EQ(writes_of("helper"), "Broken pipe\nBroken pipe\n");
}

class InstallCommand : public ::testing::Test {
protected:
    test::TempDir home;
    // HOME and VEXMOR_HOME both point into the temporary folder, so the default bundle and desktop
    // link land there.
    test::ScopedEnv home_env { "HOME", home.path().string() };
    test::ScopedEnv data_env { "VEXMOR_HOME", (home / "data").string() };
    fs::path app = home / "Applications/Vexmor.app";
    // The default desktop link goes here, so the folder must exist before installing.
    void SetUp() override { fs::create_directories(home / "Desktop"); }

    test::CommandOutput launcher(const fs::path& program, const std::vector<std::string>& arguments)
    {
        return test::run_program(program.string(), arguments);
    }
};

TEST_F(InstallCommand, PrintsEachStepAndTheInstalledExecutable)
{
    // "--dir" with no value keeps the default bundle path.
    auto run = launcher(VEXMOR_LAUNCHER_EXE, { "--install", "--dir" });
    EXPECT_EQ(run.out,
        "Copying the launcher...\nCreating the app...\nFinishing...\ninstalled " + (app / "Contents/MacOS/vexmor-launcher").string()
            + "\n");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_TRUE(fs::is_symlink(home / "Desktop/Vexmor"));
    // The installed executable is a byte-for-byte copy of the one that ran.
    EXPECT_EQ(test::read_file(app / "Contents/MacOS/vexmor-launcher"), test::read_file(VEXMOR_LAUNCHER_EXE));
}

TEST_F(InstallCommand, OptionsChooseTheFolderAndTheLink)
{
    const fs::path other = home / "Other/Vexmor.app";
    fs::create_directories(home / "links");
    auto run = launcher(VEXMOR_LAUNCHER_EXE,
        { "--install", "--dir", other.string(), "--desktop-dir", (home / "links").string(), "--no-start-menu" });
    EXPECT_EQ(lines_of(run.out).back(), "installed " + (other / "Contents/MacOS/vexmor-launcher").string());
    // The link points at the chosen bundle, and the default desktop gets no link.
    EXPECT_EQ(fs::read_symlink(home / "links/Vexmor"), other);
    EXPECT_FALSE(fs::exists(fs::symlink_status(home / "Desktop/Vexmor")));

    auto quiet = launcher(VEXMOR_LAUNCHER_EXE, { "--install", "--no-desktop" });
    EXPECT_EQ(lines_of(quiet.out).back(), "installed " + (app / "Contents/MacOS/vexmor-launcher").string());
    // After an install with no desktop link, the install record file exists and is empty.
    EXPECT_EQ(test::read_file(app / "vexmor-install.txt"), "");

    // A real folder where the desktop link should go makes the link step fail after the first two
    // steps. The user's file in it is left as it was.
    test::write_file(home / "Desktop/Vexmor/mine.txt", "mine");
    auto refused = launcher(VEXMOR_LAUNCHER_EXE, { "--install" });
    EXPECT_EQ(refused.out,
        "Copying the launcher...\nCreating the app...\ninstall failed: couldn't make the desktop link "
            + (home / "Desktop/Vexmor").string() + " (File exists (os error 17))\n");
    EXPECT_EQ(test::read_file(home / "Desktop/Vexmor/mine.txt"), "mine");
}

TEST_F(InstallCommand, TheInstalledCopyReinstallsWithoutCopyingItself)
{
    ASSERT_EQ(launcher(VEXMOR_LAUNCHER_EXE, { "--install", "--no-desktop" }).exit_status, 0);
    fs::remove(app / "Contents/Info.plist");
    // Run from inside the bundle, the copy step leaves no ".old" file behind, and the missing
    // Info.plist is made again.
    auto again = launcher(app / "Contents/MacOS/vexmor-launcher", { "--install", "--no-desktop" });
    EXPECT_EQ(lines_of(again.out).back(), "installed " + (app / "Contents/MacOS/vexmor-launcher").string());
    EXPECT_FALSE(fs::exists(app / "Contents/MacOS/vexmor-launcher.old"));
    EXPECT_TRUE(fs::exists(app / "Contents/Info.plist"));
}

TEST_F(InstallCommand, UninstallFromInsideABundleRemovesThatBundle)
{
    const fs::path other = home / "Other/Vexmor.app";
    ASSERT_EQ(launcher(VEXMOR_LAUNCHER_EXE, { "--install", "--no-desktop" }).exit_status, 0);
    ASSERT_EQ(launcher(VEXMOR_LAUNCHER_EXE, { "--install", "--dir", other.string() }).exit_status, 0);
    test::write_file(home / "data/launcher/accounts.json", "{}");

    // The second install made the desktop link for other, so uninstalling from inside other
    // removes both, while the default bundle and the data stay.
    auto removed = launcher(other / "Contents/MacOS/vexmor-launcher", { "--uninstall", "--silent" });
    EXPECT_EQ(removed.out, "removed\n");
    EXPECT_FALSE(fs::exists(other));
    EXPECT_FALSE(fs::exists(fs::symlink_status(home / "Desktop/Vexmor")));
    EXPECT_TRUE(fs::exists(app / "Contents/MacOS/vexmor-launcher"));
    EXPECT_TRUE(fs::exists(home / "data/launcher/accounts.json"));
}

TEST_F(InstallCommand, UninstallFromElsewhereRemovesTheDefaultBundleAndOnRequestTheData)
{
    ASSERT_EQ(launcher(VEXMOR_LAUNCHER_EXE, { "--install" }).exit_status, 0);
    test::write_file(home / "data/launcher/accounts.json", "{}");

    bool recognised = true;
    // The in-process CLI does not recognise --uninstall: it reports recognised as false and
    // nothing is removed.
    test::run_cli({ "vexmor-launcher", "--uninstall" }, &recognised);
    EXPECT_FALSE(recognised);
    EXPECT_TRUE(fs::exists(app));

    // --remove-data also deletes the data folder.
    auto removed = launcher(VEXMOR_LAUNCHER_EXE, { "--uninstall", "--remove-data", "--silent" });
    EXPECT_EQ(removed.out, "removed\n");
    EXPECT_FALSE(fs::exists(app));
    EXPECT_FALSE(fs::exists(fs::symlink_status(home / "Desktop/Vexmor")));
    EXPECT_FALSE(fs::exists(home / "data"));

    // A second uninstall finds nothing to remove and fails with the OS error text.
    auto again = launcher(VEXMOR_LAUNCHER_EXE, { "--uninstall", "--silent" });
    EXPECT_EQ(again.out, "uninstall failed: No such file or directory (os error 2)\n");
}

TEST_F(InstallCommand, ALinkedBundleOrAFolderOfTheUsersIsRefusedAndKept)
{
    test::write_file(home / "Projects/notes.txt", "mine");
    fs::create_directories(app.parent_path());
    // The default bundle path is a symbolic link to a user folder, refused at the first step.
    fs::create_directory_symlink(home / "Projects", app);
    auto linked = launcher(VEXMOR_LAUNCHER_EXE, { "--install", "--no-desktop" });
    EXPECT_EQ(linked.out,
        "Copying the launcher...\ninstall failed: " + app.string() + " is a symbolic link to " + (home / "Projects").string()
            + ", not a folder of its own; the launcher installs only into a folder it makes, so nothing was touched\n");

    test::write_file(home / "Tools/notes.txt", "mine");
    // A chosen folder that already holds a foreign file is refused the same way.
    auto existing = launcher(VEXMOR_LAUNCHER_EXE, { "--install", "--dir", (home / "Tools").string() });
    EXPECT_EQ(existing.out,
        "Copying the launcher...\ninstall failed: " + (home / "Tools").string()
            + " already holds notes.txt and is not a Vexmor install; the launcher installs only into an empty folder or "
              "over its own app, so nothing was touched\n");
    // Each folder still holds only the user's file.
    for (const char* folder : { "Projects", "Tools" }) {
        EXPECT_EQ(test::read_file(home / folder / "notes.txt"), "mine") << folder;
        EXPECT_EQ(std::distance(fs::directory_iterator(home / folder), fs::directory_iterator()), 1) << folder;
    }
}

TEST_F(InstallCommand, TheInstalledCopysUninstallKeepsWhatTheUserPutInTheBundle)
{
    const fs::path tools = home / "Tools";
    ASSERT_EQ(launcher(VEXMOR_LAUNCHER_EXE, { "--install", "--no-desktop", "--dir", tools.string() }).exit_status, 0);
    test::write_file(tools / "notes.txt", "mine");
    // Removes only what the install made, Contents and vexmor-install.txt, keeping the user's
    // notes.txt.
    auto removed = launcher(tools / "Contents/MacOS/vexmor-launcher", { "--uninstall", "--silent" });
    EXPECT_EQ(removed.out, "removed\n");
    EXPECT_EQ(test::read_file(tools / "notes.txt"), "mine");
    EXPECT_FALSE(fs::exists(tools / "Contents"));
    EXPECT_FALSE(fs::exists(tools / "vexmor-install.txt"));
}
