// The launch job on its worker thread: the played account refreshed when its token is due, the
// other due accounts refreshed beside it, the store updated, and the fake game started.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "headless/auth/accounts.hpp"
#include "headless/mc/launch.hpp"
#include "headless/paths.hpp"
#include "launcher/accounts_due.hpp"
#include "launcher/game_launch.hpp"
#include "support/command.hpp"
#include "support/environment.hpp"
#include "support/game_lines.hpp"
#include "support/identity_server.hpp"

using namespace vexmor;
using auth::Account;
namespace fs = std::filesystem;

namespace {

// Token and refresh token are derived from the uuid, so a request can be traced to its account, as
// the "refresh-of-due-other" check does. The default expiry is an arbitrary fixed time.
Account make_account(std::string name, std::string uuid, std::uint64_t expires = 1700000000)
{
    return Account { name, uuid, "token-of-" + uuid, "refresh-of-" + uuid, expires };
}

// Keeps the input order, so the due-list checks also compare order.
std::vector<std::string> uuids_of(const std::vector<Account>& accounts)
{
    std::vector<std::string> uuids(accounts.size());
    std::transform(accounts.begin(), accounts.end(), uuids.begin(), [](const Account& a) { return a.uuid; });
    return uuids;
}

// Members are built in declaration order. dir exists before VEXMOR_HOME is set to its path, and
// identity is built before pointed's initialiser refers to it. The home directory holds the
// account store, received.txt and the game executable. VEXMOR_FAKE_GAME set to "lines" makes the
// fake game print the lines the output checks expect.
class LaunchJob : public ::testing::Test {
protected:
    test::TempDir dir;
    test::ScopedEnv home { "VEXMOR_HOME", dir.path().string() };
    test::ScopedEnv mode { "VEXMOR_FAKE_GAME", "lines" };
    test::IdentityServer identity;
    test::ScopedSettings pointed { [this](settings::Settings& s) { identity.point(s); } };
    mc::GameOutputHandle output = std::make_shared<mc::GameOutput>();

    // Each test starts with the fake game installed where launch_job looks for version "1.0.0".
    // AMissingGameIsTheStartsError removes it again.
    void SetUp() override
    {
        const fs::path executable = paths::game_executable_path("1.0.0");
        fs::create_directories(executable.parent_path());
        fs::copy_file(test::test_program("fake_game"), executable);
    }

    // The expiry is computed in signed arithmetic so a negative offset gives a past time: -5
    // yields now - 5. Every account carries "game-token", so a launch without a refresh passes
    // that token to the game.
    static auth::Account account_expiring_in(std::int64_t seconds, const std::string& uuid = "069a79f444e94726a5befca90e38aaf5")
    {
        return { "Steve", uuid, "game-token", "refresh-of-" + uuid,
            static_cast<std::uint64_t>(static_cast<std::int64_t>(auth::unix_now()) + seconds) };
    }

    // Takes the line after the "--accessToken" argument in the fake game's report. 14 is the
    // length of "--accessToken\n", so the substring runs from just after that marker to the next
    // line feed. The report must contain the marker.
    std::string received_token()
    {
        const std::string report = test::read_file(dir / "received.txt");
        auto at = report.find("--accessToken\n");
        return report.substr(at + 14, report.find('\n', at + 14) - at - 14);
    }
};

} // namespace

// 120 seconds ahead is outside the refresh margin, so no token request is made and the account is
// used unchanged.
TEST_F(LaunchJob, AFreshTokenIsUsedAsItIsAndTheAccountSelected)
{
    const auth::Account account = account_expiring_in(120);
    auto launched = launcher::launch_job(account, "1.0.0", output);
    ASSERT_TRUE(launched.ok()) << launched.error_text();
    test::wait_for_exit(launched->process.pid);
    EXPECT_EQ(launched->account, account);
    EXPECT_GT(launched->process.pid, 0);
    EXPECT_FALSE(launched->process.exit_status);
    EXPECT_TRUE(identity.received(test::IdentityServer::TOKEN).empty());
    EXPECT_EQ(received_token(), "game-token");
    EXPECT_EQ(auth::selected_account(), account);
}

// 59 seconds ahead is inside the 60-second margin seen in AccountsDueForRefresh, so exactly one
// token request is made. The new token reaches the launched account, the game and the stored
// selection.
TEST_F(LaunchJob, ADueTokenIsRefreshedBeforeTheStart)
{
    EXPECT_TRUE(auth::save_and_select(account_expiring_in(59)).ok());
    auto launched = launcher::launch_job(account_expiring_in(59), "1.0.0", output);
    ASSERT_TRUE(launched.ok()) << launched.error_text();
    test::wait_for_exit(launched->process.pid);
    ASSERT_EQ(identity.received(test::IdentityServer::TOKEN).size(), 1u);
    EXPECT_EQ(launched->account.token, test::IdentityServer::GAME_TOKEN);
    EXPECT_EQ(received_token(), test::IdentityServer::GAME_TOKEN);
    EXPECT_EQ(auth::selected_account()->token, test::IdentityServer::GAME_TOKEN);
}

// An already expired token whose refresh is refused ends the job before the game starts. No
// received.txt is written, and since nothing was saved, nothing is selected.
TEST_F(LaunchJob, AFailedRefreshEndsTheJobOnOneLineAndStartsNothing)
{
    identity.answer(test::IdentityServer::TOKEN, { { 400, R"({"error":"invalid_grant"})" } });
    auto launched = launcher::launch_job(account_expiring_in(-5), "1.0.0", output);
    ASSERT_FALSE(launched.ok());
    EXPECT_EQ(launched.error_text(), "Your sign-in has expired. Please log in again.");
    EXPECT_FALSE(fs::exists(dir / "received.txt"));
    EXPECT_FALSE(auth::selected_account());
}

