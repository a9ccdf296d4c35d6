// The main window's sign-in flow against the loopback identity server: a new device-code
// sign-in with its window, Cancel, a window closed by the player, refused and failing steps,
// a refresh of a due account, and windows that go while a sign-in runs.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "headless/auth/accounts.hpp"
#include "headless/paths.hpp"
#include "launcher/main_window.hpp"
#include "launcher/sign_in.hpp"
#include "support/element_checks.hpp"
#include "support/identity_server.hpp"
#include "support/loopback.hpp"
#include "support/main_window_driver.hpp"
#include "ui/app.hpp"
#include "windowed/device.hpp"

using namespace vexmor;
using namespace std::chrono_literals;
using launcher::Launcher;
using launcher::LoginState;
using test::CannedAnswer;
using test::IdentityServer;

namespace {

// Token-endpoint answer for a code not yet approved. Each queued copy costs one poll round, so two
// copies followed by tokens() make three token requests in all.
const char* PENDING = R"({"error":"authorization_pending","error_description":"AADSTS70016: Pending end-user authorization."})";
// Verification address put into the device-code answer. Tests compare both the shown text and the
// list of opened URLs against it.
const char* VERIFICATION_URI = "https://login.example.test/device";

// Builds the device-code endpoint's 200 answer with the server's user and device codes. The poll
// interval is fixed at 1, which is why each pending round takes about a second of wall time; only
// the expiry and the address vary per case.
CannedAnswer device_code_answer(int expires_in = 900, const char* verification_uri = VERIFICATION_URI)
{
    return { 200,
        fmt::format(R"({{"user_code":"{}","device_code":"{}","verification_uri":"{}","expires_in":{},"interval":1}})",
            IdentityServer::USER_CODE, IdentityServer::DEVICE_CODE_VALUE, verification_uri, expires_in) };
}

// A stored account whose tokens differ from the server's fresh ones, so a test can tell an old
// account from a refreshed one. expires is in Unix seconds and is set relative to
// auth::unix_now(): for example +30 for a due account, or 0 for one already past.
auth::Account saved_account(std::string name, std::string uuid, std::uint64_t expires)
{
    return { .name = std::move(name), .uuid = std::move(uuid), .token = "old-game-token",
        .refresh = "old-refresh-token", .expires = expires };
}

// Members are initialised in declaration order. The settings lambda reads server and nowhere, so
// both must come before it, and app must exist before main is opened on it.
class SignInFlow : public ::testing::Test {
protected:
    test::LauncherHome home;
    IdentityServer server;
    // The skin load that follows a sign-in must not leave this machine.
    std::string nowhere = home.nowhere.base_url() + "/";
    // The override holds for the fixture's whole life. server.point aims the identity endpoints at
    // the loopback server, and both skin addresses lead to home.nowhere, so the skin load after a
    // sign-in never gets a real texture.
    test::ScopedSettings settings { [this](settings::Settings& s) {
        server.point(s);
        s.session_profile_url = nowhere + "session/minecraft/profile/";
        s.texture_base_url = nowhere;
    } };
    // Headless app. Tests read back what the buttons did through read_from_clipboard() and
    // opened_urls() instead of a desktop.
    ui::App app { ui::Platform::Headless };
    launcher::MainWindow main;
    // Counts every window the app reports closed, the main window included. Tests that rely on it
    // either reset it after open() or only check that it stayed 0.
    int windows_closed = 0;

    void SetUp() override
    {
        // Default device-code answer for every test. Cases needing another expiry, another address
        // or a refusal replace it before the click.
        server.answer(IdentityServer::DEVICE_CODE, { device_code_answer() });
        // Registered once per fixture, so in a test that loops over cases the count grows across
        // iterations unless reset.
        app.on_window_closed([this](ui::App&) { ++windows_closed; });
    }

