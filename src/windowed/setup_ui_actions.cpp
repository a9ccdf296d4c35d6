/*
 * Carries out the wizard's clicks and the jobs they start. A toggle flips one flag and a page
 * button sets `page`, each followed by notify so the next render shows the change. Install and
 * Uninstall start a job on a worker thread plus a main-thread poll task, which hands the job's
 * outcome back to the wizard through a weak handle. The install's worker writes each step into a
 * shared InstallProgress under its mutex, and the poll task copies it out every
 * WIZARD_POLL_PERIOD. Every apply_ function ends with notify.
 */
#include "windowed/setup_ui_actions.hpp"

#include <utility>

#include "sys/process.hpp"

namespace vexmor::setup_ui {

namespace {

// Without the notify the checkbox would keep drawing its old state until something else caused a
// render.
void toggle(bool& value, WizardContext& cx)
{
    value = !value;
    cx.notify();
}

void show_page(Wizard& wizard, WizardPage page, WizardContext& cx)
{
    wizard.page = page;
    cx.notify();
}

} // namespace

// Quits the whole application, not just this window. Close on the Failed and Removed pages is
// bound here too.
void cancel_clicked(Wizard&, const ui::ClickEvent&, ui::Window&, WizardContext& cx) { cx.app().quit(); }

void next_clicked(Wizard& wizard, const ui::ClickEvent&, ui::Window&, WizardContext& cx)
{
    show_page(wizard, WizardPage::Location, cx);
}

void back_clicked(Wizard& wizard, const ui::ClickEvent&, ui::Window&, WizardContext& cx)
{
    show_page(wizard, WizardPage::Welcome, cx);
}

void start_menu_toggled(Wizard& wizard, const ui::ClickEvent&, ui::Window&, WizardContext& cx)
{
    toggle(wizard.add_start_menu, cx);
}

void desktop_toggled(Wizard& wizard, const ui::ClickEvent&, ui::Window&, WizardContext& cx)
{
    toggle(wizard.add_desktop_shortcut, cx);
}

void launch_toggled(Wizard& wizard, const ui::ClickEvent&, ui::Window&, WizardContext& cx)
{
    toggle(wizard.launch_after, cx);
}

void delete_data_toggled(Wizard& wizard, const ui::ClickEvent&, ui::Window&, WizardContext& cx)
{
    toggle(wizard.delete_data, cx);
}

void install_clicked(Wizard& wizard, const ui::ClickEvent&, ui::Window&, WizardContext& cx)
{
    // The Installing page shows at once, before the job exists, with the bar and step reset to
    // their starting values.
    wizard.status = "Starting";
    wizard.progress = 0;
    show_page(wizard, WizardPage::Installing, cx);

    // Both the worker's lambda and the poll task hold this shared_ptr, so the record lives as long
    // as either of them needs it.
    auto progress = std::make_shared<InstallProgress>();
    // The options are copied from the wizard at click time. The Installing page has no check
    // boxes, so they cannot change during the run anyway.
    install::InstallOptions options;
    options.app = wizard.install_dir;
    options.add_start_menu = wizard.add_start_menu;
    options.add_desktop_shortcut = wizard.add_desktop_shortcut;
    auto job = cx.app().start_job([options = std::move(options), progress] { return install_job(options, progress); });
    cx.app().spawn(poll_install_job(cx.app(), std::move(job), cx.weak_entity(), std::move(progress)));
}

void uninstall_clicked(Wizard& wizard, const ui::ClickEvent&, ui::Window&, WizardContext& cx)
{
    // Ignores repeated clicks while a job runs. The page stays ConfirmUninstall until
    // apply_uninstall_result clears the flag and moves on.
    if (wizard.uninstalling)
        return;
    wizard.uninstalling = true;
    auto remove_data = wizard.delete_data ? install::RemoveData::Yes : install::RemoveData::No;
    auto job = cx.app().start_job([remove_data] { return uninstall_job(remove_data); });
    cx.app().spawn(poll_uninstall_job(cx.app(), std::move(job), cx.weak_entity()));
}

void finish_clicked(Wizard& wizard, const ui::ClickEvent&, ui::Window&, WizardContext& cx)
{
    // A launcher that does not start is no reason to keep the wizard open.
    if (wizard.launch_after && wizard.installed_exe)
        ignore_failure(sys::process::spawn_detached(*wizard.installed_exe, {}), "the wizard quits either way");
    cx.app().quit();
}

void run_without_installing_clicked(Wizard& wizard, const ui::ClickEvent&, ui::Window& window, WizardContext& cx)
{
    // The main window is opened first, so it exists before this window goes.
    wizard.open_main_window(cx.app());
    // Removed at the end of this turn, when the main window already exists, so the
    // application does not quit for want of windows.
    window.remove();
}

Result<fs::path> install_job(const install::InstallOptions& options, const InstallProgressHandle& progress)
{
    // Every step the installer names goes through report_install_step, so `steps` counts the
    // reports made so far.
    return install::install_app(options, [&progress](std::string_view step) { report_install_step(*progress, step); });
}

void report_install_step(InstallProgress& progress, std::string_view step)
{
    std::lock_guard guard(progress.lock);
    progress.step = std::string(step);
    // Three reports bring the bar to 3 of INSTALL_STEPS, a fill of 351. Only success fills it to
    // 4.
    progress.steps += 1;
}

Result<install::Uninstalled> uninstall_job(install::RemoveData remove_data) { return install::uninstall_app(remove_data); }

ui::Task<void> poll_install_job(ui::App& app, ui::Job<Result<fs::path>> job, ui::WeakEntity<Wizard> wizard,
    InstallProgressHandle progress)
{
    // Step and count are copied under the lock and applied after it is released, so the worker
    // never waits on a UI update.
    auto show_step = [&] {
        std::string step;
        float steps;
        {
            std::lock_guard guard(progress->lock);
            step = progress->step;
            steps = progress->steps;
        }
        wizard.update(app, [&](Wizard& w, WizardContext& cx) { apply_install_progress(w, std::move(step), steps, cx); });
    };
    // While the job runs, show_step is passed to every() with the poll period. The awaited value
    // is the job's final result.
    auto result = co_await job.every(WIZARD_POLL_PERIOD, show_step);
    wizard.update(app, [&](Wizard& w, WizardContext& cx) { apply_install_result(w, std::move(result), cx); });
}

ui::Task<void> poll_uninstall_job(ui::App& app, ui::Job<Result<install::Uninstalled>> job, ui::WeakEntity<Wizard> wizard)
{
    auto result = co_await job.every(WIZARD_POLL_PERIOD);
    wizard.update(app, [&](Wizard& w, WizardContext& cx) { apply_uninstall_result(w, std::move(result), cx); });
}

void apply_install_progress(Wizard& wizard, std::string step, float steps, WizardContext& cx)
{
    wizard.status = std::move(step);
    wizard.progress = steps;
    cx.notify();
}

void apply_install_result(Wizard& wizard, Result<fs::path> result, WizardContext& cx)
{
    if (result.ok()) {
        wizard.installed_exe = result.release_value();
        // Set to the full scale however many steps were reported, so the Done state is always a
        // full bar.
        wizard.progress = INSTALL_STEPS;
        wizard.page = WizardPage::Done;
    } else {
        wizard.error = result.error_text();
        wizard.page = WizardPage::Failed;
    }
    cx.notify();
}

void apply_uninstall_result(Wizard& wizard, Result<install::Uninstalled> result, WizardContext& cx)
{
    // Cleared on both outcomes, so the flag never outlives its job.
    wizard.uninstalling = false;
    if (result.ok()) {
        auto removed = result.release_value();
        wizard.data_kept = std::move(removed.kept);
        wizard.data_kept_folder = std::move(removed.kept_folder);
        wizard.page = WizardPage::Removed;
    } else {
        wizard.error = result.error_text();
        wizard.page = WizardPage::Failed;
    }
    cx.notify();
}

} // namespace vexmor::setup_ui
