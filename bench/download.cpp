// Throughput and memory of a verified published-file download over loopback, beside the
// throughput of SHA-256 alone over the same bytes, two ways: over the whole file held in memory
// (DRAM-resident, slower than what the download hashes) and over 256 KiB pieces that are in the
// cache when hashed (what the download's hasher sees, as `openssl speed -evp sha256 -bytes
// 262144` measures it). The download's ratio is given against both. Below, each stage of the
// download apart against the same server and folder: the transfer alone, the transfer with the
// hash on the receiving thread, and the writing alone.
//
//   build/bench-download [MiB...]     (default: 64 256)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "paths.hpp"
#include "release.hpp"
#include "support/environment.hpp"
#include "support/loopback.hpp"
#include "sys/crypto.hpp"
#include "sys/http.hpp"

using namespace vexmor;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t PATTERN_SIZE = 64 * 1024;
// The pieces the cache-resident reference hashes, the size of the download's own buffers.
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

double mib_per_s(std::size_t bytes, Clock::duration elapsed)
{
    return static_cast<double>(bytes) / (1024.0 * 1024.0) / std::chrono::duration<double>(elapsed).count();
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::size_t> sizes_mib;
    for (int i = 1; i < argc; ++i)
        sizes_mib.push_back(std::strtoul(argv[i], nullptr, 10));
    if (sizes_mib.empty())
        sizes_mib = { 64, 256 };

    test::TempDir home;
    ::setenv("VEXMOR_HOME", home.path().c_str(), 1);

    struct Row {
        std::size_t mib;
        double download_rate;
        long peak_rss_kib;
        double transfer_rate = 0;
        double transfer_hash_rate = 0;
        double write_rate = 0;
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
        server.start();
        ::setenv("VEXMOR_RELEASE_URL", server.base_url().c_str(), 1);

        release::ReleaseEntry entry { "9.9." + std::to_string(mib), "", "build", sys::lower_hex(expected.finish()), total, 0 };
        jobs::DownloadProgress progress;
        auto start = Clock::now();
        auto downloaded = release::download_game(entry, progress);
        auto download_time = Clock::now() - start;
        if (!downloaded.ok()) {
            std::fprintf(stderr, "download failed: %s\n", downloaded.error_text().c_str());
            return 1;
        }
        rows.push_back(Row { mib, mib_per_s(total, download_time), peak_rss_kib() });
        std::filesystem::remove(downloaded.value());

        // The stages apart, against the same server: the transfer alone (every piece dropped),
        // the bound no pipeline behind it can pass, and the transfer with each piece hashed on
        // the receiving thread as it arrives (nothing handed to another core).
        sys::http::Request request;
        request.url = server.base_url() + "/build";
        start = Clock::now();
        auto dropped = sys::http::fetch_streamed(request, [](std::string_view) -> Result<void> { return ok(); });
        rows.back().transfer_rate = dropped.ok() ? mib_per_s(total, Clock::now() - start) : 0;
        sys::Digest inline_digest(sys::Digest::Algorithm::Sha256);
        start = Clock::now();
        auto hashed = sys::http::fetch_streamed(request, [&](std::string_view piece) -> Result<void> {
            inline_digest.update(piece);
            return ok();
        });
        (void)inline_digest.finish();
        rows.back().transfer_hash_rate = hashed.ok() ? mib_per_s(total, Clock::now() - start) : 0;

        // The writing stage alone: the same bytes written in the download's 256 KiB pieces into
        // a file beside where the download puts its own, with the blocks reserved as it does.
        // What the page cache and the disk allow here bounds the download as much as the hash.
        std::filesystem::path written_path = downloaded.value();
        written_path += ".written";
        int fd = ::open(written_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd >= 0) {
            (void)::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(total));
            std::string piece;
            bool failed = false;
            Clock::duration writing {};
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
                writing += Clock::now() - piece_start;
            }
            ::close(fd);
            if (!failed)
                rows.back().write_rate = mib_per_s(total, writing);
        }
        std::filesystem::remove(written_path);
    }

    // The hash-only reference over the same bytes in memory, after every RSS reading.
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

    double load[3] = {};
    if (getloadavg(load, 3) < 0)
        load[0] = -1;
    std::printf("load %.2f\n", load[0]);
    std::printf("%-10s %14s %18s %8s %18s %8s %22s\n", "file", "download MiB/s", "sha256 DRAM MiB/s", "ratio",
        "sha256 256K MiB/s", "ratio", "peak RSS after (MiB)");
    for (const auto& row : rows) {
        std::printf("%-10s %14.0f %18.0f %7.0f%% %18.0f %7.0f%% %22.1f\n", (std::to_string(row.mib) + " MiB").c_str(),
            row.download_rate, row.hash_rate, 100.0 * row.download_rate / row.hash_rate, row.piece_hash_rate,
            100.0 * row.download_rate / row.piece_hash_rate, static_cast<double>(row.peak_rss_kib) / 1024.0);
    }
    std::printf("\n%-10s %20s %36s %16s\n", "file", "transfer only MiB/s", "transfer + hash, one thread MiB/s",
        "write only MiB/s");
    for (const auto& row : rows)
        std::printf("%-10s %20.0f %36.0f %16.0f\n", (std::to_string(row.mib) + " MiB").c_str(), row.transfer_rate,
            row.transfer_hash_rate, row.write_rate);
    return 0;
}
