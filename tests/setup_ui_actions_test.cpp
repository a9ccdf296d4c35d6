// The wizard driven by synthetic clicks: page changes that keep the check boxes, a real install
// into a temporary HOME that ends on Done, an install that fails in its first step, the
// uninstall with and without the data folder, two quick Uninstall clicks, Finish starting a
// real program, and "Run without installing" opening the main window.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <sys/stat.h>

#include "headless/auth/accounts.hpp"
#include "headless/install.hpp"
#include "headless/paths.hpp"
#include "launcher/main_window.hpp"
#include "launcher/start_window.hpp"
#include "support/element_checks.hpp"
#include "support/environment.hpp"
#include "support/eventually.hpp"
#include "support/loopback.hpp"
#include "sys/files.hpp"
#include "ui/offscreen.hpp"
#include "windowed/assets.hpp"
#include "windowed/setup_ui.hpp"

using namespace vexmor;
using namespace std::chrono_literals;
using setup_ui::Wizard;
using setup_ui::WizardPage;
namespace fs = std::filesystem;

namespace {

// A temporary HOME with its own data directory, and a wizard in an offscreen window.
struct Driven {
    test::TempDir home;
    test::ScopedEnv home_env { "HOME", home.path().string() };
    test::ScopedEnv data_env { "VEXMOR_HOME", (home / "data").string() };
    test::UnreachablePort nowhere;
    test::ScopedEnv release_env { "VEXMOR_RELEASE_URL", nowhere.base_url() };
    ui::Offscreen screen { ui::Size { setup_ui::WIZARD_WIDTH, setup_ui::WIZARD_HEIGHT } };
    std::optional<ui::Entity<Wizard>> entity;

    // The desktop link goes into an existing Desktop folder, as every user account has one.
    Driven() { fs::create_directories(home / "Desktop"); }

    void open(WizardPage page, bool uninstall = false)
    {
        screen.app().set_asset_source(std::make_shared<assets::Assets>());
        entity = screen.app().new_entity(setup_ui::new_wizard(uninstall, static_cast<std::uint8_t>(page), launcher::open_main_window_without_installing));
        screen.show(ui::View::of(*entity));
    }
    const Wizard& wizard() const { return entity->read(); }
    bool click(const char* id) { return screen.click(id); }
    // Runs the loop (timers included) until the wizard leaves `page`.
    bool wait_while_on(WizardPage page, std::chrono::seconds limit = 30s)
    {
        return screen.app().run_until([&] { return wizard().page != page; }, limit);
    }
    fs::path bundle() const { return home / "Applications/Vexmor.app"; }
    // Opens the Location page, clicks Install and waits until the install has ended.
    void install_from_location()
    {
        open(WizardPage::Location);
        ASSERT_TRUE(click("install"));
        ASSERT_TRUE(wait_while_on(WizardPage::Installing));
    }
    std::vector<std::string> shown_texts() { return test::texts(*screen.window().last_tree()); }
    bool shows(const std::string& text) { return test::contains(shown_texts(), text); }
};

void install_bundle()
{
    install::InstallOptions options;
    options.app = install::installed_app_path();
    auto installed = install::install_app(options, [](std::string_view) { });
    ASSERT_TRUE(installed.ok()) << installed.error_text();
}

} // namespace

TEST(WizardActions, NextBackNextKeepsTheCheckBoxes)
{
    Driven d;
    d.open(WizardPage::Welcome);
    ASSERT_TRUE(d.click("next"));
    EXPECT_EQ(d.wizard().page, WizardPage::Location);
    // Browse is drawn disabled and does nothing.
    ASSERT_TRUE(d.click("browse"));
    EXPECT_EQ(d.wizard().page, WizardPage::Location);
    ASSERT_TRUE(d.click("desktop"));
    EXPECT_FALSE(d.wizard().add_desktop_shortcut);
    ASSERT_TRUE(d.click("back"));
    EXPECT_EQ(d.wizard().page, WizardPage::Welcome);
    ASSERT_TRUE(d.click("next"));
    EXPECT_EQ(d.wizard().page, WizardPage::Location);
    EXPECT_TRUE(d.wizard().add_start_menu);
    EXPECT_FALSE(d.wizard().add_desktop_shortcut);
    // Drawn as last set: the unticked box is the dark field, the ticked one is not.
    auto desktop_box = d.screen.pixel(24 + 5, 186 + 16);
    auto start_box = d.screen.pixel(24 + 5, 158 + 16);
    EXPECT_EQ(desktop_box, ui::rgb(0x090807));
    EXPECT_NE(start_box, ui::rgb(0x090807));
    // The two that are not on these pages flip too.
    d.open(WizardPage::Done);
    ASSERT_TRUE(d.click("launch"));
    EXPECT_FALSE(d.wizard().launch_after);
    d.open(WizardPage::ConfirmUninstall, true);
    ASSERT_TRUE(d.click("data"));
    EXPECT_TRUE(d.wizard().delete_data);
}

