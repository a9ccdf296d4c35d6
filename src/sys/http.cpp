#include "sys/http.hpp"

#include <memory>

#include <curl/curl.h>

#include "sys/library.hpp"

namespace vexmor::sys::http {

namespace {

constexpr long CHUNK_SIZE = static_cast<long>(STREAM_CHUNK_SIZE);
constexpr long MAX_REDIRECTS = 10;

// libcurl is loaded on the first request instead of being linked: linked, the dynamic loader
// maps it and the two dozen libraries it needs (GnuTLS, Kerberos, LDAP, SSH, ...) before main()
// on every start, though no request is made at start. The header still gives the types and
// constants; the functions come from this table.
constexpr const char* LIBCURL = "libcurl.so.4";

struct Libcurl {
    decltype(&curl_global_init) global_init = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_perform) easy_perform = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
    decltype(&curl_slist_append) slist_append = nullptr;
    decltype(&curl_slist_free_all) slist_free_all = nullptr;
    // Only sessions need it, and a library without it (no libcurl since 7.12.1) still serves
    // every request, each on a handle of its own.
    decltype(&curl_easy_reset) easy_reset = nullptr;
};

Result<Libcurl> load_libcurl()
{
    Library library = TRY(Library::load("HTTP library", LIBCURL));
    Libcurl libcurl;
    TRY(library.resolve("curl_global_init", libcurl.global_init));
    TRY(library.resolve("curl_easy_init", libcurl.easy_init));
    TRY(library.resolve("curl_easy_setopt", libcurl.easy_setopt));
    TRY(library.resolve("curl_easy_perform", libcurl.easy_perform));
    TRY(library.resolve("curl_easy_getinfo", libcurl.easy_getinfo));
    TRY(library.resolve("curl_easy_cleanup", libcurl.easy_cleanup));
    TRY(library.resolve("curl_easy_strerror", libcurl.easy_strerror));
    TRY(library.resolve("curl_slist_append", libcurl.slist_append));
    TRY(library.resolve("curl_slist_free_all", libcurl.slist_free_all));
    library.resolve_if_there("curl_easy_reset", libcurl.easy_reset);
    // curl_global_init is not thread-safe itself: it runs here, inside the one-time load.
    if (CURLcode code = libcurl.global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK)
        return error("the HTTP library ({}) could not be started: {}", LIBCURL, libcurl.easy_strerror(code));
    return libcurl;
}

// Loaded by the first caller, on whichever thread; the others wait for it (a function-local
// static), and a failure stays the answer of every later request.
const Result<Libcurl>& loaded_libcurl()
{
    static const Result<Libcurl> loaded = load_libcurl();
    return loaded;
}

// What one transfer learns while it runs; the callbacks write it, the caller reads it after.
struct Transfer {
    const Libcurl* libcurl = nullptr;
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
        transfer->libcurl->easy_getinfo(transfer->handle, CURLINFO_RESPONSE_CODE, &status);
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

} // namespace

struct Session::Handle {
    Handle(CURL* handle, decltype(&curl_easy_cleanup) clean_up)
        : curl(handle)
        , cleanup(clean_up)
    {
    }
    ~Handle() { cleanup(curl); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    CURL* const curl;
    const decltype(&curl_easy_cleanup) cleanup;
};

Session::Session() = default;
Session::~Session() = default;

void Session::drop_connection() { m_handle.reset(); }

// The handle one request runs on: without a session one of its own, which ends with the request
// and closes its connection; with one the session's, made on its first request. After a request
// that went well the session's handle is reset to no options at all, keeping only its open
// connections (and the caches curl keeps beside them), so that nothing of this request (its
// headers, method, body, callbacks into this call's stack) reaches the next. After any other
// outcome the handle goes, and its connection with it.
class KeptHandle {
public:
    KeptHandle(const Libcurl& libcurl, Session* session)
        : m_libcurl(libcurl)
        , m_session(libcurl.easy_reset ? session : nullptr)
    {
        if (!m_session) {
            m_own = libcurl.easy_init();
            return;
        }
        if (!m_session->m_handle) {
            CURL* curl = libcurl.easy_init();
            if (!curl)
                return;
            m_session->m_handle = std::make_unique<Session::Handle>(curl, libcurl.easy_cleanup);
        }
    }
    ~KeptHandle()
    {
        if (m_own)
            m_libcurl.easy_cleanup(m_own);
        if (!m_session || !m_session->m_handle)
            return;
        // First, so that not even the clean-up of a dropped handle can reach this call's stack.
        m_libcurl.easy_reset(m_session->m_handle->curl);
        if (!m_succeeded)
            m_session->drop_connection();
    }
    KeptHandle(const KeptHandle&) = delete;
    KeptHandle& operator=(const KeptHandle&) = delete;

