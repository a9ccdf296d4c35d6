// Opening the main window in a headless application: its options, the Launcher's first state,
// the start-up log lines in the list and the file, the news cache, and the quit hook.

#include <gtest/gtest.h>

#include <regex>

#include "headless/paths.hpp"
#include "headless/settings.hpp"
#include "launcher/main_window.hpp"
#include "support/command.hpp"
#include "support/environment.hpp"
#include "support/keys.hpp"
#include "support/loopback.hpp"
#include "ui/app.hpp"
#include "windowed/assets.hpp"

using namespace vexmor;
namespace fs = std::filesystem;
using launcher::Launcher;
using launcher::LoginState;

namespace {

// A data directory of its own and a release server that answers nothing.
struct Home {
    test::TempDir dir;
    // Members are built in declaration order, so dir exists before its path is read here; they are
    // destroyed in reverse order, so VEXMOR_HOME is restored before the directory goes.
    test::ScopedEnv home { "VEXMOR_HOME", dir.path().string() };
    test::UnreachablePort nowhere;
    test::ScopedEnv release { "VEXMOR_RELEASE_URL", nowhere.base_url() };
};

// Upgrades the window's weak launcher handle and reads the entity's state; the returned reference
// points into the entity, so it is only used while the window is still open.
const Launcher& read(ui::App&, const launcher::MainWindow& opened)
{
    auto entity = opened.launcher.upgrade();
    EXPECT_TRUE(entity.has_value());
    return entity->read();
}

// Splits on '\n' and keeps only text that ends in one, so "a\nb" gives {"a"}, "a\n\n" gives {"a",
// ""} and "" gives {}; a file written one line at a time then compares equal to the log list.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // end is found anew in the condition on each turn, and start moves just past that newline.
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

} // namespace

// Opens signed in with no account and checks the options the launcher gives the window and the
// Launcher's state before any background job has answered.
TEST(MainWindow, OpensWithItsOptionsAndFirstState)
{
    Home home;
    ui::App app(ui::Platform::Headless);
    // The arguments are the login state, whether the log tab is shown first (see
    // ShowLogSelectsTheLogTab) and an optional account.
    auto opened = launcher::open_main_window(app, LoginState::SignedIn, false, std::nullopt);
    auto* window = app.window(opened.window);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->options().title, "Vexmor Launcher 0.1.1");
    EXPECT_EQ(window->content_size(), (ui::Size { 882, 536 }));
    ASSERT_TRUE(window->options().min_size.has_value());
    EXPECT_EQ(*window->options().min_size, (ui::Size { 420, 300 }));
    EXPECT_EQ(window->options().app_id, "vexmor-launcher");
    EXPECT_TRUE(window->options().resizable);

    const auto& l = read(app, opened);
    // Until the release check answers, play has no action; the cursor check below depends on that.
    EXPECT_EQ(l.play.status, "Checking for updates...");
    EXPECT_EQ(l.play.button_label, "Loading...");
    EXPECT_EQ(l.play.action, launcher::PlayAction::None);
    EXPECT_EQ(l.tab, launcher::Tab::Home);
    EXPECT_EQ(l.sign_in.state, LoginState::SignedIn);
    ASSERT_NE(l.sign_in.icon, nullptr);
    EXPECT_EQ(l.sign_in.icon->width(), 256u);
    EXPECT_EQ(l.sign_in.icon->height(), 256u);
    EXPECT_TRUE(l.news.posts.empty());
    EXPECT_TRUE(l.sign_in.accounts.empty());

    // Drawing once lays out the element tree in which the play element is then looked up.
    window->draw();
    const auto* play = window->find("play");
    ASSERT_NE(play, nullptr);
    EXPECT_EQ(play->style().cursor, std::nullopt) << "disabled until the play state is known";
}