TEST(WizardActions, InstallShowsItsStepsAndEndsOnDoneWithTheBundleInstalled)
{
    Driven d;
    d.open(WizardPage::Location);
    ASSERT_TRUE(d.click("install"));
    EXPECT_EQ(d.wizard().page, WizardPage::Installing);
    // The poll task has had its first look already: the step it saw, with three dots.
    EXPECT_TRUE(d.shows(d.wizard().status + "...")) << d.wizard().status;

    // Every look of the window shows one of the steps, in order, with its share of the bar.
    const std::vector<std::pair<std::string, float>> steps = {
        { "Starting", 0 }, { "Copying the launcher", 1 }, { "Creating the app", 2 }, { "Finishing", 3 } };
    std::size_t reached = 0;
    bool in_order = true;
    ASSERT_TRUE(d.screen.app().run_until([&] {
        const auto& w = d.wizard();
        if (w.page != WizardPage::Installing)
            return true;
        auto seen = std::find(steps.begin(), steps.end(), std::make_pair(w.status, w.progress));
        auto index = static_cast<std::size_t>(seen - steps.begin());
        in_order = in_order && seen != steps.end() && index >= reached;
        reached = std::max(reached, index);
        return false;
    }, 60s));
    EXPECT_TRUE(in_order);
    ASSERT_EQ(d.wizard().page, WizardPage::Done) << d.wizard().error;
    EXPECT_EQ(d.wizard().progress, setup_ui::INSTALL_STEPS);
    d.screen.settle();
    EXPECT_TRUE(d.shows("Vexmor Launcher is installed"));

    auto executable = install::bundle_executable(d.bundle());
    EXPECT_EQ(d.wizard().installed_exe, executable);
    auto running = sys::executable_path();
    ASSERT_TRUE(running.ok());
    EXPECT_EQ(fs::file_size(executable), fs::file_size(running.value()));
    struct stat info;
    ASSERT_EQ(::stat(executable.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    EXPECT_EQ(test::read_file(d.bundle() / "Contents/Info.plist"), install::info_plist_text());
    auto icns = test::read_file(d.bundle() / "Contents/Resources/icon.icns");
    EXPECT_EQ(icns, install::icon_icns());
    EXPECT_EQ(icns.size(), 16 + install::app_icon_png().size());
    EXPECT_EQ(icns.substr(0, 4), "icns");
    // Both check boxes were left ticked: the desktop link exists and the record lists it.
    auto link = d.home / "Desktop/Vexmor";
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), d.bundle());
    EXPECT_EQ(test::read_file(d.bundle() / "vexmor-install.txt"), link.string() + "\n");
}

TEST(WizardActions, InstallFailingInItsFirstStepShowsTheFailedPage)
{
    Driven d;
    // Contents/MacOS cannot be made below a file.
    test::write_file(d.home / "Applications", "not a folder");
    d.install_from_location();
    ASSERT_EQ(d.wizard().page, WizardPage::Failed);
    auto folder = d.bundle() / "Contents/MacOS";
    EXPECT_EQ(d.wizard().error, fmt::format("couldn't make {} (Not a directory (os error 20))", folder.string()));
    d.screen.settle();
    EXPECT_TRUE(d.shows("Setup could not finish"));
    EXPECT_TRUE(d.shows(d.wizard().error));
    EXPECT_FALSE(d.shows("Starting...")) << "the progress page is gone";
    EXPECT_FALSE(d.wizard().installed_exe.has_value());
    EXPECT_TRUE(d.click("close"));
    EXPECT_TRUE(d.screen.app().quit_requested());
}

