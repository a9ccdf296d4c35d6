#pragma once
// Blocking HTTP/1.1 client over libcurl. A call makes a new handle (a fresh client per
// request) unless it names a Session, whose connection it then reuses; either way one overall
// timeout covers connection, TLS, request, answer and body;
// redirects are followed (at most 10, http and https only), compressed answers are decoded,
// proxies come from the standard environment variables and certificates are checked against
// the system's store. libcurl itself is loaded by the first request, so a machine without it
// fails each request with Kind::NoAnswer and a text that names the library. A request given a
// stop token ends as soon as a stop is requested, wherever it is (the name lookup, the
// connection, a body that stalls), with Kind::Stopped. Thread-safe: call from any thread, never
// from the UI thread.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sys/result.hpp"

namespace vexmor::sys::http {

// Whether an answer with a status of 400 or more is a failure or an ordinary answer.
enum class StatusErrors { AsFailures, AsAnswers };

// A connection kept from one request to the next. Requests that name the same session reuse
// its open connection to a host instead of each opening its own (and each paying a handshake
// and TCP's slow start again), over HTTP/1.1 or HTTP/2 where an https server offers it. Only
// the connection carries over: every request still sets all of its own options, headers and
// timeout. A request that fails in any way (no answer, an error status, a timeout, a body that
// broke off, a sink that refused) closes the connection, so that the next one, a retry say,
// starts on a new one. Destroying the session closes its connection. Not thread-safe: one
// request at a time, which in practice means one thread owns it.
class Session {
public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Closes the kept connection, if any: the next request opens a new one.
    void drop_connection();

private:
    friend class KeptHandle; // lends the handle to one request at a time
    struct Handle;
    std::unique_ptr<Handle> m_handle;
};

struct Request {
    std::string url;
    std::string method = "GET";
    std::vector<std::pair<std::string, std::string>> headers; // name, value
    std::optional<std::string> body; // sent as is; set a Content-Type header with it
    std::chrono::milliseconds timeout { std::chrono::seconds(30) };
    StatusErrors status_errors = StatusErrors::AsFailures;
    // The connection to use and keep, which must outlive the call; none: a client of the
    // request's own, whose connection ends with it.
    Session* session = nullptr;
    // Ends the request early (Kind::Stopped) once a stop is requested; none: it runs to its
    // end or its timeout.
    std::stop_token stop;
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
        Stopped,  // a stop was requested before the request ended (text is sys::STOPPED_TEXT)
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