TEST(MainWindow, StartUpLinesReachTheListAndTheFile)
{
    Home home;
    ui::App app(ui::Platform::Headless);
    auto opened = launcher::open_main_window(app, LoginState::New, false, std::nullopt);
    const auto& l = read(app, opened);
    ASSERT_EQ(l.log_tab.lines.size(), 4u);
    // Each list line begins with a [hh:mm:ss] time stamp and a space; only the digit shape is
    // checked, not the time itself.
    const std::string time = R"(\[\d\d:\d\d:\d\d\] )";
    // The Files line holds the data directory path, and regex_replace escapes each regex
    // metacharacter in it ($& is the whole match), so a temporary path with dots or brackets is
    // matched literally.
    const std::string expected[] = {
        time + R"(\[launcher\] Vexmor Launcher 0\.1\.1 \(macos x86_64\))",
        time + R"(\[launcher\] Files: )" + std::regex_replace(home.dir.path().string(), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)"),
        time + R"(\[network\] Release server: http://127\.0\.0\.1:\d+)",
        time + R"(\[updates\] Looking for updates\.\.\.)",
    };
    // regex_match must cover the whole line, so any extra text after an expected line fails the
    // check.
    for (size_t i = 0; i < 4; ++i)
        EXPECT_TRUE(std::regex_match(l.log_tab.lines[i], std::regex(expected[i]))) << l.log_tab.lines[i];
    // The file must hold exactly the list's lines, in the same order, with nothing before or after
    // them.
    EXPECT_EQ(lines_of(test::read_file(home.dir / "logs/launcher.log")), l.log_tab.lines);
}

TEST(MainWindow, EachWindowRotatesTheLogFile)
{
    Home home;
    ui::App app(ui::Platform::Headless);
    auto first = launcher::open_main_window(app, LoginState::New, false, std::nullopt);
    auto first_lines = read(app, first).log_tab.lines;
    // Adds a fifth line to the first window's log, after its four start-up lines.
    first.launcher.upgrade()->update(app, [](Launcher& l, ui::Context<Launcher>&) { l.log("game", "first window"); });
    // The second window moves the first one's launcher.log to launcher-previous.log and begins a
    // new launcher.log holding only its own lines.
    auto second = launcher::open_main_window(app, LoginState::New, false, std::nullopt);
    auto previous = lines_of(test::read_file(home.dir / "logs/launcher-previous.log"));
    // 5 = the first window's four start-up lines plus the "first window" line.
    ASSERT_EQ(previous.size(), 5u);
    EXPECT_TRUE(previous.back().ends_with("[game] first window"));
    EXPECT_EQ(lines_of(test::read_file(home.dir / "logs/launcher.log")), read(app, second).log_tab.lines);
}

TEST(MainWindow, UnwritableDataDirectoryStillLogsToTheList)
{
    test::TempDir dir;
    // A regular file stands where the data directory should be, so nothing can be created beneath
    // it.
    test::write_file(dir / "file", "not a folder");
    test::ScopedEnv home("VEXMOR_HOME", (dir / "file").string());
    test::UnreachablePort nowhere;
    test::ScopedEnv release("VEXMOR_RELEASE_URL", nowhere.base_url());
    ui::App app(ui::Platform::Headless);
    auto opened = launcher::open_main_window(app, LoginState::New, false, std::nullopt);
    // All four start-up lines still reach the list even though no log file can be opened.
    EXPECT_EQ(read(app, opened).log_tab.lines.size(), 4u);
    // The file is neither replaced nor written to.
    EXPECT_EQ(test::read_file(dir / "file"), "not a folder");
}

TEST(MainWindow, LineWithLineBreaksIsOneListEntryAndSeveralFileLines)
{
    Home home;
    ui::App app(ui::Platform::Headless);
    auto opened = launcher::open_main_window(app, LoginState::New, false, std::nullopt);
    opened.launcher.upgrade()->update(app, [](Launcher& l, ui::Context<Launcher>&) { l.log("game", "one\ntwo"); });
    const auto& l = read(app, opened);
    // Four start-up lines plus one: the list keeps the message as a single entry with its newline
    // inside.
    ASSERT_EQ(l.log_tab.lines.size(), 5u);
    EXPECT_TRUE(l.log_tab.lines.back().ends_with("[game] one\ntwo"));
    auto file = lines_of(test::read_file(home.dir / "logs/launcher.log"));
    // In the file the same message takes two lines: four start-up lines, the stamped "one" line,
    // and then "two" with no time stamp of its own.
    ASSERT_EQ(file.size(), 6u);
    EXPECT_EQ(file.back(), "two");
    EXPECT_TRUE(l.log_tab.scroll.state()->to_bottom) << "the log list is asked to show its newest line";
}

