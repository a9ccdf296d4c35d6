#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>

#include "paths.hpp"
#include "support/environment.hpp"
#include "sys/files.hpp"
#include "sys/large_memory.hpp"
#include "sys/result.hpp"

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

TEST(DataDirectory, FollowsTheEnvironment)
{
    struct Case {
        const char* name;
        std::optional<std::string> vexmor_home;
        std::optional<std::string> home;
        const char* accounts;
    };
    const Case cases[] = {
        { "VEXMOR_HOME", "/tmp/x", "/Users/x", "/tmp/x/launcher/accounts.json" },
        { "VEXMOR_HOME with a trailing separator", "/tmp/x/", std::nullopt, "/tmp/x/launcher/accounts.json" },
        { "empty VEXMOR_HOME", "", "/Users/x", "launcher/accounts.json" },
        { "HOME", std::nullopt, "/Users/x", "/Users/x/Library/Application Support/vexmor/launcher/accounts.json" },
        { "neither", std::nullopt, std::nullopt, ".vexmor/launcher/accounts.json" },
    };
    for (const auto& c : cases) {
        test::ScopedEnv vexmor_home("VEXMOR_HOME", c.vexmor_home);
        test::ScopedEnv home("HOME", c.home);
        EXPECT_EQ(paths::accounts_path().string(), c.accounts) << c.name;
    }
    test::ScopedEnv vexmor_home("VEXMOR_HOME", "/tmp/x");
    EXPECT_EQ(paths::game_executable_path("2.0.1").string(), "/tmp/x/versions/2.0.1/vexmor");
    EXPECT_EQ(paths::news_cache_path().string(), "/tmp/x/launcher/news.json");
    EXPECT_EQ(paths::updates_dir().string(), "/tmp/x/launcher/updates");
    for (const char* bad : { "", ".", "..", "a/b", "a\\b", "../x" })
        EXPECT_FALSE(paths::is_plain_folder_name(bad)) << bad;
    for (const char* good : { "2.0.1", "...", "2.0-beta", ".hidden" })
        EXPECT_TRUE(paths::is_plain_folder_name(good)) << good;
}

TEST(LargeBlocks, PixelBytesKeepTheirBytesOnEitherSideOfTheThreshold)
{
    const std::size_t big = sys::LARGE_BLOCK_MIN;
    struct Case {
        std::size_t first;
        std::size_t second;
    };
    // Grown and shrunk across the threshold, and within a large block's huge pages.
    for (const Case c : { Case { 1000, 5000 }, Case { 1000, big }, Case { big - 1, big + 1 }, Case { 3 * sys::HUGE_PAGE_SIZE + 5, 64 },
             Case { big, 2 * sys::HUGE_PAGE_SIZE + 1 } }) {
        SCOPED_TRACE(testing::Message() << c.first << " then " << c.second);
        sys::PixelBytes bytes(c.first);
        EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), std::ptrdiff_t(c.first)) << "new pixels are zero";
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = std::uint8_t(i * 7 + i / 4093);
        if (c.first >= big) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(bytes.data()) % sys::HUGE_PAGE_SIZE, 0u) << "huge pages cover the block";
        }
        sys::PixelBytes copy = bytes;
        bytes.resize(c.second);
        bytes.shrink_to_fit();
        const std::size_t kept = std::min(c.first, c.second);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + std::ptrdiff_t(kept), copy.begin()));
        EXPECT_EQ(std::count(bytes.begin() + std::ptrdiff_t(kept), bytes.end(), 0), std::ptrdiff_t(bytes.size() - kept));
    }
}

TEST(MappedFile, HoldsTheFileBytesOrSaysWhyNot)
{
    test::TempDir dir;
    std::string content(70000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = char(i % 253);
    ASSERT_TRUE(sys::replace_file(dir / "face.ttf", content).ok());
    ASSERT_TRUE(sys::replace_file(dir / "empty", "").ok());

    auto mapped = sys::MappedFile::open(dir / "face.ttf");
    ASSERT_TRUE(mapped.ok()) << mapped.error().text;
    sys::MappedFile moved = mapped.release_value();
    EXPECT_EQ(moved.bytes(), content);
    auto empty = sys::MappedFile::open(dir / "empty");
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty.value().bytes().empty());

    auto missing = sys::MappedFile::open(dir / "missing.ttf");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().text, "No such file or directory (os error 2)");
    auto folder = sys::MappedFile::open(dir.path());
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error().text, dir.path().string() + " is not a file");
}

// The misuse checks stay in every build, so a value taken from a failure stops the program
// with a message instead of reading a variant member that is not there.
TEST(Result, MisuseStopsTheProgramWithItsMessage)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Result<int> failed = Error { "no value" };
    const Result<void> failed_void = Error { "no value" };
    const Result<int> succeeded = 7;
    const Result<void> succeeded_void = ok();
    EXPECT_DEATH((void)failed.value(), "value\\(\\) of a failed Result");
    EXPECT_DEATH((void)succeeded.error(), "error\\(\\) of a successful Result");
    EXPECT_DEATH((void)succeeded_void.error(), "error\\(\\) of a successful Result");
    EXPECT_EQ(failed.error_text(), "no value");
    EXPECT_EQ(failed_void.error_text(), "no value");
}
