#pragma once
// A real HTTP server on 127.0.0.1 for tests and benchmarks: cpp-httplib on a free port,
// serving from its own thread until destroyed.

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <httplib.h>

namespace vexmor::test {

// Holds the answers to requests for chosen paths until the test lets them go, so that a test can
// look at a state that lasts only while a request is in flight without racing the server.
// Thread-safe: held requests wait on the server's handler threads.
class AnswerLatch {
public:
    // Requests for the path (without its query) arriving from now on wait until released.
    void hold(const std::string& path);
    // Lets the waiting requests for the path and every later one through.
    void release(const std::string& path);
    // Releases everything and holds nothing more (the server is stopping).
    void open_for_good();
    // Waits until `count` requests for the path are being held, at most `bound`.
    [[nodiscard]] bool wait_until_held(const std::string& path, int count = 1,
        std::chrono::milliseconds bound = std::chrono::seconds(10));
    // Called for every request before it is answered: returns once the path is not held.
    void pass(const std::string& path);

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::set<std::string> m_held;
    std::map<std::string, int> m_waiting;
    bool m_open_for_good = false;
};

class LoopbackServer {
public:
    LoopbackServer();
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // Register handlers before calling start(); e.g. server.http().Get("/x", handler).
    httplib::Server& http() { return m_server; }
    // Holds chosen answers (every server passes each request through it).
    AnswerLatch& latch() { return m_latch; }
    // Binds a free port and starts serving; returns once the server accepts connections.
    void start();
    void stop();

    int port() const { return m_port; }
    // "http://127.0.0.1:<port>"
    std::string base_url() const;

private:
    AnswerLatch m_latch;
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
};

// Makes the server answer every GET with a body that never ends (64 KiB blocks, chunked) until
// the client goes away. Call before start().
void serve_endless_body(LoopbackServer& server);

// A port on 127.0.0.1 held bound but never listening, for "unreachable" cases: a connection to
// it is refused, and no other server (of a test running in parallel) can take it, for as long
// as the object lives.
class UnreachablePort {
public:
    UnreachablePort();
    ~UnreachablePort();
    UnreachablePort(const UnreachablePort&) = delete;
    UnreachablePort& operator=(const UnreachablePort&) = delete;

    int port() const { return m_port; }
    // "http://127.0.0.1:<port>"
    std::string base_url() const;

private:
    int m_fd = -1;
    int m_port = 0;
};

} // namespace vexmor::test
