#pragma once
// The one streaming download loop: a GET streamed in chunks into a part file while a
// digest is computed in the same pass, so memory does not grow with the file and the file is
// never read twice. Callers decide what the outcome means (checksum, size, rename, texts).
// Thread-safe: each call owns its request, file and digest.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "sys/crypto.hpp"
#include "sys/fd.hpp"
#include "sys/http.hpp"
#include "sys/result.hpp"

namespace vexmor::sys {

struct StreamedFile {
    std::uint64_t bytes = 0;
    std::string digest_hex; // lower-case hexadecimal
};

struct StreamFailure {
    enum class Kind {
        Request,  // the request failed before the body began (`http` holds why; 404 is Status 404)
        OpenPart, // the part file could not be created or truncated (text: system error text)
        Write,    // a chunk could not be written (text: system error text)
        Body,     // the body broke off or timed out while streaming (text: the client's description)
        TooLong,  // the body passed the expected size by more than one chunk, or the bound
              // without one, and was cut off
        Stopped,  // the request's stop was requested (text: sys::STOPPED_TEXT)
    };
    Kind kind = Kind::Request;
    http::Failure http;
    std::string text;

    operator Error() const { return Error { text }; }
};

// Streams the request's body into `part_path` (created or truncated, 0666 before the process
// mask, closed before returning), feeding every chunk to the digest and reporting the running
// total of what is both digested and written to `on_progress` as the bytes arrive, at most
// 64 KiB apart (once the body is larger than 256 KiB, called on either of two helper threads,
// one call at a time, so it must be thread-safe). HTTP error statuses are failures
// (Kind::Request). With an `expected_size` (0: none known) the transfer stops once the body is
// more than one chunk longer (Kind::TooLong); the part file then holds at most that much.
// Without one it stops once the body is longer than `unsized_limit` (Kind::TooLong, at most a
// chunk more on disk). On a disk, blocks for an `expected_size` are reserved at most 8 MiB ahead
// of the bytes written and never past that size, and whatever is reserved beyond the bytes
// written is given back before this returns, however the download ended.
// The part file is opened without following a link and is on the disk (fsync) when this
// returns success. A stop requested through the request's stop token ends the transfer at once
// (Kind::Stopped) and leaves the part file as a killed download would: holding what was written.
// The caller holds the part's PartLock, so no one else writes to it.
[[nodiscard]] Result<StreamedFile, StreamFailure> stream_to_file(const http::Request& request,
    const std::filesystem::path& part_path, Digest::Algorithm algorithm,
    const std::function<void(std::uint64_t total)>& on_progress, std::uint64_t expected_size = 0,
    std::uint64_t unsized_limit = UINT64_MAX);

// A body that has arrived whole in its part file and been hashed, with the part still open and
// not yet forced to the disk: what stream_to_file has before its last step, for a caller that
// checks the digest at once and leaves that step (make_durable) to another thread. Moved, never
// copied; dropped, it closes the part file and leaves it as it is.
class ReceivedFile {
public:
    [[nodiscard]] const StreamedFile& content() const { return m_content; }

private:
    friend class PartFileStream;
    friend Result<StreamedFile, StreamFailure> make_durable(ReceivedFile file);
    ReceivedFile(Fd file, StreamedFile content)
        : m_file(std::move(file))
        , m_content(std::move(content))
    {
    }
    Fd m_file;
    StreamedFile m_content;
};

// stream_to_file without its last step: the same request, part file, digest, progress and
// bounds, and the same failures.
[[nodiscard]] Result<ReceivedFile, StreamFailure> receive_to_file(const http::Request& request,
    const std::filesystem::path& part_path, Digest::Algorithm algorithm,
    const std::function<void(std::uint64_t total)>& on_progress, std::uint64_t expected_size = 0,
    std::uint64_t unsized_limit = UINT64_MAX);
// The last step: the part file on the disk (fsync) and closed; a failure is Kind::Write with the
// system's error text. Blocking; any thread, one call per file.
[[nodiscard]] Result<StreamedFile, StreamFailure> make_durable(ReceivedFile file);

// Bytes received so far by the current attempt of one download; written by the download with
// plain atomic stores, read by a poll task without a lock.
struct DownloadProgress {
    std::atomic<std::uint64_t> bytes { 0 };
};

// Whole percent of the size received so far: received x 100 / size rounded down, 0 when the
// size is unknown (0). It passes 100 when a server sends more than was published, and never
// wraps, whatever the counts.
[[nodiscard]] std::uint64_t download_percent(std::uint64_t received, std::uint64_t size);

// A byte count as megabytes (10^6 bytes) with one decimal, without the unit: "12.3" for
// 12 345 678, "0.0" for 0; the texts that show it add " MB" themselves.
[[nodiscard]] std::string megabytes_text(std::uint64_t bytes);

} // namespace vexmor::sys
