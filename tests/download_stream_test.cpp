// The streaming download loop on its own: bodies on both sides of its buffer size, and past the
// point where it starts making the file durable, arrive whole, digested in order, with progress
// that only grows and never by more than 64 KiB at a time, with and without a size known
// beforehand (one that turns out wrong too); a body held part way shows every byte that came in
// its progress; a body that breaks off is a body failure wherever it breaks; a size known
// beforehand is reserved on a disk only a step ahead of the writes, never in memory, and nothing
// reserved outlasts the download however it ends; and a disk that refuses the bytes fails the
// download whether the body is handled on the caller's thread or by the pipeline's threads.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <linux/magic.h>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/environment.hpp"
#include "support/loopback.hpp"
#include "sys/download.hpp"
#include "sys/files.hpp"

using namespace vexmor;

namespace {

// Bytes that differ from block to block, so a reordered or repeated buffer changes the digest.
std::string body_of_size(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 4093) & 0xff);
    return bytes;
}

// The body is declared first so that it outlives the server whose handler threads read it.
struct Served {
    std::string body;
    test::LoopbackServer server;

    explicit Served(std::size_t size)
        : body(body_of_size(size))
    {
        server.http().Get("/file", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(body, "application/octet-stream");
        });
        server.start();
    }
    sys::http::Request request() const
    {
        sys::http::Request request;
        request.url = server.base_url() + "/file";
        return request;
    }
};

bool is_in_memory(const std::filesystem::path& folder)
{
    struct statfs info {};
    return ::statfs(folder.c_str(), &info) == 0 && info.f_type == TMPFS_MAGIC;
}

bool can_reserve(const std::filesystem::path& folder)
{
    const auto probe = folder / "reserve.probe";
    int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool reserved = fd >= 0 && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, 4096) == 0;
    if (fd >= 0)
        ::close(fd);
    std::filesystem::remove(probe);
    return reserved;
}

constexpr std::uint64_t KIB = 1024;
constexpr std::uint64_t MIB = 1024 * 1024;
// The most the total may move at a time, and the most a download reserves past its writes.
constexpr std::uint64_t PROGRESS_STEP = 64 * KIB;
constexpr std::uint64_t RESERVE_AHEAD = 8 * MIB;

// The largest move of the total from one report to the next (from 0 for the first).
std::uint64_t largest_step(const std::vector<std::uint64_t>& reports)
{
    std::uint64_t largest = 0;
    std::uint64_t before = 0;
    for (std::uint64_t total : reports) {
        largest = std::max(largest, total - std::min(total, before));
        before = total;
    }
    return largest;
}

// The disk a file takes up, reserved blocks included.
std::uint64_t allocated_bytes(const std::filesystem::path& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return static_cast<std::uint64_t>(info.st_blocks) * 512;
}

// What a file of its size takes up once nothing is reserved past its end: its bytes rounded up
// to the file system's blocks, and a little for what the file system keeps beside them.
std::uint64_t allocation_of_its_size(const std::filesystem::path& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    const std::uint64_t block = static_cast<std::uint64_t>(std::max<blksize_t>(info.st_blksize, 512));
    return (static_cast<std::uint64_t>(info.st_size) + block - 1) / block * block + 64 * KIB;
}

// The reports of one download, and a wait for the total to reach a count. Reports come from
// the pipeline's threads, one at a time.
class ProgressSeen {
public:
    std::function<void(std::uint64_t)> callback()
    {
        return [this](std::uint64_t total) {
            std::lock_guard guard(m_lock);
            m_reports.push_back(total);
            m_changed.notify_all();
        };
    }
    // Whether the total reaches `total` within the bound.
    bool wait_for(std::uint64_t total)
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return !m_reports.empty() && m_reports.back() >= total; });
    }
    std::vector<std::uint64_t> reports()
    {
        std::lock_guard guard(m_lock);
        return m_reports;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::uint64_t> m_reports;
};

// Serves a body, announced with its own length or a larger one, sending its first `held_at`
// bytes at once and nothing more until the test lets go: then the rest, or a hang-up.
class HeldBody {
public:
    enum class Then { SendTheRest, HangUp };

