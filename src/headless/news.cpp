#include "headless/news.hpp"

#include "headless/paths.hpp"
#include "sys/json.hpp"

namespace vexmor::news {

namespace {

// One post per element of the "posts" array, missing or non-string fields empty.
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

// Every document that verifies and reads is kept, one without posts too: it is what the
// server publishes now.
constexpr release::SignedDocumentKind<std::vector<NewsPost>> NEWS {
    .name = "news.json",
    .read = &parse_news,
    .cache_path = &paths::news_cache_path,
};

} // namespace

Result<std::vector<NewsPost>> fetch_news(release::ServerConnections* connections, std::stop_token stop)
{
    auto posts = TRY(release::fetch_document(NEWS, connections, std::move(stop)));
    if (!posts)
        return std::vector<NewsPost>();
    return std::move(*posts);
}

Result<std::vector<NewsPost>> parse_news(const release::VerifiedDocument& document)
{
    auto parsed = sys::json::parse(document.body());
    if (!parsed.ok())
        return error("the news is not valid: {}", parsed.error().text);
    const sys::Json& posts = sys::json::member(parsed.value(), "posts");
    if (!posts.is_array())
        return std::vector<NewsPost>();
    return read_posts(posts);
}

std::vector<NewsPost> read_cached_news()
{
    return release::read_cached_document(NEWS).value_or(std::vector<NewsPost>());
}

} // namespace vexmor::news