    // Each call replaces main with a freshly opened window. Loops call it again after removing the
    // previous main window. Running until idle lets the first render and startup work settle
    // before any click.
    void open(LoginState state, std::optional<auth::Account> selected = std::nullopt)
    {
        main = launcher::open_main_window(app, state, false, std::move(selected));
        app.run_until_idle();
    }

    // Upgrades without a check, so it may only be used while the Launcher is alive. Waits that can
    // outlive the window go through state_is instead.
    const Launcher& launcher() { return main.launcher.upgrade()->read(); }

    template <typename F>
    void update(F f)
    {
        // Gives f the mutable Launcher and a context it can start tasks from, as start_sign_in and
        // start_skin_load need.
        main.launcher.update(app, [&](Launcher& l, ui::Context<Launcher>& cx) { f(l, cx); });
    }

    // Each poll waits one second, so a sign-in takes a few.
    bool wait_for(const std::function<bool()>& done, std::chrono::seconds limit = 20s)
    {
        // Pumps the app until done() holds or limit passes, and returns whether done() was
        // reached. 20 s leaves room for several one-second poll rounds plus the steps after
        // approval.
        return app.run_until(done, limit);
    }

    // The main window's handle is known, so the first other window in app.windows() is taken to be
    // the device-code window.
    std::optional<ui::WindowHandle> device_window()
    {
        for (auto handle : app.windows())
            if (handle != main.window)
                return handle;
        return std::nullopt;
    }

    // Checks is_gone() before upgrading. A gone Launcher makes this false for every state, so
    // !state_is(LoginState::Busy) also ends a wait once the main window has been removed.
    bool state_is(LoginState state) { return !main.launcher.is_gone() && launcher().sign_in.state == state; }

    // Replaces the token endpoint's queue. Answers are served in order, one per request.
    void token_answers(std::vector<CannedAnswer> answers) { server.answer(IdentityServer::TOKEN, std::move(answers)); }
    // Successful token answer. With the other endpoints at their defaults, it carries a sign-in
    // through to a game profile.
    static CannedAnswer tokens()
    {
        return { 200,
            fmt::format(R"({{"token_type":"Bearer","access_token":"{}","refresh_token":"{}","expires_in":3600}})",
                IdentityServer::MS_ACCESS_TOKEN, IdentityServer::MS_REFRESH_TOKEN) };
    }
};

} // namespace

