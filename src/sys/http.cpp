#include "sys/http.hpp"

#include <memory>
#include <stop_token>

#include <curl/curl.h>

#include "sys/library.hpp"
#include "sys/threads.hpp"

namespace vexmor::sys::http {

namespace {

constexpr long CHUNK_SIZE = static_cast<long>(STREAM_CHUNK_SIZE);
constexpr long MAX_REDIRECTS = 10;
// The longest a request that can be stopped sleeps between two looks at its transfer; a stop
// wakes it at once, so this only bounds how late curl's own timers are served.
constexpr int STOPPABLE_POLL_LIMIT_MS = 1000;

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
    // A request that can be stopped runs on a multi handle, whose wait a stop ends at once
    // (curl_multi_wakeup, since libcurl 7.68). Without these it runs as any other and is
    // stopped from its progress callback, which on a stalled transfer comes about once a second.
    decltype(&curl_multi_init) multi_init = nullptr;
    decltype(&curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&curl_multi_perform) multi_perform = nullptr;
    decltype(&curl_multi_poll) multi_poll = nullptr;
    decltype(&curl_multi_wakeup) multi_wakeup = nullptr;
    decltype(&curl_multi_info_read) multi_info_read = nullptr;
    decltype(&curl_multi_cleanup) multi_cleanup = nullptr;

    bool has_multi() const
    {
        return multi_init && multi_add_handle && multi_remove_handle && multi_perform && multi_poll && multi_wakeup
            && multi_info_read && multi_cleanup;
    }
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
    library.resolve_if_there("curl_multi_init", libcurl.multi_init);
    library.resolve_if_there("curl_multi_add_handle", libcurl.multi_add_handle);
    library.resolve_if_there("curl_multi_remove_handle", libcurl.multi_remove_handle);
    library.resolve_if_there("curl_multi_perform", libcurl.multi_perform);
    library.resolve_if_there("curl_multi_poll", libcurl.multi_poll);
    library.resolve_if_there("curl_multi_wakeup", libcurl.multi_wakeup);
    library.resolve_if_there("curl_multi_info_read", libcurl.multi_info_read);
    library.resolve_if_there("curl_multi_cleanup", libcurl.multi_cleanup);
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
    std::stop_token stop;
    bool answered = false; // the final answer's headers have arrived
    bool stopped = false;  // the transfer ended because a stop was requested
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

// Called by curl again and again while the transfer runs; a non-zero answer aborts it.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* transfer = static_cast<Transfer*>(user);
    if (!transfer->stop.stop_requested())
        return 0;
    transfer->stopped = true;
    return 1;
}

} // namespace

struct Session::Handle {
    Handle(CURL* handle, decltype(&curl_easy_cleanup) clean_up)
        : curl(handle)
        , cleanup(clean_up)
    {
    }
    ~Handle()
    {
        cleanup(curl);
        // After the easy handle: the multi handle's cache holds the connections it used.
        if (multi)
            multi_cleanup(multi);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    CURL* const curl;
    const decltype(&curl_easy_cleanup) cleanup;
    // Made by the session's first request that can be stopped: such requests keep their
    // connections in its cache, as the others keep theirs in the easy handle's.
    CURLM* multi = nullptr;
    decltype(&curl_multi_cleanup) multi_cleanup = nullptr;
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
        if (m_own_multi)
            m_libcurl.multi_cleanup(m_own_multi);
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
    // The multi handle a request that can be stopped runs on, made on first use: the session's,
    // or one of the request's own. Null when none could be made.
    CURLM* multi()
    {
        if (!m_session) {
            if (!m_own_multi)
                m_own_multi = m_libcurl.multi_init();
            return m_own_multi;
        }
        Session::Handle& kept = *m_session->m_handle;
        if (!kept.multi) {
            kept.multi = m_libcurl.multi_init();
            kept.multi_cleanup = m_libcurl.multi_cleanup;
        }
        return kept.multi;
    }

private:
    const Libcurl& m_libcurl;
    Session* m_session = nullptr;
    CURL* m_own = nullptr;
    CURLM* m_own_multi = nullptr;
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
    if (request.stop.stop_possible()) {
        libcurl.easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
        libcurl.easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
        libcurl.easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    }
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
    if (transfer.stopped)
        return Failure { Failure::Kind::Stopped, status, STOPPED_TEXT };
    if (transfer.sink_failure)
        return *transfer.sink_failure;
    std::string text = error_buffer[0] ? std::string(error_buffer) : std::string(libcurl.easy_strerror(code));
    if (code == CURLE_HTTP_RETURNED_ERROR)
        return Failure { Failure::Kind::Status, status, std::move(text) };
    return Failure { transfer.answered ? Failure::Kind::Body : Failure::Kind::NoAnswer, status, std::move(text) };
}

// Runs the transfer on a multi handle until it ends or a stop is requested; a stop wakes the
// wait at once. The easy handle leaves the multi handle before this returns.
CURLcode perform_stoppable(const Libcurl& libcurl, CURLM* multi, CURL* curl, Transfer& transfer)
{
    if (libcurl.multi_add_handle(multi, curl) != CURLM_OK)
        return CURLE_FAILED_INIT;
    CURLcode code = CURLE_OK;
    {
        std::stop_callback wake(transfer.stop, [&] { libcurl.multi_wakeup(multi); });
        for (;;) {
            if (transfer.stop.stop_requested()) {
                transfer.stopped = true;
                code = CURLE_ABORTED_BY_CALLBACK;
                break;
            }
            int running = 0;
            if (libcurl.multi_perform(multi, &running) != CURLM_OK) {
                code = CURLE_FAILED_INIT;
                break;
            }
            if (running == 0) {
                int left = 0;
                CURLMsg* message = libcurl.multi_info_read(multi, &left);
                code = message && message->msg == CURLMSG_DONE ? message->data.result : CURLE_FAILED_INIT;
                break;
            }
            if (libcurl.multi_poll(multi, nullptr, 0, STOPPABLE_POLL_LIMIT_MS, nullptr) != CURLM_OK) {
                code = CURLE_FAILED_INIT;
                break;
            }
        }
    }
    libcurl.multi_remove_handle(multi, curl);
    return code;
}

CURLcode run_transfer(const Libcurl& libcurl, KeptHandle& handle, CURL* curl, Transfer& transfer)
{
    if (!transfer.stop.stop_possible() || !libcurl.has_multi())
        return libcurl.easy_perform(curl);
    CURLM* multi = handle.multi();
    if (!multi)
        return libcurl.easy_perform(curl);
    return perform_stoppable(libcurl, multi, curl, transfer);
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
    transfer.stop = request.stop;
    char error_buffer[CURL_ERROR_SIZE] = {};
    set_transfer_options(libcurl, curl, request, transfer, error_buffer);
    set_method_and_body(libcurl, curl, request);
    auto headers = header_list(libcurl, request);
    if (!headers.ok())
        return headers.release_error();
    libcurl.easy_setopt(curl, CURLOPT_HTTPHEADER, headers.value().get());

    CURLcode code = run_transfer(libcurl, handle, curl, transfer);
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
