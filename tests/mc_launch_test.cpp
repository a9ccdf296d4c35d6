#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "auth.hpp"
#include "mc.hpp"
#include "support/environment.hpp"

using namespace vexmor;
namespace fs = std::filesystem;

namespace {

const fs::path FAKE_GAME = fs::path(VEXMOR_TEST_PROGRAM_DIR) / "fake_game";

auth::Account player()
{
    return { "Steve", "069a79f444e94726a5befca90e38aaf5", "game-token", "refresh-token", 0 };
}

int wait_for_end(const mc::GameProcess& game)
{
    for (;;) {
        auto status = process::try_wait(game.pid);
        if (!status.ok())
            throw std::runtime_error(status.error_text());
        if (*status)
            return **status;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Collects lines until `count` have arrived (the readers run on after the game has ended).
std::vector<std::string> collect(mc::GameOutput& output, std::size_t count)
{
    std::vector<std::string> lines;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (lines.size() < count && std::chrono::steady_clock::now() < deadline) {
        for (auto& line : mc::take_game_output(output))
            lines.push_back(std::move(line));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return lines;
}

std::string expected_report(const fs::path& data)
{
    return "--gameDir\n" + data.string() + "\n--assetsDir\n" + (data / "assets").string()
        + "\n--assetIndex\n1.8\n--version\n1.8.9\n--username\nSteve\n--uuid\n069a79f444e94726a5befca90e38aaf5"
          "\n--accessToken\ngame-token\n--userType\nmsa\ncwd="
        + fs::canonical(data).string() + "\nstdin=empty\n";
}

} // namespace

TEST(GameLaunch, StartsTheGameWithItsCommandLineAndCollectsLines)
{
    test::TempDir dir;
    test::ScopedEnv home("VEXMOR_HOME", (dir / "data").string());
    test::ScopedEnv mode("VEXMOR_FAKE_GAME", "lines");
    auto output = std::make_shared<mc::GameOutput>();

    auto game = mc::launch_game(player(), FAKE_GAME, output);
    ASSERT_TRUE(game.ok()) << game.error_text();
    EXPECT_FALSE(game->exit_status);
    EXPECT_EQ(wait_for_end(*game), 0);
    EXPECT_EQ(collect(*output, 3), std::vector<std::string>({ "a", "b", "c" }));
    EXPECT_EQ(test::read_file(dir / "data/received.txt"),
        expected_report(dir / "data") + "program=" + FAKE_GAME.string() + "\n");
}

TEST(GameLaunch, ARelativeDataDirectoryBecomesAbsolute)
{
    test::TempDir dir;
    const fs::path relative = fs::relative(dir / "data", fs::current_path());
    ASSERT_TRUE(relative.is_relative());
    test::ScopedEnv home("VEXMOR_HOME", relative.string());
    const fs::path relative_game = fs::relative(FAKE_GAME, fs::current_path());
    auto output = std::make_shared<mc::GameOutput>();

    auto game = mc::launch_game(player(), relative_game, output);
    ASSERT_TRUE(game.ok()) << game.error_text();
    wait_for_end(*game);
    const fs::path absolute = fs::absolute(relative);
    EXPECT_EQ(test::read_file(absolute / "received.txt"),
        expected_report(absolute) + "program=" + fs::absolute(relative_game).string() + "\n");
}

TEST(GameLaunch, InvalidUtf8StopsOnlyThatStream)
{
    test::TempDir dir;
    test::ScopedEnv home("VEXMOR_HOME", dir.path().string());
    test::ScopedEnv mode("VEXMOR_FAKE_GAME", "bad-utf8");
    auto output = std::make_shared<mc::GameOutput>();

    auto game = mc::launch_game(player(), FAKE_GAME, output);
    ASSERT_TRUE(game.ok()) << game.error_text();
    EXPECT_EQ(wait_for_end(*game), 3 << 8);
    // The standard error line is written before the pause, the two others after it.
    EXPECT_EQ(collect(*output, 3), std::vector<std::string>({ "err 1", "out 1", "out 2" }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(mc::take_game_output(*output).empty()); // "err 2" never arrives
}

TEST(GameLaunch, AProgramThatCannotStartNamesItself)
{
    test::TempDir dir;
    test::ScopedEnv home("VEXMOR_HOME", dir.path().string());
    auto output = std::make_shared<mc::GameOutput>();
    auto game = mc::launch_game(player(), dir / "versions/1.0.0/vexmor", output);
    ASSERT_FALSE(game.ok());
    EXPECT_EQ(game.error_text(),
        "couldn't start " + (dir / "versions/1.0.0/vexmor").string() + " (No such file or directory (os error 2))");
}