    // Null when no handle could be made.
    CURL* get() const { return m_session ? (m_session->m_handle ? m_session->m_handle->curl : nullptr) : m_own; }
    // The request went well: its connection may serve the next one.
    void succeeded() { m_succeeded = true; }

private:
    const Libcurl& m_libcurl;
    Session* m_session = nullptr;
    CURL* m_own = nullptr;
    bool m_succeeded = false;
};

namespace {

using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// Where the transfer goes, how long it may take, what it follows and decodes, and where its
// headers and body are delivered.
void set_transfer_options(const Libcurl& libcurl, CURL* curl, const Request& request, Transfer& transfer,
    char (&error_buffer)[CURL_ERROR_SIZE])
{
    libcurl.easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    libcurl.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    libcurl.easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
    libcurl.easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    libcurl.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    libcurl.easy_setopt(curl, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
    libcurl.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    libcurl.easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    libcurl.easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, ""); // every encoding curl can decode
    libcurl.easy_setopt(curl, CURLOPT_BUFFERSIZE, CHUNK_SIZE);
    libcurl.easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    libcurl.easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    libcurl.easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    libcurl.easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    if (request.status_errors == StatusErrors::AsFailures)
        libcurl.easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
}

void set_method_and_body(const Libcurl& libcurl, CURL* curl, const Request& request)
{
    if (request.method == "POST") {
        libcurl.easy_setopt(curl, CURLOPT_POST, 1L);
    } else if (request.method != "GET") {
        libcurl.easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (request.body) {
        libcurl.easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
        libcurl.easy_setopt(curl, CURLOPT_POSTFIELDS, request.body->data());
    }
}

// The request's header lines, then an empty Expect. A header that cannot be added fails the
// request: sent without it (an Authorization, say) the request would be another one. A failed
// append leaves the list as it was.
HttpResult<HeaderList> header_list(const Libcurl& libcurl, const Request& request)
{
    HeaderList headers(nullptr, libcurl.slist_free_all);
    auto add_header = [&](const char* line) {
        curl_slist* longer = libcurl.slist_append(headers.get(), line);
        if (!longer)
            return false;
        (void)headers.release();
        headers.reset(longer);
        return true;
    };
    bool built = true;
    for (const auto& [name, value] : request.headers)
        built = built && add_header((name + ": " + value).c_str());
    // A POST without our own Expect header would wait for "100 Continue" on large bodies.
    built = built && add_header("Expect:");
    if (!built)
        return Failure { Failure::Kind::NoAnswer, 0, "couldn't build the request's headers: out of memory" };
    return headers;
}

// The final answer's status, and its content type when the caller asks for it.
long read_answer(const Libcurl& libcurl, CURL* curl, std::string* content_type)
{
    long status = 0;
    libcurl.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (content_type) {
        const char* type = nullptr;
        if (libcurl.easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
            *content_type = type;
    }
    return status;
}

// What a transfer that did not end well is: the sink's refusal, an error status, a body that
// broke off once the answer had begun, or no answer at all.
Failure transfer_failure(const Libcurl& libcurl, CURLcode code, long status, const Transfer& transfer,
    const char (&error_buffer)[CURL_ERROR_SIZE])
{
    if (transfer.sink_failure)
        return *transfer.sink_failure;
    std::string text = error_buffer[0] ? std::string(error_buffer) : std::string(libcurl.easy_strerror(code));
    if (code == CURLE_HTTP_RETURNED_ERROR)
        return Failure { Failure::Kind::Status, status, std::move(text) };
    return Failure { transfer.answered ? Failure::Kind::Body : Failure::Kind::NoAnswer, status, std::move(text) };
}

HttpResult<long> perform(const Request& request, const ChunkSink& sink, std::string* content_type)
{
    const Result<Libcurl>& loaded = loaded_libcurl();
    if (!loaded.ok())
        return Failure { Failure::Kind::NoAnswer, 0, loaded.error().text };
    const Libcurl& libcurl = loaded.value();
    KeptHandle handle(libcurl, request.session);
    CURL* curl = handle.get();
    if (!curl)
        return Failure { Failure::Kind::NoAnswer, 0, "couldn't create an HTTP client" };

    Transfer transfer;
    transfer.libcurl = &libcurl;
    transfer.handle = curl;
    transfer.sink = &sink;
    char error_buffer[CURL_ERROR_SIZE] = {};
    set_transfer_options(libcurl, curl, request, transfer, error_buffer);
    set_method_and_body(libcurl, curl, request);
    auto headers = header_list(libcurl, request);
    if (!headers.ok())
        return headers.release_error();
    libcurl.easy_setopt(curl, CURLOPT_HTTPHEADER, headers.value().get());

    CURLcode code = libcurl.easy_perform(curl);
    long status = read_answer(libcurl, curl, content_type);
    if (code != CURLE_OK)
        return transfer_failure(libcurl, code, status, transfer, error_buffer);
    handle.succeeded();
    return status;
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
