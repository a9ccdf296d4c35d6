#pragma once
// The signed news feed: fetched through the release server's signed-document path, verified,
// read into posts, and cached on disk so the next window can show news before its own check
// answers. Blocking; thread-safe (the cache files are the only shared state).

#include <stop_token>
#include <string>
#include <vector>

#include "headless/release/documents.hpp"
#include "sys/result.hpp"

namespace vexmor::news {

struct NewsPost {
    std::string date;
    std::string title;
    std::string body;
};

// Fetches, verifies, reads and caches news.json (release::fetch_document, over `connections`
// when given); an empty list when nothing is published, and then the cache stays as it was. A
// stop requested through `stop` ends it at once with sys::STOPPED_TEXT, the cache as it was.
[[nodiscard]] Result<std::vector<NewsPost>> fetch_news(
    release::ServerConnections* connections = nullptr, std::stop_token stop = {});
// The posts of a verified document: one per element of its "posts" array (missing or
// non-string fields empty), none when "posts" is not an array.
[[nodiscard]] Result<std::vector<NewsPost>> parse_news(const release::VerifiedDocument& document);
// The cached posts when the cache pair is there and verifies; none otherwise.
[[nodiscard]] std::vector<NewsPost> read_cached_news();

} // namespace vexmor::news
