/*
 * Reads JSON text into a Json document with a cap on nesting depth, turns the reader's errors into
 * messages with a line and column, and can salvage the valid part of broken text. parse drives
 * nlohmann's SAX reader through BoundedBuilder, the reader's own document builder with a depth
 * check added; when that check refuses, too_deep_at rescans the text to find where. salvage uses
 * SalvagingBuilder, which builds the tree itself and keeps whatever it had when the reader
 * stopped. The remaining functions print documents compactly, indented or as bounded excerpts, and
 * look up object members with null, empty or zero fallbacks.
 */
#include "sys/json.hpp"

#include <vector>

#include "sys/text.hpp"

namespace vexmor::sys::json {

namespace {

// nlohmann reports the byte offset after the character it stopped at; people want lines.
std::pair<std::size_t, std::size_t> line_and_column(std::string_view text, std::size_t byte)
{
    std::size_t line = 1;
    std::size_t column = 0;
    std::size_t end = std::min(byte, text.size());
    for (std::size_t i = 0; i < end; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
    }
    return { line, column };
}

// "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error ..." ->
// "syntax error ...".
std::string reader_description(const std::string& what)
{
    // Keeps everything after the first ": ", or the whole text if there is none.
    auto colon = what.find(": ");
    std::string description = colon == std::string::npos ? what : what.substr(colon + 2);
    return description;
}

// Stops adding once out is longer than limit, so out can run past limit and can lack closing
// brackets; excerpt() trims the result.
void append_excerpt(std::string& out, const Json& value, std::size_t depth, std::size_t limit)
{
    if (out.size() > limit)
        return;
    if (value.is_string()) {
        // The string's own excerpt first, so that a long one is never copied whole.
        out += compact(Json(sys::excerpt(value.get_ref<const std::string&>(), limit - out.size())));
        return;
    }
    if (!value.is_structured()) {
        out += compact(value);
        return;
    }
    const bool object = value.is_object();
    if (depth >= EXCERPT_DEPTH) {
        out += object ? "{\u2026}" : "[\u2026]";
        return;
    }
    out += object ? '{' : '[';
    bool first = true;
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (out.size() > limit)
            return;
        if (!first)
            out += ',';
        first = false;
        if (object) {
            // The comma just appended can put out one byte past limit, and std::min keeps the
            // remaining room at zero instead of wrapping.
            out += compact(Json(sys::excerpt(it.key(), limit - std::min(limit, out.size()))));
            out += ':';
        }
        append_excerpt(out, *it, depth + 1, limit);
    }
    out += object ? '}' : ']';
}

// The byte at which the container NESTING_LIMIT + 1 levels deep opens, in a text that the
// reader found valid up to there (so its strings are whole and can be stepped over).
std::size_t too_deep_at(std::string_view text)
{
    // An escape skips the character after the backslash, so \" does not end a string. The result
    // is text.size() if no container is too deep.
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > NESTING_LIMIT)
                return i;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return text.size();
}

// The reader's own document builder, refusing to open a container past NESTING_LIMIT: the
// reader itself keeps its levels on the heap, and so does freeing what it had built.
class BoundedBuilder : public nlohmann::detail::json_sax_dom_parser<Json> {
public:
    // The true lets the reader throw parse_error on malformed text, which parse catches. A false
    // return from sax_parse then comes only from a refusal here.
    explicit BoundedBuilder(Json& result)
        : json_sax_dom_parser(result, true)
    {
    }
    // These hide the base members instead of overriding them; sax_parse is a template, so it calls
    // them on the derived type.
    bool start_object(std::size_t size) { return deeper() && json_sax_dom_parser::start_object(size); }
    bool end_object()
    {
        --m_depth;
        return json_sax_dom_parser::end_object();
    }
    bool start_array(std::size_t size) { return deeper() && json_sax_dom_parser::start_array(size); }
    bool end_array()
    {
        --m_depth;
        return json_sax_dom_parser::end_array();
    }
    bool too_deep() const { return m_too_deep; }

private:
    bool deeper()
    {
        // The depth grows even on a refusal, but the reader stops at the first false, so the count
        // is never used again.
        m_too_deep = ++m_depth > NESTING_LIMIT;
        return !m_too_deep;
    }
    std::size_t m_depth = 0;
    bool m_too_deep = false;
};

