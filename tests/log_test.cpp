/*
 * Exercises the launcher log. time_of_day turns a wall-clock point into UTC hh:mm:ss, and
 * format_line puts that time before a bracketed tag and the message. After open_log_file,
 * write_log_line and write_game_line write logs/launcher.log under the folder named by
 * VEXMOR_HOME. Each open moves the current file to launcher-previous.log, replacing the one
 * before, and an open that cannot create its folder only silences that run. Writes from several
 * threads land as whole lines, and game output is capped per run at a byte bound given to
 * open_log_file.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "headless/log.hpp"
#include "support/environment.hpp"

using namespace vexmor;
using namespace std::chrono;

namespace {

// Returns only lines that end in a line feed: text after the last one is dropped, and an empty
// string gives no lines.
std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Makes a time point from whole seconds since the Unix epoch; negative values fall before 1970.
system_clock::time_point at(long long unix_seconds)
{
    return system_clock::time_point(seconds(unix_seconds));
}

} // namespace

TEST(LogTimeOfDay, IsTheUtcTimeOfDayOfTheWallClock)
{
    struct Case {
        const char* name;
        system_clock::time_point when;
        const char* expected;
    };
    // The afternoon base is a whole number of days (20401 × 86400), so only the added 14:03:27
    // shows. Fractions are cut rather than rounded, so 59.999 s gives 00:00:59. Five seconds
    // before the epoch is expected as 00:00:00 rather than 23:59:55.
    const Case cases[] = {
        { "epoch", at(0), "00:00:00" },
        { "afternoon", at(1762646400 + 14 * 3600 + 3 * 60 + 27), "14:03:27" },
        { "last second of a day", at(86400 * 20000 + 86399), "23:59:59" },
        { "next day wraps", at(86400 * 20001), "00:00:00" },
        { "fraction is dropped", at(59) + milliseconds(999), "00:00:59" },
        { "before 1970", at(-5), "00:00:00" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(log::time_of_day(c.when), c.expected) << c.name;
}

TEST(LogLineFormat, IsTimeTagAndMessageInBrackets)
{
    EXPECT_EQ(log::format_line(at(14 * 3600 + 3 * 60 + 27), "launcher", "Files: /Users/x/vexmor"),
        "[14:03:27] [launcher] Files: /Users/x/vexmor");
    // An empty message still leaves the space after the tag.
    EXPECT_EQ(log::format_line(at(0), "game", ""), "[00:00:00] [game] ");
}

// Each open keeps only the run just before it: the third open replaces run 1 in the previous file
// with run 2.
TEST(LogFile, SecondRunKeepsOnlyTheFirstRunAsPrevious)
{
    test::TempDir home;
    test::ScopedEnv env("VEXMOR_HOME", home.path().string());

    log::open_log_file();
    log::write_log_line("run 1");
    log::open_log_file();
    log::write_log_line("run 2");
    EXPECT_EQ(test::read_file(home / "logs/launcher.log"), "run 2\n");
    EXPECT_EQ(test::read_file(home / "logs/launcher-previous.log"), "run 1\n");

    log::open_log_file();
    log::write_log_line("run 3");
    EXPECT_EQ(test::read_file(home / "logs/launcher.log"), "run 3\n");
    EXPECT_EQ(test::read_file(home / "logs/launcher-previous.log"), "run 2\n");
}

TEST(LogFile, LineWithLineBreaksIsWrittenUnchanged)
{
    test::TempDir home;
    test::ScopedEnv env("VEXMOR_HOME", home.path().string());
    log::open_log_file();
    // write_log_line appends one line feed and copies inner line breaks, carriage return included,
    // as they are.
    log::write_log_line("[00:00:01] [game] first\nsecond\r\nthird");
    EXPECT_EQ(test::read_file(home / "logs/launcher.log"), "[00:00:01] [game] first\nsecond\r\nthird\n");
}

TEST(LogFile, UnwritableDataDirectoryTurnsFileLoggingOffSilently)
{
    test::TempDir home;
    // A data directory that is a plain file: the logs folder cannot be made, even by root.
    test::write_file(home / "not-a-folder", "x");
    {
        test::ScopedEnv env("VEXMOR_HOME", (home / "not-a-folder").string());
        // The logs folder would have to go inside a plain file, so the open fails and the write is
        // dropped without an error. The file keeps its one byte.
        log::open_log_file();
        log::write_log_line("goes nowhere");
    }
    EXPECT_EQ(test::read_file(home / "not-a-folder"), "x");

    // The next run that can open its file logs again; the lost line is not replayed.
    test::ScopedEnv env("VEXMOR_HOME", home.path().string());
    log::open_log_file();
    log::write_log_line("back");
    EXPECT_EQ(test::read_file(home / "logs/launcher.log"), "back\n");
}

TEST(LogFile, ConcurrentWritersNeverInterleaveWithinALine)
{
    test::TempDir home;
    test::ScopedEnv env("VEXMOR_HOME", home.path().string());
    log::open_log_file();
    const std::string lines[] = { std::string(3000, 'a'), std::string(3000, 'b'), std::string(3000, 'c') };
    std::vector<std::thread> writers;
    for (const auto& line : lines)
        writers.emplace_back([&line] {
            for (int i = 0; i < 50; ++i)
                log::write_log_line(line);
        });
    for (auto& writer : writers)
        writer.join();
    auto text = test::read_file(home / "logs/launcher.log");
    size_t count = 0;
    for (size_t start = 0; start < text.size(); ++count) {
        auto end = text.find('\n', start);
        // A last line with no line feed stops the count here.
        ASSERT_NE(end, std::string::npos);
        auto line = text.substr(start, end - start);
        EXPECT_TRUE(line == lines[0] || line == lines[1] || line == lines[2]) << "line " << count;
        start = end + 1;
    }
    EXPECT_EQ(count, 150u);
}

TEST(LogFile, GameOutputStopsAtItsBoundWithOneLineSayingSoAndTheLaunchersLinesGoOn)
{
    test::TempDir home;
    test::ScopedEnv env("VEXMOR_HOME", home.path().string());
    // Each game line is "[hh:mm:ss] [game] " and 10 characters and a line feed: 29 bytes.
    log::open_log_file(100);
    for (int i = 0; i < 10; ++i)
        log::write_game_line(fmt::format("game {:05}", i));
    log::write_log_line("[00:00:00] [game] Vexmor exited normally");
    auto lines = split_lines(test::read_file(home / "logs/launcher.log"));
    ASSERT_EQ(lines.size(), 5u);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(lines[i].ends_with(fmt::format("[game] game {:05}", i))) << lines[i];
    EXPECT_TRUE(lines[3].ends_with(
        "[game] The rest of the game's output is left out of this file, which keeps at most 100 bytes of it per run"))
        << lines[3];
    EXPECT_EQ(lines[4], "[00:00:00] [game] Vexmor exited normally");

    // Opening again resets the count, so the new run's first game line is written.
    log::open_log_file(100);
    log::write_game_line("a new run");
    EXPECT_TRUE(test::read_file(home / "logs/launcher.log").ends_with("[game] a new run\n")) << "each run has its own room";
}
