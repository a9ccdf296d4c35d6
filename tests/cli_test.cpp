/*
 * Exercises the launcher's command-line commands against a release server from the fixture, and
 * checks the exact lines each command prints, the files it leaves and which requests reach the
 * server. Some tests call run_cli in-process. Others start the launcher as a separate process
 * through run_program or Child and pass the release URL, data home and public key through
 * environment variables. The CommandLine helpers publish a manifest signed with the fixture's key
 * and serve a build whose checksum and size are computed from its bytes. Tests that change the
 * environment use ScopedEnv, so the override ends with the scope.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <vector>

#include "headless/paths.hpp"
#include "support/command.hpp"
#include "support/eventually.hpp"
#include "support/release_fixture.hpp"
#include "support/virtual_screen.hpp"
#include "sys/crypto.hpp"

using namespace vexmor;
using namespace vexmor::test;
namespace fs = std::filesystem;

namespace {

// Fixture helpers shared by the tests: publishing a signed manifest, serving a game build with its
// matching entry, faking an installed version and giving an address where nothing answers.
class CommandLine : public ReleaseFixture {
protected:
    void publish(const std::string& launcher, const std::string& game)
    {
        // The tests pass an empty string for the launcher or game part where no entry of that kind
        // should be published.
        server.put_signed("manifest.json", manifest_json(launcher, game), key);
    }
    std::string game_entry(const std::string& version, const std::string& bytes = "game build")
    {
        // Every build is served at the same name, so a later call replaces the earlier bytes. The
        // checksum and size come from the bytes given here, so overwriting the served file
        // afterwards makes the download mismatch.
        server.put("builds/vexmor", bytes);
        return entry_json(version, "builds/vexmor", sys::lower_hex(sys::sha256(bytes)), static_cast<long long>(bytes.size()));
    }
    // The file's content is only a placeholder; the checks below rely on the file existing at that
    // version's executable path.
    void install_game(const std::string& version) { write_file(paths::game_executable_path(version), "installed"); }
    UnreachablePort nowhere;
    // Pointing VEXMOR_RELEASE_URL here makes the release server behave as if offline.
    std::string unreachable() { return nowhere.base_url(); }
};

} // namespace

TEST_F(CommandLine, VersionWinsOverEveryOtherArgument)
{
    bool recognised = false;
    // "--version" comes last yet is the one acted on, and it prints only the version line.
    EXPECT_EQ(run_cli({ "vexmor-launcher", "--news", "--screen", "main", "--version" }, &recognised),
        "Vexmor Launcher 0.1.1\n");
    EXPECT_TRUE(recognised);
    // No news request reached the server, which shows "--news" was never run.
    EXPECT_EQ(server.hits("news.json"), 0);
}

TEST_F(CommandLine, NoCommandOrUninstallWithoutSilentStartsTheWindows)
{
    // Covered here: no command, "--uninstall" without a silent flag, a "--screen" choice, and
    // "--VERSION", which shows flags are case-sensitive.
    for (const auto& arguments : std::vector<std::vector<std::string>> {
             { "vexmor-launcher" }, { "vexmor-launcher", "--uninstall" }, { "vexmor-launcher", "--screen", "main" },
             { "vexmor-launcher", "--VERSION" } }) {
        // Starts as true, so a pass proves run_cli itself cleared the flag.
        bool recognised = true;
        EXPECT_EQ(run_cli(arguments, &recognised), "");
        EXPECT_FALSE(recognised) << arguments.back();
    }
}

TEST_F(CommandLine, NewsLines)
{
    EXPECT_EQ(run_cli({ "l", "--news" }), "0 post(s)\n");
    server.put_signed("news.json", R"({"posts": [{"date": "2026-12-01", "title": "Welcome"}, {"title": "No date"}]})", key);
    // A post without a date still gets its two-space separator, which is why the second line
    // starts with two spaces.
    EXPECT_EQ(run_cli({ "l", "--news" }), "2 post(s)\n2026-12-01  Welcome\n  No date\n");
    // Only the signature file is replaced, with text that is not hex, and the body is left as it
    // was.
    server.put("news.json.sig", "zz");
    EXPECT_EQ(run_cli({ "l", "--news" }), "could not read the news: the signature is malformed\n");
}

TEST_F(CommandLine, CheckUpdatesLines)
{
    struct Case {
        const char* name;
        std::string launcher;
        std::string game;
        const char* installed; // nullptr: none
        std::string expected;
    };
    // The check never downloads anything, so the checksum only needs the right length.
    std::string sha(64, 'c');
    // Only a strictly newer version counts as available. A game entry of 1.9 over installed 2.0,
    // or a launcher entry of 0.0.9 under the running 0.1.1, both report up to date.
    const Case cases[] = {
        { "everything newer", entry_json("0.2.0", "l", sha, 1), entry_json("2.0", "g", sha, 1), nullptr,
            "launcher: 0.2.0 is available (this is 0.1.1)\ngame: 2.0 is available (none installed)\n" },
        { "game newer than installed", entry_json("0.1.1", "l", sha, 1), entry_json("2.1", "g", sha, 1), "2.0",
            "launcher: up to date (0.1.1)\ngame: 2.1 is available (installed: 2.0)\n" },
        { "game older than installed", "", entry_json("1.9", "g", sha, 1), "2.0",
            "launcher: up to date (0.1.1)\ngame: up to date (2.0)\n" },
        { "no game entry, nothing installed", entry_json("0.0.9", "l", sha, 1), "", nullptr,
            "launcher: up to date (0.1.1)\ngame: none published\n" },
        { "no game entry, one installed", "", "", "3.0", "launcher: up to date (0.1.1)\ngame: up to date (3.0)\n" },
    };
    for (const auto& c : cases) {
        // Clears the installs from the previous case so they cannot change this one's result.
        fs::remove_all(home / "versions");
        if (c.installed)
            install_game(c.installed);
        publish(c.launcher, c.game);
        EXPECT_EQ(run_cli({ "l", "--check-updates" }), c.expected) << c.name;
    }
    server.remove("manifest.json");
    // A missing manifest produces the 404 message instead of a parse error.
    EXPECT_EQ(run_cli({ "l", "--check-updates" }), "could not check: the release server has nothing published yet (404)\n");
}

TEST_F(CommandLine, UpdateGameLines)
{
    publish("", game_entry("2.0"));
    std::string expected_path = paths::game_executable_path("2.0").string();
    EXPECT_EQ(run_cli({ "l", "--update-game" }), "installed " + expected_path + "\n");
    EXPECT_EQ(read_file(expected_path), "game build");
    // The second run sees 2.0 already installed and downloads nothing.
    EXPECT_EQ(run_cli({ "l", "--update-game" }), "game is up to date\n");

    publish("", game_entry("2.1", "other bytes"));
    // The entry for 2.1 carries the checksum of "other bytes", but the server now serves different
    // bytes, so the downloaded file is rejected.
    server.put("builds/vexmor", "damaged bytes");
    EXPECT_EQ(run_cli({ "l", "--update-game" }),
        "install failed: the download didn't match the published checksum, so it was thrown away\n");

    publish("", "");
    // With no game entry, the command reports up to date rather than failing.
    EXPECT_EQ(run_cli({ "l", "--update-game" }), "game is up to date\n");

    ScopedEnv offline("VEXMOR_RELEASE_URL", unreachable());
    // Only the prefix is compared, because the reason in the parentheses depends on the system;
    // rfind(…, 0) == 0 is a starts-with test.
    EXPECT_EQ(run_cli({ "l", "--update-game" }).rfind("install failed: couldn't reach the release server (", 0), 0u);
}

// An update asks one server for the mirror list, the manifest, their signatures and the build:
// all of it travels over one connection, except that a request that failed (servers.json
// answered 404) leaves its connection behind, and the rest go over a new one.
TEST_F(CommandLine, UpdateGameAsksTheServerOverOneConnectionAndANewOneAfterAFailure)
{
    struct Case {
        const char* name;
        bool server_list;
        std::vector<std::string> on_first; // the names asked for over the first connection
        std::vector<std::string> on_second;
    };
    const Case cases[] = {
        { "everything published", true,
            { "servers.json", "servers.json.sig", "manifest.json", "manifest.json.sig", "builds/vexmor" }, {} },
        { "no server list", false, { "servers.json" }, { "manifest.json", "manifest.json.sig", "builds/vexmor" } },
    };
    for (const auto& c : cases) {
        // Each case gets its own server, so requests() only lists this run's traffic.
        ReleaseServer own;
        ScopedEnv release_url("VEXMOR_RELEASE_URL", own.base_url());
        fs::remove_all(home / "versions");
        if (c.server_list)
            own.put_signed("servers.json", R"({"servers": []})", key);
        own.put("builds/vexmor", "game build");
        own.put_signed("manifest.json",
            manifest_json("", entry_json("2.0", "builds/vexmor", sys::lower_hex(sys::sha256("game build")), 10)), key);
        ASSERT_EQ(run_cli({ "l", "--update-game" }), "installed " + paths::game_executable_path("2.0").string() + "\n")
            << c.name;

        // Each connection has its own client port, so grouping requests by port groups them by
        // connection. "order" records the ports in the order they were first seen.
        std::map<int, std::vector<std::string>> by_connection;
        std::vector<int> order; // the ports in the order of their first request
        for (const auto& seen : own.requests()) {
            if (!by_connection.contains(seen.port))
                order.push_back(seen.port);
            by_connection[seen.port].push_back(seen.name);
        }
        // One connection is expected when nothing fails and exactly two after the 404.
        ASSERT_EQ(order.size(), c.on_second.empty() ? 1u : 2u) << c.name;
        EXPECT_EQ(by_connection[order[0]], c.on_first) << c.name;
        if (!c.on_second.empty()) {
            EXPECT_EQ(by_connection[order[1]], c.on_second) << c.name;
        }
    }
}

TEST_F(CommandLine, SelfUpdateThatHasNothingToDoDownloadsNothing)
{
    // The published version equals the running 0.1.1, so the 'd' checksum is never checked against
    // a download.
    publish(entry_json("0.1.1", "launcher/vexmor-launcher", std::string(64, 'd'), 1), "");
    EXPECT_EQ(run_cli({ "l", "--self-update" }), "launcher is up to date (0.1.1)\n");
    publish("", "");
    EXPECT_EQ(run_cli({ "l", "--self-update" }), "launcher is up to date (0.1.1)\n");
    // Neither run fetched the launcher file.
    EXPECT_EQ(server.hits("launcher/vexmor-launcher"), 0);

    publish(entry_json("0.2.0", "launcher/vexmor-launcher", std::string(64, 'd'), 1), "");
    // A newer version whose file is not served fails, and the message names the server it came
    // from.
    EXPECT_EQ(run_cli({ "l", "--self-update" }), "update failed: the file is not on " + server.base_url() + "\n");
}

// The swap on a real copied executable: the running launcher is moved aside to ".old", the new
// build takes its place and is started with "--version", sharing standard output.
TEST_F(CommandLine, SelfUpdateSwapsTheRunningExecutableAndStartsTheNewOne)
{
    TempDir bin;
    fs::path launcher = bin / "vexmor-launcher";
    // Swapping a copy in a temporary folder leaves the test program itself untouched.
    fs::copy_file(test_program("launcher_under_test"), launcher);
    auto original_size = fs::file_size(launcher);

    // A shell script that echoes its arguments, so its output proves it was started and shows
    // which flags it got.
    const std::string new_build = "#!/bin/sh\necho \"new launcher $*\"\n";
    server.put("launcher/vexmor-launcher", new_build);
    publish(entry_json("0.2.0", "launcher/vexmor-launcher", sys::lower_hex(sys::sha256(new_build)),
                static_cast<long long>(new_build.size())),
        "");
    // A stale aside file from an earlier swap is replaced.
    write_file(bin / "vexmor-launcher.old", "stale");

    // The separate process is given the fixture's public key through this variable so it can
    // verify the signed manifest.
    ScopedEnv test_key("VEXMOR_TEST_RELEASE_PUBLIC_KEY", key.public_hex());
    auto output = run_program(launcher.string(), { "--self-update" });
    EXPECT_EQ(output.exit_status, 0);
    EXPECT_NE(output.out.find("updated 0.1.1 -> 0.2.0; started the new launcher\n"), std::string::npos) << output.out;
    EXPECT_NE(output.out.find("new launcher --version\n"), std::string::npos) << output.out;
    EXPECT_EQ(read_file(launcher), new_build);
    // The ".old" file now has the original copy's size, so the stale file was overwritten with the
    // executable that was running.
    EXPECT_EQ(fs::file_size(bin / "vexmor-launcher.old"), original_size);
    // Only the permission bits are compared; the new launcher must be executable with mode 0755.
    EXPECT_EQ(fs::status(launcher).permissions() & fs::perms::all, static_cast<fs::perms>(0755));
    // The download stays until a main window next opens.
    EXPECT_TRUE(fs::exists(paths::updates_dir() / "vexmor-launcher-0.2.0"));
}

TEST_F(CommandLine, StartUpCleanUpRemovesTheAsideFileAndTheUpdatesFolder)
{
    TempDir bin;
    fs::path launcher = bin / "vexmor-launcher";
    fs::copy_file(test_program("launcher_under_test"), launcher);
    write_file(bin / "vexmor-launcher.old", "old build");
    // What a swap cut short before its rename leaves.
    write_file(bin / "vexmor-launcher.vexmor-staging", "half a new build");
    write_file(paths::updates_dir() / "vexmor-launcher-0.2.0", "download");
    // "--test-clean-up" runs the start-up clean-up on its own, in a copied launcher with leftovers
    // placed beside it.
    EXPECT_EQ(run_program(launcher.string(), { "--test-clean-up" }).exit_status, 0);
    EXPECT_FALSE(fs::exists(bin / "vexmor-launcher.old"));
    EXPECT_FALSE(fs::exists(bin / "vexmor-launcher.vexmor-staging"));
    EXPECT_FALSE(fs::exists(paths::updates_dir()));
    // The launcher itself survives the clean-up.
    EXPECT_TRUE(fs::exists(launcher));
    // With nothing left behind it does nothing and reports nothing.
    auto again = run_program(launcher.string(), { "--test-clean-up" });
    EXPECT_EQ(again.exit_status, 0);
    EXPECT_EQ(again.out, "");
}

TEST_F(CommandLine, FailedCommandsStillExitWithStatusZero)
{
    ScopedEnv offline("VEXMOR_RELEASE_URL", unreachable());
    // Runs the real launcher executable, so the exit status is the process's own.
    auto output = run_program(VEXMOR_LAUNCHER_EXE, { "--check-updates" });
    EXPECT_EQ(output.exit_status, 0);
    EXPECT_EQ(output.out.rfind("could not check: couldn't reach the release server (", 0), 0u) << output.out;
}

// The launcher loads libcurl on its first request: where the library under that name cannot be
// loaded, or is not curl, a command that needs the network says so and ends as any failed
// command does, without a request and without a crash.
TEST_F(CommandLine, AnUnusableHttpLibraryIsAFailureThatNamesIt)
{
    TempDir not_a_library;
    // A plain text file under libcurl's name, found first because LD_LIBRARY_PATH points at its
    // folder.
    write_file(not_a_library / "libcurl.so.4", "not a library\n");
    struct Case {
        const char* name;
        fs::path folder;
        std::string cause; // what the loader's own text must hold
    } cases[] = {
        { "not a library", not_a_library.path(), (not_a_library / "libcurl.so.4").string() },
        { "a library without curl's functions", fs::path(VEXMOR_TEST_PROGRAM_DIR) / "not_curl", "curl_global_init" },
    };
    // The common prefix for both cases. The loader's own reason follows it and is checked
    // separately against cause.
    const std::string failure
        = "could not check: couldn't reach the release server (the HTTP library (libcurl.so.4) could not be loaded: ";
    for (const auto& c : cases) {
        auto output = run_program(VEXMOR_LAUNCHER_EXE, { "--check-updates" },
            { .unset_env = {}, .extra_env = { "LD_LIBRARY_PATH=" + c.folder.string() } });
        EXPECT_EQ(output.exit_status, 0) << c.name;
        EXPECT_EQ(output.out.rfind(failure, 0), 0u) << c.name << ": " << output.out;
        EXPECT_NE(output.out.find(c.cause), std::string::npos) << c.name << ": " << output.out;
    }
    // Neither failure sent a request.
    EXPECT_EQ(server.hits("manifest.json"), 0);
}

// A request whose headers cannot all be put together is not sent without some of them (an
// Authorization, say): it fails, and says why.
TEST_F(CommandLine, ARequestWhoseHeadersCannotBeBuiltIsNotSent)
{
    // A folder holding a library that stands in for curl and fails when the request's headers are
    // built.
    const fs::path library = fs::path(VEXMOR_TEST_PROGRAM_DIR) / "curl_without_memory";
    auto output = run_program(VEXMOR_LAUNCHER_EXE, { "--check-updates" },
        { .unset_env = {}, .extra_env = { "LD_LIBRARY_PATH=" + library.string() } });
    EXPECT_EQ(output.exit_status, 0);
    EXPECT_EQ(output.out.rfind("could not check: couldn't reach the release server (couldn't build the request's headers: out of memory", 0), 0u)
        << output.out;
    EXPECT_EQ(server.hits("manifest.json"), 0);
}

namespace {

// True once the process waits for a file lock another holds (the system lists it with "->").
bool waits_for_a_lock(pid_t pid)
{
    // The spaces around the pid keep it from matching a longer pid that contains it, for example
    // 12 inside 123.
    const std::string mark = " " + std::to_string(pid) + " ";
    return test::eventually([&] {
        const std::string locks = read_file("/proc/locks");
        std::size_t at = 0;
        // Walks the file line by line; text after the last newline is not examined.
        for (std::size_t end; (end = locks.find('\n', at)) != std::string::npos; at = end + 1) {
            const std::string line = locks.substr(at, end - at);
            if (line.find("->") != std::string::npos && line.find(mark) != std::string::npos)
                return true;
        }
        return false;
    }, std::chrono::seconds(30));
}

bool ends_within(Child& child, std::chrono::seconds limit)
{
    // True once the child has stopped running within the limit.
    return test::eventually([&] { return !child.running(); }, limit);
}

} // namespace

// Two launchers download the same game build at once from a server that holds the first
// answer part-way, and one of them may be killed then: whoever finishes installs exactly the
// published bytes, and a later run finds the game up to date and leaves it so.
TEST_F(CommandLine, TwoDownloadsOfOneBuildInstallOnlyThePublishedBytes)
{
    std::string build;
    // A 1 MiB build of letters that depend on the offset and on the 4096-byte block. For example,
    // offset 0 is 'A' and offset 1 is 'H', so misplaced data changes the hash.
    for (int i = 0; i < 1 << 20; ++i)
        build += static_cast<char>('A' + (i * 7 + i / 4096) % 26);
    const std::string sha256 = sys::lower_hex(sys::sha256(build));
    enum class Killed { None, TheWaitingOne, TheDownloadingOne };
    // Three scenarios: nobody is killed, the waiting launcher is killed, or the downloading one is
    // killed. SCOPED_TRACE tags failures with the scenario's number.
    for (Killed killed : { Killed::None, Killed::TheWaitingOne, Killed::TheDownloadingOne }) {
        SCOPED_TRACE(static_cast<int>(killed));
        // A fresh data folder and server for each scenario keep the installs and hit counts apart.
        TempDir data;
        ReleaseServer slow;
        slow.put_signed("manifest.json", manifest_json("", entry_json("1.2.0", "builds/vexmor", sha256, 1 << 20)), key);
        slow.put("builds/vexmor", build);
        // The first answer stops after 256 KiB, so the first launcher is still downloading while
        // the second starts.
        slow.hold_first_after("builds/vexmor", 256 * 1024);
        const std::vector<std::string> env = { "VEXMOR_HOME=" + data.path().string(), "VEXMOR_RELEASE_URL=" + slow.base_url(),
            "VEXMOR_TEST_RELEASE_PUBLIC_KEY=" + key.public_hex() };
        const fs::path installed = data / "versions/1.2.0/vexmor";
        const std::string launcher = test_program("launcher_under_test");

        Child first({ launcher, "--update-game" }, env, -1, data / "first.txt");
        // The second launcher must not start until the first is held partway through its download.
        ASSERT_TRUE(slow.wait_until_held()) << read_file(data / "first.txt");
        Child second({ launcher, "--update-game" }, env, -1, data / "second.txt");
        // Nothing is killed until the second launcher is blocked on the lock the first holds.
        ASSERT_TRUE(waits_for_a_lock(second.pid())) << "the second download does not wait for the first";
        if (killed != Killed::None) {
            // Killing the downloader leaves the waiting launcher to fetch the build again, which
            // is why hits can be 2 below.
            Child& victim = killed == Killed::TheWaitingOne ? second : first;
            ::kill(victim.pid(), SIGKILL);
            ASSERT_TRUE(ends_within(victim, std::chrono::seconds(10)));
        }
        // Releases the held answer so the surviving downloads can finish.
        slow.let_go();
        // Each tuple pairs a child with its output file and whether it survives the scenario. A
        // killed child has no output to check.
        for (auto [child, output, survives] : { std::tuple(&first, "first.txt", killed != Killed::TheDownloadingOne),
                 std::tuple(&second, "second.txt", killed != Killed::TheWaitingOne) }) {
            if (!survives)
                continue;
            ASSERT_TRUE(ends_within(*child, std::chrono::seconds(60)));
            EXPECT_EQ(read_file(data / output), "installed " + installed.string() + "\n") << output;
        }
        EXPECT_EQ(sys::lower_hex(sys::sha256(read_file(installed))), sha256);
        // No partial download is left beside the installed file.
        EXPECT_FALSE(fs::exists(data / "versions/1.2.0/vexmor.part"));
        // The one that waited took the finished file instead of downloading it again.
        EXPECT_EQ(slow.hits("builds/vexmor"), killed == Killed::TheDownloadingOne ? 2 : 1);

        // A later run with the same environment must find the game up to date and leave its bytes
        // as they were.
        auto again = run_program(launcher, { "--update-game" }, { .unset_env = {}, .extra_env = env });
        EXPECT_EQ(again.out, "game is up to date\n");
        EXPECT_EQ(sys::lower_hex(sys::sha256(read_file(installed))), sha256);
    }
}
