// Confirm in the update window against loopback release servers, in this process: the
// progress while a download is under way, a second click while busy, and every failure of the
// download (damaged, wrong size, every base failing) shown in the status line with Confirm
// enabled again and nothing left in the updates folder. None of these downloads verifies, so
// this test program's own executable is never swapped; the swap itself runs in child
// processes (self_update_swap_test.cpp).

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "headless/paths.hpp"
#include "support/environment.hpp"
#include "support/loopback.hpp"
#include "support/release_fixture.hpp"
#include "sys/crypto.hpp"
#include "sys/files.hpp"
#include "sys/threads.hpp"
#include "ui/offscreen.hpp"
#include "windowed/assets.hpp"
#include "windowed/update.hpp"

using namespace vexmor;
using namespace std::chrono_literals;
using update::Update;
namespace fs = std::filesystem;

namespace {

// Serves one file: its first half at once, the rest once released (or after 20 s).
class HalfThenStall {
public:
    explicit HalfThenStall(std::string body)
        : m_body(std::move(body))
    {
        m_server.http().Get("/launcher/stalled", [this](const httplib::Request&, httplib::Response& response) {
            ++m_requests;
            response.set_content_provider(m_body.size(), "application/octet-stream",
                [this](size_t offset, size_t, httplib::DataSink& sink) {
                    size_t half = m_body.size() / 2;
                    if (offset < half)
                        return sink.write(m_body.data() + offset, half - offset);
                    std::unique_lock lock(m_lock);
                    m_released_cv.wait_for(lock, 20s, [this] { return m_released; });
                    return sink.write(m_body.data() + offset, m_body.size() - offset);
                });
        });
        m_server.start();
    }
    ~HalfThenStall() { release(); }

