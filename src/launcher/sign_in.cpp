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

auth::SignInResult<auth::Account> poll_in_background(auth::DeviceCode code, auth::CancelFlag cancel)
{
    auto outcome = auth::poll_device_code(code, cancel);
    cancel.reset();
    return outcome;
}

auth::SignInResult<auth::Account> refresh_in_background(auth::Account account)
{
    return auth::refresh_sign_in(std::move(account));
}

std::optional<ui::WindowHandle> show_device_window(
    const auth::DeviceCode& code, const auth::CancelFlag& cancel, LauncherContext& cx)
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
        cancel->store(true);
        return std::nullopt;
    }
    return opened.value();
}

ui::Task<void> sign_in_task(
    ui::App& app, ui::WeakEntity<Launcher> weak, std::optional<auth::Account> account, auth::CancelFlag cancel)
{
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
            auto shown = weak.update(
                app, [&](Launcher&, LauncherContext& cx) { return show_device_window(code.value(), cancel, cx); });
            if (shown)
                device_window = *shown;
            auto poll = app.start_job([code = code.release_value(), cancel = std::move(cancel)](std::stop_token stop) mutable {
                // An App going away hears of its sign-in as a Cancel, ending the poll's wait.
                std::stop_callback on_stop(stop, [flag = cancel] { flag->store(true); });
                return poll_in_background(std::move(code), std::move(cancel));
            });
            outcome.emplace(co_await poll);
        }
    }
    // Already gone when Cancel or the player closed it; removing then does nothing.
    if (device_window)
        app.remove_window(*device_window);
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
        launcher.accounts = auth::load_accounts().accounts;
        launcher.account_menu_open = false;
        launcher.selected = std::move(account);
        launcher.login_state = LoginState::SignedIn;
        refresh_play_state(launcher, Offline::No);
        launcher.start_skin_load(cx);
    } else if (outcome.error().is_cancelled()) {
        launcher.login_state = launcher.selected ? LoginState::Existing : LoginState::New;
    } else {
        launcher.sign_in_error = outcome.error().message;
        launcher.login_state = LoginState::Failed;
    }
    cx.notify();
}

void Launcher::start_sign_in(std::optional<auth::Account> account, ui::Context<Launcher>& cx)
{
    login_state = LoginState::Busy;
    cx.notify();
    auto cancel = auth::make_cancel_flag();
    // A sign-in outlives its window (the device window stays and the poll goes on), but not
    // the application: quitting must not wait for a code that nobody will enter.
    cx.app().on_teardown([weak = std::weak_ptr(cancel)] {
        if (auto flag = weak.lock())
            flag->store(true);
    });
    cx.app().spawn(sign_in_task(cx.app(), cx.weak_entity(), std::move(account), std::move(cancel)));
}

void microsoft_login_clicked(Launcher& launcher, const ui::ClickEvent&, ui::Window&, LauncherContext& cx)
{
    if (launcher.login_state == LoginState::Busy)
        return;
    launcher.start_sign_in(std::nullopt, cx);
}

} // namespace vexmor::launcher
