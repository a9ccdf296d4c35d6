// The streaming download loop on its own: bodies on both sides of its buffer size, and past the
// point where it starts making the file durable, arrive whole, digested in order, with progress
// that only grows, with and without a size known beforehand (one that turns out wrong too); a
// body that breaks off is a body failure wherever it breaks; a size known beforehand is reserved
// on a disk but not in memory; and a disk that refuses the bytes fails the download whether the
// body is handled on the caller's thread or by the pipeline's threads.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <linux/magic.h>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/vfs.h>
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

// Streams a body shorter than the size announced for it into `folder` and returns the bytes
// the part file takes up: the announced size where it was reserved, about the body elsewhere.
std::uint64_t bytes_taken_by_a_short_body(const std::filesystem::path& folder, std::uint64_t announced)
{
    Served served(1024 * 1024 + 3);
    auto streamed = sys::stream_to_file(served.request(), folder / "file.part", sys::Digest::Algorithm::Sha256,
        nullptr, announced);
    EXPECT_TRUE(streamed.ok()) << streamed.error().text;
    if (!streamed.ok())
        return 0;
    EXPECT_EQ(streamed.value().digest_hex, sys::lower_hex(sys::sha256(served.body)));
    auto on_disk = sys::read_file(folder / "file.part");
    EXPECT_TRUE(on_disk.ok() && on_disk.value() == served.body);
    struct stat info {};
    EXPECT_EQ(::stat((folder / "file.part").c_str(), &info), 0);
    return static_cast<std::uint64_t>(info.st_blocks) * 512;
}

} // namespace

TEST(StreamToFile, BodiesOfEverySizeArriveWholeInOrderWithGrowingProgress)
{
    constexpr std::size_t BUFFER = 256 * 1024;
    constexpr std::size_t MIB = 1024 * 1024;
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
    constexpr std::size_t MIB = 1024 * 1024;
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

TEST(StreamToFile, ASizeKnownBeforehandIsReservedOnADisk)
{
    test::TempDir dir;
    if (is_in_memory(dir.path()) || !can_reserve(dir.path()))
        GTEST_SKIP() << "the temporary folder is in memory or cannot reserve blocks";
    constexpr std::uint64_t ANNOUNCED = 4 * 1024 * 1024;
    EXPECT_GE(bytes_taken_by_a_short_body(dir.path(), ANNOUNCED), ANNOUNCED);
}

TEST(StreamToFile, NothingIsReservedInMemory)
{
    // Reserving there would only zero pages that the writes overwrite.
    if (!is_in_memory("/dev/shm"))
        GTEST_SKIP() << "no folder in memory at /dev/shm";
    std::optional<test::TempDir> dir;
    {
        test::ScopedEnv in_memory("TMPDIR", "/dev/shm");
        dir.emplace();
    }
    constexpr std::uint64_t ANNOUNCED = 4 * 1024 * 1024;
    EXPECT_LT(bytes_taken_by_a_short_body(dir->path(), ANNOUNCED), 2 * 1024 * 1024);
}
