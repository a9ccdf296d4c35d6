/*
 * Checks the JSON reader: error texts that end with the line and column where reading stopped,
 * objects that keep key order, lookups that fall back to empty or zero, salvage of a damaged
 * document, and a nesting limit enforced before deep recursion.
 */
#include <gtest/gtest.h>

#include "sys/json.hpp"

using namespace vexmor;

TEST(JsonReader, FailuresSayWhereTheReaderStopped)
{
    struct Case {
        const char* text;
        const char* where;
    };
    const Case cases[] = {
        { "", " at line 1 column 0" },
        { "{\"a\": 1,\n \"b\": x}", " at line 2 column 7" },
        { "[1, 2", " at line 1 column 5" },
    };
    for (const auto& c : cases) {
        auto parsed = sys::json::parse(c.text);
        ASSERT_FALSE(parsed.ok()) << c.text;
        const std::string& text = parsed.error_text();
        EXPECT_EQ(text.substr(text.size() - std::string(c.where).size()), c.where) << text;
        // The library's own exception prefix must not reach the message.
        EXPECT_EQ(text.find("[json.exception"), std::string::npos) << text;
    }
}

TEST(JsonReader, ObjectsKeepInsertionOrderAndLookupsAreForgiving)
{
    auto parsed = sys::json::parse(R"({"zeta": 1, "alpha": "x", "n": -3, "f": 1.5, "big": 18446744073709551615})");
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(sys::json::compact(parsed.value()), R"({"zeta":1,"alpha":"x","n":-3,"f":1.5,"big":18446744073709551615})");
    EXPECT_EQ(sys::json::string_or_empty(parsed.value(), "alpha"), "x");
    // Lookups do not fail on a wrong type. A number asked for as a string gives empty, and a
    // negative or fractional number asked for as unsigned gives 0. The largest 64-bit value is
    // kept whole.
    EXPECT_EQ(sys::json::string_or_empty(parsed.value(), "zeta"), "");
    EXPECT_EQ(sys::json::unsigned_or_zero(parsed.value(), "zeta"), 1u);
    EXPECT_EQ(sys::json::unsigned_or_zero(parsed.value(), "n"), 0u);
    EXPECT_EQ(sys::json::unsigned_or_zero(parsed.value(), "f"), 0u);
    EXPECT_EQ(sys::json::unsigned_or_zero(parsed.value(), "big"), 18446744073709551615u);
    EXPECT_TRUE(sys::json::member(sys::Json(5), "x").is_null());
    EXPECT_EQ(sys::json::indented(sys::Json::parse(R"({"b":1,"a":[2]})")), "{\n  \"b\": 1,\n  \"a\": [\n    2\n  ]\n}");
    // A string holding an invalid byte is written with that byte replaced, so the output stays
    // valid UTF-8.
    EXPECT_EQ(sys::json::compact(sys::Json(std::string("bad \xff byte"))), "\"bad \xEF\xBF\xBD byte\"");
}

TEST(JsonReader, SalvageKeepsWhatWasCompleteBeforeTheDamage)
{
    struct Case {
        const char* name;
        const char* text;
        const char* kept;
    };
    // Salvage keeps each member or element that was complete before the damage and drops the one
    // cut off; an empty text gives null.
    const Case cases[] = {
        { "whole", R"({"a":[1,2],"b":"x"})", R"({"a":[1,2],"b":"x"})" },
        { "cut inside a string", R"({"a":[1,2],"b":"x)", R"({"a":[1,2]})" },
        { "cut inside an array", R"({"a":[1,2)", R"({"a":[1,2]})" },
        { "cut after a key", R"({"a":1,"b":)", R"({"a":1})" },
        { "garbage mid-way", R"([{"a":1},{"b":2} nonsense {"c":3}])", R"([{"a":1},{"b":2}])" },
        { "a second document", R"({"a":1} {"b":2})", R"({"a":1})" },
        { "nothing", "", "null" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(sys::json::compact(sys::json::salvage(c.text)), c.kept) << c.name;
}

namespace {

// `levels` arrays or objects, one inside the other, around `inner`.
std::string nested(std::size_t levels, bool objects, const std::string& inner = "1")
{
    std::string text;
    for (std::size_t i = 0; i < levels; ++i)
        text += objects ? "{\"a\":" : "[";
    text += inner;
    for (std::size_t i = 0; i < levels; ++i)
        text += objects ? "}" : "]";
    return text;
}

} // namespace

TEST(JsonReader, ADocumentNestedPastTheLimitIsRefusedWithoutRecursingIntoIt)
{
    const std::size_t limit = sys::json::NESTING_LIMIT;
    struct Case {
        const char* name;
        std::string text;
        const char* failure; // empty: read
    };
    // With a limit of 512, for arrays the 513th [ is the 513th character, so the column is 513.
    // For objects each level adds the 5 characters {"a":, so the 513th { starts at 5 × 512 + 1 =
    // 2561.
    const Case cases[] = {
        { "arrays at the limit", nested(limit, false), "" },
        { "objects at the limit", nested(limit, true), "" },
        { "arrays one past it", nested(limit + 1, false), "nested deeper than 512 levels at line 1 column 513" },
        { "objects one past it", nested(limit + 1, true), "nested deeper than 512 levels at line 1 column 2561" },
        { "a hundred thousand arrays", nested(100'000, false), "nested deeper than 512 levels at line 1 column 513" },
        { "a hundred thousand objects", nested(100'000, true), "nested deeper than 512 levels at line 1 column 2561" },
        { "brackets inside strings do not count", "[\"" + std::string(1000, '[') + "\\\"{\"," + nested(limit - 1, false) + "]", "" },
        { "cut short past the limit", nested(100'000, false).substr(0, 50'000), "nested deeper than 512 levels at line 1 column 513" },
        { "on a later line", "{\"a\":\n" + nested(limit, false) + "}", "nested deeper than 512 levels at line 2 column 512" },
    };
    for (const auto& c : cases) {
        auto parsed = sys::json::parse(c.text);
        if (std::string(c.failure).empty()) {
            ASSERT_TRUE(parsed.ok()) << c.name << ": " << parsed.error_text();
            // A value at the limit is copied and written like any other.
            sys::Json copy = parsed.value();
            EXPECT_EQ(sys::json::compact(copy).size(), sys::json::compact(parsed.value()).size()) << c.name;
        } else {
            ASSERT_FALSE(parsed.ok()) << c.name;
            EXPECT_EQ(parsed.error_text(), c.failure) << c.name;
        }
    }
}

TEST(JsonReader, SalvageKeepsNothingOfADocumentNestedPastTheLimit)
{
    const std::size_t limit = sys::json::NESTING_LIMIT;
    EXPECT_EQ(sys::json::salvage(nested(limit, false)), sys::json::parse(nested(limit, false)).value());
    // The text is 512 opening brackets with nothing after them. Salvage closes the innermost as an
    // empty array, giving 511 arrays around [].
    EXPECT_EQ(sys::json::salvage(nested(limit, false).substr(0, limit)), sys::json::parse(nested(limit - 1, false, "[]")).value())
        << "a cut document at the limit is still salvaged";
    // Past the limit salvage keeps nothing, not even a member such as accounts that was complete
    // before the deep part.
    for (const std::string& text : { nested(limit + 1, false), nested(100'000, true), "{\"accounts\":[{\"name\":\"a\"}],\"x\":" + nested(100'000, false) })
        EXPECT_TRUE(sys::json::salvage(text).is_null()) << text.substr(0, 40);
}