    void release()
    {
        std::lock_guard guard(m_lock);
        m_released = true;
        m_released_cv.notify_all();
    }
    std::string base_url() const { return m_server.base_url(); }
    int requests() const { return m_requests; }

private:
    std::string m_body;
    std::mutex m_lock;
    std::condition_variable m_released_cv;
    bool m_released = false;
    std::atomic<int> m_requests { 0 };
    test::LoopbackServer m_server;
};

class UpdateDownload : public test::ReleaseFixture {
protected:
    UpdateDownload()
    {
        for (int i = 0; i < 200'000; ++i)
            build += static_cast<char>('a' + i % 19);
        screen.app().set_asset_source(std::make_shared<assets::Assets>());
    }

    release::ReleaseEntry entry(const std::string& file, const std::string& sha_of, std::uint64_t size)
    {
        return release::ReleaseEntry { "0.2.0", "", file, sys::lower_hex(sys::sha256(sha_of)), size, 0 };
    }
    void show(release::ReleaseEntry offered)
    {
        entity = screen.app().new_entity(Update { std::move(offered) });
        screen.show(ui::View::of(*entity));
    }
    const Update& shown() const { return entity->read(); }
    bool confirm_enabled() { return screen.window().find("confirm")->style().cursor == ui::Cursor::PointingHand; }
    bool wait_until_idle_again()
    {
        return screen.app().run_until([&] { return !shown().busy; }, 30s);
    }
    fs::path download() const { return paths::updates_dir() / "vexmor-launcher-0.2.0"; }
    fs::path part() const { return paths::updates_dir() / "vexmor-launcher-0.2.part"; }

    std::string build;
    ui::Offscreen screen { ui::Size { update::UPDATE_WIDTH, update::UPDATE_HEIGHT } };
    std::optional<ui::Entity<Update>> entity;
};

} // namespace

TEST_F(UpdateDownload, FailuresAreShownAndConfirmWorksAgain)
{
    test::UnreachablePort nowhere;
    auto unreachable = nowhere.base_url();
    struct Case {
        const char* name;
        std::string served;
        std::uint64_t published_size;
        bool mirror_then_unreachable_primary;
        std::string status_prefix;
    };
    const Case cases[] = {
        { "damaged download", "damaged" + build.substr(7), build.size(), false,
            "the download didn't match the published checksum, so it was thrown away" },
        { "wrong size", build, build.size() + 1, false,
            "the download didn't match the published checksum, so it was thrown away" },
        { "every base failing", "", build.size(), true, "couldn't reach the release server (" },
    };
    for (const auto& c : cases) {
        std::optional<test::ScopedEnv> primary;
        if (c.mirror_then_unreachable_primary) {
            // The signed mirror list names this server, which lacks the file; the primary is
            // not there at all.
            std::string list = "{\"servers\": [\"" + server.base_url() + "\"]}";
            test::write_file(paths::servers_cache_path(), list);
            test::write_file(paths::launcher_dir() / "servers.json.sig", key.sign_hex(list));
            primary.emplace("VEXMOR_RELEASE_URL", unreachable);
            server.remove("launcher/vexmor-launcher");
        } else {
            server.put("launcher/vexmor-launcher", c.served);
        }
        int hits_before = server.hits("launcher/vexmor-launcher");
        show(entry("launcher/vexmor-launcher", build, c.published_size));
        ASSERT_TRUE(screen.click("confirm")) << c.name;
        ASSERT_TRUE(wait_until_idle_again()) << c.name;
        EXPECT_EQ(shown().status.rfind(c.status_prefix, 0), 0u) << c.name << ": " << shown().status;
        screen.settle();
        EXPECT_TRUE(confirm_enabled()) << c.name;
        EXPECT_FALSE(fs::exists(part())) << c.name;
        EXPECT_FALSE(fs::exists(download())) << c.name;
        EXPECT_FALSE(screen.app().quit_requested()) << c.name;
        EXPECT_EQ(server.hits("launcher/vexmor-launcher"), hits_before + 1) << c.name;

        // A second click downloads again from the start.
        ASSERT_TRUE(screen.click("confirm")) << c.name;
        ASSERT_TRUE(wait_until_idle_again()) << c.name;
        EXPECT_EQ(server.hits("launcher/vexmor-launcher"), hits_before + 2) << c.name;
        EXPECT_EQ(shown().status.rfind(c.status_prefix, 0), 0u) << c.name;
        sys::remove_quietly(paths::servers_cache_path());
    }
}

TEST_F(UpdateDownload, ProgressWhileTheDownloadRuns)
{
    // The download counts bytes as they reach the part file; the stall comes after the first half
    // of the body, so the shown percentage is that half of the published size, whether the body
    // is small enough to be handled on the receiving thread or not.
    std::string large = build + build + build;
    large.resize(512 * 1024, 'z');
    const std::string small = build.substr(0, 100'000);
    struct Case {
        const char* name;
        const std::string& body;
        std::uint64_t published_size;
        std::uint64_t percent;
    };
    // The served bytes never match (the checksum is of other bytes), so each run ends in the
    // checksum text.
    const Case cases[] = {
        { "published size", large, large.size(), 50 },
        { "small build", small, small.size(), 50 },
        { "size unknown", large, 0, 0 },
        // 64 KiB past the published size at the stall: still within what the download lets
        // through before it stops reading a body that has gone on too long.
        { "more bytes than published", large, 192 * 1024, 133 },
    };
    for (const auto& c : cases) {
        HalfThenStall stalling(c.body);
        test::ScopedEnv primary("VEXMOR_RELEASE_URL", stalling.base_url());
        show(entry("launcher/stalled", "other bytes", c.published_size));
        ASSERT_TRUE(screen.click("confirm"));
        auto shown_percent = [&]() -> std::optional<std::uint64_t> {
            const std::string prefix = "Downloading... ";
            const auto& status = shown().status;
            if (status.rfind(prefix, 0) != 0 || status.back() != '%')
                return std::nullopt;
            return std::stoull(status.substr(prefix.size(), status.size() - prefix.size() - 1));
        };
        ASSERT_TRUE(screen.app().run_until([&] {
            // file_size gives -1, not 0, for a part file that is not there.
            std::error_code missing;
            auto bytes = fs::file_size(part(), missing);
            auto percent = shown_percent();
            return !missing && bytes > 0 && percent == c.percent;
        }, 20s)) << c.name << ": " << shown().status;
        screen.settle();
        EXPECT_FALSE(confirm_enabled()) << c.name;
        // A click while busy starts nothing.
        ASSERT_TRUE(screen.click("confirm"));
        stalling.release();
        ASSERT_TRUE(wait_until_idle_again()) << c.name;
        EXPECT_EQ(shown().status, "the download didn't match the published checksum, so it was thrown away") << c.name;
        EXPECT_EQ(stalling.requests(), 1) << c.name;
        EXPECT_FALSE(fs::exists(part())) << c.name;
    }
}

TEST_F(UpdateDownload, WindowClosedDuringAFailingDownloadDropsTheFailure)
{
    HalfThenStall stalling(build);
    test::ScopedEnv primary("VEXMOR_RELEASE_URL", stalling.base_url());
    show(entry("launcher/stalled", "other bytes", build.size()));
    ASSERT_TRUE(screen.click("confirm"));
    ASSERT_TRUE(screen.app().run_until([&] { return fs::exists(part()); }, 20s));
    ui::WeakEntity<Update> weak = entity->downgrade();
    screen.app().remove_window(screen.app().windows().at(0));
    entity.reset();
    screen.settle();
    EXPECT_TRUE(weak.is_gone()) << "closing the window releases the Update";
    stalling.release();
    // The poll task still takes the job's result: the part file goes, nothing is shown.
    EXPECT_TRUE(screen.app().run_until([&] { return !fs::exists(part()); }, 20s));
    EXPECT_TRUE(screen.app().run_until([&] { return screen.app().foreground_executor().live_tasks() == 0; }, 20s))
        << "the poll task ends with the result";
    EXPECT_FALSE(screen.app().quit_requested());
}

// The application's end while the download runs stops it: the job's thread ends although the
// server still holds the rest of the body, and the download leaves what a killed one leaves,
// its part file and no build under the downloaded name. (A closed window alone stops nothing.)
TEST_F(UpdateDownload, TheApplicationsEndStopsTheDownloadAndKeepsItsPartFile)
{
    HalfThenStall stalling(build);
    test::ScopedEnv primary("VEXMOR_RELEASE_URL", stalling.base_url());
    bool part_written = false;
    {
        ui::Offscreen own { ui::Size { update::UPDATE_WIDTH, update::UPDATE_HEIGHT } };
        own.app().set_asset_source(std::make_shared<assets::Assets>());
        auto offered = own.app().new_entity(Update { entry("launcher/stalled", build, build.size()) });
        own.show(ui::View::of(offered));
        ASSERT_TRUE(own.click("confirm"));
        part_written = own.app().run_until([&] {
            std::error_code failed;
            const auto size = fs::file_size(part(), failed);
            return !failed && size >= build.size() / 2;
        }, 20s);
    }
    // The server holds the rest for 20 s: a job that ends sooner ended by its stop.
    const bool ended = sys::wait_for_detached_threads(15s);
    stalling.release();
    ASSERT_TRUE(part_written);
    EXPECT_TRUE(ended) << "the download went on after the application's end";
    EXPECT_TRUE(fs::exists(part()));
    EXPECT_FALSE(fs::exists(download()));
    EXPECT_EQ(stalling.requests(), 1);
}
