#pragma once
// Blocking HTTP/1.1 client over libcurl. Every call makes a new handle (a fresh client per
// request), with one overall timeout covering connection, TLS, request, answer and body;
// redirects are followed (at most 10, http and https only), compressed answers are decoded,
// proxies come from the standard environment variables and certificates are checked against
// the system's store. libcurl itself is loaded by the first request, so a machine without it
// fails each request with Kind::NoAnswer and a text that names the library. Thread-safe: call
// from any thread, never from the UI thread.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sys/result.hpp"

namespace vexmor::sys::http {

// Whether an answer with a status of 400 or more is a failure or an ordinary answer.
enum class StatusErrors { AsFailures, AsAnswers };

struct Request {
    std::string url;
    std::string method = "GET";
    std::vector<std::pair<std::string, std::string>> headers; // name, value
    std::optional<std::string> body; // sent as is; set a Content-Type header with it
    std::chrono::milliseconds timeout { std::chrono::seconds(30) };
    StatusErrors status_errors = StatusErrors::AsFailures;
};

struct Response {
    long status = 0;
    std::string body;
    std::string content_type;
};

// Why a request failed. The text is the client's own description of the failure.
struct Failure {
    enum class Kind {
        NoAnswer, // no HTTP library, no connection, TLS failure, timeout or bad URL before the answer began
        Status,   // the server answered with a status of 400 or more (status is set)
        Body,     // the answer began, then the body broke off or timed out
        TooLarge, // the body exceeded the caller's limit
        Sink,     // the caller's sink refused a chunk (text is the sink's error)
    };
    Kind kind = Kind::NoAnswer;
    long status = 0;
    std::string text;

    operator Error() const { return Error { text }; }
};

template <typename T>
using HttpResult = Result<T, Failure>;

// The body read whole, failing with Kind::TooLarge beyond `body_limit` bytes.
[[nodiscard]] HttpResult<Response> fetch(const Request& request, std::size_t body_limit);

// The largest piece of a streamed body: big enough that a fast transfer is not slowed by one
// receive and one call of the sink per few kilobytes.
inline constexpr std::size_t STREAM_CHUNK_SIZE = 256 * 1024;

// The body handed to `sink` in chunks of at most STREAM_CHUNK_SIZE as they arrive; an error from
// the sink stops the transfer. The result is the final status.
using ChunkSink = std::function<Result<void>(std::string_view chunk)>;
[[nodiscard]] HttpResult<long> fetch_streamed(const Request& request, const ChunkSink& sink);

// "application/x-www-form-urlencoded" encoding of one key or value, over its UTF-8 bytes:
// letters, digits and ! ( ) * - . _ ~ stay, a blank becomes '+', everything else is escaped.
[[nodiscard]] std::string form_encode(std::string_view text);

} // namespace vexmor::sys::http