// The Failed page has only Close: a player retries by opening the wizard again, which must
// complete the bundle the failed install began.
TEST(WizardActions, AnInstallThatFailedAfterCreatingTheAppSucceedsWhenRunAgain)
{
    Driven d;
    test::write_file(d.home / "Desktop/Vexmor/mine.txt", "mine");
    d.install_from_location();
    ASSERT_EQ(d.wizard().page, WizardPage::Failed);
    EXPECT_EQ(d.wizard().error,
        "couldn't make the desktop link " + (d.home / "Desktop/Vexmor").string() + " (File exists (os error 17))");

    fs::rename(d.home / "Desktop/Vexmor", d.home / "Desktop/Mine");
    d.install_from_location();
    ASSERT_EQ(d.wizard().page, WizardPage::Done) << d.wizard().error;
    EXPECT_EQ(fs::read_symlink(d.home / "Desktop/Vexmor"), d.bundle());
    EXPECT_EQ(test::read_file(d.bundle() / "vexmor-install.txt"), (d.home / "Desktop/Vexmor").string() + "\n");
    EXPECT_EQ(test::read_file(d.home / "Desktop/Mine/mine.txt"), "mine");
}

// A folder of the user's at the bundle's path, without an install record, is not removed.
TEST(WizardActions, UninstallOfAFolderTheLauncherDidNotMakeShowsTheFailedPageAndKeepsIt)
{
    Driven d;
    test::write_file(d.bundle() / "Contents/report.txt", "my report");
    d.open(WizardPage::ConfirmUninstall, true);
    ASSERT_TRUE(d.click("data"));
    ASSERT_TRUE(d.click("remove"));
    ASSERT_TRUE(d.wait_while_on(WizardPage::ConfirmUninstall));
    ASSERT_EQ(d.wizard().page, WizardPage::Failed);
    EXPECT_EQ(d.wizard().error,
        d.bundle().string() + " holds no Vexmor install record, so it is not an app the launcher installed; nothing was touched");
    EXPECT_EQ(test::read_file(d.bundle() / "Contents/report.txt"), "my report");
}

TEST(WizardActions, UninstallWithAndWithoutTheDataFolder)
{
    for (bool delete_data : { false, true }) {
        Driven d;
        install_bundle();
        test::write_file(paths::data_dir() / "launcher/launcher.log", "a log");
        ASSERT_TRUE(fs::is_symlink(d.home / "Desktop/Vexmor"));
        d.open(WizardPage::ConfirmUninstall, true);
        if (delete_data) {
            ASSERT_TRUE(d.click("data"));
        }
        ASSERT_TRUE(d.click("remove"));
        ASSERT_TRUE(d.wait_while_on(WizardPage::ConfirmUninstall));
        ASSERT_EQ(d.wizard().page, WizardPage::Removed) << d.wizard().error;
        d.screen.settle();
        EXPECT_TRUE(d.shows("Vexmor Launcher was removed"));
        EXPECT_TRUE(d.shows("Uninstall Vexmor")) << "header of the uninstall pages";
        EXPECT_FALSE(fs::exists(d.bundle()));
        EXPECT_FALSE(fs::is_symlink(d.home / "Desktop/Vexmor"));
        EXPECT_EQ(fs::exists(paths::data_dir()), !delete_data) << delete_data;
    }
}

TEST(WizardActions, UninstallWithNothingInstalledShowsTheSystemText)
{
    Driven d;
    d.open(WizardPage::ConfirmUninstall, true);
    ASSERT_TRUE(d.click("remove"));
    ASSERT_TRUE(d.wait_while_on(WizardPage::ConfirmUninstall));
    ASSERT_EQ(d.wizard().page, WizardPage::Failed);
    EXPECT_NE(d.wizard().error.find("(os error 2)"), std::string::npos) << d.wizard().error;
    d.screen.settle();
    EXPECT_TRUE(d.shows("Vexmor Setup")) << "the Failed page's header after an uninstall";
}

TEST(WizardActions, TwoQuickUninstallClicksRunOneJob)
{
    Driven d;
    install_bundle();
    // Enough files that the removal takes a while, so both clicks land while the job runs.
    for (int i = 0; i < 400; ++i)
        test::write_file(d.bundle() / "Contents/Resources/many" / std::to_string(i), "x");
    d.open(WizardPage::ConfirmUninstall, true);
    auto& app = d.screen.app();
    const auto tasks = app.foreground_executor().live_tasks();
    ASSERT_TRUE(d.click("remove"));
    ASSERT_TRUE(d.click("remove"));
    // Each job has its poll task from the click on.
    EXPECT_LE(app.foreground_executor().live_tasks(), tasks + 1) << "a second job's poll task";
    ASSERT_TRUE(d.wait_while_on(WizardPage::ConfirmUninstall));
    EXPECT_EQ(d.wizard().page, WizardPage::Removed) << d.wizard().error;
    // A second job would find the bundle gone and turn the page to Failed when its poll task
    // looks: every poll task has ended here.
    EXPECT_TRUE(app.run_until([&] { return app.foreground_executor().live_tasks() <= tasks; }, 20s));
    EXPECT_EQ(d.wizard().page, WizardPage::Removed) << d.wizard().error;
}