    HeldBody(std::size_t size, std::size_t held_at, Then then, std::uint64_t announced = 0)
        : m_body(body_of_size(size))
        , m_held_at(held_at)
        , m_then(then)
    {
        m_server.http().Get("/file", [this, announced](const httplib::Request&, httplib::Response& response) {
            response.set_content_provider(announced != 0 ? announced : m_body.size(), "application/octet-stream",
                [this](size_t offset, size_t, httplib::DataSink& sink) { return send(offset, sink); });
        });
        m_server.start();
    }
    ~HeldBody() { let_go(); }

    void let_go()
    {
        std::lock_guard guard(m_lock);
        m_let_go = true;
        m_changed.notify_all();
    }
    const std::string& body() const { return m_body; }
    sys::http::Request request() const
    {
        sys::http::Request request;
        request.url = m_server.base_url() + "/file";
        return request;
    }

private:
    bool send(std::size_t offset, httplib::DataSink& sink)
    {
        if (offset < m_held_at)
            return sink.write(m_body.data() + offset, m_held_at - offset);
        {
            std::unique_lock lock(m_lock);
            m_changed.wait(lock, [&] { return m_let_go; });
        }
        if (m_then == Then::HangUp || offset >= m_body.size())
            return false;
        return sink.write(m_body.data() + offset, m_body.size() - offset);
    }

    // Declared before the server, so that they outlive its handler threads.
    const std::string m_body;
    const std::size_t m_held_at;
    const Then m_then;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_let_go = false;
    test::LoopbackServer m_server;
};

// Writes past `limit` bytes fail (EFBIG) in this process while the object lives, as a disk
// that takes no more would: the limit on a process's file size, with its signal ignored.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit)
    {
        EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &m_previous), 0);
        m_previous_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = m_previous;
        lowered.rlim_cur = limit;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
    }
    ~FileSizeLimit()
    {
        (void)::setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previous_handler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_previous {};
    void (*m_previous_handler)(int) = nullptr;
};

} // namespace

TEST(StreamToFile, BodiesOfEverySizeArriveWholeInOrderWithGrowingProgress)
{
    constexpr std::size_t BUFFER = 256 * 1024;
    struct Case {
        std::size_t size;
        std::uint64_t expected; // 0: not known beforehand
    };
    const Case cases[] = {
        { 0, 0 },
        { 1, 0 },
        { BUFFER - 1, 0 },
        { BUFFER, 0 },
        { BUFFER + 1, 0 },
        { 3 * MIB + 17, 0 },
        { 9 * BUFFER, 0 },
        { 16 * MIB + BUFFER + 3, 0 },
        { BUFFER, BUFFER },
        { BUFFER + 1, BUFFER + 1 },
        { 9 * BUFFER, 9 * BUFFER },
        { 16 * MIB + BUFFER + 3, 16 * MIB + BUFFER + 3 },
        { 33 * MIB + 5, 33 * MIB + 5 },
        // Announced larger than it is: the body, not the announcement, decides what is written.
        { 0, 4 * MIB },
        { 1000, 4 * MIB },
        { 3 * BUFFER + 9, 4 * MIB },
    };
    for (const Case& c : cases) {
        const std::size_t size = c.size;
        SCOPED_TRACE(testing::Message() << size << " bytes, " << c.expected << " expected");
        Served served(size);
        test::TempDir dir;
        std::mutex lock;
        std::vector<std::uint64_t> reports;
        auto streamed = sys::stream_to_file(served.request(), dir / "file.part", sys::Digest::Algorithm::Sha256,
            [&](std::uint64_t total) {
                std::lock_guard guard(lock);
                reports.push_back(total);
            },
            c.expected);
        ASSERT_TRUE(streamed.ok()) << streamed.error().text;
        EXPECT_EQ(streamed.value().bytes, size);
        EXPECT_EQ(streamed.value().digest_hex, sys::lower_hex(sys::sha256(served.body)));
        auto on_disk = sys::read_file(dir / "file.part");
        ASSERT_TRUE(on_disk.ok());
        EXPECT_EQ(on_disk.value().size(), size);
        EXPECT_TRUE(on_disk.value() == served.body);
        if (size > 0) {
            ASSERT_FALSE(reports.empty());
            EXPECT_EQ(reports.back(), size);
            EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
            EXPECT_LE(largest_step(reports), PROGRESS_STEP);
        }
    }
}

