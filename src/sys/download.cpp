#include "sys/download.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/vfs.h>
#include <thread>
#include <unistd.h>

#include "sys/errors.hpp"
#include "sys/fd.hpp"
#include "sys/files.hpp"
#include "sys/large_memory.hpp"

namespace vexmor::sys {

namespace {

// The largest piece the transfer delivers at a time.
constexpr std::size_t CHUNK_SIZE = http::STREAM_CHUNK_SIZE;
// Large enough that handing a buffer from thread to thread costs little beside hashing it.
constexpr std::size_t BUFFER_SIZE = 256 * 1024;
// Buffers in flight between the transfer, the hasher and the writer (4 MiB): deep enough that a
// stage rarely sleeps waiting for another, and the bound on a download's memory.
constexpr std::size_t PIPELINE_DEPTH = 16;
// The part file is forced to the disk before it is renamed. Left to the end, that would only
// begin once the whole body is in, and a download would take as long as its transfer and the
// disk's writing one after the other instead of side by side. So the writer asks the disk to
// start on every WRITEBACK_STEP it has written, and a flusher thread makes what is written
// durable while the body still streams (what a disk keeps in its own cache is only safe after
// a flush, and that flush takes as long as the data it covers): each flush takes in all that
// came during the one before, at least FLUSH_STEP, so a slow disk is flushed seldom and a fast
// one often; the last flush starts the moment the writer is done, and the final fsync finds
// little or nothing left.
constexpr std::uint64_t WRITEBACK_STEP = 4 * 1024 * 1024;
constexpr std::uint64_t FLUSH_STEP = 8 * 1024 * 1024;

// The pipeline's buffers, one block of anonymous memory aligned to and asked for in huge pages.
// Fresh memory is paid for page by page on its first touch, and in small pages that is a fault
// for every 4 KiB: on a virtual machine, tens of milliseconds for these 4 MiB, more than hashing
// a 64 MiB file takes. In huge pages it is two faults. Where the system gives no huge pages the
// block simply has small ones.
class PipelineMemory {
public:
    explicit PipelineMemory(std::size_t size)
        : m_data(static_cast<char*>(map_large_block(size)))
        , m_size(size)
    {
    }
    ~PipelineMemory() { unmap_large_block(m_data, m_size); }
    PipelineMemory(const PipelineMemory&) = delete;
    PipelineMemory& operator=(const PipelineMemory&) = delete;

    char* at(std::size_t offset) const { return m_data + offset; }

private:
    char* m_data = nullptr;
    std::size_t m_size;
};

// Digests and writes the body in order. The transfer's pieces are gathered into buffers that
// the hasher and the writer, each on a thread of its own, take side by side: a buffer is free
// again once both are done with it. So receiving, hashing and writing overlap and the download
// runs at the pace of its slowest stage instead of the sum of all three, and neither of the two
// waits on the other while the ring has room: the writer keeps the disk busy ahead of the digest
// and a stall of the disk does not stall the digest. A third thread makes what is written
// durable as it goes, the last of it as soon as the writer is done, while the digest may still
// be catching up. The buffers form a ring, which keeps memory flat in the file's size. A body
// that fits in one buffer never starts the threads nor maps the ring; one known to be larger
// starts them at once.
class ChunkWriter {
public:
    ChunkWriter(Fd& file, Digest& digest, const std::function<void(std::uint64_t)>& on_progress, bool large)
        : m_file(file)
        , m_digest(digest)
        , m_on_progress(on_progress)
    {
        if (large) {
            start();
        } else {
            m_first = std::make_unique_for_overwrite<char[]>(BUFFER_SIZE);
            m_current = m_first.get();
        }
    }
    ~ChunkWriter() { (void)finish(); }

    // Takes a piece of the body; fails with the writer's error once a write has failed.
    Result<void> push(std::string_view piece)
    {
        while (!piece.empty()) {
            if (!m_current)
                TRY(take_free_buffer());
            std::size_t taken = std::min(BUFFER_SIZE - m_current_size, piece.size());
            std::memcpy(m_current + m_current_size, piece.data(), taken);
            m_current_size += taken;
            piece.remove_prefix(taken);
            if (m_current_size == BUFFER_SIZE)
                hand_over_current();
        }
        return ok();
    }

