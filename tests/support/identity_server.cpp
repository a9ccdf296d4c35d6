/*
 * A loopback fake of the sign-in chain for tests. Each registered path answers from its own queue
 * of canned answers, and the token path can instead answer from a queue chosen by the form's
 * device code. Every request is logged with its arrival time. One mutex guards both answer tables
 * and the log, because handler threads and the test thread touch them at the same time. Tests
 * replace answers with answer or answer_device_code, then read the log through received,
 * received_for_device_code or received_all.
 */
#include "support/identity_server.hpp"

#include <fmt/format.h>

namespace vexmor::test {

namespace {

// Form decoding: '+' becomes a space and %XY becomes the byte with hex value XY, so "a+b%2C"
// yields "a b,". A '%' without two characters after it is copied as it is.
std::string form_decode(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Answers shaped as the real services give them (device code and token answers of the
// identity platform, Xbox Live's token with its display claims, the game services' login and
// profile), with recognisable fake tokens.
std::map<std::string, std::vector<CannedAnswer>> default_answers()
{
    using S = IdentityServer;
    std::map<std::string, std::vector<CannedAnswer>> answers;
    // Each path's table holds a single answer, which therefore repeats for every request until a
    // test replaces it.
    answers[S::DEVICE_CODE] = { { 200,
        fmt::format(R"({{"user_code":"{}","device_code":"{}","verification_uri":"https://aka.ms/devicelogin",)"
                    R"("expires_in":900,"interval":5,"message":"To sign in, use a web browser to open the page )"
                    R"(https://aka.ms/devicelogin and enter the code {} to authenticate."}})",
            S::USER_CODE, S::DEVICE_CODE_VALUE, S::USER_CODE) } };
    answers[S::TOKEN] = { { 200,
        fmt::format(R"({{"token_type":"Bearer","scope":"XboxLive.signin offline_access","expires_in":3600,)"
                    R"("ext_expires_in":3600,"access_token":"{}","refresh_token":"{}","id_token":"eyJ0eXAiOixxxx"}})",
            S::MS_ACCESS_TOKEN, S::MS_REFRESH_TOKEN) } };
    answers[S::USER_AUTH] = { { 200,
        fmt::format(R"({{"IssueInstant":"2020-12-07T19:52:08.4463796Z","NotAfter":"2020-12-21T19:52:08.4463796Z",)"
                    R"("Token":"{}","DisplayClaims":{{"xui":[{{"uhs":"{}"}}]}}}})",
            S::XBOX_USER_TOKEN, S::USER_HASH) } };
    answers[S::XSTS] = { { 200,
        fmt::format(R"({{"IssueInstant":"2020-12-07T19:52:09.2345095Z","NotAfter":"2020-12-08T11:52:09.2345095Z",)"
                    R"("Token":"{}","DisplayClaims":{{"xui":[{{"uhs":"{}"}}]}}}})",
            S::XSTS_TOKEN, S::USER_HASH) } };
    answers[S::GAME_LOGIN] = { { 200,
        fmt::format(R"({{"username":"5f6b1d2c-4c9e-4d1e-9a0e-6f3c2b1a0d9e","roles":[],"metadata":{{}},)"
                    R"("access_token":"{}","token_type":"Bearer","expires_in":{}}})",
            S::GAME_TOKEN, S::GAME_TOKEN_LIFETIME) } };
    answers[S::PROFILE] = { { 200,
        fmt::format(R"({{"id":"{}","name":"{}","skins":[{{"id":"89fe094b-6511-4117-b9d4-46cf5ba9d99c",)"
                    R"("state":"ACTIVE","url":"http://textures.minecraft.net/texture/be9b4b65c81c47cda6effe173a90abc3",)"
                    R"("variant":"SLIM"}}],"capes":[],"profileActions":{{}}}})",
            S::PROFILE_ID, S::PROFILE_NAME) } };
    return answers;
}

} // namespace

std::string ReceivedRequest::header(const std::string& name) const
{
    std::string joined;
    // Every header with this name is joined in map order: values a and b give "a, b", and none
    // gives "".
    auto [begin, end] = headers.equal_range(name);
    for (auto it = begin; it != end; ++it) {
        if (!joined.empty())
            joined += ", ";
        joined += it->second;
    }
    return joined;
}

