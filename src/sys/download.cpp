#include "sys/download.hpp"

#include <cerrno>
#include <condition_variable>
#include <algorithm>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

#include "sys/errors.hpp"
#include "sys/fd.hpp"
#include "sys/files.hpp"

namespace vexmor::sys {

namespace {

// The largest piece the transfer delivers at a time.
constexpr std::size_t CHUNK_SIZE = http::STREAM_CHUNK_SIZE;
// Large enough that handing a buffer from thread to thread costs little beside hashing it.
constexpr std::size_t BUFFER_SIZE = 256 * 1024;
// Buffers in flight between the transfer, the hasher and the writer (4 MiB): deep enough that a
// stage rarely sleeps waiting for another, and the bound on a download's memory.
constexpr std::size_t PIPELINE_DEPTH = 16;

// Digests and writes the body in order. The transfer's pieces are gathered into buffers that
// travel through two threads of their own, one hashing and one writing, so receiving, hashing
// and writing overlap and the download runs at the pace of its slowest stage (normally the
// digest) instead of the sum of all three. The buffers are recycled, which keeps memory flat in
// the file's size. A body that fits in one buffer never starts the threads.
class ChunkWriter {
public:
    ChunkWriter(Fd& file, Digest& digest, const std::function<void(std::uint64_t)>& on_progress)
        : m_file(file)
        , m_digest(digest)
        , m_on_progress(on_progress)
    {
        m_current.reserve(BUFFER_SIZE);
    }
    ~ChunkWriter() { (void)finish(); }

    // Takes a piece of the body; fails with the writer's error once a write has failed.
    Result<void> push(std::string_view piece)
    {
        while (!piece.empty()) {
            std::size_t room = BUFFER_SIZE - m_current.size();
            m_current.append(piece.substr(0, room));
            piece.remove_prefix(std::min(room, piece.size()));
            if (m_current.size() == BUFFER_SIZE)
                TRY(hand_over_current());
        }
        return ok();
    }

    // Writes what is left and waits until everything is written; the first failure, if any.
    Result<void> finish()
    {
        Result<void> last = ok();
        if (!m_current.empty()) {
            if (m_started)
                last = hand_over_current();
            else
                last = consume(m_current);
            m_current.clear();
        }
        if (m_started) {
            {
                std::lock_guard guard(m_lock);
                m_done = true;
            }
            m_hash_ready.notify_all();
            m_hasher.join();
            m_writer.join();
            m_started = false;
        }
        std::lock_guard guard(m_lock);
        if (m_failure)
            return *m_failure;
        return last;
    }

private:
    Result<void> hand_over_current()
    {
        if (!m_started) {
            for (std::size_t i = 0; i < PIPELINE_DEPTH; ++i)
                m_free.emplace_back().reserve(BUFFER_SIZE);
            m_hasher = std::thread([this] { hash_loop(); });
            m_writer = std::thread([this] { write_loop(); });
            m_started = true;
        }
        std::unique_lock lock(m_lock);
        m_free_ready.wait(lock, [&] { return !m_free.empty() || m_failure; });
        if (m_failure)
            return *m_failure;
        std::string next = std::move(m_free.back());
        m_free.pop_back();
        next.clear();
        m_to_hash.push_back(std::move(m_current));
        m_current = std::move(next);
        lock.unlock();
        m_hash_ready.notify_one();
        return ok();
    }

    // The path of a body too small for the threads: everything on the calling thread.
    Result<void> consume(std::string_view chunk)
    {
        m_digest.update(chunk);
        return write(chunk);
    }

    Result<void> write(std::string_view chunk)
    {
        TRY(write_all(m_file.get(), chunk));
        m_total += chunk.size();
        if (m_on_progress)
            m_on_progress(m_total);
        return ok();
    }

    void hash_loop()
    {
        for (;;) {
            std::string buffer;
            {
                std::unique_lock lock(m_lock);
                m_hash_ready.wait(lock, [&] { return !m_to_hash.empty() || m_done || m_failure; });
                if (m_to_hash.empty() || m_failure) {
                    m_hashing_done = true;
                    lock.unlock();
                    m_write_ready.notify_one();
                    return;
                }
                buffer = std::move(m_to_hash.front());
                m_to_hash.pop_front();
            }
            m_digest.update(buffer);
            {
                std::lock_guard guard(m_lock);
                m_to_write.push_back(std::move(buffer));
            }
            m_write_ready.notify_one();
        }
    }

