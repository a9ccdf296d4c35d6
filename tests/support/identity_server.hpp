#pragma once
// A loopback server playing every service of the sign-in chain at once: the identity
// platform's device-code and token endpoints, Xbox Live user authentication, XSTS, and the
// game services' login and profile. Each path answers from a table of canned answers (handed
// out in order, the last one repeating) and records every request it receives.

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "headless/settings.hpp"
#include "support/loopback.hpp"

namespace vexmor::test {

struct CannedAnswer {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
};

struct ReceivedRequest {
    std::string method;
    std::string path;
    std::string body;
    httplib::Headers headers;
    std::chrono::steady_clock::time_point at;

    // The value of a header ("" when absent); several values are joined with ", ".
    std::string header(const std::string& name) const;
    // The value of one field of a form-encoded body ("" when absent).
    std::string form_field(const std::string& name) const;
};

class IdentityServer {
public:
    static constexpr const char* OAUTH_BASE = "/consumers/oauth2/v2.0";
    static constexpr const char* DEVICE_CODE = "/consumers/oauth2/v2.0/devicecode";
    static constexpr const char* TOKEN = "/consumers/oauth2/v2.0/token";
    static constexpr const char* USER_AUTH = "/user/authenticate";
    static constexpr const char* XSTS = "/xsts/authorize";
    static constexpr const char* GAME_LOGIN = "/authentication/login_with_xbox";
    static constexpr const char* PROFILE = "/minecraft/profile";

    // Tokens and identity of the default answers, which sign in successfully.
    static constexpr const char* USER_CODE = "DW83JNP2P";
    static constexpr const char* DEVICE_CODE_VALUE = "DAQABAAEAAADRNYRQ3dhRFEeqWvq-yi6QodK2pb1iAA";
    static constexpr const char* MS_ACCESS_TOKEN = "ms-access-eyJ0eXAiOiJKV1Qi";
    static constexpr const char* MS_REFRESH_TOKEN = "ms-refresh-OAQABAAAAAADCo";
    static constexpr const char* XBOX_USER_TOKEN = "xbl-user-token-EwAIA+pvBAAU";
    static constexpr const char* USER_HASH = "13542811536486214523";
    static constexpr const char* XSTS_TOKEN = "xsts-token-eyJlbmMiOiJBMTI4";
    static constexpr const char* GAME_TOKEN = "game-access-eyJraWQiOiJhYzg0";
    static constexpr std::uint64_t GAME_TOKEN_LIFETIME = 86400;
    static constexpr const char* PROFILE_ID = "cced95f30a844377b8c18e60cf1b3fea";
    static constexpr const char* PROFILE_NAME = "Color_yr";

    // Starts serving at once, every path with its successful default answer.
    IdentityServer();

    // Replaces a path's answers.
    void answer(const std::string& path, std::vector<CannedAnswer> answers);
    // Token-endpoint answers for the polls of one device code only, so that polls of several
    // codes can run side by side; other codes get the path's own answers.
    void answer_device_code(const std::string& device_code, std::vector<CannedAnswer> answers);

    std::vector<ReceivedRequest> received(const std::string& path) const;
    std::vector<ReceivedRequest> received_for_device_code(const std::string& device_code) const;
    // Every request, in arrival order.
    std::vector<ReceivedRequest> received_all() const;

    std::string url(const std::string& path) const { return m_server.base_url() + path; }
    // Holds answers by path while a test looks at a state in flight.
    AnswerLatch& latch() { return m_server.latch(); }
    // Points every sign-in setting of `settings` at this server.
    void point(settings::Settings& settings) const;

private:
    CannedAnswer next_answer(std::vector<CannedAnswer>& answers);
    void handle(const httplib::Request& request, httplib::Response& response);

    mutable std::mutex m_lock;
    std::map<std::string, std::vector<CannedAnswer>> m_answers;
    std::map<std::string, std::vector<CannedAnswer>> m_device_code_answers;
    std::vector<ReceivedRequest> m_received;
    // Last: it stops, and its handler threads end, before what they use is destroyed.
    LoopbackServer m_server;
};

} // namespace vexmor::test
