#pragma once
// A loopback release server: files by path with a status, signed documents, request counts.

#include <map>
#include <mutex>
#include <string>

#include "support/keys.hpp"
#include "support/loopback.hpp"

namespace vexmor::test {

class ReleaseServer {
public:
    ReleaseServer();
    std::string base_url() const { return m_server.base_url(); }

    // Serves `body` at "/<name>" with the status.
    void put(const std::string& name, std::string body, int status = 200);
    // Serves the document and its ".sig" signed with the key.
    void put_signed(const std::string& name, const std::string& body, const SigningKey& key);
    void remove(const std::string& name);
    int hits(const std::string& name) const;

private:
    struct File {
        int status;
        std::string body;
    };
    mutable std::mutex m_lock;
    std::map<std::string, File> m_files;
    std::map<std::string, int> m_hits;
    LoopbackServer m_server;
};

} // namespace vexmor::test
