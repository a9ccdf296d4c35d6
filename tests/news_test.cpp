/*
 * Tests news fetching against a server that publishes news.json together with a signature of it. A
 * fetched document is used only once its signature checks out and it parses, and it is then cached
 * with its signature in the launcher folder. read_cached_news checks that stored pair again. The
 * posts are read leniently: each array element becomes a post with absent or non-string fields
 * empty, while a non-array posts value or an unpublished document gives no posts. The cache is
 * only ever replaced whole, and failing to write it does not fail the fetch.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string_view>
#include <type_traits>

#include "headless/news.hpp"
#include "headless/paths.hpp"
#include "support/release_fixture.hpp"

using namespace vexmor;
using namespace vexmor::test;

// The posts are read only from what the signature check made.
static_assert(!std::is_invocable_v<decltype(&news::parse_news), std::string_view, std::string_view>);
// Both asserts stop compiling if an overload taking plain strings is added.
static_assert(!std::is_invocable_v<decltype(&news::parse_news), std::string_view>);

class News : public ReleaseFixture {
protected:
    // Both files are read raw, so the tests compare the exact bytes stored.
    std::string cached() { return read_file(paths::news_cache_path()); }
    std::string cached_signature() { return read_file(paths::launcher_dir() / "news.json.sig"); }
};

TEST_F(News, EveryElementIsAPostWithMissingOrOddFieldsEmpty)
{
    const std::string document
        = R"({"posts": [5, {}, {"date": 20240101, "title": "Launcher 0.1.1", "body": "- faster\n- safer"}, {"date": "Dec 1", "title": "Hello", "body": "Hi", "extra": true}]})";
    server.put_signed("news.json", document, key);
    auto posts = news::fetch_news();
    ASSERT_TRUE(posts.ok()) << posts.error_text();
    ASSERT_EQ(posts->size(), 4u);
    EXPECT_EQ((*posts)[0].title, "");
    EXPECT_EQ((*posts)[1].date, "");
    EXPECT_EQ((*posts)[2].date, "");
    EXPECT_EQ((*posts)[2].title, "Launcher 0.1.1");
    EXPECT_EQ((*posts)[2].body, "- faster\n- safer");
    EXPECT_EQ((*posts)[3].date, "Dec 1");
    EXPECT_EQ(cached(), document);
    // The stored signature is the hex signature of the exact document bytes.
    EXPECT_EQ(cached_signature(), key.sign_hex(document));
    EXPECT_EQ(news::read_cached_news().size(), 4u);
}

TEST_F(News, PostsThatAreNotAnArrayAreNoPostsButTheDocumentIsCached)
{
    server.put_signed("news.json", R"({"posts": {"title": "x"}})", key);
    auto posts = news::fetch_news();
    ASSERT_TRUE(posts.ok());
    // A posts value that is not an array gives no posts, yet the verified document is still
    // cached.
    EXPECT_TRUE(posts->empty());
    EXPECT_EQ(cached(), R"({"posts": {"title": "x"}})");
}

TEST_F(News, NothingPublishedIsAnEmptyListAndTheCacheStays)
{
    server.put_signed("news.json", R"({"posts": [{"title": "old"}]})", key);
    ASSERT_TRUE(news::fetch_news().ok());
    // With news.json removed, the fetch succeeds with no posts and leaves the earlier cache alone.
    server.remove("news.json");
    auto posts = news::fetch_news();
    ASSERT_TRUE(posts.ok());
    EXPECT_TRUE(posts->empty());
    EXPECT_EQ(cached(), R"({"posts": [{"title": "old"}]})");
}

TEST_F(News, DocumentsThatDoNotVerifyOrParseAreNeverCachedOrUsed)
{
    server.put_signed("news.json", R"({"posts": [{"title": "good"}]})", key);
    ASSERT_TRUE(news::fetch_news().ok());

    // A signature of the same document made with a fresh key, so verification fails.
    server.put("news.json.sig", SigningKey().sign_hex(R"({"posts": [{"title": "good"}]})"));
    EXPECT_EQ(news::fetch_news().error_text(), "the signature is wrong (not published by Vexmor, or damaged)");
    server.put_signed("news.json", "[1, 2", key);
    auto invalid = news::fetch_news();
    ASSERT_FALSE(invalid.ok());
    // rfind at position 0 checks that the message starts with this prefix.
    EXPECT_EQ(invalid.error_text().rfind("the news is not valid: ", 0), 0u) << invalid.error_text();
    EXPECT_EQ(cached(), R"({"posts": [{"title": "good"}]})");

    // One byte changed in the cache: no cached posts.
    write_file(paths::news_cache_path(), R"({"posts": [{"title": "gooD"}]})");
    // The stored signature no longer matches the changed bytes, so no posts come back.
    EXPECT_TRUE(news::read_cached_news().empty());
}

TEST_F(News, UnwritableCacheStillReturnsThePosts)
{
    // A plain file at the launcher folder's path makes the cache unwritable.
    write_file(paths::launcher_dir(), "a file where the folder should be");
    server.put_signed("news.json", R"({"posts": [{"title": "a"}]})", key);
    auto posts = news::fetch_news();
    ASSERT_TRUE(posts.ok()) << posts.error_text();
    EXPECT_EQ(posts->size(), 1u);
}

TEST_F(News, TheCacheIsReplacedWholeAndNeverWrittenInPlace)
{
    server.put_signed("news.json", R"({"posts": [{"title": "old"}]})", key);
    ASSERT_TRUE(news::fetch_news().ok());
    // A second name for the old file: a write in place would change what it reads too, a
    // write that fails half-way would leave the old posts damaged.
    const std::filesystem::path kept = paths::launcher_dir() / "kept.json";
    // The hard link shares the old file's contents, so it keeps the old posts only if the new
    // cache is renamed into place rather than written over.
    std::filesystem::create_hard_link(paths::news_cache_path(), kept);

    server.put_signed("news.json", R"({"posts": [{"title": "new"}]})", key);
    ASSERT_TRUE(news::fetch_news().ok());
    EXPECT_EQ(cached(), R"({"posts": [{"title": "new"}]})");
    EXPECT_EQ(read_file(kept), R"({"posts": [{"title": "old"}]})");
    // No temporary file may remain in the folder.
    for (const auto& entry : std::filesystem::directory_iterator(paths::launcher_dir()))
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}
