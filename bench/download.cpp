// Throughput and memory of a verified published-file download over loopback, beside the
// throughput of SHA-256 alone over the same bytes, two ways: over the whole file held in memory
// (DRAM-resident, slower than what the download hashes) and over 256 KiB pieces that are in the
// cache when hashed (what the download's hasher sees, as `openssl speed -evp sha256 -bytes
// 262144` measures it). The download's ratio is given against both.
//
// Each download is also split in two: "streamed" ends when the last byte is hashed and written
// to the part file (the progress counter reaches the size), "flush" is the rest (what is left of
// forcing the part file to the disk, the rename, the mode). "page faults" counts the process's
// minor faults while the download ran: fresh memory is paid for on its first touch. Below, each
// stage apart against the same server and folder: a plain write of the same size (page cache,
// then its fsync: the disk's own pace, which bounds any download that is on the disk when it
// returns), the same bytes written past the page cache (O_DIRECT, 2 MiB aligned pieces, then
// fdatasync: "direct+sync"; "-" where the file system refuses it), the transfer alone (again as
// a request that can be stopped: "stoppable", which waits on a multi handle, as a window's
// download does), and the transfer with the hash on the receiving thread. The rows run in the order given, in one
// process, so the first row shows what a process's first download costs; before each, the HTTP
// client is used once, as the launcher's manifest check uses it before any download.
//
//   build/bench-download [--write-first] [MiB...]     (default: 64 256 64 256)
//
// --write-first makes a plain write of the first size (and its fsync) before the first
// download, to tell the cost of a process's first large write apart from the download's own.
// With TMPDIR=/dev/shm everything goes to memory (tmpfs), where a flush costs nothing: the
// download's pace there is that of its own pipeline, without the disk's.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <stop_token>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "headless/paths.hpp"
#include "headless/release/documents.hpp"
#include "headless/release/files.hpp"
#include "support/environment.hpp"
#include "support/loopback.hpp"
#include "sys/crypto.hpp"
#include "sys/download.hpp"
#include "sys/http.hpp"

using namespace vexmor;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t PATTERN_SIZE = 64 * 1024;
// The pieces the cache-resident reference hashes and the plain write writes.
constexpr std::size_t PIECE_SIZE = 256 * 1024;

// The file's bytes: a 64 KiB pattern whose first bytes carry the block number, so no two
// blocks are equal and nothing the size of the file is ever held in memory by the server. Only
// the label is rewritten per block, so the server thread spends next to nothing making the
// bytes and does not compete with the download it serves.
class BlockMaker {
public:
    BlockMaker()
        : m_block(pattern())
    {
    }

    const std::string& make(std::size_t index)
    {
        std::memcpy(m_block.data(), pattern().data(), LABEL_SIZE);
        std::snprintf(m_block.data(), LABEL_SIZE, "block %zu", index);
        return m_block;
    }

private:
    static constexpr std::size_t LABEL_SIZE = 32;

