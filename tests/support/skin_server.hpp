#pragma once
// A loopback server playing the game's session server (profiles with their base64 "textures"
// property) and texture server (skin and cape files) on one port, for tests and benchmarks
// that load a player's skin through the real HTTP path. Every request is counted.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "headless/settings.hpp"
#include "support/loopback.hpp"

namespace vexmor::test {

// Standard base64 with '=' padding.
[[nodiscard]] std::string encode_base64(std::string_view bytes);

class SkinServer {
public:
    static constexpr const char* PROFILE_PATH = "/session/minecraft/profile/";

    // Starts serving at once; every path answers 404 until given a body.
    SkinServer();

    void answer(const std::string& path, std::string body, int status = 200);
    // Serves the player's profile with its skin (and cape) on this server's texture path, or
    // with a skin address given as it is (another host, for instance).
    void serve_player(const std::string& profile_id, const std::string& skin_png,
        const std::optional<std::string>& cape_png = std::nullopt, bool slim = false);
    void serve_profile(const std::string& profile_id, const std::string& skin_url,
        const std::optional<std::string>& cape_url = std::nullopt, bool slim = false);

    int requests() const;
    std::string url(const std::string& path) const { return m_server.base_url() + path; }
    // Holds answers by path while a test looks at a state in flight.
    AnswerLatch& latch() { return m_server.latch(); }
    // Points the session and texture settings at this server.
    void point(settings::Settings& settings) const;

private:
    mutable std::mutex m_lock;
    std::map<std::string, std::pair<int, std::string>> m_answers;
    int m_requests = 0;
    // Last: it stops, and its handler threads end, before what they use is destroyed.
    LoopbackServer m_server;
};

} // namespace vexmor::test
