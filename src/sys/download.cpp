#include "sys/download.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "sys/errors.hpp"

namespace vexmor::sys {

namespace {

class PartFile {
public:
    explicit PartFile(const std::filesystem::path& path)
        : m_fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666))
    {
    }
    ~PartFile() { (void)close(); }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    bool is_open() const { return m_fd >= 0; }
    Result<void> write_all(std::string_view bytes)
    {
        while (!bytes.empty()) {
            ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return Error { last_os_error_text() };
            }
            bytes.remove_prefix(static_cast<size_t>(n));
        }
        return ok();
    }
    Result<void> close()
    {
        if (m_fd < 0)
            return ok();
        int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0)
            return Error { last_os_error_text() };
        return ok();
    }

private:
    int m_fd;
};

} // namespace

Result<StreamedFile, StreamFailure> stream_to_file(const http::Request& request,
    const std::filesystem::path& part_path, Digest::Algorithm algorithm,
    const std::function<void(std::uint64_t total)>& on_progress)
{
    http::Request streamed = request;
    streamed.status_errors = http::StatusErrors::AsFailures;

    // The part file is opened only once the answer is known to be good, so a 404 or an
    // unreachable server leaves whatever is on disk alone.
    std::optional<PartFile> file;
    std::optional<StreamFailure> local_failure;
    Digest digest(algorithm);
    std::uint64_t total = 0;

    auto sink = [&](std::string_view chunk) -> Result<void> {
        if (!file) {
            file.emplace(part_path);
            if (!file->is_open()) {
                local_failure = StreamFailure { StreamFailure::Kind::OpenPart, {}, last_os_error_text() };
                return Error { local_failure->text };
            }
        }
        digest.update(chunk);
        if (auto written = file->write_all(chunk); !written.ok()) {
            local_failure = StreamFailure { StreamFailure::Kind::Write, {}, written.error().text };
            return Error { local_failure->text };
        }
        total += chunk.size();
        if (on_progress)
            on_progress(total);
        return ok();
    };

    auto status = http::fetch_streamed(streamed, sink);
    if (!status.ok()) {
        if (local_failure)
            return *local_failure;
        http::Failure failure = status.release_error();
        auto kind = failure.kind == http::Failure::Kind::Body ? StreamFailure::Kind::Body : StreamFailure::Kind::Request;
        std::string text = failure.text;
        return StreamFailure { kind, std::move(failure), std::move(text) };
    }
    // An empty body never called the sink: the part file still has to exist (and be empty).
    if (!file) {
        file.emplace(part_path);
        if (!file->is_open())
            return StreamFailure { StreamFailure::Kind::OpenPart, {}, last_os_error_text() };
    }
    if (auto closed = file->close(); !closed.ok())
        return StreamFailure { StreamFailure::Kind::Write, {}, closed.error().text };
    return StreamedFile { total, lower_hex(digest.finish()) };
}

} // namespace vexmor::sys
