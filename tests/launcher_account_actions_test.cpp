// The card's and the home view's account handlers that need no sign-in, clicked in a main
// window over a real accounts store: continuing with a saved account, logging out, the picker
// and its rows, and Switch User, with the LoginState each leads to.

#include <gtest/gtest.h>

#include "headless/auth/accounts.hpp"
#include "headless/paths.hpp"
#include "support/launcher_world.hpp"

using namespace vexmor;
using launcher::Launcher;
using launcher::LoginState;
using test::IdentityServer;
namespace fs = std::filesystem;

namespace {

// Two saved accounts, the second selected; the card offers it.
struct TwoAccounts {
    test::LauncherWorld world;
    auth::Account alex = test::LauncherWorld::account("Alex", "u1");
    auth::Account blake = test::LauncherWorld::account("Blake", "u2");
    std::unique_ptr<test::MainWindowDriver> driver;

    explicit TwoAccounts(std::uint64_t blake_expires = 0)
    {
        world.publish_manifest("", "");
        if (blake_expires != 0)
            blake.expires = blake_expires;
        EXPECT_TRUE(auth::save_and_select(alex).ok());
        EXPECT_TRUE(auth::save_and_select(blake).ok());
        driver = std::make_unique<test::MainWindowDriver>(LoginState::Existing, auth::selected_account());
    }
    const Launcher& state() { return driver->state(); }
};

} // namespace

TEST(AccountActions, PlayWithAnAccountThatIsNotDueSignsStraightIn)
{
    TwoAccounts t;
    ASSERT_TRUE(t.driver->click("existing-play"));
    EXPECT_EQ(t.state().sign_in.state, LoginState::SignedIn);
    ASSERT_TRUE(t.state().sign_in.selected.has_value());
    EXPECT_EQ(*t.state().sign_in.selected, t.blake);
    ASSERT_TRUE(t.driver->window()->find("play")) << "the home view's bottom bar";
}

TEST(AccountActions, PlayWithADueAccountHandsItToTheRefresh)
{
    struct Case {
        std::int64_t expires_in;
        bool due;
    };
    // The handler reads the clock itself, a moment after the account was made: the cases keep
    // clear of the exact margin, which the store's own tests pin down.
    for (const auto& c : { Case { 30, true }, Case { 58, true }, Case { 62, false }, Case { 3600, false } }) {
        TwoAccounts t(auth::unix_now() + static_cast<std::uint64_t>(c.expires_in));
        // A refresh's answer waits until the state in flight has been looked at: on a busy
        // machine the whole chain could otherwise end within the click.
        t.world.identity.latch().hold(IdentityServer::TOKEN);
        ASSERT_TRUE(t.driver->click("existing-play"));
        if (c.due) {
            ASSERT_TRUE(t.world.identity.latch().wait_until_held(IdentityServer::TOKEN)) << c.expires_in;
            EXPECT_FALSE(t.state().sign_in.selected.has_value()) << c.expires_in << ": none while the refresh runs";
            EXPECT_NE(t.state().sign_in.state, LoginState::SignedIn) << c.expires_in;
        } else {
            EXPECT_EQ(t.state().sign_in.state, LoginState::SignedIn) << c.expires_in;
        }
        t.world.identity.latch().release(IdentityServer::TOKEN);
    }
}

TEST(AccountActions, LogOutSelectsWhatTheStoreHoldsNext)
{
    TwoAccounts t;
    ASSERT_TRUE(t.driver->click("existing-user"));
    ASSERT_TRUE(t.state().sign_in.account_menu_open);
    ASSERT_TRUE(t.driver->click("existing-out"));
    EXPECT_EQ(t.state().sign_in.state, LoginState::Existing);
    EXPECT_FALSE(t.state().sign_in.account_menu_open);
    ASSERT_EQ(t.state().sign_in.accounts.size(), 1u);
    ASSERT_TRUE(t.state().sign_in.selected.has_value());
    EXPECT_EQ(t.state().sign_in.selected->uuid, "u1");
    EXPECT_EQ(auth::load_accounts().accounts.size(), 1u);

    ASSERT_TRUE(t.driver->click("existing-out"));
    EXPECT_EQ(t.state().sign_in.state, LoginState::New);
    EXPECT_FALSE(t.state().sign_in.selected.has_value());
    EXPECT_TRUE(t.state().sign_in.accounts.empty());
    EXPECT_FALSE(fs::exists(paths::accounts_path())) << "the last account's removal deletes the file";
}

TEST(AccountActions, PickerOpensClosesAndChoosesByUuid)
{
    TwoAccounts t;
    ASSERT_TRUE(t.driver->click("existing-user"));
    EXPECT_TRUE(t.state().sign_in.account_menu_open);
    ASSERT_TRUE(t.driver->click("existing-user"));
    EXPECT_FALSE(t.state().sign_in.account_menu_open);
    ASSERT_TRUE(t.driver->click("existing-user"));
    ASSERT_TRUE(t.driver->click("account-0"));
    EXPECT_FALSE(t.state().sign_in.account_menu_open);
    EXPECT_EQ(t.state().sign_in.state, LoginState::Existing) << "a row changes the account, not the screen";
    ASSERT_TRUE(t.state().sign_in.selected.has_value());
    EXPECT_EQ(t.state().sign_in.selected->uuid, "u1");
    EXPECT_EQ(auth::load_accounts().selected, "u1");

    // Picking another account and then pressing Play shows that account on the home view.
    ASSERT_TRUE(t.driver->click("existing-play"));
    EXPECT_EQ(t.state().sign_in.state, LoginState::SignedIn);
    EXPECT_EQ(t.state().sign_in.selected->name, "Alex");
}

TEST(AccountActions, SwitchUserKeepsTheAccountSavedAndSelected)
{
    TwoAccounts t;
    ASSERT_TRUE(t.driver->click("existing-play"));
    ASSERT_TRUE(t.driver->click("switch-user"));
    EXPECT_EQ(t.state().sign_in.state, LoginState::Existing);
    ASSERT_TRUE(t.state().sign_in.selected.has_value());
    EXPECT_EQ(t.state().sign_in.selected->uuid, "u2");
    EXPECT_EQ(auth::load_accounts().accounts.size(), 2u);

    // Without a selected account Switch User leads to the plain card.
    t.driver->opened.launcher.upgrade()->update(t.driver->app, [](Launcher& l, ui::Context<Launcher>& cx) {
        l.sign_in.selected.reset();
        l.sign_in.state = LoginState::SignedIn;
        cx.notify();
    });
    ASSERT_TRUE(t.driver->click("switch-user"));
    EXPECT_EQ(t.state().sign_in.state, LoginState::New);
}
