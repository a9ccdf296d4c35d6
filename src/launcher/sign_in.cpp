/*
 * Runs one sign-in as a main-thread coroutine whose blocking auth calls each go to a job through
 * the thin background wrappers. sign_in_task refreshes a given account. Otherwise it requests a
 * device code, opens the device window through the weak Launcher and polls with the sign-in's
 * cancel flag as the job's stop. Every path yields exactly one outcome, which apply_sign_in_result
 * turns into a login state; microsoft_login_clicked starts the flow from the card without an
 * account.
 */
#include "launcher/sign_in.hpp"

#include <stop_token>

#include <fmt/format.h>

#include "launcher/play.hpp"
#include "ui/app.hpp"
#include "windowed/device.hpp"

namespace vexmor::launcher {

auth::SignInResult<auth::DeviceCode> request_code_in_background()
{
    return auth::start_device_code();
}

auth::SignInResult<auth::Account> poll_in_background(auth::DeviceCode code, std::stop_token cancel)
{
    return auth::poll_device_code(code, std::move(cancel));
}

auth::SignInResult<auth::Account> refresh_in_background(auth::Account account)
{
    return auth::refresh_sign_in(std::move(account));
}

std::optional<ui::WindowHandle> show_device_window(
    const auth::DeviceCode& code, auth::CancelFlag cancel, LauncherContext& cx)
{
    // The device window can stay after the main window has gone; its reports then go nowhere.
    auto report = [weak = cx.weak_entity()](ui::App& app, std::string message) {
        weak.update(app, [&](Launcher& launcher, LauncherContext& cx) {
            launcher.log("error", message);
            cx.notify();
        });
    };
    auto opened = device::open_device_window(cx.app(), code.user_code, code.verification_uri, cancel, std::move(report));
    if (!opened.ok()) {
        // With the flag already stopped, the poll that sign_in_task starts next is handed a
        // stopped cancel.
        cancel.request_stop();
        return std::nullopt;
    }
    return opened.value();
}

ui::Task<void> sign_in_task(
    ui::App& app, ui::WeakEntity<Launcher> weak, std::optional<auth::Account> account, auth::CancelFlag cancel)
{
    // Every branch below fills outcome exactly once, so the dereference at the end always finds a
    // value.
    std::optional<auth::SignInResult<auth::Account>> outcome;
    std::optional<ui::WindowHandle> device_window;
    if (account) {
        auto refresh = app.start_job(
            [account = std::move(*account)]() mutable { return refresh_in_background(std::move(account)); });
        outcome.emplace(co_await refresh);
    } else {
        auto request = app.start_job(&request_code_in_background);
        auto code = co_await request;
        if (!code.ok()) {
            outcome.emplace(code.release_error());
        } else {
            // Runs only while the Launcher exists; device_window stays empty unless a window
            // actually opened.
            auto shown = weak.update(
                app, [&](Launcher&, LauncherContext& cx) { return show_device_window(code.value(), cancel, cx); });
            if (shown)
                device_window = *shown;
            // The job's stop is the sign-in's Cancel: an App going away cancels the sign-in.
            auto poll = app.start_job(
                [code = code.release_value()](std::stop_token cancel) mutable {
                    return poll_in_background(std::move(code), std::move(cancel));
                },
                std::move(cancel));
            outcome.emplace(co_await poll);
        }
    }
    // Already gone when Cancel or the player closed it; removing then does nothing.
    if (device_window)
        app.remove_window(*device_window);
    // When the Launcher is gone the outcome is dropped, a new account included, since saving
    // happens only in apply_sign_in_result.
    weak.update(app, [&](Launcher& launcher, LauncherContext& cx) { apply_sign_in_result(launcher, std::move(*outcome), cx); });
}

void apply_sign_in_result(Launcher& launcher, auth::SignInResult<auth::Account> outcome, LauncherContext& cx)
{
    if (outcome.ok()) {
        auto account = outcome.release_value();
        // The player is signed in for this run all the same; the log says why the next start
        // will not know the account.
        if (auto saved = auth::save_and_select(account); !saved.ok())
            launcher.log("error", fmt::format("Couldn't save the sign-in: {}", saved.error_text()));
        // Reloaded after the save, so the picker lists what the store holds, with or without the
        // new account.
        launcher.sign_in.accounts = auth::load_accounts().accounts;
        launcher.sign_in.account_menu_open = false;
        launcher.sign_in.selected = std::move(account);
        launcher.sign_in.state = LoginState::SignedIn;
        refresh_play_state(launcher);
        launcher.start_skin_load(cx);
    } else if (outcome.error().is_cancelled()) {
        // A cancel goes back to Existing while an account is still selected, or to New otherwise;
        // no error text is set.
        launcher.sign_in.state = launcher.sign_in.selected ? LoginState::Existing : LoginState::New;
    } else {
        launcher.sign_in.error = outcome.error().message;
        launcher.sign_in.state = LoginState::Failed;
    }
    cx.notify();
}

void microsoft_login_clicked(Launcher& launcher, const ui::ClickEvent&, ui::Window&, LauncherContext& cx)
{
    // The card also disables the button while Busy; this guard covers a click that arrives anyway.
    if (launcher.sign_in.state == LoginState::Busy)
        return;
    launcher.start_sign_in(std::nullopt, cx);
}

} // namespace vexmor::launcher
