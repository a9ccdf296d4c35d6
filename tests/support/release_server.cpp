#include "support/release_server.hpp"

#include <algorithm>
#include <memory>
#include <thread>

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
        if (it->second.piece == 0) {
            response.set_content(it->second.body, "application/octet-stream");
            return;
        }
        auto file = std::make_shared<File>(it->second);
        response.set_content_provider(file->body.size(), "application/octet-stream",
            [file](size_t offset, size_t, httplib::DataSink& sink) {
                if (file->cut_after != 0 && offset >= file->cut_after)
                    return false; // hang up with the rest of the announced body missing
                std::this_thread::sleep_for(file->pause);
                std::size_t end = std::min(file->body.size(), offset + file->piece);
                if (file->cut_after != 0)
                    end = std::min(end, file->cut_after);
                sink.write(file->body.data() + offset, end - offset);
                return true;
            });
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

void ReleaseServer::pace(const std::string& name, std::size_t piece, std::chrono::milliseconds pause, std::size_t cut_after)
{
    std::lock_guard guard(m_lock);
    auto& file = m_files.at(name);
    file.piece = piece;
    file.pause = pause;
    file.cut_after = cut_after;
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
