#include "sys/json.hpp"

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
    auto colon = what.find(": ");
    std::string description = colon == std::string::npos ? what : what.substr(colon + 2);
    return description;
}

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
            out += compact(Json(sys::excerpt(it.key(), limit - std::min(limit, out.size()))));
            out += ':';
        }
        append_excerpt(out, *it, depth + 1, limit);
    }
    out += object ? '}' : ']';
}

} // namespace

Result<Json> parse(std::string_view text)
{
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::parse_error& e) {
        auto [line, column] = line_and_column(text, e.byte);
        return error("{} at line {} column {}", reader_description(e.what()), line, column);
    } catch (const std::exception& e) {
        return Error { e.what() };
    }
}

std::string compact(const Json& value)
{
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
    return out.size() > limit ? sys::excerpt(out, limit) : out;
}

const Json& member(const Json& value, std::string_view key)
{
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
    return found.is_string() ? found.get<std::string>() : std::string();
}

std::uint64_t unsigned_or_zero(const Json& value, std::string_view key)
{
    const Json& found = member(value, key);
    return found.is_number_unsigned() ? found.get<std::uint64_t>() : 0;
}

} // namespace vexmor::sys::json
