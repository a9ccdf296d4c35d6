// Every file the launcher writes, with a symbolic link planted at its name that points at a
// file of the player's outside the data folder (and outside the app bundle): the real writer
// runs, and the file behind the link must be exactly as it was. A writer either replaces the
// link by its own file (a temporary file and a rename) or refuses it.

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

#include "headless/auth/accounts.hpp"
#include "headless/install.hpp"
#include "headless/log.hpp"
#include "headless/mc/build.hpp"
#include "headless/mc/files.hpp"
#include "headless/nametag.hpp"
#include "headless/news.hpp"
#include "headless/paths.hpp"
#include "headless/release/documents.hpp"
#include "headless/release/files.hpp"
#include "headless/skins.hpp"
#include "support/mojang_server.hpp"
#include "support/png_images.hpp"
#include "support/release_fixture.hpp"
#include "support/skin_server.hpp"
#include "sys/crypto.hpp"
#include "sys/download.hpp"
#include "sys/files.hpp"

using namespace vexmor;
using namespace vexmor::test;
namespace fs = std::filesystem;

namespace {

constexpr const char* PLAYER = "069a79f444e94726a5befca90e38aaf5";

unsigned mode_of(const fs::path& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

class PlantedLinks : public ReleaseFixture {
protected:
    // What happens to the link at a written name.
    enum class Link { Replaced, Refused };
    struct Case {
        const char* name;
        std::vector<fs::path> written; // the names the writer writes
        std::function<void()> write;
        Link link = Link::Replaced;
    };

    fs::path app() const { return applications / "Vexmor.app"; }
    std::string own_bytes(std::size_t i) const { return fmt::format("the player's own file {}\n", i); }

    // A link at each written name, each to a file of the player's of its own.
    std::vector<fs::path> plant(const Case& c)
    {
        std::vector<fs::path> targets;
        for (std::size_t i = 0; i < c.written.size(); ++i) {
            fs::path target = outside / fmt::format("{}-{}", targets_made++, c.written[i].filename().string());
            write_file(target, own_bytes(i));
            fs::create_directories(c.written[i].parent_path());
            // An earlier case's writer may have made the file already.
            sys::remove_quietly(c.written[i]);
            fs::create_symlink(target, c.written[i]);
            targets.push_back(target);
        }
        return targets;
    }

    TempDir outside;
    TempDir applications;
    MojangServer mojang;
    SkinServer skin_server;
    ScopedSettings servers { [this](settings::Settings& s) {
        s.version_manifest_url = mojang.manifest_url();
        s.asset_base_url = mojang.asset_base_url();
        skin_server.point(s);
    } };
    int targets_made = 0;
};

} // namespace

TEST_F(PlantedLinks, NoWriterWritesThroughALinkAtItsName)
{
    const std::string game = "#!/bin/sh\necho game\n";
    const release::ReleaseEntry entry { "2.0.1", "", "builds/vexmor", sys::lower_hex(sys::sha256(game)), game.size(), 0 };
    server.put("builds/vexmor", game);
    server.put_signed("news.json", R"({"posts": [{"title": "Hello"}]})", key);
    server.put_signed("servers.json", fmt::format(R"({{"servers": ["{}"]}})", server.base_url()), key);
    const std::string jar = make_zip({ { std::string(nametag::FONT_SHEET_ENTRY), "font sheet bytes" } });
    mojang.publish(jar, R"({"objects": {}})");
    skin_server.serve_player(PLAYER, png_file(filled_image(64, 64, { 1, 2, 3, 255 })),
        png_file(filled_image(64, 32, { 4, 5, 6, 255 })), true);
    const fs::path skins = skins::skin_cache_dir(PLAYER);
    const fs::path contents = app() / "Contents";
    sys::DownloadProgress progress;

    const Case cases[] = {
        { "the built marker", { mc::built_marker_path() },
            [] {
                mc::BuildStatus status;
                auto built = mc::build_game_files(status);
                EXPECT_TRUE(built.ok()) << built.error_text();
            } },
        { "the skin cache", { skins / "skin.png", skins / "cape.png", skins / "model.txt" },
            [] { EXPECT_TRUE(skins::load_skin(PLAYER).ok()); } },
        // The rotation cannot move launcher.log aside while a folder has the previous log's name.
        { "the log that could not be rotated", { paths::logs_dir() / "launcher.log" },
            [] {
                fs::create_directories(paths::logs_dir() / "launcher-previous.log");
                log::open_log_file();
                log::write_log_line("a line of this run");
                EXPECT_EQ(read_file(paths::logs_dir() / "launcher.log"), "a line of this run\n");
            } },
        { "the news cache", { paths::news_cache_path(), paths::launcher_dir() / "news.json.sig" },
            [] { EXPECT_TRUE(news::fetch_news().ok()); } },
        { "the mirror list cache", { paths::servers_cache_path(), paths::launcher_dir() / "servers.json.sig" },
            [] { (void)release::fetch_manifest(); } },
        { "the accounts", { paths::accounts_path() },
            [] {
                auth::Account account { "Player", PLAYER, "token", "refresh", 1 };
                EXPECT_TRUE(auth::save_accounts(PLAYER, { account }).ok());
            } },
        { "the font sheet copy", { nametag::font_sheet_path() },
            [&] {
                write_file(home / "client.jar", jar);
                EXPECT_TRUE(nametag::extract_font_sheet(home / "client.jar").ok());
            } },
        { "the game build", { paths::game_executable_path("2.0.1") },
            [&] { EXPECT_TRUE(release::download_game(entry, progress).ok()); } },
        { "the game build's part file", { paths::game_executable_path("2.0.1").replace_extension("part") },
            [&] { EXPECT_FALSE(release::download_game(entry, progress).ok()); }, Link::Refused },
        // The bundle is the launcher's own (its record is there), so the install writes into it.
        { "the app bundle's files",
            { contents / "MacOS/vexmor-launcher", contents / "Info.plist", contents / "Resources/icon.icns",
                app() / install::INSTALL_RECORD_NAME },
            [&] {
                install::InstallOptions options;
                options.app = app();
                options.add_desktop_shortcut = false;
                auto installed = install::install_app(options, [](std::string_view) {});
                EXPECT_TRUE(installed.ok()) << installed.error_text();
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<fs::path> targets = plant(c);
        std::vector<unsigned> modes;
        for (const auto& target : targets)
            modes.push_back(mode_of(target));
        c.write();
        for (std::size_t i = 0; i < targets.size(); ++i) {
            EXPECT_EQ(read_file(targets[i]), own_bytes(i)) << c.written[i] << " was written through";
            EXPECT_EQ(mode_of(targets[i]), modes[i]) << c.written[i] << " had its mode changed through the link";
            if (c.link == Link::Replaced) {
                EXPECT_FALSE(sys::is_link_itself(c.written[i])) << c.written[i];
                EXPECT_TRUE(sys::is_regular_file(c.written[i])) << c.written[i];
            }
        }
    }
}
