#pragma once
// What changes the setup wizard: its buttons and check boxes, the install and the uninstall as
// jobs (ui/job.hpp) with their poll tasks, "Run without installing", and Finish starting the
// installed launcher. The handlers and the results are main thread only; the jobs run on
// worker threads, and the InstallProgress record is the one thing the install's worker and
// the window share.

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "headless/install.hpp"
#include "sys/result.hpp"
#include "ui/app.hpp"
#include "ui/element.hpp"
#include "ui/job.hpp"
#include "ui/task.hpp"
#include "ui/window.hpp"
#include "windowed/setup_ui.hpp"

namespace vexmor::setup_ui {

// How often the poll tasks look at their job.
inline constexpr auto WIZARD_POLL_PERIOD = std::chrono::milliseconds(60);

// The last step the install reported; written by its worker, read by the poll task, each
// holding the lock only for one copy or store.
struct InstallProgress {
    std::mutex lock;
    std::string step = "Starting";
    float steps = 0;
};

// ---- actions (main thread) ----

void cancel_clicked(Wizard& wizard, const ui::ClickEvent& event, ui::Window& window, WizardContext& cx);
void next_clicked(Wizard& wizard, const ui::ClickEvent& event, ui::Window& window, WizardContext& cx);
void back_clicked(Wizard& wizard, const ui::ClickEvent& event, ui::Window& window, WizardContext& cx);
void install_clicked(Wizard& wizard, const ui::ClickEvent& event, ui::Window& window, WizardContext& cx);
void finish_clicked(Wizard& wizard, const ui::ClickEvent& event, ui::Window& window, WizardContext& cx);
void uninstall_clicked(Wizard& wizard, const ui::ClickEvent& event, ui::Window& window, WizardContext& cx);
void run_without_installing_clicked(Wizard& wizard, const ui::ClickEvent& event, ui::Window& window, WizardContext& cx);
void start_menu_toggled(Wizard& wizard, const ui::ClickEvent& event, ui::Window& window, WizardContext& cx);
void desktop_toggled(Wizard& wizard, const ui::ClickEvent& event, ui::Window& window, WizardContext& cx);
void launch_toggled(Wizard& wizard, const ui::ClickEvent& event, ui::Window& window, WizardContext& cx);
void delete_data_toggled(Wizard& wizard, const ui::ClickEvent& event, ui::Window& window, WizardContext& cx);

// ---- jobs (worker threads) and their results (main thread) ----

using InstallProgressHandle = std::shared_ptr<InstallProgress>;

// Worker: the install, reporting its steps into the shared record.
[[nodiscard]] Result<fs::path> install_job(const install::InstallOptions& options, const InstallProgressHandle& progress);
// Worker: stores one step. Any thread.
void report_install_step(InstallProgress& progress, std::string_view step);
// Worker: the uninstall.
[[nodiscard]] Result<install::Uninstalled> uninstall_job(install::RemoveData remove_data);

ui::Task<void> poll_install_job(ui::App& app, ui::Job<Result<fs::path>> job, ui::WeakEntity<Wizard> wizard,
    InstallProgressHandle progress);
ui::Task<void> poll_uninstall_job(ui::App& app, ui::Job<Result<install::Uninstalled>> job, ui::WeakEntity<Wizard> wizard);

void apply_install_progress(Wizard& wizard, std::string step, float steps, WizardContext& cx);
void apply_install_result(Wizard& wizard, Result<fs::path> result, WizardContext& cx);
void apply_uninstall_result(Wizard& wizard, Result<install::Uninstalled> result, WizardContext& cx);

} // namespace vexmor::setup_ui