    // Writes what is left and waits until everything is hashed, written and flushed; the first
    // failure, if any.
    Result<void> finish()
    {
        Result<void> last = ok();
        if (m_current_size > 0) {
            if (m_started)
                hand_over_current();
            else
                last = consume(std::string_view(m_current, m_current_size));
            m_current_size = 0;
        }
        if (m_started) {
            {
                std::lock_guard guard(m_lock);
                m_done = true;
            }
            m_filled_ready.notify_all();
            m_hasher.join();
            m_writer.join();
            m_flusher.join();
            m_started = false;
        }
        std::lock_guard guard(m_lock);
        if (m_failure)
            return *m_failure;
        return last;
    }

private:
    static std::size_t slot_of(std::uint64_t count) { return static_cast<std::size_t>(count % PIPELINE_DEPTH); }
    char* buffer(std::size_t slot) const { return m_ring->at(slot * BUFFER_SIZE); }

    // The ring and the threads start; what the first buffer holds becomes the ring's first.
    void start()
    {
        m_ring.emplace(PIPELINE_DEPTH * BUFFER_SIZE);
        if (m_first) {
            std::memcpy(buffer(0), m_first.get(), m_current_size);
            m_first.reset();
        }
        m_current = buffer(0);
        m_hasher = std::thread([this] { hash_loop(); });
        m_writer = std::thread([this] { write_loop(); });
        m_flusher = std::thread([this] { flush_loop(); });
        m_started = true;
    }

    // Passes the full (or, at the end, last) buffer on to the hasher and the writer.
    void hand_over_current()
    {
        if (!m_started)
            start();
        {
            std::lock_guard guard(m_lock);
            m_sizes[slot_of(m_filled)] = m_current_size;
            ++m_filled;
        }
        m_filled_ready.notify_all();
        m_current = nullptr;
        m_current_size = 0;
    }

    // Waits until the hasher and the writer have both finished with the next buffer of the ring.
    Result<void> take_free_buffer()
    {
        std::unique_lock lock(m_lock);
        m_free_ready.wait(lock, [&] { return m_filled - std::min(m_hashed, m_written) < PIPELINE_DEPTH || m_failure; });
        if (m_failure)
            return *m_failure;
        m_current = buffer(slot_of(m_filled));
        return ok();
    }

    // The path of a body too small for the threads: everything on the calling thread.
    Result<void> consume(std::string_view chunk)
    {
        m_digest.update(chunk);
        TRY(write_all(m_file.get(), chunk));
        m_written_bytes += chunk.size();
        if (m_on_progress)
            m_on_progress(m_written_bytes);
        return ok();
    }

    // Progress counts what is both hashed and written. Either stage may be the one that moves
    // it, so the reports are made one at a time and only ever grow.
    void report_progress()
    {
        if (!m_on_progress)
            return;
        std::uint64_t done = 0;
        {
            std::lock_guard guard(m_lock);
            done = std::min(m_hashed_bytes, m_written_bytes);
        }
        std::lock_guard guard(m_progress_lock);
        if (done > m_reported) {
            m_reported = done;
            m_on_progress(done);
        }
    }

    // Starts the disk writing what has been written since the last start, without waiting for
    // it. Only a head start for the flushes, which wait and report any failure, so a file
    // system that cannot do this loses nothing but the head start.
    void start_writeback(std::uint64_t total)
    {
        if (total - m_writeback_from < WRITEBACK_STEP)
            return;
        (void)::sync_file_range(m_file.get(), static_cast<off_t>(m_writeback_from),
            static_cast<off_t>(total - m_writeback_from), SYNC_FILE_RANGE_WRITE);
        m_writeback_from = total;
    }

    // Waits for the next buffer this stage has not taken yet (`taken` counts those it has);
    // false once there is none and none will come, or a stage failed. The lock is held.
    bool wait_for_filled(std::unique_lock<std::mutex>& lock, std::uint64_t taken, std::size_t& slot, std::size_t& size)
    {
        m_filled_ready.wait(lock, [&] { return taken < m_filled || m_done || m_failure; });
        if (taken == m_filled || m_failure)
            return false;
        slot = slot_of(taken);
        size = m_sizes[slot];
        return true;
    }

    void hash_loop()
    {
        for (;;) {
            std::size_t slot = 0;
            std::size_t size = 0;
            {
                std::unique_lock lock(m_lock);
                if (!wait_for_filled(lock, m_hashed, slot, size))
                    return;
            }
            m_digest.update(std::string_view(buffer(slot), size));
            {
                std::lock_guard guard(m_lock);
                ++m_hashed;
                m_hashed_bytes += size;
            }
            m_free_ready.notify_one();
            report_progress();
        }
    }