TEST(StreamToFile, ADiskThatRefusesTheBytesIsAWriteFailure)
{
    // /dev/full accepts the open and fails every write with ENOSPC.
    struct Case {
        std::size_t size;
        std::uint64_t expected;
    };
    const Case cases[] = { { 1000, 0 }, { 4 * 1024 * 1024, 0 }, { 1000, 1000 }, { 4 * 1024 * 1024, 4 * 1024 * 1024 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " bytes, " << c.expected << " expected");
        Served served(c.size);
        auto streamed = sys::stream_to_file(served.request(), "/dev/full", sys::Digest::Algorithm::Sha256, nullptr,
            c.expected);
        ASSERT_FALSE(streamed.ok());
        EXPECT_EQ(streamed.error().kind, sys::StreamFailure::Kind::Write);
        EXPECT_NE(streamed.error().text.find("(os error 28)"), std::string::npos) << streamed.error().text;
    }
}

TEST(StreamToFile, ABodyThatBreaksOffIsABodyFailureWhereverItBreaks)
{
    constexpr std::size_t BUFFER = 256 * 1024;
    // Inside the first buffer, on a buffer's edge, past a few buffers, and past the point where
    // the part file is first made durable while the body streams.
    const std::size_t cuts[] = { 1000, BUFFER, 3 * BUFFER + 5, 12 * MIB + 7 };
    for (std::size_t cut : cuts) {
        SCOPED_TRACE(testing::Message() << "cut after " << cut << " bytes");
        const std::string body = body_of_size(cut);
        const std::uint64_t announced = cut + 4 * MIB;
        test::LoopbackServer server;
        server.http().Get("/file", [&](const httplib::Request&, httplib::Response& response) {
            response.set_content_provider(announced, "application/octet-stream",
                [&](size_t offset, size_t, httplib::DataSink& sink) {
                    if (offset >= body.size())
                        return false;
                    return sink.write(body.data() + offset, body.size() - offset);
                });
        });
        server.start();
        test::TempDir dir;
        sys::http::Request request;
        request.url = server.base_url() + "/file";
        std::atomic<std::uint64_t> reported { 0 };
        auto streamed = sys::stream_to_file(request, dir / "file.part", sys::Digest::Algorithm::Sha256,
            [&](std::uint64_t total) { reported.store(total); }, announced);
        ASSERT_FALSE(streamed.ok());
        EXPECT_EQ(streamed.error().kind, sys::StreamFailure::Kind::Body) << streamed.error().text;
        EXPECT_LE(reported.load(), cut);
        // What did arrive is in the part file, in order; the caller decides to throw it away.
        auto on_disk = sys::read_file(dir / "file.part");
        ASSERT_TRUE(on_disk.ok());
        EXPECT_TRUE(on_disk.value() == body.substr(0, on_disk.value().size()));
    }
}

namespace {

using Streamed = Result<sys::StreamedFile, sys::StreamFailure>;

// One download on a thread of its own, so that the test can look at it while it runs.
class InBackground {
public:
    InBackground(const sys::http::Request& request, const std::filesystem::path& part, ProgressSeen& progress,
        std::uint64_t expected)
        : m_thread([this, request, part, callback = progress.callback(), expected] {
            m_result.emplace(sys::stream_to_file(request, part, sys::Digest::Algorithm::Sha256, callback, expected));
        })
    {
    }
    ~InBackground()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    Streamed& result()
    {
        m_thread.join();
        return *m_result;
    }

private:
    std::optional<Streamed> m_result;
    std::thread m_thread;
};

std::uint64_t file_system_type(const std::filesystem::path& folder)
{
    struct statfs info {};
    return ::statfs(folder.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.f_type) : 0;
}

} // namespace

