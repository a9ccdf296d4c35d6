/*
 * Click handlers for the sign-in card and the account picker. Each changes launcher.sign_in and
 * then calls cx.notify for a repaint. Handlers that touch the account store read the accounts and
 * the selection back from it afterwards rather than trusting their own edit, so a failed save
 * still leaves the window matching the store. card_state maps the selection to a card screen:
 * Existing when an account is offered, New otherwise.
 */
#include "launcher/account_actions.hpp"

#include <utility>

#include "headless/auth/accounts.hpp"

namespace vexmor::launcher {

namespace {

LoginState card_state(const Launcher& launcher)
{
    return launcher.sign_in.selected ? LoginState::Existing : LoginState::New;
}

} // namespace

void existing_play_clicked(Launcher& launcher, const ui::ClickEvent&, ui::Window&, LauncherContext& cx)
{
    // The selection is taken out first. On the refresh path it stays empty while start_sign_in
    // runs; otherwise it is put back below.
    auto account = std::exchange(launcher.sign_in.selected, std::nullopt);
    if (account && auth::is_due_for_refresh(*account, auth::unix_now())) {
        // No account is selected while the refresh runs; its result selects the refreshed one.
        launcher.start_sign_in(std::move(account), cx);
        cx.notify();
        return;
    }
    launcher.sign_in.selected = std::move(account);
    launcher.sign_in.state = LoginState::SignedIn;
    launcher.start_skin_load(cx);
    cx.notify();
}

void log_out_clicked(Launcher& launcher, const ui::ClickEvent&, ui::Window&, LauncherContext& cx)
{
    // A failed removal is ignored because the store is read back right after it.
    if (auto account = std::exchange(launcher.sign_in.selected, std::nullopt))
        ignore_failure(auth::remove_account(account->uuid), "the window shows what the store holds after it");
    launcher.sign_in.accounts = auth::load_accounts().accounts;
    launcher.sign_in.selected = auth::selected_account();
    launcher.sign_in.account_menu_open = false;
    launcher.sign_in.state = card_state(launcher);
    cx.notify();
}

void toggle_account_picker(Launcher& launcher, const ui::ClickEvent&, ui::Window&, LauncherContext& cx)
{
    launcher.sign_in.account_menu_open = !launcher.sign_in.account_menu_open;
    cx.notify();
}

void account_row_clicked(Launcher& launcher, const std::string& uuid, ui::Window&, LauncherContext& cx)
{
    ignore_failure(auth::select_account(uuid), "the window shows what the store holds after it");
    launcher.sign_in.selected = auth::selected_account();
    launcher.sign_in.account_menu_open = false;
    cx.notify();
}

void switch_user_clicked(Launcher& launcher, const ui::ClickEvent&, ui::Window&, LauncherContext& cx)
{
    // The account stays selected and saved; only the screen changes.
    launcher.sign_in.state = card_state(launcher);
    cx.notify();
}

} // namespace vexmor::launcher
