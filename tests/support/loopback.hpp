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