TEST(MainWindow, ShowLogSelectsTheLogTab)
{
    Home home;
    ui::App app(ui::Platform::Headless);
    // Each call opens a new window in the same app; only the show-log flag differs between the
    // two.
    EXPECT_EQ(read(app, launcher::open_main_window(app, LoginState::SignedIn, true, std::nullopt)).tab, launcher::Tab::Log);
    EXPECT_EQ(read(app, launcher::open_main_window(app, LoginState::SignedIn, false, std::nullopt)).tab, launcher::Tab::Home);
}

TEST(MainWindow, SavedAccountsAndTheSelectedOneAreKept)
{
    Home home;
    // The accounts file is written before the App exists, so both auth::selected_account and the
    // window read it.
    test::write_file(paths::accounts_path(),
        R"({"selected":"u2","accounts":[{"name":"Alex","uuid":"u1","token":"t","expires":1,"refresh":"r"},)"
        R"({"name":"Blake","uuid":"u2","token":"t","expires":1,"refresh":"r"}]})");
    ui::App app(ui::Platform::Headless);
    // The account whose uuid matches "selected" (u2, Blake) is the one passed in as the window's
    // account.
    auto selected = auth::selected_account();
    ASSERT_TRUE(selected.has_value());
    auto opened = launcher::open_main_window(app, LoginState::Existing, false, selected);
    const auto& l = read(app, opened);
    // Both saved accounts are listed in file order, and the selected one is the second of them,
    // not the first.
    ASSERT_EQ(l.sign_in.accounts.size(), 2u);
    EXPECT_EQ(l.sign_in.accounts[0].name, "Alex");
    ASSERT_TRUE(l.sign_in.selected.has_value());
    EXPECT_EQ(l.sign_in.selected->uuid, "u2");
}

TEST(MainWindow, NewsCacheIsShownOnlyWithItsSignature)
{
    Home home;
    test::SigningKey key;
    // For this scope the release public key is the test key's, so only signatures made with key
    // verify.
    test::ScopedSettings release_key([&](settings::Settings& s) { s.release_public_key = key.public_hex(); });
    const std::string document = R"({"posts":[{"date":"2025-11-09","title":"Hello","body":"First post."}]})";
    // The cache itself is written once; only its signature file changes between the three
    // openings.
    test::write_file(paths::news_cache_path(), document);
    {
        // Each block opens a fresh App and window, so the cache is read anew each time.
        ui::App app(ui::Platform::Headless);
        EXPECT_TRUE(read(app, launcher::open_main_window(app, LoginState::New, false, std::nullopt)).news.posts.empty())
            << "news.json without news.json.sig";
    }
    // A valid signature over the exact document bytes, so the one post is now shown.
    test::write_file(paths::launcher_dir() / "news.json.sig", key.sign_hex(document));
    {
        ui::App app(ui::Platform::Headless);
        const auto& news = read(app, launcher::open_main_window(app, LoginState::New, false, std::nullopt)).news;
        ASSERT_EQ(news.posts.size(), 1u);
        EXPECT_EQ(news.posts[0].title, "Hello");
    }
    // A new SigningKey signs the same bytes: the signature is well formed but does not match the
    // configured public key.
    test::write_file(paths::launcher_dir() / "news.json.sig", test::SigningKey().sign_hex(document));
    {
        ui::App app(ui::Platform::Headless);
        EXPECT_TRUE(read(app, launcher::open_main_window(app, LoginState::New, false, std::nullopt)).news.posts.empty())
            << "signed by another key";
    }
}