// Only "due-other" is past its expiry, so the single token request carries its refresh token.
// Although "another-fresh" was selected last, the store's selection afterwards is the played
// account.
TEST_F(LaunchJob, OtherDueAccountsAreRefreshedBeforeTheGameStarts)
{
    EXPECT_TRUE(auth::save_and_select(account_expiring_in(3600, "fresh-other")).ok());
    EXPECT_TRUE(auth::save_and_select(account_expiring_in(-100, "due-other")).ok());
    EXPECT_TRUE(auth::save_and_select(account_expiring_in(7200, "another-fresh")).ok());
    const auth::Account playing = account_expiring_in(3600);

    auto launched = launcher::launch_job(playing, "1.0.0", output);
    ASSERT_TRUE(launched.ok()) << launched.error_text();
    test::wait_for_exit(launched->process.pid);
    const auto token_requests = identity.received(test::IdentityServer::TOKEN);
    ASSERT_EQ(token_requests.size(), 1u);
    EXPECT_EQ(token_requests[0].form_field("refresh_token"), "refresh-of-due-other");

    // The refresh has been stored by the time the job returns, and the played one is selected.
    const auto store = auth::load_accounts();
    EXPECT_EQ(store.selected, playing.uuid);
    EXPECT_TRUE(std::any_of(store.accounts.begin(), store.accounts.end(),
        [](const auth::Account& a) { return a.token == test::IdentityServer::GAME_TOKEN; }));
    EXPECT_EQ(received_token(), "game-token");
}

// The played account is fresh, so the only token request is the other account's, and its 400
// answer is ignored. The game still runs and its three output lines arrive.
TEST_F(LaunchJob, AnOtherAccountsFailedRefreshDoesNotStopTheGame)
{
    EXPECT_TRUE(auth::save_and_select(account_expiring_in(-100, "due-other")).ok());
    identity.answer(test::IdentityServer::TOKEN, { { 400, R"({"error":"invalid_grant"})" } });
    auto launched = launcher::launch_job(account_expiring_in(3600), "1.0.0", output);
    ASSERT_TRUE(launched.ok()) << launched.error_text();
    test::wait_for_exit(launched->process.pid);
    EXPECT_EQ(identity.received(test::IdentityServer::TOKEN).size(), 1u);
    EXPECT_EQ(test::collect_game_lines(*output, 3), std::vector<std::string>({ "a", "b", "c" }));
}

// The start error names the executable path followed by the operating system's message.
TEST_F(LaunchJob, AMissingGameIsTheStartsError)
{
    fs::remove(paths::game_executable_path("1.0.0"));
    auto result = launcher::launch_job(account_expiring_in(3600), "1.0.0", output);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error_text(), "couldn't start " + paths::game_executable_path("1.0.0").string()
            + " (No such file or directory (os error 2))");
}

// The played account was never saved, only "still-saved" was. After the refresh the store is left
// exactly as it was: one account, still selected.
TEST_F(LaunchJob, AnAccountLoggedOutWhileItsRefreshRanStaysOut)
{
    const auth::Account other = account_expiring_in(3600, "still-saved");
    EXPECT_TRUE(auth::save_and_select(other).ok());
    // The played account was saved when Play was pressed and is gone by the time its refresh
    // has answered, as after a Log Out in between.
    auto launched = launcher::launch_job(account_expiring_in(-5), "1.0.0", output);
    ASSERT_TRUE(launched.ok()) << launched.error_text();
    test::wait_for_exit(launched->process.pid);
    EXPECT_EQ(received_token(), test::IdentityServer::GAME_TOKEN) << "the game still starts with the new token";
    const auto store = auth::load_accounts();
    ASSERT_EQ(store.accounts.size(), 1u);
    EXPECT_EQ(store.accounts[0], other);
    EXPECT_EQ(store.selected, other.uuid);
}

// At the margin (now + 60) an account is not due, and one second inside it is. Expiry 0 and past
// times are due. The launching account's uuid is skipped even with expiry 0, and the due list
// keeps the input order.
TEST(AccountsDueForRefresh, OtherAccountsExpiringWithinTheMarginInOrder)
{
    const std::uint64_t now = 1700000000;
    std::vector<Account> accounts = {
        make_account("Zero", "zero", 0),
        make_account("Launching", "me", 0),
        make_account("AtMargin", "at", now + 60),
        make_account("InsideMargin", "inside", now + 59),
        make_account("Later", "later", now + 3600),
        make_account("Past", "past", now - 10),
    };
    auto due = launcher::collect_accounts_due_for_refresh(accounts, make_account("Me", "me"), now);
    EXPECT_EQ(uuids_of(due), (std::vector<std::string> { "zero", "inside", "past" }));
    // Checks that the whole account is returned, not just its uuid.
    EXPECT_EQ(due[1], accounts[3]);

    // With the real clock: expires 0 is always due, a day ahead never.
    auto by_clock = launcher::collect_accounts_due_for_refresh(
        { make_account("Zero", "zero", 0), make_account("Day", "day", auth::unix_now() + 86400) },
        make_account("Me", "me"));
    EXPECT_EQ(uuids_of(by_clock), std::vector<std::string> { "zero" });
}
