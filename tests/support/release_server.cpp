#include "support/release_server.hpp"

namespace vexmor::test {

ReleaseServer::ReleaseServer()
{
    m_server.http().Get(R"(/(.*))", [this](const httplib::Request& request, httplib::Response& response) {
        std::string name = request.matches[1];
        std::lock_guard guard(m_lock);
        ++m_hits[name];
        auto it = m_files.find(name);
        if (it == m_files.end()) {
            response.status = 404;
            response.set_content("not found", "text/plain");
            return;
        }
        response.status = it->second.status;
        response.set_content(it->second.body, "application/octet-stream");
    });
    m_server.start();
}

void ReleaseServer::put(const std::string& name, std::string body, int status)
{
    std::lock_guard guard(m_lock);
    m_files[name] = File { status, std::move(body) };
}

void ReleaseServer::put_signed(const std::string& name, const std::string& body, const SigningKey& key)
{
    put(name, body);
    put(name + ".sig", key.sign_hex(body));
}

void ReleaseServer::remove(const std::string& name)
{
    std::lock_guard guard(m_lock);
    m_files.erase(name);
}

int ReleaseServer::hits(const std::string& name) const
{
    std::lock_guard guard(m_lock);
    auto it = m_hits.find(name);
    return it == m_hits.end() ? 0 : it->second;
}

} // namespace vexmor::test