TEST_F(SignInFlow, NewSignInShowsTheCodeAndSignsInAfterApproval)
{
    // Two pending rounds, then approval on the third poll, about two seconds after polling starts.
    token_answers({ { 400, PENDING }, { 400, PENDING }, tokens() });
    open(LoginState::New);
    // The click goes through element lookup on the main window, as a player's would. The state
    // must be Busy at once, before any answer from the server.
    ASSERT_TRUE(test::click_element(app, main.window, "microsoft"));
    EXPECT_EQ(launcher().sign_in.state, LoginState::Busy);

    // The device window opens only after the device-code request has been answered, so it is
    // waited for rather than expected right away.
    ASSERT_TRUE(wait_for([&] { return device_window().has_value(); }));
    auto device = *device_window();
    auto* window = app.window(device);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->options().title, "Microsoft Login");
    // The exact content size and the button rectangles below pin the dialog's layout. Any change
    // to its padding, font or button widths must update these numbers.
    EXPECT_EQ(window->content_size(), (ui::Size { 440, 78 }));
    EXPECT_FALSE(window->options().resizable);
    EXPECT_TRUE(test::contains(test::texts_shown(app, device),
        fmt::format("To sign in, use a web browser to open the page {} and enter the code {} to authenticate.",
            VERIFICATION_URI, IdentityServer::USER_CODE)));
    EXPECT_EQ(window->bounds_of("copy-code"), (ui::Rect { 191, 50, 85, 23 }));
    EXPECT_EQ(window->bounds_of("open-link"), (ui::Rect { 281, 50, 79, 23 }));
    EXPECT_EQ(window->bounds_of("cancel"), (ui::Rect { 365, 50, 65, 23 }));

    // Clicking copy twice checks that the clipboard holds one entry, replaced each time, not two.
    ASSERT_TRUE(test::click_element(app, device, "copy-code"));
    ASSERT_TRUE(test::click_element(app, device, "copy-code"));
    EXPECT_EQ(app.read_from_clipboard(), std::optional<std::string>(IdentityServer::USER_CODE)) << "one entry, replaced";
    // An https address passes the link check, so it appears exactly once in opened_urls().
    ASSERT_TRUE(test::click_element(app, device, "open-link"));
    EXPECT_EQ(app.opened_urls(), std::vector<std::string> { VERIFICATION_URI });
    EXPECT_NE(app.window(device), nullptr) << "the window stays open";

    // Polling carries on with the window open. Success comes only from the third queued token
    // answer.
    ASSERT_TRUE(wait_for([&] { return state_is(LoginState::SignedIn); }));
    EXPECT_EQ(server.received(IdentityServer::TOKEN).size(), 3u) << "two pending rounds, then approval";
    EXPECT_FALSE(device_window().has_value()) << "closed when polling ended";
    ASSERT_TRUE(launcher().sign_in.selected.has_value());
    EXPECT_EQ(launcher().sign_in.selected->name, IdentityServer::PROFILE_NAME);
    EXPECT_EQ(launcher().sign_in.selected->uuid, IdentityServer::PROFILE_ID);
    EXPECT_EQ(launcher().sign_in.selected->token, IdentityServer::GAME_TOKEN);
    ASSERT_EQ(launcher().sign_in.accounts.size(), 1u);
    // Reads the store back from disk, so this proves the account was both written and selected by
    // its profile id, not only held in memory.
    auto stored = auth::load_accounts();
    EXPECT_EQ(stored.selected, IdentityServer::PROFILE_ID);
    ASSERT_EQ(stored.accounts.size(), 1u);
    EXPECT_EQ(stored.accounts[0], *launcher().sign_in.selected);
    EXPECT_FALSE(launcher().sign_in.account_menu_open);
    // skin_owner set to the new profile id shows that a skin load started. Its server is the
    // nowhere address, so the figure itself is not checked.
    EXPECT_EQ(launcher().preview.skin_owner, std::optional<std::string>(IdentityServer::PROFILE_ID)) << "its skin starts loading";
}

TEST_F(SignInFlow, OpenLinkRefusesAnAddressThatIsNoWebPageAndLogsIt)
{
    // A file: address as the verification page. open-link must refuse it, while the token queue's
    // pending answer keeps the sign-in running.
    server.answer(IdentityServer::DEVICE_CODE, { device_code_answer(900, "file:///etc/passwd") });
    token_answers({ { 400, PENDING } });
    open(LoginState::New);
    ASSERT_TRUE(test::click_element(app, main.window, "microsoft"));
    ASSERT_TRUE(wait_for([&] { return device_window().has_value(); }));
    // The release check may log its own errors meanwhile: count the device window's lines.
    auto refusals = [&] {
        return std::count_if(launcher().log_tab.lines.begin(), launcher().log_tab.lines.end(),
            [](const std::string& line) { return line.find("sign-in page") != std::string::npos; });
    };
    ASSERT_TRUE(test::click_element(app, *device_window(), "open-link"));
    EXPECT_TRUE(app.opened_urls().empty());
    // A second refusal line for the one click would fail here.
    ASSERT_EQ(refusals(), 1);
    EXPECT_TRUE(std::any_of(launcher().log_tab.lines.begin(), launcher().log_tab.lines.end(), [](const std::string& line) {
        return line.ends_with(
            "[error] Couldn't open the sign-in page file:///etc/passwd: only http and https addresses are opened");
    }));
    // The refusal stays inside the button's handler: polling still gets pending answers and the
    // state stays Busy.
    EXPECT_EQ(launcher().sign_in.state, LoginState::Busy) << "the sign-in goes on";
    // Cancel ends the poll, so the test does not run on until the 900 s code expires.
    ASSERT_TRUE(test::click_element(app, *device_window(), "cancel"));
    ASSERT_TRUE(wait_for([&] { return !state_is(LoginState::Busy); }, 5s));
}