    void write_loop()
    {
        std::uint64_t total = 0;
        for (;;) {
            std::size_t slot = 0;
            std::size_t size = 0;
            {
                std::unique_lock lock(m_lock);
                if (!wait_for_filled(lock, m_written, slot, size)) {
                    m_writing_done = true;
                    lock.unlock();
                    m_flush_ready.notify_one();
                    return;
                }
            }
            auto written = write_all(m_file.get(), std::string_view(buffer(slot), size));
            const bool failed = !written.ok();
            if (!failed) {
                total += size;
                start_writeback(total);
            }
            bool flush_due = false;
            {
                std::lock_guard guard(m_lock);
                if (failed) {
                    fail(written.release_error());
                } else {
                    ++m_written;
                    m_written_bytes = total;
                    flush_due = total - m_flushed_bytes >= FLUSH_STEP;
                }
            }
            if (failed) {
                m_flush_ready.notify_one();
                return;
            }
            m_free_ready.notify_one();
            if (flush_due)
                m_flush_ready.notify_one();
            report_progress();
        }
    }

    // Makes what the writer has written durable, again and again while it writes and once more
    // for the last of it. A failure here fails the download like a failed write: once reported,
    // a write-back error is not reported again to a later fsync of the same file.
    void flush_loop()
    {
        for (;;) {
            std::uint64_t written = 0;
            bool last = false;
            {
                std::unique_lock lock(m_lock);
                m_flush_ready.wait(lock, [&] {
                    return m_written_bytes - m_flushed_bytes >= FLUSH_STEP || m_writing_done || m_failure;
                });
                if (m_failure || (m_writing_done && m_written_bytes == m_flushed_bytes))
                    return;
                written = m_written_bytes;
                last = m_writing_done;
            }
            if (::fdatasync(m_file.get()) != 0) {
                Error error { last_os_error_text() };
                std::lock_guard guard(m_lock);
                fail(std::move(error));
                return;
            }
            {
                std::lock_guard guard(m_lock);
                m_flushed_bytes = written;
            }
            if (last)
                return;
        }
    }

    // Records the first failure and wakes every stage, so each stops; the lock is held.
    void fail(Error error)
    {
        if (!m_failure)
            m_failure = std::move(error);
        m_filled_ready.notify_all();
        m_free_ready.notify_all();
    }

    Fd& m_file;
    Digest& m_digest;
    const std::function<void(std::uint64_t)>& m_on_progress;
    std::uint64_t m_writeback_from = 0; // the writer's own: where the disk has not been asked yet

    // The receiving thread's own: the buffer being gathered (none while waiting for one) and how
    // full it is. Before the threads start it is the first buffer, on the heap.
    std::unique_ptr<char[]> m_first;
    char* m_current = nullptr;
    std::size_t m_current_size = 0;
    std::optional<PipelineMemory> m_ring;

    // The stages' places in the ring, as counts of buffers: filled by the receiver, then hashed
    // and written side by side; a buffer is free again once both are done with it.
    std::mutex m_lock;
    std::condition_variable m_free_ready;
    std::condition_variable m_filled_ready;
    std::condition_variable m_flush_ready;
    std::array<std::size_t, PIPELINE_DEPTH> m_sizes {};
    std::uint64_t m_filled = 0;
    std::uint64_t m_hashed = 0;
    std::uint64_t m_written = 0;
    std::uint64_t m_hashed_bytes = 0;
    std::uint64_t m_written_bytes = 0;
    std::uint64_t m_flushed_bytes = 0;
    std::optional<Error> m_failure;
    bool m_done = false;
    bool m_writing_done = false;
    bool m_started = false;
    std::thread m_hasher;
    std::thread m_writer;
    std::thread m_flusher;

    std::mutex m_progress_lock;
    std::uint64_t m_reported = 0; // under m_progress_lock
};

// A file in memory (tmpfs) has no blocks to find: reserving its size is zeroing that many
// pages before the writes overwrite them, which on a large download is more time than the
// allocations it would spare.
bool reservation_pays(int fd)
{
    struct statfs info {};
    return ::fstatfs(fd, &info) != 0 || info.f_type != TMPFS_MAGIC;
}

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
        if (expected_size > 0 && reservation_pays(file.get()))
            (void)::fallocate(file.get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(expected_size));
        writer.emplace(file, digest, on_progress, expected_size > BUFFER_SIZE);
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
