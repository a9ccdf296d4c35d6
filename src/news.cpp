/*
 * Fetches the signed news document, verifies it with the release public key, reads its posts, and
 * keeps the document and its signature on disk as a pair. read_cached_news runs the same
 * verification over the cached pair, so a cached pair that does not verify yields no posts.
 */
#include "news.hpp"

#include "paths.hpp"
#include "release.hpp"
#include "settings.hpp"
#include "sys/files.hpp"

namespace vexmor::news {

namespace {

std::filesystem::path news_signature_path() { return paths::launcher_dir() / "news.json.sig"; }

} // namespace

Result<std::vector<NewsPost>> fetch_news()
{
    auto fetched = TRY(release::fetch_signed("news.json"));
    // Nothing published is an empty list rather than an error, and the cache is left as it was.
    if (!fetched)
        return std::vector<NewsPost>();
    auto posts = TRY(parse_news(fetched->body, fetched->signature));
    // The cache is best effort: the posts are good whether or not it can be written. A write
    // that fails (a full disk) keeps the last good posts.
    if (sys::create_dirs(paths::news_cache_path().parent_path()).ok()) {
        // The signature is written only after the document. If that second write fails, the new
        // document sits beside the old signature, and the cached read then returns no posts.
        if (sys::replace_file(paths::news_cache_path(), fetched->body).ok())
            ignore_failure(sys::replace_file(news_signature_path(), fetched->signature), "the cache is best effort");
    }
    return posts;
}

Result<std::vector<NewsPost>> parse_news(std::string_view document, std::string_view signature)
{
    TRY(release::verify_signature(document, signature, settings::current().release_public_key));
    auto parsed = sys::json::parse(document);
    if (!parsed.ok())
        return error("the news is not valid: {}", parsed.error().text);
    const sys::Json& posts = sys::json::member(parsed.value(), "posts");
    // A document with no "posts" array, or one of another type, gives an empty list rather than an
    // error.
    if (!posts.is_array())
        return std::vector<NewsPost>();
    return read_posts(posts);
}

std::vector<NewsPost> read_posts(const sys::Json& posts)
{
    std::vector<NewsPost> result;
    for (const sys::Json& post : posts) {
        result.push_back(NewsPost {
            sys::json::string_or_empty(post, "date"),
            sys::json::string_or_empty(post, "title"),
            sys::json::string_or_empty(post, "body"),
        });
    }
    return result;
}

std::vector<NewsPost> read_cached_news()
{
    auto document = sys::read_file(paths::news_cache_path());
    auto signature = sys::read_file(news_signature_path());
    if (!document.ok() || !signature.ok())
        return {};
    auto posts = parse_news(document.value(), signature.value());
    // Any failure, a bad signature or invalid JSON included, gives an empty list.
    return posts.ok() ? posts.release_value() : std::vector<NewsPost>();
}

} // namespace vexmor::news
