/*
 * Runs a cpp-httplib server on a free loopback port from its own thread, and passes every request
 * through an AnswerLatch before routing so that tests can hold answers for chosen paths. The latch
 * keeps a set of held paths and a count of waiting requests per path, both under one mutex, and
 * signals one condition variable on every change. pass blocks handler threads while
 * wait_until_held lets the test see them arrive. stop opens the latch for good before stopping the
 * server. The file also has a handler that streams without end, and a bound socket that never
 * listens.
 */
#include "support/loopback.hpp"

#include <chrono>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

#include "support/eventually.hpp"

namespace vexmor::test {

void AnswerLatch::hold(const std::string& path)
{
    std::lock_guard lock(m_lock);
    // Once the latch is open for good, holds are ignored, so a stopping server never blocks a
    // handler again.
    if (!m_open_for_good)
        m_held.insert(path);
}

void AnswerLatch::release(const std::string& path)
{
    {
        std::lock_guard lock(m_lock);
        m_held.erase(path);
    }
    m_changed.notify_all();
}

void AnswerLatch::open_for_good()
{
    {
        std::lock_guard lock(m_lock);
        m_open_for_good = true;
        m_held.clear();
    }
    m_changed.notify_all();
}

bool AnswerLatch::wait_until_held(const std::string& path, int count, std::chrono::milliseconds bound)
{
    std::unique_lock lock(m_lock);
    // Reads the count that pass raises before it sleeps; operator[] enters an unseen path at zero.
    // With count 2, this returns true only once two handler threads sit in pass for that path.
    return m_changed.wait_for(lock, bound, [&] { return m_waiting[path] >= count; });
}

void AnswerLatch::pass(const std::string& path)
{
    std::unique_lock lock(m_lock);
    // A path that is not held goes straight through and leaves the counts alone.
    if (!m_held.contains(path))
        return;
    ++m_waiting[path];
    // Wakes wait_until_held so that it sees the raised count.
    m_changed.notify_all();
    // The wait gives up the lock and ends on release or open_for_good, both of which erase the
    // path.
    m_changed.wait(lock, [&] { return !m_held.contains(path); });
    --m_waiting[path];
}

LoopbackServer::LoopbackServer()
{
    m_server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
        m_latch.pass(request.path);
        // Unhandled lets routing go on to the registered handlers once the latch has let the
        // request go.
        return httplib::Server::HandlerResponse::Unhandled;
    });
}

LoopbackServer::~LoopbackServer() { stop(); }

void LoopbackServer::start()
{
    // Binding before listening makes the port known, so base_url is right before the thread
    // starts.
    m_port = m_server.bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("couldn't bind a loopback port");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    // Polls every millisecond for up to ten seconds. On a timeout, stop joins the thread before
    // the throw.
    if (!eventually([this] { return m_server.is_running(); }, std::chrono::seconds(10), std::chrono::milliseconds(1))) {
        stop();
        throw std::runtime_error("the loopback server did not start listening");
    }
}

void LoopbackServer::stop()
{
    // The thread is joinable only after start, so a second stop, or the destructor after one, does
    // nothing.
    if (m_thread.joinable()) {
        // A held answer would keep its handler thread, and so the stop, waiting.
        m_latch.open_for_good();
        m_server.stop();
        m_thread.join();
    }
}

std::string LoopbackServer::base_url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

void serve_endless_body(LoopbackServer& server)
{
    server.http().Get(R"(/.*)", [](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("application/octet-stream", [](std::size_t, httplib::DataSink& sink) {
            // Built once and shared by every request.
            static const std::string block(64 * 1024, 'e');
            // False once the client has closed the connection: the answer ends there.
            return sink.write(block.data(), block.size());
        });
    });
}

UnreachablePort::UnreachablePort()
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        throw std::runtime_error("couldn't open a socket for an unreachable port");
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, and getsockname reads it back. listen is never
    // called, so connections are refused while the bind keeps the port taken.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(m_fd);
        throw std::runtime_error("couldn't bind an unreachable port");
    }
    // sin_port is in network order.
    m_port = ntohs(address.sin_port);
}

UnreachablePort::~UnreachablePort() { ::close(m_fd); }

std::string UnreachablePort::base_url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

} // namespace vexmor::test