    static const std::string& pattern()
    {
        static const std::string bytes = [] {
            std::string made(PATTERN_SIZE, '\0');
            for (std::size_t i = 0; i < PATTERN_SIZE; ++i)
                made[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
            return made;
        }();
        return bytes;
    }

    std::string m_block;
};

long peak_rss_kib()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Fresh memory costs a fault per page on its first touch, which on a virtual machine is dear.
long minor_faults()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

double seconds(Clock::duration elapsed) { return std::chrono::duration<double>(elapsed).count(); }

double mib_per_s(std::size_t bytes, Clock::duration elapsed)
{
    return static_cast<double>(bytes) / (1024.0 * 1024.0) / seconds(elapsed);
}

double load_now()
{
    double load[3] = {};
    return getloadavg(load, 3) < 0 ? -1 : load[0];
}

struct PlainWrite {
    Clock::duration writing {};
    Clock::duration syncing {};
};

// The same bytes written in 256 KiB pieces into a new file, with all its blocks reserved at once
// (the download reserves them a step at a time, ahead of its writes), then forced to the disk:
// what the page cache and the disk allow in this folder, without a download around it.
std::optional<PlainWrite> plain_write(const std::filesystem::path& path, std::size_t blocks)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return std::nullopt;
    BlockMaker maker;
    PlainWrite timed;
    auto start = Clock::now();
    (void)::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(blocks * PATTERN_SIZE));
    timed.writing += Clock::now() - start;
    std::string piece;
    bool failed = false;
    for (std::size_t b = 0; b < blocks && !failed;) {
        piece.clear();
        for (; b < blocks && piece.size() < PIECE_SIZE; ++b)
            piece += maker.make(b);
        auto piece_start = Clock::now();
        for (std::size_t done = 0; done < piece.size();) {
            ssize_t n = ::write(fd, piece.data() + done, piece.size() - done);
            if (n < 0) {
                failed = true;
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        timed.writing += Clock::now() - piece_start;
    }
    auto sync_start = Clock::now();
    failed = ::fsync(fd) != 0 || failed;
    timed.syncing = Clock::now() - sync_start;
    ::close(fd);
    std::filesystem::remove(path);
    if (failed)
        return std::nullopt;
    return timed;
}

// The same bytes written past the page cache in 2 MiB pieces from aligned memory, then made
// durable: whether this disk takes large direct writes faster than write-back from the cache.
std::optional<Clock::duration> direct_write(const std::filesystem::path& path, std::size_t blocks)
{
    constexpr std::size_t RUN = 2 * 1024 * 1024;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_DIRECT | O_CLOEXEC, 0666);
    if (fd < 0)
        return std::nullopt;
    void* memory = std::aligned_alloc(RUN, RUN);
    if (!memory) {
        ::close(fd);
        return std::nullopt;
    }
    auto* run = static_cast<char*>(memory);
    BlockMaker maker;
    bool failed = false;
    Clock::duration writing {};
    auto start = Clock::now();
    (void)::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(blocks * PATTERN_SIZE));
    writing += Clock::now() - start;
    for (std::size_t b = 0; b < blocks && !failed;) {
        std::size_t filled = 0;
        for (; b < blocks && filled < RUN; ++b, filled += PATTERN_SIZE)
            std::memcpy(run + filled, maker.make(b).data(), PATTERN_SIZE);
        auto run_start = Clock::now();
        failed = ::write(fd, run, filled) != static_cast<ssize_t>(filled);
        writing += Clock::now() - run_start;
    }
    auto sync_start = Clock::now();
    failed = ::fdatasync(fd) != 0 || failed;
    writing += Clock::now() - sync_start;
    ::close(fd);
    std::free(memory);
    std::filesystem::remove(path);
    if (failed)
        return std::nullopt;
    return writing;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::size_t> sizes_mib;
    bool write_first = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--write-first") == 0)
            write_first = true;
        else
            sizes_mib.push_back(std::strtoul(argv[i], nullptr, 10));
    }
    if (sizes_mib.empty())
        sizes_mib = { 64, 256, 64, 256 };

    test::TempDir home;
    ::setenv("VEXMOR_HOME", home.path().c_str(), 1);
    const double load_before = load_now();

    std::optional<PlainWrite> first_write;
    if (write_first) {
        std::filesystem::create_directories(home.path() / "versions");
        first_write = plain_write(home.path() / "versions" / "first.written", sizes_mib.front() * 1024 * 1024 / PATTERN_SIZE);
    }

    struct Row {
        std::size_t mib;
        Clock::duration download;
        Clock::duration streamed;
        long peak_rss_kib;
        long faults; // the whole process's, server included, while the download ran
        std::optional<PlainWrite> write;
        std::optional<Clock::duration> direct;
        double transfer_rate = 0;
        double stoppable_transfer_rate = 0;
        double transfer_hash_rate = 0;
        double hash_rate = 0;
        double piece_hash_rate = 0;
    };
    std::vector<Row> rows;
    for (std::size_t mib : sizes_mib) {
        const std::size_t blocks = mib * 1024 * 1024 / PATTERN_SIZE;
        const std::size_t total = blocks * PATTERN_SIZE;

        sys::Digest expected(sys::Digest::Algorithm::Sha256);
        BlockMaker maker;
        for (std::size_t b = 0; b < blocks; ++b)
            expected.update(maker.make(b));

        test::LoopbackServer server;
        server.http().Get("/build", [&](const httplib::Request&, httplib::Response& response) {
            response.set_content_provider(total, "application/octet-stream",
                [maker = BlockMaker()](size_t offset, size_t, httplib::DataSink& sink) mutable {
                    const std::string& block = maker.make(offset / PATTERN_SIZE);
                    sink.write(block.data(), block.size());
                    return true;
                });
        });
        server.http().Get("/manifest.json", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("{}", "application/json");
        });
        server.start();
        ::setenv("VEXMOR_RELEASE_URL", server.base_url().c_str(), 1);
        // The launcher has always asked the release server for its manifest before it downloads,
        // so its HTTP client is set up by then; so it is here, outside the timing.
        sys::http::Request asked;
        asked.url = server.base_url() + "/manifest.json";
        (void)sys::http::fetch(asked, 1024);

        release::ReleaseEntry entry { "9.9." + std::to_string(mib), "", "build", sys::lower_hex(expected.finish()), total, 0 };
        sys::DownloadProgress progress;
        // The moment the progress counter reaches the size: everything hashed and written.
        // Looked at every millisecond, which costs the download nothing it would notice.
        std::atomic<bool> finished { false };
        Clock::time_point streamed_at {};
        std::thread watcher([&] {
            while (!finished.load()) {
                if (progress.bytes.load() == total) {
                    streamed_at = Clock::now();
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        const long faults_before = minor_faults();
        auto start = Clock::now();
        auto downloaded = release::download_game(entry, progress);
        auto download_time = Clock::now() - start;
        const long faults = minor_faults() - faults_before;
        finished.store(true);
        watcher.join();
        if (!downloaded.ok()) {
            std::fprintf(stderr, "download failed: %s\n", downloaded.error_text().c_str());
            return 1;
        }
        Clock::duration streamed = streamed_at == Clock::time_point {} ? download_time : streamed_at - start;
        rows.push_back(Row { mib, download_time, streamed, peak_rss_kib(), faults, std::nullopt, std::nullopt });
        std::filesystem::remove(downloaded.value());

        // The stages apart, against the same server and folder.
        std::filesystem::path written_path = downloaded.value();
        written_path += ".written";
        rows.back().write = plain_write(written_path, blocks);
        rows.back().direct = direct_write(written_path, blocks);

        // The transfer alone (every piece dropped), the bound no pipeline behind it can pass,
        // and the transfer with each piece hashed on the receiving thread as it arrives.
        sys::http::Request request;
        request.url = server.base_url() + "/build";
        start = Clock::now();
        auto dropped = sys::http::fetch_streamed(request, [](std::string_view) -> Result<void> { return ok(); });
        rows.back().transfer_rate = dropped.ok() ? mib_per_s(total, Clock::now() - start) : 0;
        // The same with a stop that is never asked for, as a window's download runs: such a
        // request waits on a multi handle that a stop can wake.
        std::stop_source never_stopped;
        sys::http::Request stoppable = request;
        stoppable.stop = never_stopped.get_token();
        start = Clock::now();
        auto stoppable_dropped = sys::http::fetch_streamed(stoppable, [](std::string_view) -> Result<void> { return ok(); });
        rows.back().stoppable_transfer_rate = stoppable_dropped.ok() ? mib_per_s(total, Clock::now() - start) : 0;
        sys::Digest inline_digest(sys::Digest::Algorithm::Sha256);
        start = Clock::now();
        auto hashed = sys::http::fetch_streamed(request, [&](std::string_view piece) -> Result<void> {
            inline_digest.update(piece);
            return ok();
        });
        (void)inline_digest.finish();
        rows.back().transfer_hash_rate = hashed.ok() ? mib_per_s(total, Clock::now() - start) : 0;
    }

    // The hash-only references over the same bytes in memory, after every RSS reading.
    for (auto& row : rows) {
        const std::size_t blocks = row.mib * 1024 * 1024 / PATTERN_SIZE;
        const std::size_t total = blocks * PATTERN_SIZE;
        BlockMaker maker;
        std::string bytes(total, '\0');
        for (std::size_t b = 0; b < blocks; ++b)
            bytes.replace(b * PATTERN_SIZE, PATTERN_SIZE, maker.make(b));
        auto start = Clock::now();
        auto digest = sys::sha256(bytes);
        row.hash_rate = mib_per_s(total, Clock::now() - start);
        (void)digest;

        // The same bytes piece by piece, each piece made just before it is hashed, and only
        // the hashing timed.
        sys::Digest pieces(sys::Digest::Algorithm::Sha256);
        std::string piece;
        Clock::duration hashing {};
        for (std::size_t b = 0; b < blocks;) {
            piece.clear();
            for (; b < blocks && piece.size() < PIECE_SIZE; ++b)
                piece += maker.make(b);
            auto piece_start = Clock::now();
            pieces.update(piece);
            hashing += Clock::now() - piece_start;
        }
        (void)pieces.finish();
        row.piece_hash_rate = mib_per_s(total, hashing);
    }

    std::printf("load %.2f before, %.2f after\n", load_before, load_now());
    if (first_write) {
        std::printf("plain write of %zu MiB before the first download: page cache %.0f MiB/s, fsync %.3f s\n",
            sizes_mib.front(), mib_per_s(sizes_mib.front() << 20, first_write->writing), seconds(first_write->syncing));
    }
    std::printf("%-12s %9s %9s %6s %9s %6s %8s %9s %6s %9s %7s\n", "", "download", "sha256", "", "sha256", "",
        "streamed", "", "flush", "peak RSS", "page");
    std::printf("%-12s %9s %9s %6s %9s %6s %8s %9s %6s %9s %7s\n", "file", "MiB/s", "DRAM", "ratio", "256K", "ratio",
        "MiB/s", "256K rat.", "s", "MiB", "faults");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const std::size_t total = row.mib << 20;
        double rate = mib_per_s(total, row.download);
        double streamed = mib_per_s(total, row.streamed);
        std::printf("%-12s %9.0f %9.0f %5.0f%% %9.0f %5.0f%% %8.0f %8.0f%% %6.3f %9.1f %7ld\n",
            ("#" + std::to_string(i + 1) + " " + std::to_string(row.mib) + " MiB").c_str(), rate, row.hash_rate,
            100.0 * rate / row.hash_rate, row.piece_hash_rate, 100.0 * rate / row.piece_hash_rate, streamed,
            100.0 * streamed / row.piece_hash_rate, seconds(row.download - row.streamed),
            static_cast<double>(row.peak_rss_kib) / 1024.0, row.faults);
    }
    std::printf("\n%-12s %12s %10s %10s %12s %14s %14s %16s\n", "", "plain write", "its fsync", "write+sync",
        "direct+sync", "transfer only", "stoppable", "transfer + hash,");
    std::printf("%-12s %12s %10s %10s %12s %14s %14s %16s\n", "file", "MiB/s", "s", "MiB/s", "MiB/s", "MiB/s", "MiB/s",
        "one thread MiB/s");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const std::size_t total = row.mib << 20;
        double writing = row.write ? mib_per_s(total, row.write->writing) : 0;
        double syncing = row.write ? seconds(row.write->syncing) : 0;
        double both = row.write ? mib_per_s(total, row.write->writing + row.write->syncing) : 0;
        const std::string direct = row.direct ? fmt::format("{:.0f}", mib_per_s(total, *row.direct)) : "-";
        std::printf("%-12s %12.0f %10.3f %10.0f %12s %14.0f %14.0f %16.0f\n",
            ("#" + std::to_string(i + 1) + " " + std::to_string(row.mib) + " MiB").c_str(), writing, syncing, both,
            direct.c_str(), row.transfer_rate, row.stoppable_transfer_rate, row.transfer_hash_rate);
    }
    return 0;
}
