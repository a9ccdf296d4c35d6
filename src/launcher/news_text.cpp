/*
 * Turns one paragraph of news text into clickable word elements in three passes: split_news_text
 * cuts it into plain runs and links, split_news_words breaks each run or label into words (via
 * split_words) and gives every word of one link the same address, and render_news_words builds a
 * wrapping row from those words. Only link words touch the caller's counter, one step each, so ids
 * depend on how many link words came before in the build.
 */
#include "launcher/news_text.hpp"

#include <memory>
#include <optional>

#include "sys/text.hpp"
#include "windowed/palette.hpp"
#include "windowed/widgets.hpp"

namespace vexmor::news {

namespace {

// Punctuation that ends a sentence around a bare address rather than belonging to it.
bool is_trailing_punctuation(char c)
{
    return std::string_view(".,!):;?]").find(c) != std::string_view::npos;
}

struct LabelledLink {
    std::string_view label;
    std::string_view address;
    std::size_t end; // just after the closing parenthesis
};

// The labelled link whose "[" is at `open`, when the text there forms one.
std::optional<LabelledLink> labelled_link_at(std::string_view text, std::size_t open)
{
    // The first "](" after the bracket ends the label and the first ")" after it ends the address,
    // so an address cannot itself contain ")".
    auto middle = text.find("](", open + 1);
    if (middle == std::string_view::npos)
        return std::nullopt;
    auto close = text.find(')', middle + 2);
    if (close == std::string_view::npos)
        return std::nullopt;
    auto label = text.substr(open + 1, middle - open - 1);
    auto address = text.substr(middle + 2, close - middle - 2);
    if (!widgets::is_web_address(address) || label.find('[') != std::string_view::npos)
        return std::nullopt;
    return LabelledLink { label, address, close + 1 };
}

// The bare address that starts at `start`: up to the next white space, without the
// punctuation that follows it in a sentence.
std::string_view bare_address_at(std::string_view text, std::size_t start)
{
    std::size_t end = start;
    while (end < text.size() && sys::white_space_at(text, end) == 0)
        ++end;
    // "http://" itself ends in "/", so the address never shrinks below its scheme.
    while (end > start && is_trailing_punctuation(text[end - 1]))
        --end;
    return text.substr(start, end - start);
}

ui::Element link_word(const NewsWord& word, std::uint64_t& link_counter)
{
    // Incremented before use: starting from 0, two link words take ids 1 and 2, leaving the
    // counter at 2.
    ++link_counter;
    return widgets::link_hover_style(ui::text(word.text)
            .id(ui::ElementId("news-link", link_counter))
            .text_color(widgets::color(palette::LINK))
            .underline()
            .cursor(ui::Cursor::PointingHand)
            .on_click(widgets::open_link_on_click(word.address)));
}

} // namespace

std::vector<NewsSegment> split_news_text(std::string_view text)
{
    std::vector<NewsSegment> segments;
    std::string pending;
    auto flush = [&] {
        if (!pending.empty())
            segments.push_back(NewsSegment { NewsSegment::Kind::Text, std::move(pending), {} });
        // Clearing after the move returns pending to a known empty state, since a moved-from
        // string's contents are unspecified.
        pending.clear();
    };
    auto add_link = [&](std::string_view label, std::string_view address) {
        flush();
        segments.push_back(NewsSegment { NewsSegment::Kind::Link, std::string(label), std::string(address) });
    };

    std::size_t pos = 0;
    while (pos < text.size()) {
        // A "[" that forms no labelled link falls through to the bare-address test and then to
        // plain text.
        if (text[pos] == '[') {
            if (auto link = labelled_link_at(text, pos)) {
                add_link(link->label, link->address);
                pos = link->end;
                continue;
            }
        }
        if (widgets::is_web_address(text.substr(pos))) {
            auto address = bare_address_at(text, pos);
            add_link(address, address);
            // Any trimmed punctuation is not consumed here, so it is added to the next plain run.
            pos += address.size();
            continue;
        }
        pending.push_back(text[pos]);
        ++pos;
    }
    flush();
    return segments;
}

std::vector<std::string_view> split_words(std::string_view text)
{
    std::vector<std::string_view> words;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // white_space_at gives the byte length of the white space at pos (zero when there is
        // none), so multi-byte white space is skipped whole.
        while (std::size_t n = sys::white_space_at(text, pos))
            pos += n;
        std::size_t start = pos;
        while (pos < text.size() && sys::white_space_at(text, pos) == 0)
            ++pos;
        // Guards against trailing white space, which would otherwise yield an empty word.
        if (pos > start)
            words.push_back(text.substr(start, pos - start));
    }
    return words;
}

std::vector<NewsWord> split_news_words(std::string_view text)
{
    std::vector<NewsWord> words;
    for (auto& segment : split_news_text(text)) {
        // Stays null for text runs; for a link, one allocation serves every word of its label.
        std::shared_ptr<const std::string> address;
        if (segment.kind == NewsSegment::Kind::Link)
            address = std::make_shared<const std::string>(std::move(segment.address));
        for (auto word : split_words(segment.text))
            words.push_back(NewsWord { std::string(word), address });
    }
    return words;
}

ui::Element render_news_text(std::string_view text, std::uint64_t& link_counter)
{
    return render_news_words(split_news_words(text), link_counter);
}

ui::Element render_news_words(const std::vector<NewsWord>& words, std::uint64_t& link_counter)
{
    std::vector<ui::Element> elements;
    elements.reserve(words.size());
    for (const auto& word : words)
        elements.push_back(word.address ? link_word(word, link_counter) : ui::text(word.text));
    // No vertical gap, so wrapped rows sit directly under one another.
    return ui::div().flex_row().flex_wrap().gap_x(NEWS_WORD_SPACING).gap_y(0).children(std::move(elements));
}

} // namespace vexmor::news