TEST_F(SignInFlow, TwoQuickClicksRunOneSignIn)
{
    // Only one pending answer is needed, because the test cancels before approval.
    token_answers({ { 400, PENDING } });
    open(LoginState::New);
    // Code requests are held, so that a second sign-in's would be waiting beside the first.
    server.latch().hold(IdentityServer::DEVICE_CODE);
    ASSERT_TRUE(test::click_element(app, main.window, "microsoft"));
    // The second click reaches the handler directly: the card draws the button disabled now.
    update([](Launcher& l, ui::Context<Launcher>& cx) {
        // Only the main window exists at this point, so windows().front() is it. The handler is
        // then called with that window as the real click would pass it.
        auto* window = cx.app().window(cx.app().windows().front());
        launcher::microsoft_login_clicked(l, ui::ClickEvent {}, *window, cx);
    });
    // Lets any work the second call scheduled reach the server before the count is checked.
    app.run_until_idle();
    ASSERT_TRUE(server.latch().wait_until_held(IdentityServer::DEVICE_CODE));
    // Waiting for a second held request, with a 1.5 s bound, must fail: false here means only one
    // code request was made.
    EXPECT_FALSE(server.latch().wait_until_held(IdentityServer::DEVICE_CODE, 2, 1500ms)) << "a second code request";
    server.latch().release(IdentityServer::DEVICE_CODE);
    ASSERT_TRUE(wait_for([&] { return device_window().has_value(); }));
    // Once released, there is exactly one code request and one device window, two windows counting
    // the main one.
    EXPECT_EQ(server.received(IdentityServer::DEVICE_CODE).size(), 1u);
    EXPECT_EQ(app.windows().size(), 2u);
    // Ends the running poll before the fixture is torn down.
    ASSERT_TRUE(test::click_element(app, *device_window(), "cancel"));
}

TEST_F(SignInFlow, CancelReturnsToTheCardItCameFrom)
{
    struct Case {
        const char* name;
        bool with_account;
        LoginState expected;
    };
    // Cancel returns to the card the sign-in started from. With an account it is Existing, without
    // one New.
    const Case cases[] = {
        { "an account selected", true, LoginState::Existing },
        { "no account", false, LoginState::New },
    };
    // Set once for both cases. A pending answer keeps each case's poll waiting until Cancel.
    token_answers({ { 400, PENDING } });
    for (const auto& c : cases) {
        std::optional<auth::Account> selected;
        if (c.with_account)
            selected = saved_account("Alex", "0f0e0d0c0b0a09080706050403020100", auth::unix_now() + 3600);
        // The account is only handed to the window, never saved, which is why no accounts.json is
        // expected afterwards.
        open(c.with_account ? LoginState::Existing : LoginState::New, selected);
        // Remembers the log's length, so only lines written after the click are checked.
        auto lines_before = launcher().log_tab.lines.size();
        ASSERT_TRUE(test::click_element(app, main.window, "microsoft")) << c.name;
        ASSERT_TRUE(wait_for([&] { return device_window().has_value(); })) << c.name;
        auto device = *device_window();
        auto cancel = app.window(device)->find("cancel");
        ASSERT_NE(cancel, nullptr);
        ASSERT_TRUE(test::click_element(app, device, "cancel")) << c.name;
        // The window disappears inside the click itself, before the poll has noticed the cancel.
        EXPECT_EQ(app.window(device), nullptr) << c.name << ": the window goes at once";
        // The state leaves Busy only when the poll task has ended, which may take up to one poll
        // interval.
        ASSERT_TRUE(wait_for([&] { return !state_is(LoginState::Busy); }, 5s)) << c.name;
        EXPECT_EQ(launcher().sign_in.state, c.expected) << c.name;
        EXPECT_EQ(launcher().sign_in.error, "") << c.name;
        // The release check may log meanwhile; the sign-in itself says nothing.
        for (auto i = lines_before; i < launcher().log_tab.lines.size(); ++i) {
            const auto& line = launcher().log_tab.lines[i];
            EXPECT_EQ(line.find("ign"), std::string::npos) << c.name << ": " << line;
            EXPECT_EQ(line.find("ancel"), std::string::npos) << c.name << ": " << line;
        }
        EXPECT_FALSE(std::filesystem::exists(paths::launcher_dir() / "accounts.json")) << c.name;
        // Removing the main window ends the case, so the next open() starts from a clean window.
        app.remove_window(main.window);
        app.run_until_idle();
    }
}

