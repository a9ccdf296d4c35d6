#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <linux/magic.h>
#include <optional>
#include <stop_token>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <thread>

#include "headless/paths.hpp"
#include "headless/release/documents.hpp"
#include "headless/release/files.hpp"
#include "headless/settings.hpp"
#include "support/command.hpp"
#include "support/eventually.hpp"
#include "support/release_fixture.hpp"
#include "support/virtual_screen.hpp"
#include "sys/crypto.hpp"
#include "sys/download.hpp"
#include "sys/files.hpp"

using namespace vexmor;
using namespace vexmor::test;
namespace fs = std::filesystem;

namespace {

class Download : public ReleaseFixture {
protected:
    Download()
    {
        for (int i = 0; i < 300000; ++i)
            content += static_cast<char>('a' + i % 23);
    }

    release::ReleaseEntry entry_for(const std::string& bytes, std::uint64_t size, const std::string& version = "2.0.1")
    {
        return release::ReleaseEntry { version, "", "builds/vexmor-mac", sys::lower_hex(sys::sha256(bytes)), size, 0 };
    }

    fs::path destination() const { return paths::game_executable_path("2.0.1"); }
    fs::path part() const { return home / "versions/2.0.1/vexmor.part"; }

    void put_previous_build() { write_file(destination(), "previous build"); }

    std::string content;
    sys::DownloadProgress progress;
};

} // namespace