TEST(WizardActions, CancelAndCloseQuit)
{
    struct Case {
        WizardPage page;
        const char* id;
    };
    const Case cases[] = { { WizardPage::Welcome, "cancel" }, { WizardPage::Location, "cancel" },
        { WizardPage::ConfirmUninstall, "cancel" }, { WizardPage::Failed, "close" }, { WizardPage::Removed, "close" } };
    for (const auto& c : cases) {
        Driven d;
        d.open(c.page);
        ASSERT_TRUE(d.click(c.id)) << c.id;
        EXPECT_TRUE(d.screen.app().quit_requested()) << static_cast<int>(c.page);
    }
}

TEST(WizardActions, FinishStartsTheInstalledLauncherWhenAskedAndQuits)
{
    struct Case {
        const char* name;
        bool launch;
        bool has_installed_exe;
        bool starts;
    };
    const Case cases[] = {
        { "launch ticked", true, true, true },
        { "launch unticked", false, true, false },
        { "opened on Done without an install", true, false, false },
    };
    for (const auto& c : cases) {
        Driven d;
        auto marker = d.home / "started.txt";
        test::ScopedEnv marker_env("WIZARD_TEST_MARKER", marker.string());
        auto program = d.home / "installed-launcher";
        test::write_file(program, "#!/bin/sh\necho \"arguments: $#\" > \"$WIZARD_TEST_MARKER\"\n");
        fs::permissions(program, static_cast<fs::perms>(0755));
        d.open(WizardPage::Done);
        d.entity->update(d.screen.app(), [&](Wizard& w, ui::Context<Wizard>&) {
            w.launch_after = c.launch;
            if (c.has_installed_exe)
                w.installed_exe = program;
        });
        ASSERT_TRUE(d.click("finish")) << c.name;
        EXPECT_TRUE(d.screen.app().quit_requested()) << c.name;
        const auto limit = c.starts ? std::chrono::milliseconds(10s) : std::chrono::milliseconds(500ms);
        (void)test::eventually([&] { return fs::exists(marker); }, limit);
        ASSERT_EQ(fs::exists(marker), c.starts) << c.name;
        if (c.starts) {
            // The program may still be writing its line.
            std::string line;
            (void)test::eventually([&] { return !(line = test::read_file(marker)).empty(); }, limit);
            EXPECT_EQ(line, "arguments: 0\n") << "started with no arguments";
        }
    }
}

TEST(WizardActions, RunWithoutInstallingOpensTheMainWindowAndClosesTheWizard)
{
    for (bool saved : { false, true }) {
        Driven d;
        if (saved) {
            auth::Account account;
            account.name = "Notch";
            account.uuid = "0123456789abcdef0123456789abcdef";
            account.token = "token";
            account.expires = 4102444800;
            account.refresh = "refresh";
            EXPECT_TRUE(auth::save_accounts(account.uuid, { account }).ok());
            ASSERT_TRUE(auth::selected_account().has_value());
        }
        d.open(WizardPage::Welcome);
        d.screen.app().on_window_closed(launcher::quit_when_no_windows);
        ASSERT_TRUE(d.click("portable"));
        EXPECT_FALSE(d.screen.is_open()) << "the wizard closed";
        EXPECT_FALSE(d.screen.app().quit_requested()) << "the main window keeps the application running";
        auto windows = d.screen.app().windows();
        ASSERT_EQ(windows.size(), 1u);
        auto* main = d.screen.app().window(windows[0]);
        EXPECT_EQ(main->options().title, "Vexmor Launcher 0.1.1");
        main->draw();
        // Existing shows the saved account's row on the card; New shows only the sign-in button.
        EXPECT_EQ(main->find("existing-user") != nullptr, saved) << saved;
        EXPECT_NE(main->find("microsoft"), nullptr);
        if (saved) {
            EXPECT_TRUE(test::holder_of_text(*main->last_tree(), "You're already logged in as Notch."));
        }
    }
}