    void write_loop()
    {
        for (;;) {
            std::string buffer;
            {
                std::unique_lock lock(m_lock);
                m_write_ready.wait(lock, [&] { return !m_to_write.empty() || m_hashing_done; });
                if (m_to_write.empty())
                    return;
                buffer = std::move(m_to_write.front());
                m_to_write.pop_front();
            }
            auto written = write(buffer);
            {
                std::lock_guard guard(m_lock);
                if (!written.ok()) {
                    // Stops the hasher and wakes a receiver waiting for a free buffer.
                    m_failure = written.release_error();
                    m_to_hash.clear();
                    m_to_write.clear();
                } else {
                    m_free.push_back(std::move(buffer));
                }
            }
            m_free_ready.notify_one();
            if (!written.ok()) {
                m_hash_ready.notify_one();
                return;
            }
        }
    }

    Fd& m_file;
    Digest& m_digest;
    const std::function<void(std::uint64_t)>& m_on_progress;
    std::uint64_t m_total = 0; // written so far; touched by one thread at a time
    std::string m_current;     // the buffer being gathered, the receiving thread's own

    std::mutex m_lock;
    std::condition_variable m_free_ready;
    std::condition_variable m_hash_ready;
    std::condition_variable m_write_ready;
    std::vector<std::string> m_free;
    std::deque<std::string> m_to_hash;
    std::deque<std::string> m_to_write;
    std::optional<Error> m_failure;
    bool m_done = false;
    bool m_hashing_done = false;
    bool m_started = false;
    std::thread m_hasher;
    std::thread m_writer;
};

} // namespace

Result<StreamedFile, StreamFailure> stream_to_file(const http::Request& request,
    const std::filesystem::path& part_path, Digest::Algorithm algorithm,
    const std::function<void(std::uint64_t total)>& on_progress, std::uint64_t expected_size, std::uint64_t unsized_limit)
{
    http::Request streamed = request;
    streamed.status_errors = http::StatusErrors::AsFailures;

    // The part file is opened only once the answer is known to be good, so a 404 or an
    // unreachable server leaves whatever is on disk alone.
    Fd file;
    std::optional<ChunkWriter> writer;
    std::optional<StreamFailure> local_failure;
    Digest digest(algorithm);
    std::uint64_t received = 0;

    auto open_part = [&]() -> bool {
        file = Fd(::open(part_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!file.is_open()) {
            local_failure = StreamFailure { StreamFailure::Kind::OpenPart, {}, last_os_error_text() };
            return false;
        }
        // Reserving the file's blocks at once spares the file system an allocation per write,
        // which otherwise makes writing the slowest stage of the pipeline. The size stays that
        // of what is written; where the file system cannot reserve, the writes simply allocate.
        if (expected_size > 0)
            (void)::fallocate(file.get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(expected_size));
        writer.emplace(file, digest, on_progress);
        return true;
    };

    auto sink = [&](std::string_view chunk) -> Result<void> {
        if (!file.is_open() && !open_part())
            return Error { local_failure->text };
        if (auto pushed = writer->push(chunk); !pushed.ok()) {
            local_failure = StreamFailure { StreamFailure::Kind::Write, {}, pushed.error().text };
            return Error { local_failure->text };
        }
        received += chunk.size();
        // A body that goes on past its size is already wrong; without this stop a server that
        // never ends fills the disk until the overall timeout. Without a size, the bound stops it.
        if (expected_size != 0 && received > expected_size && received - expected_size > CHUNK_SIZE) {
            local_failure = StreamFailure { StreamFailure::Kind::TooLong, {},
                fmt::format("the answer went on past its expected {} bytes", expected_size) };
            return Error { local_failure->text };
        }
        if (expected_size == 0 && received > unsized_limit) {
            local_failure = StreamFailure { StreamFailure::Kind::TooLong, {},
                fmt::format("the answer went on past the {} bytes allowed without a published size", unsized_limit) };
            return Error { local_failure->text };
        }
        return ok();
    };

    auto status = http::fetch_streamed(streamed, sink);
    if (writer) {
        if (auto finished = writer->finish(); !finished.ok() && !local_failure)
            local_failure = StreamFailure { StreamFailure::Kind::Write, {}, finished.error().text };
    }
    if (local_failure)
        return *local_failure;
    if (!status.ok()) {
        http::Failure failure = status.release_error();
        auto kind = failure.kind == http::Failure::Kind::Body ? StreamFailure::Kind::Body : StreamFailure::Kind::Request;
        std::string text = failure.text;
        return StreamFailure { kind, std::move(failure), std::move(text) };
    }
    // An empty body never reached the sink: the part file must still exist, empty.
    if (!file.is_open() && !open_part())
        return *local_failure;
    writer.reset();
    // On the disk before the caller renames it: a crash after the rename never leaves a
    // verified name on bytes that were not written yet.
    if (::fsync(file.get()) != 0)
        return StreamFailure { StreamFailure::Kind::Write, {}, last_os_error_text() };
    if (!file.close())
        return StreamFailure { StreamFailure::Kind::Write, {}, last_os_error_text() };
    return StreamedFile { received, lower_hex(digest.finish()) };
}

} // namespace vexmor::sys