TEST_F(Download, GoodFileIsMovedIntoPlaceAndMadeExecutable)
{
    server.put("builds/vexmor-mac", content);
    put_previous_build();
    auto downloaded = release::download_game(entry_for(content, content.size()), progress);
    ASSERT_TRUE(downloaded.ok()) << downloaded.error_text();
    EXPECT_EQ(downloaded.value(), destination());
    EXPECT_EQ(read_file(destination()), content);
    EXPECT_FALSE(fs::exists(part()));
    EXPECT_EQ(progress.bytes.load(), content.size());
    struct stat info;
    ASSERT_EQ(::stat(destination().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
}

TEST_F(Download, SizeZeroLeavesTheDecisionToTheChecksum)
{
    server.put("builds/vexmor-mac", content);
    EXPECT_TRUE(release::download_game(entry_for(content, 0), progress).ok());
}

TEST_F(Download, DamagedOrMisSizedFilesAreThrownAwayAndThePreviousFileStays)
{
    std::string damaged = content;
    damaged[1000] ^= 1;
    struct Case {
        const char* name;
        std::string served;
        std::uint64_t published_size;
    };
    const Case cases[] = {
        { "damaged", damaged, content.size() },
        { "one byte more", content + "x", content.size() },
        { "one byte less", content.substr(0, content.size() - 1), content.size() },
        // The digest would match; the published size still decides.
        { "right bytes, wrong published size", content, content.size() + 1 },
    };
    for (const auto& c : cases) {
        put_previous_build();
        server.put("builds/vexmor-mac", c.served);
        auto downloaded = release::download_game(entry_for(content, c.published_size), progress);
        ASSERT_FALSE(downloaded.ok()) << c.name;
        EXPECT_EQ(downloaded.error_text(), "the download didn't match the published checksum, so it was thrown away") << c.name;
        EXPECT_EQ(read_file(destination()), "previous build") << c.name;
        EXPECT_FALSE(fs::exists(part())) << c.name;
    }
}

TEST_F(Download, LaterBaseSucceedsAfterA404OrADamagedFile)
{
    ReleaseServer missing;
    ReleaseServer damaging;
    damaging.put("builds/vexmor-mac", "garbage");
    for (ReleaseServer* first : { &missing, &damaging }) {
        std::string list = "{\"servers\": [\"" + first->base_url() + "\"]}";
        write_file(paths::servers_cache_path(), list);
        write_file(paths::launcher_dir() / "servers.json.sig", key.sign_hex(list));
        server.put("builds/vexmor-mac", content);
        fs::remove(destination());
        auto downloaded = release::download_game(entry_for(content, content.size()), progress);
        ASSERT_TRUE(downloaded.ok()) << downloaded.error_text();
        EXPECT_EQ(read_file(destination()), content);
        EXPECT_EQ(first->hits("builds/vexmor-mac"), 1);
    }
}

TEST_F(Download, EveryBaseFailingLeavesNoPartFileAndTheLastErrorWins)
{
    put_previous_build();
    auto downloaded = release::download_game(entry_for(content, content.size()), progress);
    ASSERT_FALSE(downloaded.ok());
    EXPECT_EQ(downloaded.error_text(), "the file is not on " + server.base_url());

    server.put("builds/vexmor-mac", "down for maintenance", 503);
    downloaded = release::download_game(entry_for(content, content.size()), progress);
    ASSERT_FALSE(downloaded.ok());
    EXPECT_EQ(downloaded.error_text().rfind("couldn't reach the release server (", 0), 0u) << downloaded.error_text();

    UnreachablePort nowhere;
    ScopedEnv unreachable("VEXMOR_RELEASE_URL", nowhere.base_url());
    downloaded = release::download_game(entry_for(content, content.size()), progress);
    ASSERT_FALSE(downloaded.ok());
    EXPECT_EQ(downloaded.error_text().rfind("couldn't reach the release server (", 0), 0u);
    EXPECT_EQ(read_file(destination()), "previous build");
    EXPECT_FALSE(fs::exists(part()));
}

TEST_F(Download, BodyCutShortIsABrokenOffDownload)
{
    // Announces the whole length, sends half of it, then closes the connection. The half is
    // made first so that it outlives the server whose thread sends from it.
    const std::string half = content.substr(0, content.size() / 2);
    LoopbackServer cut_short;
    cut_short.http().Get("/builds/vexmor-mac", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(content.size(), "application/octet-stream",
            [&](size_t offset, size_t, httplib::DataSink& sink) {
                if (offset >= half.size())
                    return false;
                sink.write(half.data(), half.size());
                return true;
            });
    });
    cut_short.start();
    ScopedEnv primary("VEXMOR_RELEASE_URL", cut_short.base_url());
    put_previous_build();
    auto downloaded = release::download_game(entry_for(content, content.size()), progress);
    ASSERT_FALSE(downloaded.ok());
    EXPECT_EQ(downloaded.error_text().rfind("the download broke off (", 0), 0u) << downloaded.error_text();
    EXPECT_EQ(read_file(destination()), "previous build");
    EXPECT_FALSE(fs::exists(part()));
}

TEST_F(Download, LauncherUpdateGoesIntoTheUpdatesFolderWithItsOwnPartName)
{
    server.put("builds/vexmor-mac", content);
    auto downloaded = release::download_launcher_update(entry_for(content, content.size(), "0.2.0"), progress);
    ASSERT_TRUE(downloaded.ok()) << downloaded.error_text();
    EXPECT_EQ(downloaded.value(), paths::updates_dir() / "vexmor-launcher-0.2.0");
    EXPECT_EQ(sys::with_replaced_extension(downloaded.value(), "part"), paths::updates_dir() / "vexmor-launcher-0.2.part");
}

TEST_F(Download, VersionsThatAreNotPlainFolderNamesAreRefusedBeforeTouchingTheDisk)
{
    server.put("builds/vexmor-mac", content);
    for (const char* version : { "../../escape", "a/b", "..", ".", "", "a\\b" }) {
        auto game = release::download_game(entry_for(content, 0, version), progress);
        ASSERT_FALSE(game.ok()) << version;
        EXPECT_EQ(game.error_text(), fmt::format("the published version \"{}\" can't be used as a folder name", version));
        EXPECT_FALSE(release::download_launcher_update(entry_for(content, 0, version), progress).ok()) << version;
    }
    EXPECT_FALSE(fs::exists(home / "versions"));
    EXPECT_FALSE(fs::exists(paths::updates_dir()));
    EXPECT_EQ(server.hits("builds/vexmor-mac"), 0);
}

TEST_F(Download, ABodyThatNeverEndsIsCutOffAsAWrongSize)
{
    LoopbackServer endless;
    serve_endless_body(endless);
    endless.start();
    ScopedEnv pointed("VEXMOR_RELEASE_URL", endless.base_url());
    // Without a published size the build's bound stops it (made small here: 2 GiB is the
    // built-in one), at most the writer's buffer and a chunk past it.
    constexpr std::uint64_t BOUND = 1 << 20;
    ScopedSettings bound([](settings::Settings& s) { s.unsized_download_limit = BOUND; });
    put_previous_build();
    for (std::uint64_t size : { std::uint64_t(content.size()), std::uint64_t(0) }) {
        auto downloaded = release::download_game(entry_for(content, size), progress);
        ASSERT_FALSE(downloaded.ok()) << size;
        EXPECT_EQ(downloaded.error_text(), "the download didn't match the published checksum, so it was thrown away");
        EXPECT_FALSE(fs::exists(part())) << size;
        EXPECT_EQ(read_file(destination()), "previous build");
        EXPECT_LE(progress.bytes.load(), (size == 0 ? BOUND : size) + 512 * 1024) << size;
    }
}

// "--update-game" in a real child process that strace kills at the system calls around putting
// the verified build in place. Whatever the moment, the installed name holds either nothing or
// the whole build, already executable: a build left there without its mode would pass for
// installed ("game is up to date") and never start.
TEST_F(Download, KilledAroundTheMoveIntoPlaceTheInstalledGameIsNeverUnrunnable)
{
    const std::string strace = on_path("strace");
    ScopedEnv test_key("VEXMOR_TEST_RELEASE_PUBLIC_KEY", key.public_hex());
    const std::string game = "#!/bin/sh\necho \"the game runs\"\n# " + content + "\n";
    server.put("builds/vexmor-mac", game);
    server.put_signed("manifest.json",
        manifest_json("", entry_json("2.0.1", "builds/vexmor-mac", sys::lower_hex(sys::sha256(game)), static_cast<long long>(game.size()))),
        key);
    const std::string launcher = test_program("launcher_under_test");
    const auto mode_of = [](const fs::path& path) {
        struct stat info;
        return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0u;
    };

    struct Point {
        const char* name;
        fs::path path;
        const char* syscalls;
        bool part_ready; // the part file is the whole build with its mode when the kill comes
    };
    const Point points[] = {
        { "changing the part file's mode", part(), "chmod,fchmodat,fchmod", false },
        { "renaming the verified build into place", part(), "rename,renameat,renameat2", true },
        { "changing the installed file's mode", destination(), "chmod,fchmodat,fchmod", false },
    };
    for (const auto& point : points) {
        SCOPED_TRACE(point.name);
        // A leak check cannot run in a traced process (the variable means nothing to other builds).
        (void)run_program(strace,
            { "-f", "-qq", "-o", "/dev/null", "-E", "ASAN_OPTIONS=detect_leaks=0", "-P", point.path.string(), "-e",
                fmt::format("trace={}", point.syscalls), "-e", fmt::format("inject={}:signal=KILL:when=1", point.syscalls),
                launcher, "--update-game" });
        if (fs::exists(destination())) {
            EXPECT_EQ(read_file(destination()), game);
            EXPECT_EQ(mode_of(destination()), 0755u) << "the installed build cannot be run";
        }
        if (point.part_ready) {
            EXPECT_EQ(read_file(part()), game);
            EXPECT_EQ(mode_of(part()), 0755u) << "the build would be renamed into place without its mode";
        }

        // The next run ends with a game that starts, whatever the first one left.
        auto again = run_program(launcher, { "--update-game" });
        EXPECT_TRUE(again.out == "game is up to date\n" || again.out == fmt::format("installed {}\n", destination().string()))
            << again.out;
        ASSERT_EQ(mode_of(destination()), 0755u);
        EXPECT_EQ(run_program(destination().string(), {}).out, "the game runs\n");
        sys::remove_all_quietly(home / "versions");
    }
}

namespace {

// Whether the counter reaches `total` within 20 s. Nothing signals the counter (the download
// stores into it and the window looks at it), so this looks again and again; the server holds
// the rest of the body meanwhile, so what it sees cannot be overtaken.
bool reaches(const std::atomic<std::uint64_t>& counter, std::uint64_t total)
{
    return test::eventually([&] { return counter.load() >= total; }, std::chrono::seconds(20));
}

} // namespace

TEST_F(Download, ProgressCountsTheBytesThatCameWhileTheRestIsHeld)
{
    struct Case {
        const char* name;
        std::size_t size;
        std::size_t held_at;
    };
    const Case cases[] = {
        { "100 KB build", 100'000, 70'000 },
        { "3 MB build", 3'000'000, 1'000'005 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string build;
        for (std::size_t i = 0; i < c.size; ++i)
            build += static_cast<char>('a' + (i * 7 + i / 4093) % 26);
        server.put("builds/vexmor-mac", build);
        server.hold_first_after("builds/vexmor-mac", c.held_at);
        sys::DownloadProgress shown;
        std::optional<Result<fs::path>> downloaded;
        std::thread job([&] { downloaded.emplace(release::download_game(entry_for(build, build.size()), shown)); });
        const bool held = server.wait_until_held();
        const bool reached = held && reaches(shown.bytes, c.held_at);
        const std::uint64_t while_held = shown.bytes.load();
        server.let_go();
        job.join();
        ASSERT_TRUE(held);
        EXPECT_TRUE(reached) << "the total stays at " << while_held;
        EXPECT_EQ(while_held, c.held_at);
        ASSERT_TRUE(downloaded->ok()) << downloaded->error_text();
        EXPECT_EQ(shown.bytes.load(), c.size);
        fs::remove(destination());
    }
}

// A stop while the server holds the rest of the body ends the download with the stop's text,
// tries no other base and leaves what a kill leaves: the part file, nothing under the installed
// name (a previous build there stays as it was).
TEST_F(Download, AStoppedDownloadKeepsItsPartFileAndNeverTheInstalledName)
{
    struct Case {
        const char* name;
        bool previous_build;
    };
    const Case cases[] = {
        { "first download", false },
        { "over a previous build", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.previous_build)
            put_previous_build();
        server.put("builds/vexmor-mac", content);
        server.hold_first_after("builds/vexmor-mac", 70'000);
        const int hits_before = server.hits("builds/vexmor-mac");
        std::stop_source stop;
        sys::DownloadProgress shown;
        std::optional<Result<fs::path>> downloaded;
        std::thread job([&] {
            downloaded.emplace(release::download_game(entry_for(content, content.size()), shown, nullptr, stop.get_token()));
        });
        const bool held = server.wait_until_held();
        const bool reached = held && reaches(shown.bytes, 70'000);
        stop.request_stop();
        job.join();
        server.let_go();
        ASSERT_TRUE(held);
        ASSERT_TRUE(reached);
        ASSERT_FALSE(downloaded->ok());
        EXPECT_EQ(downloaded->error_text(), "stopped");
        EXPECT_EQ(server.hits("builds/vexmor-mac"), hits_before + 1) << "the download was tried again";
        EXPECT_TRUE(fs::exists(part()));
        if (c.previous_build)
            EXPECT_EQ(read_file(destination()), "previous build");
        else
            EXPECT_FALSE(fs::exists(destination()));
        fs::remove(part());
        fs::remove(destination());
    }
}

// A download killed part way runs no clean-up: whatever its part file takes up then stays until
// the next download of that version truncates it, or for good once a newer one is installed.
// So the real launcher, downloading a build published as 64 MiB, is killed while the server holds
// the rest of the body, and its part file holds the bytes it got and at most a step more.
TEST_F(Download, AKilledDownloadLeavesAtMostAStepReservedBeyondItsBytes)
{
    constexpr std::uint64_t MIB = 1024 * 1024;
    constexpr std::uint64_t PUBLISHED = 64 * MIB;
    constexpr std::uint64_t RESERVE_AHEAD = 8 * MIB;
    constexpr std::size_t HELD_AT = 3 * MIB;
    struct statfs folder {};
    ASSERT_EQ(::statfs(home.path().c_str(), &folder), 0);
    if (folder.f_type == TMPFS_MAGIC)
        GTEST_SKIP() << "the temporary folder is in memory, where nothing is reserved";
    std::string build(4 * MIB, 'v');
    server.put("builds/vexmor-mac", build);
    server.put_signed("manifest.json",
        manifest_json("", entry_json("2.0.1", "builds/vexmor-mac", sys::lower_hex(sys::sha256(build)), PUBLISHED)), key);
    server.hold_first_after("builds/vexmor-mac", HELD_AT);

    Child launcher({ test_program("launcher_under_test"), "--update-game" },
        { "VEXMOR_HOME=" + home.path().string(), "VEXMOR_RELEASE_URL=" + server.base_url(),
            "VEXMOR_TEST_RELEASE_PUBLIC_KEY=" + key.public_hex() });
    ASSERT_TRUE(server.wait_until_held());
    // The launcher's progress is its own; its part file shows when every byte sent is written.
    struct stat info {};
    ASSERT_TRUE(test::eventually([&] {
        return ::stat(part().c_str(), &info) == 0 && static_cast<std::uint64_t>(info.st_size) >= HELD_AT;
    }, std::chrono::seconds(20))) << "the part file never reached the bytes sent";
    ASSERT_EQ(::kill(launcher.pid(), SIGKILL), 0);
    ASSERT_TRUE(test::eventually([&] { return !launcher.running(); }, std::chrono::seconds(20))) << "the launcher outlived SIGKILL";
    server.let_go();

    ASSERT_EQ(::stat(part().c_str(), &info), 0);
    const std::uint64_t taken = static_cast<std::uint64_t>(info.st_blocks) * 512;
    EXPECT_LE(taken, HELD_AT + RESERVE_AHEAD + 64 * 1024) << "of a build published as " << PUBLISHED;
    EXPECT_EQ(static_cast<std::uint64_t>(info.st_size), HELD_AT);
}