// Builds the document as far as the text is valid JSON (salvage).
class SalvagingBuilder {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    // Each value goes into the innermost open container. A second top-level value is refused, and
    // so is binary data.
    bool null() { return add(Json(nullptr)); }
    bool boolean(bool value) { return add(Json(value)); }
    bool number_integer(number_integer_t value) { return add(Json(value)); }
    bool number_unsigned(number_unsigned_t value) { return add(Json(value)); }
    bool number_float(number_float_t value, const string_t&) { return add(Json(value)); }
    bool string(string_t& value) { return add(Json(std::move(value))); }
    bool binary(binary_t&) { return false; }
    bool start_object(std::size_t) { return open(Json::object()); }
    bool key(string_t& value)
    {
        m_key = std::move(value);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    // Text that is too deep yields null instead of a partial tree. Otherwise the root holds
    // everything read, including members of containers that never closed.
    Json take() { return m_too_deep ? Json() : std::move(m_root); }

private:
    Json* place(Json value)
    {
        if (m_open.empty()) {
            if (m_has_root)
                return nullptr;
            m_has_root = true;
            m_root = std::move(value);
            return &m_root;
        }
        Json& parent = *m_open.back();
        if (parent.is_object()) {
            // Uses the last key() seen. A repeated key overwrites the earlier value.
            Json& slot = parent[m_key];
            slot = std::move(value);
            return &slot;
        }
        parent.push_back(std::move(value));
        return &parent.back();
    }
    bool add(Json value) { return place(std::move(value)) != nullptr; }
    bool open(Json container)
    {
        // With NESTING_LIMIT containers open, the next one would be one level too deep.
        if (m_open.size() >= NESTING_LIMIT) {
            m_too_deep = true;
            return false;
        }
        Json* placed = place(std::move(container));
        if (!placed)
            return false;
        m_open.push_back(placed);
        return true;
    }
    bool close()
    {
        if (m_open.empty())
            return false;
        m_open.pop_back();
        return true;
    }

    Json m_root;
    bool m_has_root = false;
    bool m_too_deep = false;
    // The containers still open, innermost last. Only the innermost one ever grows, so the
    // pointers to its ancestors stay valid.
    std::vector<Json*> m_open;
    std::string m_key;
};

} // namespace

Result<Json> parse(std::string_view text)
{
    try {
        Json document;
        BoundedBuilder builder(document);
        if (Json::sax_parse(text.begin(), text.end(), &builder))
            return document;
        if (builder.too_deep()) {
            auto [line, column] = line_and_column(text, too_deep_at(text) + 1);
            return error("nested deeper than {} levels at line {} column {}", NESTING_LIMIT, line, column);
        }
        return Error { "the reader stopped without saying why" };
    } catch (const Json::parse_error& e) {
        auto [line, column] = line_and_column(text, e.byte);
        return error("{} at line {} column {}", reader_description(e.what()), line, column);
    } catch (const std::exception& e) {
        return Error { e.what() };
    }
}

Json salvage(std::string_view text)
{
    SalvagingBuilder builder;
    try {
        // The result is ignored. Whether the reader finished, refused or threw, take() returns
        // what was built.
        Json::sax_parse(text.begin(), text.end(), &builder);
    } catch (const std::exception&) {
        // The builder keeps what it had; nothing else to recover.
    }
    return builder.take();
}

std::string compact(const Json& value)
{
    // Indent -1 writes everything on one line. With replace, invalid UTF-8 becomes U+FFFD instead
    // of throwing.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string indented(const Json& value)
{
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::string excerpt(const Json& value, std::size_t limit)
{
    std::string out;
    append_excerpt(out, value, 0, limit);
    // The final trim undoes the overshoot of append_excerpt.
    return out.size() > limit ? sys::excerpt(out, limit) : out;
}

const Json& member(const Json& value, std::string_view key)
{
    // A static, so the returned reference stays valid. A non-object and a missing key both give
    // null.
    static const Json null_value;
    if (!value.is_object())
        return null_value;
    auto it = value.find(key);
    if (it == value.end())
        return null_value;
    return *it;
}

std::string string_or_empty(const Json& value, std::string_view key)
{
    const Json& found = member(value, key);
    // A missing member, a non-string and "" all give the same empty string.
    return found.is_string() ? found.get<std::string>() : std::string();
}

std::uint64_t unsigned_or_zero(const Json& value, std::string_view key)
{
    const Json& found = member(value, key);
    // The reader stores non-negative integers as unsigned, so negative numbers and floats give 0.
    return found.is_number_unsigned() ? found.get<std::uint64_t>() : 0;
}

} // namespace vexmor::sys::json
