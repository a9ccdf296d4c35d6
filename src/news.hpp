#pragma once
// The signed news feed: fetched through the release server's signed-document path, verified,
// read into posts, and cached on disk so the next window can show news before its own check
// answers. Blocking; thread-safe (the cache files are the only shared state).

#include <string>
#include <string_view>
#include <vector>

#include "sys/json.hpp"
#include "sys/result.hpp"

namespace vexmor::news {

struct NewsPost {
    std::string date;
    std::string title;
    std::string body;
};

// Fetches, verifies, parses and caches news.json; an empty list when nothing is published.
[[nodiscard]] Result<std::vector<NewsPost>> fetch_news();
// Verifies the document against its signature, then reads its posts.
[[nodiscard]] Result<std::vector<NewsPost>> parse_news(std::string_view document, std::string_view signature);
// One post per element of the "posts" array, missing or non-string fields empty.
[[nodiscard]] std::vector<NewsPost> read_posts(const sys::Json& posts);
// The cached posts when the cache pair is there and verifies; none otherwise.
[[nodiscard]] std::vector<NewsPost> read_cached_news();

} // namespace vexmor::news
