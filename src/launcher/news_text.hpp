#pragma once
// News text: one paragraph (or one bullet item) of a post turned into a wrapping row of word
// elements. Two kinds of links are recognised, a label in square brackets followed by an
// address in parentheses ("[notes](https://example.com/notes)") and a bare address starting
// with "http://" or "https://"; every word of a link is its own clickable element with the id
// ("news-link", n), n taken from a counter the caller runs across a whole build so that no
// two link words of one tree share an id. Text that forms no link is shown as plain words;
// there is no error path. Main thread only (it builds elements); the splitting is pure.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/element.hpp"

namespace vexmor::news {

// A run of plain text (whitespace included) or a link with its label and address.
struct NewsSegment {
    enum class Kind : std::uint8_t { Text, Link };
    Kind kind = Kind::Text;
    std::string text; // the run, or the link's label
    std::string address; // links only
    friend bool operator==(const NewsSegment&, const NewsSegment&) = default;
};

// The segments of one paragraph, in reading order; empty runs are never produced.
[[nodiscard]] std::vector<NewsSegment> split_news_text(std::string_view text);

// The words of a text, split at Unicode white space (runs count once, nothing at the ends).
[[nodiscard]] std::vector<std::string_view> split_words(std::string_view text);

// One word of a paragraph as it is shown: a plain word, or a word of a link's label with the
// link's address, one copy shared by all the words of the link.
struct NewsWord {
    std::string text;
    std::shared_ptr<const std::string> address; // null for a plain word
};

// The words of one paragraph, in reading order: the words of its text runs and of its links'
// labels, split as split_words splits them.
[[nodiscard]] std::vector<NewsWord> split_news_words(std::string_view text);

// Room between the words of a row.
inline constexpr float NEWS_WORD_SPACING = 3.5f;

// A horizontal row that wraps, 3.5 px between words, carrying no font or colour of its own:
// plain words take the surrounding text style, link words are blue, underlined and open their
// address when clicked. Each link word adds 1 to `link_counter` and takes the new value.
[[nodiscard]] ui::Element render_news_text(std::string_view text, std::uint64_t& link_counter);
// The same row from the paragraph's words, for a caller that keeps them between frames.
[[nodiscard]] ui::Element render_news_words(const std::vector<NewsWord>& words, std::uint64_t& link_counter);

} // namespace vexmor::news
