#include "sys/http.hpp"

#include <memory>
#include <mutex>

#include <curl/curl.h>

namespace vexmor::sys::http {

namespace {

constexpr long CHUNK_SIZE = static_cast<long>(STREAM_CHUNK_SIZE);
constexpr long MAX_REDIRECTS = 10;

void global_init_once()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// What one transfer learns while it runs; the callbacks write it, the caller reads it after.
struct Transfer {
    CURL* handle = nullptr;
    const ChunkSink* sink = nullptr;
    bool answered = false; // the final answer's headers have arrived
    std::optional<Failure> sink_failure;
};

size_t on_header(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    size_t length = size * count;
    std::string_view line(data, length);
    if (line == "\r\n" || line == "\n") {
        long status = 0;
        curl_easy_getinfo(transfer->handle, CURLINFO_RESPONSE_CODE, &status);
        // 1xx answers and redirects that will be followed are not the final answer.
        if (status >= 200 && !(status >= 300 && status < 400))
            transfer->answered = true;
    }
    return length;
}

size_t on_body(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    size_t length = size * count;
    transfer->answered = true;
    auto accepted = (*transfer->sink)(std::string_view(data, length));
    if (!accepted.ok()) {
        transfer->sink_failure = Failure { Failure::Kind::Sink, 0, accepted.error().text };
        return CURL_WRITEFUNC_ERROR;
    }
    return length;
}

HttpResult<long> perform(const Request& request, const ChunkSink& sink, std::string* content_type)
{
    global_init_once();
    std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle)
        return Failure { Failure::Kind::NoAnswer, 0, "couldn't create an HTTP client" };
    CURL* curl = handle.get();

    Transfer transfer;
    transfer.handle = curl;
    transfer.sink = &sink;
    char error_buffer[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, ""); // every encoding curl can decode
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, CHUNK_SIZE);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    if (request.status_errors == StatusErrors::AsFailures)
        curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);

    if (request.method == "POST") {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
    } else if (request.method != "GET") {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (request.body) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body->data());
    }

    std::unique_ptr<curl_slist, SlistDeleter> headers;
    for (const auto& [name, value] : request.headers) {
        std::string line = name + ": " + value;
        headers.reset(curl_slist_append(headers.release(), line.c_str()));
    }
    // A POST without our own Expect header would wait for "100 Continue" on large bodies.
    headers.reset(curl_slist_append(headers.release(), "Expect:"));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());

    CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (content_type) {
        const char* type = nullptr;
        if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
            *content_type = type;
    }
    if (code == CURLE_OK)
        return status;

    if (transfer.sink_failure)
        return *transfer.sink_failure;
    std::string text = error_buffer[0] ? std::string(error_buffer) : std::string(curl_easy_strerror(code));
    if (code == CURLE_HTTP_RETURNED_ERROR)
        return Failure { Failure::Kind::Status, status, std::move(text) };
    return Failure { transfer.answered ? Failure::Kind::Body : Failure::Kind::NoAnswer, status, std::move(text) };
}

} // namespace

HttpResult<Response> fetch(const Request& request, std::size_t body_limit)
{
    Response response;
    bool too_large = false;
    ChunkSink sink = [&](std::string_view chunk) -> Result<void> {
        if (response.body.size() + chunk.size() > body_limit) {
            too_large = true;
            return Error { fmt::format("the answer is larger than {} bytes", body_limit) };
        }
        response.body.append(chunk);
        return ok();
    };
    auto status = perform(request, sink, &response.content_type);
    if (!status.ok()) {
        Failure failure = status.release_error();
        if (too_large)
            failure.kind = Failure::Kind::TooLarge;
        return failure;
    }
    response.status = status.value();
    return response;
}

HttpResult<long> fetch_streamed(const Request& request, const ChunkSink& sink)
{
    return perform(request, sink, nullptr);
}

std::string form_encode(std::string_view text)
{
    static constexpr char HEX[] = "0123456789ABCDEF";
    static constexpr std::string_view KEPT = "!()*-._~";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
            || KEPT.find(static_cast<char>(c)) != std::string_view::npos) {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    return out;
}

} // namespace vexmor::sys::http
