#include "sys/download.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <fmt/format.h>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <thread>
#include <unistd.h>

#include "sys/errors.hpp"
#include "sys/fd.hpp"
#include "sys/files.hpp"
#include "sys/large_memory.hpp"
#include "sys/threads.hpp"

namespace vexmor::sys {

namespace {

// The largest piece the transfer delivers at a time.
constexpr std::size_t CHUNK_SIZE = http::STREAM_CHUNK_SIZE;
// The most a stage takes at a time: the total reported moves by at most this much, so a slow
// body shows its progress as it arrives and a fast one moves the counter many times a second.
constexpr std::size_t PROGRESS_STEP = 64 * 1024;
// The writer writes the part file in whole steps that begin and end at multiples of
// PROGRESS_STEP. Written as the transfer happens to cut the body, most writes would end inside a
// page that the next write must fill again, and the file system pays for every such part page:
// the disk then took the flushes a quarter slower and a large download came in well below the
// pace of a plain write and its fsync. A part step is written when the body ends, and once the
// rest of its step has not come for PART_STEP_WAIT after its first byte, so a slow body's
// progress still follows its bytes.
constexpr std::chrono::milliseconds PART_STEP_WAIT { 5 };
// A body no larger than this is hashed and written on the receiving thread as it arrives: most
// asset objects are, and threads and a ring would cost them more than they spare.
constexpr std::size_t SMALL_BODY = 256 * 1024;
// The ring of bytes in flight between the transfer, the hasher and the writer (4 MiB): deep
// enough that a stage rarely sleeps waiting for another, and the bound on a download's memory.
constexpr std::size_t RING_SIZE = 4 * 1024 * 1024;
static_assert(RING_SIZE % PROGRESS_STEP == 0);
// The receiver waits for this much room (or the rest of its piece) at once, so that a full
// ring is refilled in large copies rather than a wake-up per freed step.
constexpr std::size_t REFILL_SIZE = 256 * 1024;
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
// How far ahead of what is written the part file's blocks are reserved. Reserving spares the
// file system an allocation per write, which otherwise makes writing the slowest stage; but a
// reservation is disk the file holds without showing it, which outlives a process that is
// killed. So the blocks are reserved step by step as the writes reach them, never more than
// this beyond the bytes written and never past the announced size, and given back when the
// download ends: a server's claim costs at most this much while it lasts, and a killed download
// leaves at most this much behind (freed when the next attempt truncates the part file).
constexpr std::uint64_t RESERVE_AHEAD = 8 * 1024 * 1024;

// Whether blocks reserved past the end of a file go back to the file system when the file is
// truncated to its own size (where they do not, a reservation would be kept for good). A file
// in memory (tmpfs) gives them back too, but there reserving is zeroing pages that the writes
// overwrite, more time than the allocations it would spare. Elsewhere the writes allocate.
bool reservation_can_be_given_back(int fd)
{
    struct statfs info {};
    if (::fstatfs(fd, &info) != 0)
        return false;
    switch (static_cast<unsigned long>(info.f_type)) {
    case EXT4_SUPER_MAGIC: // also ext2 and ext3, which share it
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
}

// The ring's memory, one block of anonymous memory aligned to and asked for in huge pages.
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

// Digests and writes the body in order. The transfer's pieces are copied into a ring of bytes
// that the hasher and the writer, each on a thread of its own, take from side by side as soon
// as they are there, PROGRESS_STEP at most at a time: bytes are free again once both are done
// with them. So receiving, hashing and writing overlap and the download runs at the pace of its
// slowest stage instead of the sum of all three, and neither of the two waits on the other while
// the ring has room: the writer keeps the disk busy ahead of the digest and a stall of the disk
// does not stall the digest. A third thread makes what is written durable as it goes, the last
// of it as soon as the writer is done, while the digest may still be catching up. The ring keeps
// memory flat in the file's size. A body that stays small never starts the threads nor maps the
// ring; one announced larger starts them at once.
class ChunkWriter {
public:
    ChunkWriter(Fd& file, Digest& digest, const std::function<void(std::uint64_t)>& on_progress,
        std::uint64_t expected_size)
        : m_file(file)
        , m_digest(digest)
        , m_on_progress(on_progress)
        , m_reserve_until(expected_size)
    {
        if (expected_size > SMALL_BODY) {
            m_reserving = reservation_can_be_given_back(file.get());
            start();
        }
    }
    ~ChunkWriter() { ignore_failure(finish(), "the download has had finish()'s answer, or failed before it"); }

    // Takes a piece of the body; fails with the writer's error once a write has failed.
    Result<void> push(std::string_view piece)
    {
        if (!m_started) {
            if (m_consumed + piece.size() <= SMALL_BODY)
                return consume(piece);
            start();
        }
        while (!piece.empty()) {
            std::size_t room = 0;
            {
                std::unique_lock lock(m_lock);
                const std::size_t wanted = std::min(piece.size(), REFILL_SIZE);
                m_free_ready.wait(lock, [&] { return free_bytes() >= wanted || m_failure; });
                if (m_failure)
                    return *m_failure;
                room = free_bytes();
            }
            // Only the receiver touches the bytes past m_filled, and the stages only read below it.
            const std::size_t offset = static_cast<std::size_t>(m_filled_own % RING_SIZE);
            const std::size_t taken = std::min({ room, piece.size(), RING_SIZE - offset });
            std::memcpy(m_ring->at(offset), piece.data(), taken);
            piece.remove_prefix(taken);
            m_filled_own += taken;
            {
                std::lock_guard guard(m_lock);
                m_filled = m_filled_own;
            }
            m_filled_ready.notify_all();
        }
        return ok();
    }

    // Waits until everything is hashed, written and flushed, and gives back what was reserved
    // beyond the bytes written, whether the download succeeded or not; the first failure, if any.
    Result<void> finish()
    {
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
        give_back_reservation();
        std::lock_guard guard(m_lock);
        if (m_failure)
            return *m_failure;
        return ok();
    }

private:
    // Bytes of the ring that both stages are done with; the lock is held.
    std::size_t free_bytes() const
    {
        return RING_SIZE - static_cast<std::size_t>(m_filled - std::min(m_hashed, m_written));
    }

    // The ring and the threads start, where the receiving thread has got to.
    void start()
    {
        m_ring.emplace(RING_SIZE);
        m_filled_own = m_filled = m_hashed = m_written = m_consumed;
        m_hasher = start_thread([this] { hash_loop(); });
        m_writer = start_thread([this] { write_loop(); });
        m_flusher = start_thread([this] { flush_loop(); });
        m_started = true;
    }

    // The path of a body too small for the threads: everything on the receiving thread, in the
    // same steps as the stages take.
    Result<void> consume(std::string_view piece)
    {
        while (!piece.empty()) {
            std::string_view step = piece.substr(0, PROGRESS_STEP);
            m_digest.update(step);
            TRY(write_all(m_file.get(), step));
            m_consumed += step.size();
            piece.remove_prefix(step.size());
            if (m_on_progress)
                m_on_progress(m_consumed);
        }
        return ok();
    }

    // Progress counts what is both hashed and written. Either stage may be the one that moves
    // it, so the reports are made one at a time and only ever grow.
    void report_progress(std::uint64_t done)
    {
        if (!m_on_progress)
            return;
        std::lock_guard guard(m_progress_lock);
        if (done > m_reported) {
            m_reported = done;
            m_on_progress(done);
        }
    }

    // Reserves the next blocks once the writes reach the end of what is reserved. A file system
    // that refuses (no room for the step, no support) is not asked again: the writes allocate.
    void reserve_for(std::uint64_t end)
    {
        if (!m_reserving || end <= m_reserved_end)
            return;
        const std::uint64_t until = std::min(m_reserve_until, end + RESERVE_AHEAD);
        if (until <= m_reserved_end)
            return;
        if (::fallocate(m_file.get(), FALLOC_FL_KEEP_SIZE, static_cast<off_t>(m_reserved_end),
                static_cast<off_t>(until - m_reserved_end))
            != 0)
            m_reserving = false;
        // Counted even when refused, since a refusal may still have reserved a part.
        m_reserved_end = until;
    }

    // Truncating the file to its own size frees the blocks reserved past its end. Best effort:
    // a file that cannot be truncated keeps them until it is removed or written anew.
    void give_back_reservation()
    {
        if (m_reserved_end == 0)
            return;
        struct stat info {};
        if (::fstat(m_file.get(), &info) == 0 && static_cast<std::uint64_t>(info.st_size) < m_reserved_end)
            (void)::ftruncate(m_file.get(), info.st_size);
        m_reserved_end = 0;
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

    // Waits for bytes past `position` (where this stage has got to); false once there are none
    // and none will come, or a stage failed. The lock is held.
    bool wait_for_bytes(std::unique_lock<std::mutex>& lock, std::uint64_t position)
    {
        m_filled_ready.wait(lock, [&] { return position < m_filled || m_done || m_failure; });
        return position < m_filled && !m_failure;
    }

    // The bytes from `position` up to `end` at most, as far as they are filled, contiguous in
    // the ring. The lock is held.
    std::string_view filled_step(std::uint64_t position, std::uint64_t end) const
    {
        const std::size_t offset = static_cast<std::size_t>(position % RING_SIZE);
        const std::size_t size = static_cast<std::size_t>(std::min(m_filled, end) - position);
        return std::string_view(m_ring->at(offset), std::min(size, RING_SIZE - offset));
    }

    // The hasher's next step: whatever has come past `position`, PROGRESS_STEP at most.
    bool wait_for_hash_step(std::unique_lock<std::mutex>& lock, std::uint64_t position, std::string_view& step)
    {
        if (!wait_for_bytes(lock, position))
            return false;
        step = filled_step(position, position + PROGRESS_STEP);
        return true;
    }

    // The writer's next step: up to the next multiple of PROGRESS_STEP, once it has all come, the
    // body has ended, or PART_STEP_WAIT has passed since its first byte was there. The ring's
    // size is a multiple of the step, so a step never wraps in the ring.
    bool wait_for_write_step(std::unique_lock<std::mutex>& lock, std::uint64_t position, std::string_view& step)
    {
        if (!wait_for_bytes(lock, position))
            return false;
        const std::uint64_t end = position - position % PROGRESS_STEP + PROGRESS_STEP;
        m_filled_ready.wait_for(lock, PART_STEP_WAIT, [&] { return m_filled >= end || m_done || m_failure; });
        if (m_failure)
            return false;
        step = filled_step(position, end);
        return true;
    }

    void hash_loop()
    {
        for (;;) {
            std::string_view step;
            {
                std::unique_lock lock(m_lock);
                if (!wait_for_hash_step(lock, m_hashed, step))
                    return;
            }
            m_digest.update(step);
            std::uint64_t done = 0;
            {
                std::lock_guard guard(m_lock);
                m_hashed += step.size();
                done = std::min(m_hashed, m_written);
            }
            m_free_ready.notify_one();
            report_progress(done);
        }
    }

    void write_loop()
    {
        for (;;) {
            std::string_view step;
            std::uint64_t total = 0;
            {
                std::unique_lock lock(m_lock);
                if (!wait_for_write_step(lock, m_written, step)) {
                    m_writing_done = true;
                    lock.unlock();
                    m_flush_ready.notify_one();
                    return;
                }
                total = m_written + step.size();
            }
            reserve_for(total);
            auto written = write_all(m_file.get(), step);
            const bool failed = !written.ok();
            if (!failed)
                start_writeback(total);
            bool flush_due = false;
            std::uint64_t done = 0;
            {
                std::lock_guard guard(m_lock);
                if (failed) {
                    fail(written.release_error());
                } else {
                    m_written = total;
                    done = std::min(m_hashed, m_written);
                    flush_due = total - m_flushed >= FLUSH_STEP;
                }
            }
            if (failed) {
                m_flush_ready.notify_one();
                return;
            }
            m_free_ready.notify_one();
            if (flush_due)
                m_flush_ready.notify_one();
            report_progress(done);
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
                    return m_written - m_flushed >= FLUSH_STEP || m_writing_done || m_failure;
                });
                if (m_failure || (m_writing_done && m_written == m_flushed))
                    return;
                written = m_written;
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
                m_flushed = written;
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

    // The writer's own (the receiving thread's before the threads start): where the disk has
    // not been asked to write yet, and the reservation.
    std::uint64_t m_writeback_from = 0;
    const std::uint64_t m_reserve_until; // the announced size: nothing is reserved past it
    bool m_reserving = false;
    std::uint64_t m_reserved_end = 0;

    // The receiving thread's own: what it hashed and wrote itself before the threads started,
    // and where it has filled the ring to.
    std::uint64_t m_consumed = 0;
    std::uint64_t m_filled_own = 0;
    std::optional<PipelineMemory> m_ring;

    // The stages' places in the body, as byte counts: filled by the receiver, then hashed and
    // written side by side, then made durable; bytes are free again once both are done with them.
    std::mutex m_lock;
    std::condition_variable m_free_ready;
    std::condition_variable m_filled_ready;
    std::condition_variable m_flush_ready;
    std::uint64_t m_filled = 0;
    std::uint64_t m_hashed = 0;
    std::uint64_t m_written = 0;
    std::uint64_t m_flushed = 0;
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

} // namespace

// One body on its way into the part file, in the steps of stream_to_file: the transfer hands
// it chunk after chunk, then the first failure of either side is the answer, and only a body
// that arrived whole is made durable.
class PartFileStream {
public:
    PartFileStream(const std::filesystem::path& part_path, Digest::Algorithm algorithm,
        const std::function<void(std::uint64_t)>& on_progress, std::uint64_t expected_size, std::uint64_t unsized_limit)
        : m_part_path(part_path)
        , m_digest(algorithm)
        , m_on_progress(on_progress)
        , m_expected_size(expected_size)
        , m_unsized_limit(unsized_limit)
    {
    }

    // The transfer's sink. The part file is opened with the first chunk, once the answer is
    // known to be good, so a 404 or an unreachable server leaves whatever is on disk alone.
    Result<void> accept(std::string_view chunk)
    {
        if (!m_file.is_open() && !open_part())
            return Error { m_failure->text };
        if (auto pushed = m_writer->push(chunk); !pushed.ok())
            return fail(StreamFailure::Kind::Write, pushed.error().text);
        m_received += chunk.size();
        if (auto overrun = overrun_text())
            return fail(StreamFailure::Kind::TooLong, std::move(*overrun));
        return ok();
    }

    // After the transfer: the writer is done with what it was given, and the first failure
    // of the stream itself, else of the transfer, is the answer.
    std::optional<StreamFailure> end_of_transfer(http::HttpResult<long> status)
    {
        if (m_writer) {
            if (auto finished = m_writer->finish(); !finished.ok() && !m_failure)
                m_failure = StreamFailure { StreamFailure::Kind::Write, {}, finished.error().text };
        }
        if (m_failure)
            return m_failure;
        if (!status.ok()) {
            http::Failure failure = status.release_error();
            auto kind = failure.kind == http::Failure::Kind::Body ? StreamFailure::Kind::Body
                : failure.kind == http::Failure::Kind::Stopped    ? StreamFailure::Kind::Stopped
                                                                  : StreamFailure::Kind::Request;
            std::string text = failure.text;
            return StreamFailure { kind, std::move(failure), std::move(text) };
        }
        return std::nullopt;
    }

    // The whole body in the part file, hashed; what remains is to make it durable.
    Result<ReceivedFile, StreamFailure> received()
    {
        // An empty body never reached the sink: the part file must still exist, empty.
        if (!m_file.is_open() && !open_part())
            return *m_failure;
        m_writer.reset();
        return ReceivedFile(std::move(m_file), StreamedFile { m_received, lower_hex(m_digest.finish()) });
    }

private:
    bool open_part()
    {
        m_file = Fd(::open(m_part_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!m_file.is_open()) {
            m_failure = StreamFailure { StreamFailure::Kind::OpenPart, {}, last_os_error_text() };
            return false;
        }
        m_writer.emplace(m_file, m_digest, m_on_progress, m_expected_size);
        return true;
    }

    // A body that goes on past its size is already wrong; without this stop a server that
    // never ends fills the disk until the overall timeout. Without a size, the bound stops it.
    std::optional<std::string> overrun_text() const
    {
        if (m_expected_size != 0 && m_received > m_expected_size && m_received - m_expected_size > CHUNK_SIZE)
            return fmt::format("the answer went on past its expected {} bytes", m_expected_size);
        if (m_expected_size == 0 && m_received > m_unsized_limit)
            return fmt::format("the answer went on past the {} bytes allowed without a published size", m_unsized_limit);
        return std::nullopt;
    }

    Error fail(StreamFailure::Kind kind, std::string text)
    {
        m_failure = StreamFailure { kind, {}, std::move(text) };
        return Error { m_failure->text };
    }

    const std::filesystem::path& m_part_path;
    // The writer reads the file and the digest until it goes: declared after them.
    Fd m_file;
    Digest m_digest;
    const std::function<void(std::uint64_t)>& m_on_progress;
    const std::uint64_t m_expected_size;
    const std::uint64_t m_unsized_limit;
    std::optional<ChunkWriter> m_writer;
    std::optional<StreamFailure> m_failure;
    std::uint64_t m_received = 0;
};

Result<ReceivedFile, StreamFailure> receive_to_file(const http::Request& request,
    const std::filesystem::path& part_path, Digest::Algorithm algorithm,
    const std::function<void(std::uint64_t total)>& on_progress, std::uint64_t expected_size, std::uint64_t unsized_limit)
{
    http::Request streamed = request;
    streamed.status_errors = http::StatusErrors::AsFailures;
    PartFileStream stream(part_path, algorithm, on_progress, expected_size, unsized_limit);
    auto status = http::fetch_streamed(streamed, [&](std::string_view chunk) { return stream.accept(chunk); });
    if (auto failure = stream.end_of_transfer(std::move(status)))
        return *std::move(failure);
    return stream.received();
}

// The whole body on the disk before the caller renames it: a crash after the rename never
// leaves a verified name on bytes that were not written yet.
Result<StreamedFile, StreamFailure> make_durable(ReceivedFile file)
{
    if (::fsync(file.m_file.get()) != 0)
        return StreamFailure { StreamFailure::Kind::Write, {}, last_os_error_text() };
    if (!file.m_file.close())
        return StreamFailure { StreamFailure::Kind::Write, {}, last_os_error_text() };
    return std::move(file.m_content);
}

Result<StreamedFile, StreamFailure> stream_to_file(const http::Request& request,
    const std::filesystem::path& part_path, Digest::Algorithm algorithm,
    const std::function<void(std::uint64_t total)>& on_progress, std::uint64_t expected_size, std::uint64_t unsized_limit)
{
    auto received = receive_to_file(request, part_path, algorithm, on_progress, expected_size, unsized_limit);
    if (!received.ok())
        return received.release_error();
    return make_durable(received.release_value());
}

std::uint64_t download_percent(std::uint64_t received, std::uint64_t size)
{
    if (size == 0)
        return 0;
    // Wide enough that received * 100 cannot wrap for any 64-bit count.
    return static_cast<std::uint64_t>(static_cast<unsigned __int128>(received) * 100 / size);
}

std::string megabytes_text(std::uint64_t bytes)
{
    return fmt::format("{:.1f}", static_cast<double>(bytes) / 1'000'000.0);
}

} // namespace vexmor::sys
