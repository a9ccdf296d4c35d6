/*
 * Serves named files over loopback HTTP and records every request: the name, a per-name hit count,
 * and the client's port. The handler reads file settings under m_lock. It then either answers
 * whole or streams through a content provider that works from a copy of the file, so later put,
 * pace or remove calls leave a response already under way alone. After each hold_first_after call,
 * one request for the named file is claimed for holding: its provider stops at the set byte count
 * and blocks in hold_here until let_go, which a test can observe with wait_until_held.
 */
#include "support/release_server.hpp"

#include <algorithm>
#include <memory>
#include <thread>

namespace vexmor::test {

ReleaseServer::ReleaseServer()
{
    // A client's kept connection serves all of its requests, however many: the server's default
    // would close it after five.
    m_server.http().set_keep_alive_max_count(1000);
    // The hit count and the request list are updated before the lookup, so requests for unknown
    // names are counted too.
    m_server.http().Get(R"(/(.*))", [this](const httplib::Request& request, httplib::Response& response) {
        std::string name = request.matches[1];
        std::lock_guard guard(m_lock);
        ++m_hits[name];
        m_requests.push_back(Seen { name, request.remote_port });
        auto it = m_files.find(name);
        if (it == m_files.end()) {
            response.status = 404;
            response.set_content("not found", "text/plain");
            return;
        }
        response.status = it->second.status;
        // m_hold_claimed is set by the first caller, so only one request per hold_first_after call
        // is held, even if several arrive together.
        const bool held = claim_hold(name);
        if (it->second.piece == 0 && !held) {
            response.set_content(it->second.body, "application/octet-stream");
            return;
        }
        // The provider runs after this handler returns and outside m_lock, so it streams from its
        // own shared copy rather than the map entry.
        auto file = std::make_shared<File>(it->second);
        if (file->piece == 0)
            file->piece = 65536;
        const std::size_t hold_at = held ? m_held_after : SIZE_MAX;
        response.set_content_provider(file->body.size(), "application/octet-stream",
            [this, file, hold_at](size_t offset, size_t, httplib::DataSink& sink) {
                // With piece 4096 and cut_after 6000, a 10000-byte body goes out as 0–4096 and
                // 4096–6000, and then the call at offset 6000 hangs up.
                if (file->cut_after != 0 && offset >= file->cut_after)
                    return false; // hang up with the rest of the announced body missing
                if (offset >= hold_at)
                    hold_here();
                std::this_thread::sleep_for(file->pause);
                std::size_t end = std::min(file->body.size(), offset + file->piece);
                if (file->cut_after != 0)
                    end = std::min(end, file->cut_after);
                // Clipping early writes at hold_at makes some call start exactly at hold_at, and
                // that call blocks: holding after 1000 bytes sends 0–1000, then waits before
                // sending the rest.
                if (offset < hold_at)
                    end = std::min(end, hold_at);
                sink.write(file->body.data() + offset, end - offset);
                return true;
            });
    });
    m_server.start();
}

ReleaseServer::~ReleaseServer()
{
    // A held request would keep the server from stopping.
    let_go();
}

void ReleaseServer::hold_first_after(const std::string& name, std::size_t bytes)
{
    std::lock_guard guard(m_hold_lock);
    m_held_name = name;
    m_held_after = bytes;
    // Clearing m_let_go makes the next held request block again even after an earlier let_go.
    m_hold_claimed = m_holding = m_let_go = false;
}

bool ReleaseServer::claim_hold(const std::string& name)
{
    std::lock_guard guard(m_hold_lock);
    // An empty held name means no hold was asked for.
    if (m_hold_claimed || m_held_name.empty() || name != m_held_name)
        return false;
    m_hold_claimed = true;
    return true;
}

void ReleaseServer::hold_here()
{
    std::unique_lock lock(m_hold_lock);
    m_holding = true;
    m_hold_changed.notify_all();
    // m_holding is announced before waiting, so wait_until_held wakes while this request is still
    // blocked.
    m_hold_changed.wait(lock, [&] { return m_let_go; });
}

bool ReleaseServer::wait_until_held()
{
    std::unique_lock lock(m_hold_lock);
    return m_hold_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_holding; });
}

void ReleaseServer::let_go()
{
    std::lock_guard guard(m_hold_lock);
    // m_let_go stays true until the next hold_first_after, so it releases the held request whether
    // it is already waiting or only about to.
    m_let_go = true;
    m_hold_changed.notify_all();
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

std::vector<ReleaseServer::Seen> ReleaseServer::requests() const
{
    std::lock_guard guard(m_lock);
    return m_requests;
}

} // namespace vexmor::test
