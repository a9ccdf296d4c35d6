/*
 * Plays a session server and a texture server on one loopback port. The handler answers each GET
 * from a map keyed by the full request path, counting every request, hits and misses alike.
 * serve_player stores the skin and optional cape bodies under /texture/ paths and then has
 * serve_profile build a profile. That profile's "textures" property is the base64 of a compact
 * JSON document naming those addresses. point hands the same addresses to the settings a client
 * reads.
 */
#include "support/skin_server.hpp"

#include "sys/json.hpp"

namespace vexmor::test {

std::string encode_base64(std::string_view bytes)
{
    static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    std::size_t i = 0;
    // Each full group of three bytes becomes four characters; i stops at the start of a remainder
    // of zero, one or two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        std::uint32_t n = std::uint8_t(bytes[i]) << 16 | std::uint8_t(bytes[i + 1]) << 8 | std::uint8_t(bytes[i + 2]);
        for (int shift : { 18, 12, 6, 0 })
            text.push_back(ALPHABET[(n >> shift) & 63]);
    }
    // The remainder is padded: 4 input bytes give one group of four characters plus two characters
    // and "==", 8 in all.
    if (i + 1 == bytes.size()) {
        std::uint32_t n = std::uint8_t(bytes[i]) << 16;
        text += { ALPHABET[n >> 18], ALPHABET[(n >> 12) & 63], '=', '=' };
    } else if (i + 2 == bytes.size()) {
        std::uint32_t n = std::uint8_t(bytes[i]) << 16 | std::uint8_t(bytes[i + 1]) << 8;
        text += { ALPHABET[n >> 18], ALPHABET[(n >> 12) & 63], ALPHABET[(n >> 6) & 63], '=' };
    }
    return text;
}

SkinServer::SkinServer()
{
    m_server.http().Get(R"(/(.*))", [this](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard guard(m_lock);
        ++m_requests;
        // The key is the whole path with its leading slash, as answer and serve_profile store it.
        auto found = m_answers.find(request.path);
        if (found == m_answers.end()) {
            response.status = 404;
            // Unknown paths get a bare 404 with no body.
            return;
        }
        response.status = found->second.first;
        response.set_content(found->second.second, "application/octet-stream");
    });
    m_server.start();
}

void SkinServer::answer(const std::string& path, std::string body, int status)
{
    std::lock_guard guard(m_lock);
    m_answers[path] = { status, std::move(body) };
}

void SkinServer::serve_player(const std::string& profile_id, const std::string& skin_png,
    const std::optional<std::string>& cape_png, bool slim)
{
    answer("/texture/" + profile_id + "-skin", skin_png);
    std::optional<std::string> cape_url;
    if (cape_png) {
        answer("/texture/" + profile_id + "-cape", *cape_png);
        cape_url = url("/texture/" + profile_id + "-cape");
    }
    serve_profile(profile_id, url("/texture/" + profile_id + "-skin"), cape_url, slim);
}

void SkinServer::serve_profile(const std::string& profile_id, const std::string& skin_url,
    const std::optional<std::string>& cape_url, bool slim)
{
    sys::Json textures = sys::Json::object();
    textures["profileId"] = profile_id;
    // Nested operator[] creates the "textures" and "SKIN" objects on first use.
    textures["textures"]["SKIN"]["url"] = skin_url;
    if (slim)
        textures["textures"]["SKIN"]["metadata"]["model"] = "slim";
    if (cape_url)
        textures["textures"]["CAPE"]["url"] = *cape_url;
    sys::Json profile = sys::Json::object();
    profile["id"] = profile_id;
    profile["name"] = "Player";
    // The profile carries one property, named "textures", whose value is the base64 text.
    profile["properties"] = sys::Json::array({ sys::Json { { "name", "textures" }, { "value", encode_base64(sys::json::compact(textures)) } } });
    answer(PROFILE_PATH + profile_id, sys::json::compact(profile));
}

int SkinServer::requests() const
{
    std::lock_guard guard(m_lock);
    return m_requests;
}

void SkinServer::point(settings::Settings& settings) const
{
    // Followed by a profile id, this address is the PROFILE_PATH + id path that serve_profile
    // answers on.
    settings.session_profile_url = url(PROFILE_PATH);
    settings.texture_base_url = url("/");
}

} // namespace vexmor::test
