#pragma once
// A loopback release server: files by path with a status, signed documents, request counts;
// a file can be sent slowly, in paced pieces, or broken off partway.

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "support/keys.hpp"
#include "support/loopback.hpp"

namespace vexmor::test {

class ReleaseServer {
public:
    ReleaseServer();
    ~ReleaseServer();
    std::string base_url() const { return m_server.base_url(); }
    // Holds answers by path while a test looks at a state in flight.
    AnswerLatch& latch() { return m_server.latch(); }

    // Serves `body` at "/<name>" with the status.
    void put(const std::string& name, std::string body, int status = 200);
    // Serves the document and its ".sig" signed with the key.
    void put_signed(const std::string& name, const std::string& body, const SigningKey& key);
    void remove(const std::string& name);
    // Sends the file in pieces of `piece` bytes with `pause` before each; with `cut_after` not
    // 0 it announces the whole size and hangs up after that many bytes.
    void pace(const std::string& name, std::size_t piece, std::chrono::milliseconds pause, std::size_t cut_after = 0);
    int hits(const std::string& name) const;
    // Every request answered so far, in order of arrival: the name asked for and the client's
    // port, which is the same for the requests of one connection.
    struct Seen {
        std::string name;
        int port = 0;
    };
    std::vector<Seen> requests() const;

    // The first request for the file gets `bytes` of it and is then held until let_go(), so
    // that a test can look at the client in that state; later requests are served whole.
    // Called again, it holds the next request.
    void hold_first_after(const std::string& name, std::size_t bytes);
    // Waits until the first request is held (false after 30 s).
    bool wait_until_held();
    void let_go();

private:
    struct File {
        int status;
        std::string body;
        std::size_t piece = 0;
        std::chrono::milliseconds pause { 0 };
        std::size_t cut_after = 0;
    };
    // Whether a request for `name` that begins now is the one to hold; claims it if so.
    bool claim_hold(const std::string& name);
    // Called by the held request once its bytes are out: blocks until let_go().
    void hold_here();

    mutable std::mutex m_lock;
    std::map<std::string, File> m_files;
    std::mutex m_hold_lock;
    std::condition_variable m_hold_changed;
    std::string m_held_name;
    std::size_t m_held_after = 0;
    bool m_hold_claimed = false;
    bool m_holding = false;
    bool m_let_go = false;
    std::map<std::string, int> m_hits;
    std::vector<Seen> m_requests;
    LoopbackServer m_server;
};

} // namespace vexmor::test