TEST_F(SignInFlow, ClosingTheDeviceWindowLeavesThePollRunning)
{
    struct Case {
        const char* name;
        int expires_in;
        std::vector<CannedAnswer> answers;
        LoginState expected;
        const char* error;
    };
    const Case cases[] = {
        { "approved later", 900, { { 400, PENDING }, { 400, PENDING }, tokens() }, LoginState::SignedIn, "" },
        // The poll's clock counts whole seconds, so a code that expires in one second may have
        // expired before its first poll; in two it never has.
        { "the code expires", 2, { { 400, PENDING } }, LoginState::Failed,
            "The code expired.\nPlease try logging in again." },
    };
    for (const auto& c : cases) {
        // Each case gets its own expiry before the window opens.
        server.answer(IdentityServer::DEVICE_CODE, { device_code_answer(c.expires_in) });
        token_answers(c.answers);
        open(LoginState::New);
        // The first poll's answer waits, so the sign-in is still running when the test looks,
        // however long closing the window takes against a code that expires in seconds.
        server.latch().hold(IdentityServer::TOKEN);
        ASSERT_TRUE(test::click_element(app, main.window, "microsoft")) << c.name;
        ASSERT_TRUE(wait_for([&] { return device_window().has_value(); })) << c.name;
        // Waits until the first poll is really held, so the window is closed while a token request
        // is in flight.
        ASSERT_TRUE(server.latch().wait_until_held(IdentityServer::TOKEN)) << c.name;
        // What the title bar's close button does.
        app.remove_window(*device_window());
        app.run_until_idle();
        // Closing the window does not cancel the sign-in: the state stays Busy.
        EXPECT_EQ(launcher().sign_in.state, LoginState::Busy) << c.name << ": still signing in";
        server.latch().release(IdentityServer::TOKEN);
        // After release, the first case continues to approval. In the second case the 2 s code
        // expires while polls go on, and the sign-in fails with the expiry text.
        ASSERT_TRUE(wait_for([&] { return !state_is(LoginState::Busy); })) << c.name;
        EXPECT_EQ(launcher().sign_in.state, c.expected) << c.name;
        EXPECT_EQ(launcher().sign_in.error, c.error) << c.name;
        // Only the main window is left, because no device window was reopened.
        EXPECT_EQ(app.windows().size(), 1u) << c.name;
        app.remove_window(main.window);
        app.run_until_idle();
    }
}