TEST(MainWindow, QuitsOnlyWhenTheLastWindowCloses)
{
    Home home;
    ui::App app(ui::Platform::Headless);
    // The hook runs at each window close; a quit is wanted only once no window remains.
    app.on_window_closed(launcher::quit_when_no_windows);
    auto main_window = launcher::open_main_window(app, LoginState::New, false, std::nullopt);
    ui::WindowOptions other_options;
    other_options.title = "Device";
    // A second, bare window whose view is an empty div, so the app still holds a window after the
    // main one goes.
    auto other = app.open_window(other_options, [](ui::Window&, ui::App&) {
        return ui::View::from_fn([](ui::Window&, ui::App&) { return ui::div(); });
    });
    ASSERT_TRUE(other.ok());

    app.remove_window(main_window.window);
    // Lets the close and the hook run before quit_requested is checked.
    app.run_until_idle();
    EXPECT_FALSE(app.quit_requested());
    EXPECT_TRUE(main_window.launcher.is_gone()) << "the window's entity goes with it";

    app.remove_window(other.value());
    app.run_until_idle();
    EXPECT_TRUE(app.quit_requested());
}

TEST(MainWindow, WithoutADisplayTheLauncherStopsCleanlyAndSaysWhy)
{
    Home home;
    test::ProgramOptions no_display;
    // With every display variable unset, the launcher has nothing to open a window on; run.out is
    // then searched for its reason.
    no_display.unset_env = { "DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER" };
    no_display.with_error = true;
    auto run = test::run_program(VEXMOR_LAUNCHER_EXE, { "--portable" }, no_display);
    // Exit status 1, not an abort (which reads as -1 here and leaves a core).
    EXPECT_EQ(run.exit_status, 1) << run.out;
    const auto lines = lines_of(run.out);
    // The reason must stand as a whole line of its own, not only as part of one.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "window: there is no display to open a window on"), lines.end()) << run.out;
}

// The font libraries are loaded as the windows start, not by the dynamic loader before main():
// where the one under SDL_ttf's name cannot be loaded, or is not SDL_ttf, the start ends as
// cleanly as without a display, and names the library.
TEST(MainWindow, AnUnusableFontLibraryStopsTheStartAndNamesIt)
{
    Home home;
    test::TempDir not_a_library;
    // A text file under the exact name the loader looks for.
    test::write_file(not_a_library / "libSDL2_ttf-2.0.so.0", "not a library\n");
    struct Case {
        const char* name;
        fs::path folder;
        std::string cause; // what the loader's own text must hold
    } cases[] = {
        { "not a library", not_a_library.path(), (not_a_library / "libSDL2_ttf-2.0.so.0").string() },
        { "a library without SDL_ttf's functions", fs::path(VEXMOR_TEST_PROGRAM_DIR) / "not_ttf", "TTF_CloseFont" },
    };
    // Each case runs the launcher in a process of its own, with no display and that case's folder
    // as the library path.
    for (const auto& c : cases) {
        test::ProgramOptions options;
        options.unset_env = { "DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER" };
        // LD_LIBRARY_PATH is searched before the system directories, so the loader meets the bad
        // file or the stub library before any real one.
        options.extra_env = { "LD_LIBRARY_PATH=" + c.folder.string() };
        options.with_error = true;
        auto run = test::run_program(VEXMOR_LAUNCHER_EXE, { "--portable" }, options);
        EXPECT_EQ(run.exit_status, 1) << c.name << ": " << run.out;
        // Both cases share the launcher's own prefix; the cause checked after it comes from the
        // loader: the file's path when it is no library, and the missing symbol's name for the
        // stub.
        EXPECT_NE(run.out.find("text: the font library (libSDL2_ttf-2.0.so.0) could not be loaded: "), std::string::npos)
            << c.name << ": " << run.out;
        EXPECT_NE(run.out.find(c.cause), std::string::npos) << c.name << ": " << run.out;
    }
}
