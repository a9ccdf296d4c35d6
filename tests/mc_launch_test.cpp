/*
 * Tests game launching with a fake game program. Depending on VEXMOR_FAKE_GAME, that program
 * writes lines, invalid UTF-8, a flood or a long line, or waits, and it records its arguments,
 * working directory and stdin in received.txt. Launch tests point VEXMOR_HOME at a temporary
 * folder and call launch_game with a shared GameOutput. They wait for the pid to exit and then
 * collect or take the kept lines. The pure pieces are tested directly: GameLineSplitter turning
 * reads into lines, cut_line shortening a long line, and next_game_watch moving the watch state on
 * each look.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "headless/auth/accounts.hpp"
#include "headless/mc/launch.hpp"
#include "support/command.hpp"
#include "support/environment.hpp"
#include "support/eventually.hpp"
#include "support/game_lines.hpp"

using namespace vexmor;
namespace fs = std::filesystem;

namespace {

// VEXMOR_TEST_PROGRAM_DIR comes from the build; the fake game is looked up there.
const fs::path FAKE_GAME = fs::path(VEXMOR_TEST_PROGRAM_DIR) / "fake_game";

auth::Account player()
{
    // The name, uuid and game token are what appear on the expected command line below; the
    // refresh token and last field do not.
    return { "Steve", "069a79f444e94726a5befca90e38aaf5", "game-token", "refresh-token", 0 };
}

int wait_for_end(const mc::GameProcess& game) { return test::wait_for_exit(game.pid); }

std::vector<std::string> collect(mc::GameOutput& output, std::size_t count) { return test::collect_game_lines(output, count); }

// Starts the fake game in `mode` with `data` as the data directory.
mc::GameProcess start_fake_game(const fs::path& data, const char* mode, const mc::GameOutputHandle& output)
{
    // The fake game is started while both variables are set, so it sees this data folder and mode.
    test::ScopedEnv home("VEXMOR_HOME", data.string());
    test::ScopedEnv game_mode("VEXMOR_FAKE_GAME", mode);
    auto game = mc::launch_game(player(), FAKE_GAME, output);
    EXPECT_TRUE(game.ok()) << game.error_text();
    // On a failed launch a default GameProcess is returned, and callers stop on their pid check.
    return game.ok() ? *game : mc::GameProcess {};
}

// Lists the arguments the fake game records, one per line, then its working directory (the data
// folder with its path resolved) and that stdin was empty. Callers append the "program=" line
// themselves.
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
    // A freshly started game has no exit status yet.
    EXPECT_FALSE(game->exit_status);
    EXPECT_EQ(wait_for_end(*game), 0);
    EXPECT_EQ(collect(*output, 3), std::vector<std::string>({ "a", "b", "c" }));
    EXPECT_EQ(test::read_file(dir / "data/received.txt"),
        expected_report(dir / "data") + "program=" + FAKE_GAME.string() + "\n");
}

TEST(GameLaunch, ARelativeDataDirectoryBecomesAbsolute)
{
    test::TempDir dir;
    // Both the data folder and the program are given relative to the current folder; the report
    // must show both as absolute paths.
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

TEST(GameLaunch, InvalidUtf8StopsOnlyThatStreamAndTheGameGoesOn)
{
    test::TempDir dir;
    auto output = std::make_shared<mc::GameOutput>();
    const mc::GameProcess game = start_fake_game(dir.path(), "bad-utf8", output);
    ASSERT_GT(game.pid, 0);
    // The game writes to standard error again after the invalid line, and still ends by itself.
    EXPECT_EQ(sys::process::exit_status_text(wait_for_end(game)), "exit status: 0");
    // The standard error line is written before the pause, the two others after it.
    EXPECT_EQ(collect(*output, 3), std::vector<std::string>({ "err 1", "out 1", "out 2" }));
    // A short pause gives any further line time to arrive before checking that nothing more was
    // kept.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(mc::take_game_output(*output).empty()); // "err 2" is read but never kept
}

// add returns false once a line is not valid UTF-8 and from then on keeps nothing. finish gives
// back an unterminated last line, if there is one.
TEST(GameLines, BytesAsTheyArriveBecomeLines)
{
    struct Case {
        const char* name;
        std::vector<std::string> reads;
        std::vector<std::string> lines;
        bool text_to_the_end = true;
    };
    // A line of exactly GAME_LINE_SHOWN_BYTES bytes, the longest one that is shown whole.
    const std::string full(mc::GAME_LINE_SHOWN_BYTES, 'y');
    const Case cases[] = {
        { "line feeds, one carriage return before one, text after the last",
            { "a\r\nb\nc" }, { "a", "b", "c" } },
        { "a carriage return that ends the last line stays", { "x\ry\r" }, { "x\ry\r" } },
        { "a last line of one carriage return", { "a\n\r" }, { "a", "\r" } },
        { "carriage returns inside a line stay", { "x\ry\n" }, { "x\ry" } },
        { "only the one right before the line feed goes", { "a\r\r\n" }, { "a\r" } },
        { "a line end split between two reads", { "a\r", "\nb\r", "\n" }, { "a", "b" } },
        { "a line feed last gives no empty line", { "a\n" }, { "a" } },
        { "empty lines", { "\n\r\n\n" }, { "", "", "" } },
        { "nothing", { "" }, {} },
        { "a character split between two reads", { "\xc3", "\xa9\n" }, { "\u00e9" } },
        { "a line of the shown length ended by CRLF is whole", { full + "\r\n" }, { full } },
        { "a cut line's line end is not counted as left out", { full + "zz\r", "\n" }, { mc::cut_line(full, 2) } },
        { "a cut last line counts its carriage return", { full + "zz\r" }, { mc::cut_line(full, 3) } },
        { "the first line that is not text ends the lines", { "ok\n\xff\xfe\nafter\n", "more\n" }, { "ok" },
            false },
        { "a last line that is not text is dropped", { "ok\n\xff" }, { "ok" } },
    };
    for (const auto& c : cases) {
        mc::GameLineSplitter splitter;
        std::vector<std::string> lines;
        bool text = true;
        for (const auto& read : c.reads)
            text = splitter.add(read, lines) && text;
        if (auto last = splitter.finish())
            lines.push_back(*last);
        EXPECT_EQ(lines, c.lines) << c.name;
        EXPECT_EQ(text, c.text_to_the_end) << c.name;
    }
}

TEST(GameLaunch, ACarriageReturnThatEndsTheLastLineIsPartOfIt)
{
    test::TempDir dir;
    auto output = std::make_shared<mc::GameOutput>();
    const mc::GameProcess game = start_fake_game(dir.path(), "cr-last", output);
    ASSERT_GT(game.pid, 0);
    wait_for_end(game);
    EXPECT_EQ(collect(*output, 1), std::vector<std::string>({ "x\ry\r" }));
}

// In "wait" mode the game keeps running until it is killed, so the exit and the end of its output
// are both caused here.
TEST(GameLaunch, TheOutputEndsWhenBothStreamsHaveEnded)
{
    test::TempDir dir;
    auto output = std::make_shared<mc::GameOutput>();
    mc::GameProcess game = start_fake_game(dir.path(), "wait", output);
    ASSERT_GT(game.pid, 0);
    EXPECT_FALSE(mc::game_output_ended(*output));
    EXPECT_EQ(mc::look_at_game(game, false).wait, mc::GameSeen::Wait::Running);
    ::kill(game.pid, SIGKILL);
    // Each wait ends on the event itself; the bound only keeps a fault from hanging the test.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Returns once the exit has happened, so the next look must already see it.
    mc::wait_for_game(game.pid, mc::GameEvent::Exit, bound);
    auto seen = mc::look_at_game(game, false);
    EXPECT_EQ(seen.wait, mc::GameSeen::Wait::Exited) << "the exit wait ended before the exit";
    // The exit status holds the signal that ended the game.
    EXPECT_EQ(game.exit_status, SIGKILL);
    EXPECT_EQ(mc::look_at_game(game, false).wait, mc::GameSeen::Wait::Exited) << "the status is kept";
    mc::wait_for_game(game.pid, mc::GameEvent::OutputEnd, bound);
    EXPECT_TRUE(mc::game_output_ended(*output)) << "the output wait ended before the output did";
    mc::let_go_of_game(game.pid);
}

TEST(GameLaunch, AWaitForAGameThatIsNotOursReturnsAtOnce)
{
    // Our parent is no game of ours; without a bound a wait that did not return would hang.
    mc::wait_for_game(::getppid(), mc::GameEvent::Exit);
    mc::wait_for_game(::getppid(), mc::GameEvent::OutputEnd);
    // A process that is not our child, with no exit status known; looking at it must fail instead
    // of waiting.
    mc::GameProcess stranger { std::nullopt, ::getppid() };
    auto seen = mc::look_at_game(stranger, true);
    EXPECT_EQ(seen.wait, mc::GameSeen::Wait::Failed);
    // The failure text ends with the OS error from the failed wait.
    EXPECT_TRUE(seen.failure.ends_with("(os error 10)")) << seen.failure;
}

// The one rule of a game's end, for every watcher: an exit is reported at a look after the one
// that first saw it, once the output has ended or the grace has passed; a failed wait loses the
// game at once.
TEST(GameWatchRule, EachLookMovesTheWatchByTheRule)
{
    using State = mc::GameWatchState;
    using Wait = mc::GameSeen::Wait;
    // One hour past the clock's zero gives a fixed, nonzero moment for the exit to be seen at.
    const auto t0 = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
    const auto ms = [](int n) { return std::chrono::milliseconds(n); };
    const mc::GameWatch running;
    const mc::GameWatch exiting { State::Exiting, t0 };
    struct Case {
        const char* name;
        mc::GameWatch before;
        Wait wait;
        bool output_ended;
        std::chrono::steady_clock::duration after_t0;
        mc::GameWatch expected;
    };
    // Traced with EXIT_OUTPUT_GRACE: at grace minus 1 ms the watch is still Exiting, and at
    // exactly the grace it turns Exited, so the bound is inclusive. Exited and Lost never change
    // again, and a failed wait after an exit keeps the time the exit was seen.
    const Case cases[] = {
        { "still running", running, Wait::Running, false, ms(0), running },
        { "running with its output closed", running, Wait::Running, true, ms(0), running },
        { "a first exit waits a look", running, Wait::Exited, false, ms(0), exiting },
        { "a first exit waits a look even with the output over", running, Wait::Exited, true, ms(0), exiting },
        { "the output ended at a later look", exiting, Wait::Exited, true, ms(250), { State::Exited, t0 } },
        { "the output still open within the grace", exiting, Wait::Exited, false, mc::EXIT_OUTPUT_GRACE - ms(1), exiting },
        { "the grace is over", exiting, Wait::Exited, false, mc::EXIT_OUTPUT_GRACE, { State::Exited, t0 } },
        { "a failed wait while running", running, Wait::Failed, false, ms(0), { State::Lost, std::nullopt } },
        { "a failed wait after an exit", exiting, Wait::Failed, true, ms(250), { State::Lost, t0 } },
        { "exited stays", { State::Exited, t0 }, Wait::Failed, false, ms(9000), { State::Exited, t0 } },
        { "lost stays", { State::Lost, std::nullopt }, Wait::Exited, true, ms(9000), { State::Lost, std::nullopt } },
    };
    for (const Case& c : cases) {
        mc::GameSeen seen;
        seen.wait = c.wait;
        seen.output_ended = c.output_ended;
        auto next = mc::next_game_watch(c.before, seen, t0 + c.after_t0);
        EXPECT_EQ(next.state, c.expected.state) << c.name;
        EXPECT_EQ(next.exit_seen_at, c.expected.exit_seen_at) << c.name;
    }
}

// A missing program fails at launch, with its full path and the OS error text in the message.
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

TEST(GameLaunch, OnlyTheNewestLinesWaitAndALongLineKeepsItsStart)
{
    struct Case {
        const char* mode;
        std::size_t kept;
        std::string first;
        std::string last;
    };
    const std::string long_start(mc::GAME_LINE_SHOWN_BYTES, 'y');
    // The fake game's long line is expected to be 2,000,000 bytes; the message counts what lies
    // past the shown start.
    const std::string long_line = long_start + "\u2026 [" + std::to_string(2'000'000 - mc::GAME_LINE_SHOWN_BYTES)
        + " more bytes of this line left out]";
    const Case cases[] = {
        // 20000 lines in one write, before anyone takes them.
        { "flood", mc::GAME_OUTPUT_KEPT_LINES, "line 17001", "line 20000" },
        { "long:2", 1, long_line, long_line },
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        auto output = std::make_shared<mc::GameOutput>();
        const mc::GameProcess game = start_fake_game(dir.path(), c.mode, output);
        ASSERT_GT(game.pid, 0) << c.mode;
        wait_for_end(game);
        (void)test::eventually([&] { return mc::game_output_ended(*output); }, std::chrono::seconds(10));
        auto lines = mc::take_game_output(*output);
        ASSERT_EQ(lines.size(), c.kept) << c.mode;
        EXPECT_EQ(lines.front(), c.first) << c.mode;
        EXPECT_EQ(lines.back(), c.last) << c.mode;
    }
}

// cut_line drops a trailing incomplete UTF-8 sequence and adds its bytes to the left-out count.
// For example, "ab\xe2\x82" with 1 left out drops 2 bytes and reports 3; "a\xf0" with 3 drops 1
// byte and reports 4.
TEST(GameLaunch, ACutLineEndsBetweenWholeCharacters)
{
    struct Case {
        const char* name;
        std::string start;
        std::uint64_t left_out;
        std::string expected;
    };
    const Case cases[] = {
        { "ASCII", "abc", 5, "abc\u2026 [5 more bytes of this line left out]" },
        { "a whole two-byte character at the end", "ab\u00e9", 1, "ab\u00e9\u2026 [1 more bytes of this line left out]" },
        { "half of a three-byte character", "ab\xe2\x82", 1, "ab\u2026 [3 more bytes of this line left out]" },
        { "one byte of a four-byte character", "a\xf0", 3, "a\u2026 [4 more bytes of this line left out]" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(mc::cut_line(c.start, c.left_out), c.expected) << c.name;
}