TEST(StreamToFile, ProgressShowsEveryByteOfABodyHeldPartWay)
{
    struct Case {
        const char* name;
        std::size_t size;
        std::uint64_t expected; // 0: not known beforehand
        std::size_t held_at;
    };
    const Case cases[] = {
        // Small enough to be handled on the receiving thread.
        { "small build, size known", 100'000, 100'000, 70'000 },
        { "small build, size unknown", 100'000, 0, 70'000 },
        { "held inside the first step", 3'000'000, 3'000'000, 1'000 },
        { "large build, size known", 3'000'000, 3'000'000, 1'000'005 },
        { "large build, size unknown", 3'000'000, 0, 1'000'005 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeldBody served(c.size, c.held_at, HeldBody::Then::SendTheRest);
        test::TempDir dir;
        ProgressSeen progress;
        InBackground download(served.request(), dir / "file.part", progress, c.expected);
        const bool reached = progress.wait_for(c.held_at);
        const auto while_held = progress.reports();
        served.let_go();
        EXPECT_TRUE(reached) << "the total stays at " << (while_held.empty() ? 0 : while_held.back());
        EXPECT_EQ(while_held.empty() ? 0 : while_held.back(), c.held_at);
        auto& streamed = download.result();
        ASSERT_TRUE(streamed.ok()) << streamed.error().text;
        EXPECT_EQ(streamed.value().digest_hex, sys::lower_hex(sys::sha256(served.body())));
        const auto reports = progress.reports();
        EXPECT_EQ(reports.back(), c.size);
        EXPECT_LE(largest_step(reports), PROGRESS_STEP);
    }
}

// A stop asked for while the server holds the rest of the body ends the download with the
// stop's failure and leaves what a killed download leaves: the part file with every byte that
// came, whether the body is handled on the receiving thread or by the pipeline's threads.
TEST(StreamToFile, AStopMidBodyEndsTheDownloadAndKeepsThePartFileWithItsBytes)
{
    struct Case {
        const char* name;
        std::size_t size;
        std::size_t held_at;
    };
    const Case cases[] = {
        { "small build", 100'000, 70'000 },
        { "large build", 3'000'000, 1'000'005 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeldBody served(c.size, c.held_at, HeldBody::Then::SendTheRest);
        test::TempDir dir;
        ProgressSeen progress;
        std::stop_source stop;
        sys::http::Request request = served.request();
        request.timeout = std::chrono::seconds(20);
        request.stop = stop.get_token();
        InBackground download(request, dir / "file.part", progress, c.size);
        const bool reached = progress.wait_for(c.held_at);
        stop.request_stop();
        auto& streamed = download.result();
        ASSERT_TRUE(reached);
        ASSERT_FALSE(streamed.ok());
        EXPECT_EQ(streamed.error().kind, sys::StreamFailure::Kind::Stopped) << streamed.error().text;
        EXPECT_EQ(streamed.error().text, "stopped");
        auto on_disk = sys::read_file(dir / "file.part");
        ASSERT_TRUE(on_disk.ok()) << "the part file is gone";
        EXPECT_TRUE(on_disk.value() == served.body().substr(0, c.held_at));
    }
}

TEST(StreamToFile, NothingReservedOutlastsTheDownloadHoweverItEnds)
{
    test::TempDir dir;
    if (is_in_memory(dir.path()) || !can_reserve(dir.path()))
        GTEST_SKIP() << "the temporary folder is in memory or cannot reserve blocks";
    enum class Ending { Success, CutShort, DiskRefuses };
    struct Case {
        const char* name;
        std::size_t size;
        std::uint64_t announced;
        Ending ending;
    };
    // A server's claim is what the download reserves against; none of these bodies lives up to it.
    const Case cases[] = {
        { "11 bytes announced as 64 MiB", 11, 64 * MIB, Ending::Success },
        { "1 MiB announced as 64 MiB", MIB + 3, 64 * MIB, Ending::Success },
        { "cut off after 1 MiB of 64", MIB + 3, 64 * MIB, Ending::CutShort },
        { "cut off after 9 MiB of 64", 9 * MIB + 3, 64 * MIB, Ending::CutShort },
        { "refused by the disk after 2 MiB of 64", 8 * MIB, 64 * MIB, Ending::DiskRefuses },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto part = dir / "file.part";
        Served whole(c.size);
        HeldBody cut(c.size, c.size, HeldBody::Then::HangUp, c.announced);
        cut.let_go();
        std::optional<FileSizeLimit> limit;
        if (c.ending == Ending::DiskRefuses)
            limit.emplace(2 * MIB);
        auto streamed = sys::stream_to_file(c.ending == Ending::CutShort ? cut.request() : whole.request(), part,
            sys::Digest::Algorithm::Sha256, nullptr, c.announced);
        limit.reset();
        switch (c.ending) {
        case Ending::Success:
            ASSERT_TRUE(streamed.ok()) << streamed.error().text;
            break;
        case Ending::CutShort:
            ASSERT_FALSE(streamed.ok());
            EXPECT_EQ(streamed.error().kind, sys::StreamFailure::Kind::Body) << streamed.error().text;
            break;
        case Ending::DiskRefuses:
            ASSERT_FALSE(streamed.ok());
            EXPECT_EQ(streamed.error().kind, sys::StreamFailure::Kind::Write) << streamed.error().text;
            break;
        }
        EXPECT_LE(allocated_bytes(part), allocation_of_its_size(part));
        std::filesystem::remove(part);
    }
}

TEST(StreamToFile, WhileInFlightTheReservationStaysAStepAheadOfTheWrites)
{
    struct Case {
        const char* name;
        const char* folder; // nullptr: the system's temporary folder
        std::uint64_t ahead;  // the most reserved past the bytes written
    };
    const Case cases[] = {
        { "on a disk", nullptr, RESERVE_AHEAD },
        // In memory a reservation would only zero pages that the writes overwrite.
        { "in memory", "/dev/shm", 0 },
    };
    constexpr std::size_t HELD_AT = 3 * MIB + 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<test::TempDir> dir;
        {
            std::optional<test::ScopedEnv> in_folder;
            if (c.folder)
                in_folder.emplace("TMPDIR", c.folder);
            dir.emplace();
        }
        if (c.folder && !is_in_memory(dir->path())) {
            ADD_FAILURE() << c.folder << " is not in memory here";
            continue;
        }
        const auto part = *dir / "file.part";
        HeldBody served(64 * MIB, HELD_AT, HeldBody::Then::HangUp);
        ProgressSeen progress;
        InBackground download(served.request(), part, progress, 64 * MIB);
        const bool reached = progress.wait_for(HELD_AT);
        // Everything that came is written: what the part file takes up now is what a process
        // killed at this moment would leave.
        const std::uint64_t taken = allocated_bytes(part);
        const std::uint64_t its_size = allocation_of_its_size(part);
        served.let_go();
        ASSERT_TRUE(reached);
        EXPECT_LE(taken, its_size + c.ahead);
        if (file_system_type(dir->path()) == static_cast<std::uint64_t>(EXT4_SUPER_MAGIC) && c.ahead > 0) {
            EXPECT_GT(taken, its_size) << "nothing is reserved ahead of the writes";
        }
        auto& streamed = download.result();
        ASSERT_FALSE(streamed.ok());
        EXPECT_EQ(streamed.error().kind, sys::StreamFailure::Kind::Body) << streamed.error().text;
        EXPECT_LE(allocated_bytes(part), allocation_of_its_size(part));
    }
}

TEST(DownloadFigures, PercentOfTheSizeReceived)
{
    struct Case {
        std::uint64_t received, size, percent;
    };
    const Case cases[] = {
        { 0, 100, 0 },
        { 50, 100, 50 },
        { 999, 1000, 99 },
        { 1000, 1000, 100 },
        { 250, 100, 250 },            // a server that sends more than was published
        { 12345, 0, 0 },              // an unknown size
        { UINT64_MAX, UINT64_MAX, 100 }, // no wrap for huge counts
        { UINT64_MAX / 2, UINT64_MAX, 49 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(sys::download_percent(c.received, c.size), c.percent) << c.received << "/" << c.size;
}

TEST(DownloadFigures, MegabytesWithOneDecimal)
{
    struct Case {
        std::uint64_t bytes;
        const char* text;
    };
    const Case cases[] = {
        { 0, "0.0" },
        { 12'345'678, "12.3" },
        { 12'300'000, "12.3" },
        { 999'999, "1.0" },
        { 24'599'999, "24.6" },
        { 49'999, "0.0" },
        { 1'250'000'000, "1250.0" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(sys::megabytes_text(c.bytes), c.text) << c.bytes;
}