TEST_F(SignInFlow, RefusedCodeRequestOpensNoWindowAndShowsWhy)
{
    // A refusal whose description carries a second, CRLF-separated line after the message.
    server.answer(IdentityServer::DEVICE_CODE,
        { { 400, R"({"error":"invalid_client","error_description":"AADSTS700016: Application not found.\r\nTrace ID: 1"})" } });
    open(LoginState::New);
    ASSERT_TRUE(test::click_element(app, main.window, "microsoft"));
    ASSERT_TRUE(wait_for([&] { return !state_is(LoginState::Busy); }));
    EXPECT_EQ(launcher().sign_in.state, LoginState::Failed);
    // The shown error is a fixed heading, a newline, then the description cut at its line break.
    // "AADSTS700016: Application not found.\r\nTrace ID: 1" becomes "AADSTS700016: Application not
    // found.", without the trace line.
    EXPECT_EQ(launcher().sign_in.error, "Microsoft refused to start the sign-in.\nAADSTS700016: Application not found.");
    // Nothing closed and a single window mean that no device window was ever opened.
    EXPECT_EQ(windows_closed, 0) << "no device window was opened";
    EXPECT_EQ(app.windows().size(), 1u);
    // Each line of the error appears on the card as its own text.
    auto texts = test::texts_shown(app, main.window);
    EXPECT_TRUE(test::contains(texts, "Microsoft refused to start the sign-in."));
    EXPECT_TRUE(test::contains(texts, "AADSTS700016: Application not found."));
}

TEST_F(SignInFlow, FailingStepAfterApprovalShowsItsText)
{
    struct Case {
        const char* name;
        const char* path;
        CannedAnswer answer;
        const char* shown;
    };
    // Each case fails one step after approval. A null shown means only a non-empty error is
    // checked, because its wording comes from deeper code.
    const Case cases[] = {
        { "declined", IdentityServer::TOKEN, { 400, R"({"error":"authorization_declined"})" },
            "The sign-in was declined." },
        { "Xbox Live answers no token", IdentityServer::USER_AUTH, { 200, "not json" }, nullptr },
        { "no game profile", IdentityServer::PROFILE, { 404, R"({"error":"NOT_FOUND"})" }, nullptr },
    };
    for (const auto& c : cases) {
        // Each case against a server of its own, every other path answering as it should.
        IdentityServer fresh;
        // The override lives for this iteration only, pointing the window at this case's server.
        test::ScopedSettings use_fresh([&](settings::Settings& s) { fresh.point(s); });
        fresh.answer(IdentityServer::DEVICE_CODE, { device_code_answer() });
        fresh.answer(IdentityServer::TOKEN, { tokens() });
        // Called after the defaults, this replaces the path's queue. For "declined" it replaces
        // tokens() on the token endpoint, so the first poll gets the refusal.
        fresh.answer(c.path, { c.answer });
        open(LoginState::New);
        ASSERT_TRUE(test::click_element(app, main.window, "microsoft")) << c.name;
        ASSERT_TRUE(wait_for([&] { return !state_is(LoginState::Busy); })) << c.name;
        EXPECT_EQ(launcher().sign_in.state, LoginState::Failed) << c.name;
        EXPECT_FALSE(launcher().sign_in.error.empty()) << c.name;
        if (c.shown) {
            EXPECT_EQ(launcher().sign_in.error, c.shown) << c.name;
        }
        // Cut at the first newline. With no newline, find returns npos and the whole error is
        // kept.
        auto first_line = launcher().sign_in.error.substr(0, launcher().sign_in.error.find('\n'));
        EXPECT_TRUE(test::contains(test::texts_shown(app, main.window), first_line)) << c.name << ": " << first_line;
        // A failed sign-in leaves no account file behind.
        EXPECT_FALSE(std::filesystem::exists(paths::launcher_dir() / "accounts.json")) << c.name;
        app.remove_window(main.window);
        app.run_until_idle();
    }
}

