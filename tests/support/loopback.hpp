#pragma once
// A real HTTP server on 127.0.0.1 for tests and benchmarks: cpp-httplib on a free port,
// serving from its own thread until destroyed.

#include <memory>
#include <string>
#include <thread>

#include <httplib.h>

namespace vexmor::test {

class LoopbackServer {
public:
    LoopbackServer();
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // Register handlers before calling start(); e.g. server.http().Get("/x", handler).
    httplib::Server& http() { return m_server; }
    // Binds a free port and starts serving; returns once the server accepts connections.
    void start();
    void stop();

    int port() const { return m_port; }
    // "http://127.0.0.1:<port>"
    std::string base_url() const;

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
};

// Makes the server answer every GET with a body that never ends (64 KiB blocks, chunked) until
// the client goes away. Call before start().
void serve_endless_body(LoopbackServer& server);

// A port on 127.0.0.1 that nothing listens on (bound, then closed), for "unreachable" cases.
int unused_port();

} // namespace vexmor::test
