#include "sys/json.hpp"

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