TEST_F(SignInFlow, DueAccountIsRefreshedWithoutADeviceWindow)
{
    struct Case {
        const char* name;
        CannedAnswer token_answer;
        LoginState expected;
        const char* error;
    };
    const Case cases[] = {
        { "refresh succeeds", tokens(), LoginState::SignedIn, "" },
        { "refresh refused", { 400, R"({"error":"invalid_grant"})" }, LoginState::Failed,
            "Your sign-in has expired.\nPlease log in again." },
    };
    for (const auto& c : cases) {
        token_answers({ c.token_answer });
        // Expires 30 s from now, which this test relies on being due for a refresh when Play is
        // clicked.
        auto due = saved_account("Alex", IdentityServer::PROFILE_ID, auth::unix_now() + 30);
        // Saved and selected on disk, so a successful refresh has a stored account to overwrite,
        // and a refused one can be compared unchanged.
        EXPECT_TRUE(auth::save_and_select(due).ok());
        open(LoginState::Existing, due);
        // Reset after open(), so closes from earlier cases and the previous main window are not
        // counted.
        windows_closed = 0;
        // The fixture's server lives across cases, so earlier token requests are counted and only
        // the increase is checked.
        auto earlier_requests = server.received(IdentityServer::TOKEN).size();
        // Holding the refresh keeps the sign-in Busy long enough to check the state in between.
        server.latch().hold(IdentityServer::TOKEN);
        ASSERT_TRUE(test::click_element(app, main.window, "existing-play")) << c.name;
        ASSERT_TRUE(server.latch().wait_until_held(IdentityServer::TOKEN)) << c.name;
        app.run_until_idle();
        EXPECT_EQ(launcher().sign_in.state, LoginState::Busy) << c.name;
        // The selected account is cleared while its refresh runs.
        EXPECT_EQ(launcher().sign_in.selected, std::nullopt) << c.name << ": none selected while the refresh runs";
        server.latch().release(IdentityServer::TOKEN);
        ASSERT_TRUE(wait_for([&] { return !state_is(LoginState::Busy); })) << c.name;
        EXPECT_EQ(launcher().sign_in.state, c.expected) << c.name;
        EXPECT_EQ(launcher().sign_in.error, c.error) << c.name;
        EXPECT_EQ(windows_closed, 0) << c.name << ": no device window";
        // A refresh never asks for a device code.
        EXPECT_TRUE(server.received(IdentityServer::DEVICE_CODE).empty()) << c.name;
        auto refreshes = server.received(IdentityServer::TOKEN);
        ASSERT_EQ(refreshes.size(), earlier_requests + 1) << c.name;
        // The form fields show that a refresh_token grant was sent with the stored refresh token.
        EXPECT_EQ(refreshes.back().form_field("grant_type"), "refresh_token") << c.name;
        EXPECT_EQ(refreshes.back().form_field("refresh_token"), "old-refresh-token") << c.name;
        auto stored = auth::load_accounts();
        ASSERT_EQ(stored.accounts.size(), 1u) << c.name;
        if (c.expected == LoginState::SignedIn) {
            EXPECT_EQ(stored.accounts[0].token, IdentityServer::GAME_TOKEN) << c.name;
            EXPECT_EQ(launcher().sign_in.selected, stored.accounts[0]) << c.name;
        } else {
            // A refused refresh leaves the stored account as it was, and nothing stays selected.
            EXPECT_EQ(stored.accounts[0], due) << c.name << ": the old account stays as it was";
            EXPECT_EQ(launcher().sign_in.selected, std::nullopt) << c.name;
            EXPECT_TRUE(test::contains(test::texts_shown(app, main.window), "Your sign-in has expired.")) << c.name;
        }
        app.remove_window(main.window);
        app.run_until_idle();
        // Removes the stored account, so the next case starts with an empty store.
        EXPECT_TRUE(auth::remove_account(due.uuid).ok());
    }
}