std::string ReceivedRequest::form_field(const std::string& name) const
{
    std::string_view rest = body;
    // Walks the &-separated pairs in order and returns the first whose decoded name matches. For
    // example, with body "x=1&device_code=ab%20c", the field device_code gives "ab c".
    while (!rest.empty()) {
        auto amp = rest.find('&');
        std::string_view pair = rest.substr(0, amp);
        auto eq = pair.find('=');
        if (form_decode(pair.substr(0, eq)) == name)
            return eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1));
        if (amp == std::string_view::npos)
            break;
        rest.remove_prefix(amp + 1);
    }
    return {};
}

IdentityServer::IdentityServer()
    : m_answers(default_answers())
{
    auto handler = [this](const httplib::Request& request, httplib::Response& response) { handle(request, response); };
    // POST and GET share one handler on every endpoint. The server starts only after all routes
    // are registered.
    for (const char* path : { DEVICE_CODE, TOKEN, USER_AUTH, XSTS, GAME_LOGIN, PROFILE }) {
        m_server.http().Post(path, handler);
        m_server.http().Get(path, handler);
    }
    m_server.start();
}

void IdentityServer::answer(const std::string& path, std::vector<CannedAnswer> answers)
{
    std::lock_guard guard(m_lock);
    m_answers[path] = std::move(answers);
}

void IdentityServer::answer_device_code(const std::string& device_code, std::vector<CannedAnswer> answers)
{
    std::lock_guard guard(m_lock);
    m_device_code_answers[device_code] = std::move(answers);
}

std::vector<ReceivedRequest> IdentityServer::received(const std::string& path) const
{
    // Copies are taken under the lock, so the caller can read them while requests keep arriving.
    std::lock_guard guard(m_lock);
    std::vector<ReceivedRequest> found;
    for (const auto& request : m_received) {
        if (request.path == path)
            found.push_back(request);
    }
    return found;
}

std::vector<ReceivedRequest> IdentityServer::received_for_device_code(const std::string& device_code) const
{
    std::vector<ReceivedRequest> found;
    // received takes the lock itself, and the filtering here runs on the copies without it.
    for (auto& request : received(TOKEN)) {
        if (request.form_field("device_code") == device_code)
            found.push_back(std::move(request));
    }
    return found;
}

std::vector<ReceivedRequest> IdentityServer::received_all() const
{
    std::lock_guard guard(m_lock);
    return m_received;
}

void IdentityServer::point(settings::Settings& settings) const
{
    settings.oauth_base_url = url(OAUTH_BASE);
    settings.xbox_user_auth_url = url(USER_AUTH);
    settings.xsts_authorize_url = url(XSTS);
    settings.game_login_url = url(GAME_LOGIN);
    settings.game_profile_url = url(PROFILE);
}

CannedAnswer IdentityServer::next_answer(std::vector<CannedAnswer>& answers)
{
    // An empty queue answers 404 with an empty body.
    if (answers.empty())
        return { 404, "" };
    CannedAnswer answer = answers.front();
    // The front is removed only while more than one answer is left. With answers A and B, requests
    // get A, B, B, B and so on.
    if (answers.size() > 1)
        answers.erase(answers.begin());
    return answer;
}

void IdentityServer::handle(const httplib::Request& request, httplib::Response& response)
{
    // Logged before an answer is chosen, under the same lock, so a test that sees the request in
    // the log may still be waiting for its response.
    ReceivedRequest received { request.method, request.path, request.body, request.headers,
        std::chrono::steady_clock::now() };
    CannedAnswer answer;
    {
        std::lock_guard guard(m_lock);
        m_received.push_back(received);
        // The device code is parsed from every body, but its table is used only on the token path.
        // A code without its own table falls back to the path's queue.
        auto by_code = m_device_code_answers.find(received.form_field("device_code"));
        if (request.path == TOKEN && by_code != m_device_code_answers.end())
            answer = next_answer(by_code->second);
        else
            answer = next_answer(m_answers[request.path]);
    }
    // The response is filled outside the lock, from the copied answer.
    response.status = answer.status;
    response.set_content(answer.body, answer.content_type);
}

} // namespace vexmor::test
