/*
 * Exercises sys::http::fetch and fetch_streamed against in-process loopback servers whose routes
 * are registered before start() and run on the server's own threads. The HttpClient fixture covers
 * single requests: body limits, error statuses, redirects, gzip, timeouts, POST bodies, streaming
 * sinks and form encoding. SessionServer records the client port of each counted request, so the
 * tests can tell from port changes whether a Session kept, dropped or replaced its connection.
 * StallingServer holds a transfer either before the answer or partway through the body, so stop
 * tokens are checked at each place a request waits. State shared between handlers and tests is
 * read and written only under a mutex.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <latch>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string_view>
#include <thread>
#include <vector>

#include "support/loopback.hpp"
#include "sys/http.hpp"

using namespace vexmor;
using namespace vexmor::test;

namespace {

// Registers all routes before server.start(), so each test begins with a running server that
// serves the same fixed set of paths.
class HttpClient : public ::testing::Test {
protected:
    HttpClient()
    {
        auto& http = server.http();
        http.Get("/hello", [](const httplib::Request&, httplib::Response& r) { r.set_content("hello", "text/plain"); });
        http.Get("/missing", [](const httplib::Request&, httplib::Response& r) {
            r.status = 404;
            r.set_content("no such thing", "text/plain");
        });
        // Answers /hop/N with a redirect to /hop/N-1 until N reaches 0, so /hop/N costs exactly N
        // redirects before the body: /hop/10 takes ten, /hop/11 takes eleven.
        http.Get(R"(/hop/(\d+))", [](const httplib::Request& request, httplib::Response& r) {
            int n = std::stoi(request.matches[1]);
            if (n == 0)
                r.set_content("arrived", "text/plain");
            else
                r.set_redirect("/hop/" + std::to_string(n - 1));
        });
        http.Get("/gzip", [](const httplib::Request& request, httplib::Response& r) {
            // "hello gzip" compressed by gzip -n.
            static const unsigned char body[] = { 0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0xcb,
                0x48, 0xcd, 0xc9, 0xc9, 0x57, 0x48, 0xaf, 0xca, 0x2c, 0x00, 0x00, 0x19, 0x6a, 0xd2, 0xdf, 0x0a,
                0x00, 0x00, 0x00 };
            // Recording the header under the lock lets DecodesGzipAnswers check that the client
            // offered gzip in Accept-Encoding.
            std::lock_guard guard(accepted_lock);
            accepted_encoding = request.get_header_value("Accept-Encoding");
            // The raw compressed bytes go out as the body with this header, so a client that did
            // not inflate them would see those bytes instead of the text.
            r.set_header("Content-Encoding", "gzip");
            r.set_content(std::string(reinterpret_cast<const char*>(body), sizeof body), "text/plain");
        });
        http.Get("/slow", [](const httplib::Request&, httplib::Response& r) {
            // 600 ms outlasts the 300 ms timeout that the timeout test sets, so the answer comes
            // only after the client has given up.
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            r.set_content("late", "text/plain");
        });
        http.Post("/echo", [](const httplib::Request& request, httplib::Response& r) {
            // Joins Content-Type, X-Extra and the body with '|', so the POST test can compare one
            // string against what it sent.
            r.set_content(request.get_header_value("Content-Type") + "|" + request.get_header_value("X-Extra") + "|"
                    + request.body,
                "text/plain");
        });
        server.start();
    }

    // Builds a request for a path on this server with a 5 second timeout; tests change the method,
    // headers or timeout on the returned copy.
    sys::http::Request get(const std::string& path)
    {
        sys::http::Request request;
        request.url = server.base_url() + path;
        request.timeout = std::chrono::seconds(5);
        return request;
    }

    // Written by the server's handler thread; the answer's arrival orders it before the test
    // reads it, but only through the socket, which the race detector cannot see.
    static inline std::mutex accepted_lock;
    static inline std::string accepted_encoding;
    LoopbackServer server;
};

} // namespace

TEST_F(HttpClient, ReadsWholeBodiesWithinTheLimit)
{
    // The second argument limits the body in bytes: 5 fits "hello" exactly, while a limit of 4
    // turns the same answer into a TooLarge failure whose text names the limit.
    auto answer = sys::http::fetch(get("/hello"), 5);
    ASSERT_TRUE(answer.ok()) << answer.error().text;
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, "hello");
    EXPECT_EQ(answer->content_type, "text/plain");

    auto too_large = sys::http::fetch(get("/hello"), 4);
    ASSERT_FALSE(too_large.ok());
    EXPECT_EQ(too_large.error().kind, sys::http::Failure::Kind::TooLarge);
    EXPECT_EQ(too_large.error().text, "the answer is larger than 4 bytes");
}

// Run alone, as ctest runs every test, these are the process's first requests: the threads
// arrive together where libcurl is loaded and set up, which must happen once while the others
// wait for it.
TEST_F(HttpClient, FirstRequestsFromSeveralThreadsAtOnceAllGetTheirAnswers)
{
    // ptrdiff_t matches std::latch's counter type; every thread blocks in arrive_and_wait until
    // all eight have arrived, so their first fetches start together.
    constexpr std::ptrdiff_t THREADS = 8;
    std::latch together(THREADS);
    std::vector<std::string> bodies(THREADS);
    const auto request = get("/hello");
    std::vector<std::thread> threads;
    for (std::ptrdiff_t i = 0; i < THREADS; ++i) {
        threads.emplace_back([&, i] {
            together.arrive_and_wait();
            auto answer = sys::http::fetch(request, 100);
            // Keeping the error text on failure makes the EXPECT_EQ below print the reason instead
            // of an empty body.
            bodies[i] = answer.ok() ? answer->body : answer.error().text;
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (const auto& body : bodies)
        EXPECT_EQ(body, "hello");
}

TEST_F(HttpClient, ErrorStatusesAreFailuresUnlessTheCallerAsksForThem)
{
    auto failed = sys::http::fetch(get("/missing"), 1000);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind, sys::http::Failure::Kind::Status);
    EXPECT_EQ(failed.error().status, 404);
    EXPECT_NE(failed.error().text.find("404"), std::string::npos) << failed.error().text;

    auto request = get("/missing");
    // AsAnswers turns the 404 into an ordinary answer with its status and body, where the default
    // reports it as a Status failure that carries the code.
    request.status_errors = sys::http::StatusErrors::AsAnswers;
    auto answered = sys::http::fetch(request, 1000);
    ASSERT_TRUE(answered.ok());
    EXPECT_EQ(answered->status, 404);
    EXPECT_EQ(answered->body, "no such thing");
}

TEST_F(HttpClient, FollowsAtMostTenRedirects)
{
    // /hop/10 needs ten redirects and succeeds; /hop/11 needs one more than the client follows and
    // ends as NoAnswer, not with the last redirect's status.
    auto ten = sys::http::fetch(get("/hop/10"), 1000);
    ASSERT_TRUE(ten.ok()) << ten.error().text;
    EXPECT_EQ(ten->body, "arrived");
    auto eleven = sys::http::fetch(get("/hop/11"), 1000);
    ASSERT_FALSE(eleven.ok());
    EXPECT_EQ(eleven.error().kind, sys::http::Failure::Kind::NoAnswer);
}

TEST_F(HttpClient, DecodesGzipAnswers)
{
    auto answer = sys::http::fetch(get("/gzip"), 1000);
    ASSERT_TRUE(answer.ok()) << answer.error().text;
    EXPECT_EQ(answer->body, "hello gzip");
    // The lock pairs with the handler's write of accepted_encoding.
    std::lock_guard guard(accepted_lock);
    EXPECT_NE(accepted_encoding.find("gzip"), std::string::npos);
}

TEST_F(HttpClient, OneOverallTimeoutAndUnreachableServersAreNoAnswer)
{
    auto request = get("/slow");
    // 300 ms against the handler's 600 ms sleep: the timeout covers the whole exchange, so the
    // request fails even though the connection itself was made promptly.
    request.timeout = std::chrono::milliseconds(300);
    auto late = sys::http::fetch(request, 1000);
    ASSERT_FALSE(late.ok());
    EXPECT_EQ(late.error().kind, sys::http::Failure::Kind::NoAnswer);

    sys::http::Request nowhere;
    // Supplies a base URL where nothing answers; the refused connection is expected to surface as
    // NoAnswer with non-empty text.
    UnreachablePort refusing;
    nowhere.url = refusing.base_url() + "/";
    auto refused = sys::http::fetch(nowhere, 1000);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, sys::http::Failure::Kind::NoAnswer);
    EXPECT_FALSE(refused.error().text.empty());

    sys::http::Request other_scheme;
    // A file URL has to fail even with a limit of 100000 bytes, so fetch does not read local
    // files.
    other_scheme.url = "file:///etc/passwd";
    EXPECT_FALSE(sys::http::fetch(other_scheme, 100000).ok());
}

TEST_F(HttpClient, PostsTheBodyAndHeadersAsGiven)
{
    auto request = get("/echo");
    request.method = "POST";
    request.headers = { { "Content-Type", "application/json" }, { "X-Extra", "yes" } };
    request.body = R"({"a": 1})";
    auto answer = sys::http::fetch(request, 1000);
    ASSERT_TRUE(answer.ok()) << answer.error().text;
    EXPECT_EQ(answer->body, R"(application/json|yes|{"a": 1})");
}

TEST_F(HttpClient, StreamsAndStopsWhenTheSinkRefuses)
{
    std::string received;
    // The sink gets the body in chunks and returns ok() to go on; on success fetch_streamed yields
    // the HTTP status rather than a body.
    auto status = sys::http::fetch_streamed(get("/hello"), [&](std::string_view chunk) -> Result<void> {
        received.append(chunk);
        return ok();
    });
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(status.value(), 200);
    EXPECT_EQ(received, "hello");

    // A sink error ends the transfer and comes back as a Sink failure carrying the sink's own text
    // unchanged.
    auto refused = sys::http::fetch_streamed(get("/hello"), [](std::string_view) -> Result<void> { return Error { "disk full" }; });
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, sys::http::Failure::Kind::Sink);
    EXPECT_EQ(refused.error().text, "disk full");
}

TEST(FormEncoding, EncodesLikeABrowserForm)
{
    // Letters, digits and * - . _ ~ ! ( ) stay as they are, spaces become '+', and every other
    // byte is percent-encoded in upper-case hex, ':' as %3A and each byte of the two-byte UTF-8
    // character on its own.
    EXPECT_EQ(sys::http::form_encode("urn:ietf:params:oauth:grant-type:device_code"),
        "urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code");
    EXPECT_EQ(sys::http::form_encode("XboxLive.signin offline_access"), "XboxLive.signin+offline_access");
    EXPECT_EQ(sys::http::form_encode("a*b-c.d_e~f!(g)/&=\xc3\xa9"), "a*b-c.d_e~f!(g)%2F%26%3D%C3%A9");
}

namespace {

// A server that remembers, for every answered request, the client's port (one per connection)
// and what the request carried.
class SessionServer {
public:
    // Like the fixture, all routes are registered before start(); only the handlers that call
    // seen() add a port.
    SessionServer()
    {
        auto& http = server.http();
        http.Get("/file", [this](const httplib::Request& request, httplib::Response& r) {
            seen(request);
            r.set_content("file", "text/plain");
        });
        http.Get("/missing", [this](const httplib::Request& request, httplib::Response& r) {
            seen(request);
            r.status = 404;
        });
        // Not counted among the ports: once let go, it answers a connection the client has
        // already left, at a moment that may come after the next request's.
        http.Get("/held", [](const httplib::Request&, httplib::Response& r) {
            r.set_content("late", "text/plain");
        });
        http.Get("/cut", [this](const httplib::Request& request, httplib::Response& r) {
            seen(request);
            // The provider is first called with offset 0 and writes 1000 of the 100000 announced
            // bytes; the next call comes with offset 1000, and returning false there ends the
            // response short.
            r.set_content_provider(100000, "application/octet-stream", [](size_t offset, size_t, httplib::DataSink& sink) {
                if (offset > 0)
                    return false; // hangs up with most of the announced body missing
                static const std::string start(1000, 'c');
                sink.write(start.data(), start.size());
                return true;
            });
        });
        http.Get(R"(/hop/(\d+))", [this](const httplib::Request& request, httplib::Response& r) {
            seen(request);
            int n = std::stoi(request.matches[1]);
            if (n == 0)
                r.set_content("arrived", "text/plain");
            else
                r.set_redirect("/hop/" + std::to_string(n - 1));
        });
        // Lists the method, every header except the REMOTE_ and LOCAL_ ones describing the socket,
        // then the body; those carry ports that differ between connections and would keep echoes
        // from two clients from comparing equal.
        auto echo = [this](const httplib::Request& request, httplib::Response& r) {
            seen(request);
            std::string text = request.method + "\n";
            for (const auto& [name, value] : request.headers)
                if (name.rfind("REMOTE_", 0) != 0 && name.rfind("LOCAL_", 0) != 0)
                    text += name + ": " + value + "\n";
            r.set_content(text + request.body, "text/plain");
        };
        http.Get("/echo", echo);
        http.Post("/echo", echo);
        server.start();
    }
    // The server's threads are joined before the ports they record go: an answer that the
    // client already has may still be finishing on its thread.
    ~SessionServer() { server.stop(); }

    // Same as the fixture's get plus the session pointer; nullptr gives the request a client of
    // its own.
    sys::http::Request get(const std::string& path, sys::http::Session* session)
    {
        sys::http::Request request;
        request.url = server.base_url() + path;
        request.timeout = std::chrono::seconds(5);
        request.session = session;
        return request;
    }

    // The port of the last request answered.
    int last_port()
    {
        std::lock_guard guard(m_lock);
        // 0 while no counted request has arrived, which AStopAskedBeforeTheRequestSendsNothing
        // uses to show the server saw nothing.
        return m_ports.empty() ? 0 : m_ports.back();
    }

    LoopbackServer server;

private:
    // Called from the server's handler threads, hence the lock; ports are appended in the order
    // the handlers ran.
    void seen(const httplib::Request& request)
    {
        std::lock_guard guard(m_lock);
        m_ports.push_back(request.remote_port);
    }

    std::mutex m_lock;
    std::vector<int> m_ports;
};

// Folds success and failure into one string, so a failing fetch shows its error text in the
// expectation.
std::string body_of(const sys::http::HttpResult<sys::http::Response>& answer)
{
    return answer.ok() ? answer->body : "failed: " + answer.error().text;
}

} // namespace

// The first session's four requests share one port, the second session's request comes from a port
// the first never used, and the three sessionless requests give three distinct ports.
TEST(HttpSession, RequestsOfOneSessionShareOneConnectionAndOthersEachHaveTheirOwn)
{
    SessionServer server;
    sys::http::Session first;
    std::set<int> first_ports;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(body_of(sys::http::fetch(server.get("/file", &first), 100)), "file");
        first_ports.insert(server.last_port());
    }
    EXPECT_EQ(first_ports.size(), 1u);

    sys::http::Session second;
    EXPECT_EQ(body_of(sys::http::fetch(server.get("/file", &second), 100)), "file");
    EXPECT_FALSE(first_ports.contains(server.last_port()));

    // Without a session every request is a client of its own.
    std::set<int> own_ports;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(body_of(sys::http::fetch(server.get("/file", nullptr), 100)), "file");
        own_ports.insert(server.last_port());
    }
    EXPECT_EQ(own_ports.size(), 3u);
}

TEST(HttpSession, NothingOfOneRequestButItsConnectionReachesTheNext)
{
    SessionServer server;
    sys::http::Session session;
    auto post = server.get("/echo", &session);
    post.method = "POST";
    post.headers = { { "Content-Type", "application/json" }, { "Authorization", "Bearer secret" } };
    post.body = R"({"a": 1})";
    ASSERT_EQ(body_of(sys::http::fetch(post, 1000)).rfind("POST\n", 0), 0u);
    const int port = server.last_port();

    // The echo after the POST is compared with a sessionless GET's echo: had the POST's method,
    // body or headers such as Authorization carried over within the session, the two would differ.
    const std::string after_post = body_of(sys::http::fetch(server.get("/echo", &session), 1000));
    EXPECT_EQ(server.last_port(), port);
    const std::string own_client = body_of(sys::http::fetch(server.get("/echo", nullptr), 1000));
    EXPECT_EQ(after_post, own_client);
    EXPECT_EQ(after_post.rfind("GET\n", 0), 0u) << after_post;
}

TEST(HttpSession, AFailedRequestClosesTheConnectionSoTheNextStartsOnANewOne)
{
    using Kind = sys::http::Failure::Kind;
    struct Case {
        const char* name;
        Kind kind;
        std::function<Kind(SessionServer&, sys::http::Session&)> fail;
    };
    // Each case fails one request in its own way and returns the failure kind; the loop then
    // checks the session moved to a new port and kept that one.
    const Case cases[] = {
        { "an error status", Kind::Status,
            [](SessionServer& s, sys::http::Session& session) {
                return sys::http::fetch(s.get("/missing", &session), 100).error().kind;
            } },
        { "a timeout", Kind::NoAnswer,
            [](SessionServer& s, sys::http::Session& session) {
                // The answer is held until the client has given up on it.
                s.server.latch().hold("/held");
                // With a 200 ms timeout the client gives up while the latch still holds the
                // answer; releasing only after fetch returned makes sure the timeout ended the
                // request.
                auto request = s.get("/held", &session);
                request.timeout = std::chrono::milliseconds(200);
                Kind kind = sys::http::fetch(request, 100).error().kind;
                s.server.latch().release("/held");
                return kind;
            } },
        { "too many redirects", Kind::NoAnswer,
            [](SessionServer& s, sys::http::Session& session) {
                // Every answer arrives whole: the client would have no reason of its own to close.
                return sys::http::fetch(s.get("/hop/11", &session), 100).error().kind;
            } },
        { "a body that broke off", Kind::Body,
            [](SessionServer& s, sys::http::Session& session) {
                // A limit of a million bytes is above the 100000 that /cut announces, so only the
                // broken-off body can fail the request.
                return sys::http::fetch(s.get("/cut", &session), 1000000).error().kind;
            } },
        { "a body over the limit", Kind::TooLarge,
            [](SessionServer& s, sys::http::Session& session) {
                // A limit of 2 bytes is below the 4-byte "file" body, so the request fails as
                // TooLarge.
                return sys::http::fetch(s.get("/file", &session), 2).error().kind;
            } },
        { "a sink that refused", Kind::Sink,
            [](SessionServer& s, sys::http::Session& session) {
                auto refused = sys::http::fetch_streamed(
                    s.get("/file", &session), [](std::string_view) -> Result<void> { return Error { "disk full" }; });
                return refused.error().kind;
            } },
    };
    for (const auto& c : cases) {
        // A fresh server and session for each case keep one case's ports and connections out of
        // the next.
        SessionServer server;
        sys::http::Session session;
        ASSERT_EQ(body_of(sys::http::fetch(server.get("/file", &session), 100)), "file") << c.name;
        const int before = server.last_port();
        EXPECT_EQ(c.fail(server, session), c.kind) << c.name;
        ASSERT_EQ(body_of(sys::http::fetch(server.get("/file", &session), 100)), "file") << c.name;
        const int after = server.last_port();
        EXPECT_NE(after, before) << c.name;
        // The new connection is kept in turn.
        ASSERT_EQ(body_of(sys::http::fetch(server.get("/file", &session), 100)), "file") << c.name;
        EXPECT_EQ(server.last_port(), after) << c.name;
    }
}

TEST(HttpSession, AConnectionDroppedByHandStartsTheNextRequestOnANewOne)
{
    SessionServer server;
    sys::http::Session session;
    ASSERT_EQ(body_of(sys::http::fetch(server.get("/file", &session), 100)), "file");
    const int before = server.last_port();
    // Drops the kept connection with no failing request; the next request has to open a new one.
    session.drop_connection();
    ASSERT_EQ(body_of(sys::http::fetch(server.get("/file", &session), 100)), "file");
    EXPECT_NE(server.last_port(), before);
}

namespace {

// Answers "/stalled" with the start of its body and then nothing until let go, and
// "/answer-held" (through the latch) not at all until let go: the two places a transfer waits.
class StallingServer {
public:
    StallingServer()
    {
        server.http().Get("/stalled", [this](const httplib::Request&, httplib::Response& r) {
            // The first call writes 1000 of the announced 100000 bytes and sets m_started; any
            // later call blocks until m_let_go, leaving the client waiting mid-body, and then ends
            // the response short.
            r.set_content_provider(100000, "application/octet-stream", [this](size_t offset, size_t, httplib::DataSink& sink) {
                if (offset == 0) {
                    static const std::string start(1000, 's');
                    sink.write(start.data(), start.size());
                    std::lock_guard guard(m_lock);
                    m_started = true;
                    m_changed.notify_all();
                    return true;
                }
                std::unique_lock lock(m_lock);
                m_changed.wait(lock, [&] { return m_let_go; });
                return false;
            });
        });
        server.http().Get("/answer-held", [](const httplib::Request&, httplib::Response& r) {
            r.set_content("late", "text/plain");
        });
        // Held from before start(), so a request to /answer-held gets no answer until the latch
        // lets it go.
        server.latch().hold("/answer-held");
        server.start();
    }
    // Both waits are released before stop(), since the blocked provider and a held handler each
    // keep a server thread busy that stop() then has to finish.
    ~StallingServer()
    {
        {
            std::lock_guard guard(m_lock);
            m_let_go = true;
        }
        m_changed.notify_all();
        server.latch().open_for_good();
        server.stop();
    }

    // Waits until the start of "/stalled" is out.
    bool wait_until_stalled()
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_started; });
    }

    LoopbackServer server;

private:
    // m_lock guards both flags; m_changed is notified whenever either is set.
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_started = false;
    bool m_let_go = false;
};

} // namespace

// A request that can be stopped ends when the stop comes, wherever it waits, with the stop's
// own failure: one that went on would end at its timeout instead, with another kind.
TEST(HttpStop, AStopEndsARequestWhereverItWaits)
{
    struct Case {
        const char* name;
        const char* path;
        bool streamed;
    };
    const Case cases[] = {
        { "waiting for the answer", "/answer-held", false },
        { "waiting inside the body", "/stalled", false },
        { "waiting inside a streamed body", "/stalled", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StallingServer stalling;
        std::stop_source stop;
        sys::http::Request request;
        request.url = stalling.server.base_url() + c.path;
        request.timeout = std::chrono::seconds(10);
        request.stop = stop.get_token();
        // Written by the client thread and read only after join, which orders the two.
        std::optional<sys::http::Failure> failure;
        std::thread client([&] {
            if (c.streamed) {
                auto status = sys::http::fetch_streamed(request, [](std::string_view) -> Result<void> { return ok(); });
                if (!status.ok())
                    failure = status.release_error();
            } else {
                auto answer = sys::http::fetch(request, 1'000'000);
                if (!answer.ok())
                    failure = answer.release_error();
            }
        });
        // The stop is asked only once the server shows the request reached its waiting point, so
        // each case tests the wait it names and not a stop before sending.
        const bool waiting = std::string_view(c.path) == "/stalled" ? stalling.wait_until_stalled()
                                                                    : stalling.server.latch().wait_until_held(c.path);
        stop.request_stop();
        client.join();
        // Checked after join, so a failed wait still joins the thread before the assertion returns
        // from the test.
        ASSERT_TRUE(waiting);
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->kind, sys::http::Failure::Kind::Stopped) << failure->text;
        EXPECT_EQ(failure->text, "stopped");
    }
}

TEST(HttpStop, AStopAskedBeforeTheRequestSendsNothing)
{
    SessionServer server;
    std::stop_source stop;
    // The stop is already requested when fetch starts, so it must fail as Stopped without
    // connecting; last_port() staying 0 shows no request arrived.
    stop.request_stop();
    auto request = server.get("/file", nullptr);
    request.stop = stop.get_token();
    auto answer = sys::http::fetch(request, 100);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().kind, sys::http::Failure::Kind::Stopped);
    EXPECT_EQ(server.last_port(), 0) << "the request reached the server";
}

// Requests that could be stopped but are not behave as any other: answered, and within a
// session on one kept connection, also when they follow requests without a stop.
TEST(HttpStop, RequestsThatCanBeStoppedKeepTheirSessionsConnection)
{
    SessionServer server;
    sys::http::Session session;
    std::stop_source stop;
    std::set<int> ports;
    for (int i = 0; i < 4; ++i) {
        auto request = server.get("/file", &session);
        request.stop = stop.get_token();
        EXPECT_EQ(body_of(sys::http::fetch(request, 100)), "file");
        ports.insert(server.last_port());
    }
    EXPECT_EQ(ports.size(), 1u);
    auto failing = server.get("/missing", &session);
    failing.stop = stop.get_token();
    // A Status failure drops the connection with a stop token present too, as the next request's
    // new port shows.
    EXPECT_EQ(sys::http::fetch(failing, 100).error().kind, sys::http::Failure::Kind::Status);
    auto next = server.get("/file", &session);
    next.stop = stop.get_token();
    EXPECT_EQ(body_of(sys::http::fetch(next, 100)), "file");
    EXPECT_FALSE(ports.contains(server.last_port())) << "a failed request kept its connection";
}