TEST_F(SignInFlow, ClosedMainWindowDropsTheOutcomeUnsaved)
{
    struct Case {
        const char* name;
        bool refresh;
    };
    const Case cases[] = {
        { "new sign-in, closed while the code waits", false },
        { "refresh, closed before it answers", true },
    };
    for (const auto& c : cases) {
        // One pending round, then approval. For the refresh case, the first answer the refresh
        // gets is the pending one.
        token_answers({ { 400, PENDING }, tokens() });
        // Counted before this case starts, because the fixture's server and its request log carry
        // over between iterations.
        const auto polls_before = server.received(IdentityServer::TOKEN).size();
        open(LoginState::New);
        if (c.refresh) {
            // Expired at time 0, so start_sign_in goes the refresh way without any click.
            auto due = saved_account("Alex", IdentityServer::PROFILE_ID, 0);
            update([&](Launcher& l, ui::Context<Launcher>& cx) { l.start_sign_in(due, cx); });
        } else {
            ASSERT_TRUE(test::click_element(app, main.window, "microsoft")) << c.name;
            ASSERT_TRUE(wait_for([&] { return device_window().has_value(); })) << c.name;
        }
        // The main window goes while the refresh is unanswered, or while the device code still
        // waits.
        app.remove_window(main.window);
        app.run_until_idle();
        // Once the window is gone, no running task holds the Launcher alive.
        EXPECT_TRUE(main.launcher.is_gone()) << c.name << ": no task keeps the Launcher";
        if (!c.refresh) {
            EXPECT_EQ(app.windows().size(), 1u) << c.name << ": the device window stays";
        }
        // The poll goes on to the approval (the second answer), and polling's end takes the
        // device window with it.
        ASSERT_TRUE(wait_for([&] { return app.windows().empty() && app.foreground_executor().live_tasks() == 0; }, 10s))
            << c.name;
        if (!c.refresh) {
            // Exactly two more token requests: the pending round and the approval.
            EXPECT_EQ(server.received(IdentityServer::TOKEN).size(), polls_before + 2) << c.name << ": polled to the approval";
        }
        // The outcome reached after the window went is never saved.
        EXPECT_FALSE(std::filesystem::exists(paths::launcher_dir() / "accounts.json")) << c.name;
    }
}

TEST_F(SignInFlow, QuittingDuringASignInDoesNotWaitForItsPoll)
{
    token_answers({ { 400, PENDING } });
    // The test's own app, held in an optional, so its destruction can be timed on its own line.
    std::optional<ui::App> own(std::in_place, ui::Platform::Headless);
    auto opened = launcher::open_main_window(*own, LoginState::New, false, std::nullopt);
    own->run_until_idle();
    ASSERT_TRUE(test::click_element(*own, opened.window, "microsoft"));
    ASSERT_TRUE(own->run_until([&] { return own->windows().size() == 2; }, 20s)) << "no device window";
    // Removing the main window leaves the device window and its poll running.
    own->remove_window(opened.window);
    own->run_until_idle();
    ASSERT_EQ(own->windows().size(), 1u) << "the device window stays";
    // The code lives for 900 s; the application's end must not wait for it.
    const auto started = std::chrono::steady_clock::now();
    own.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST_F(SignInFlow, ASignInThatCannotBeSavedSaysSoInTheLog)
{
    // The refresh succeeds at once; only saving its result can fail.
    token_answers({ tokens() });
    // Passed to open() but never saved, so the store has nothing of its own for the refresh to
    // replace.
    auto due = saved_account("Alex", IdentityServer::PROFILE_ID, auth::unix_now() + 30);
    // A folder in the place of accounts.json: the store cannot be read, so it is not written.
    std::filesystem::create_directories(paths::accounts_path() / "blocked");
    open(LoginState::Existing, due);
    ASSERT_TRUE(test::click_element(app, main.window, "existing-play"));
    ASSERT_TRUE(wait_for([&] { return !state_is(LoginState::Busy); }));
    // A save that fails does not undo the sign-in: the state is still SignedIn.
    EXPECT_EQ(launcher().sign_in.state, LoginState::SignedIn) << "the flow goes on";
    const auto& lines = launcher().log_tab.lines;
    // The expected text ends at " (", where the cause of the failed save follows.
    const std::string expected = "[error] Couldn't save the sign-in: couldn't save " + paths::accounts_path().string() + " (";
    // The message must start at exactly character 11 of a log line, not just anywhere in it.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(expected) == 11; }))
        << expected;
}
