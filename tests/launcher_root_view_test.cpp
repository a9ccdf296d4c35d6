// The main window's root view rendered offscreen from real Launcher states: the sign-in card's
// size and place for every login state and window size, its rows, the account picker, the
// bottom bar, and clicks and hovers reaching their elements by id.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "headless/settings.hpp"
#include "launcher/launcher.hpp"
#include "launcher/root_view.hpp"
#include "support/element_checks.hpp"
#include "support/environment.hpp"
#include "support/ui_printing.hpp"
#include "ui/offscreen.hpp"
#include "windowed/assets.hpp"
#include "windowed/widgets.hpp"

using namespace vexmor;
using launcher::Launcher;
using launcher::LoginState;
using test::contains;
using test::looks;
using test::texts;
using ui::Rect;

namespace {

// Builds a bare account with only a name and a uuid set, the two fields the card, the picker and
// the bottom bar are checked against; every other field keeps its default.
auth::Account account(const char* name, const char* uuid)
{
    auth::Account a;
    a.name = name;
    a.uuid = uuid;
    return a;
}

// A Launcher shown in an offscreen window of the given content size.
struct Shown {
    // Declared before entity so it is constructed first: entity's initialiser calls screen.app(),
    // and members are initialised in declaration order, not in the order of the initialiser list.
    ui::Offscreen screen;
    ui::Entity<Launcher> entity;

    Shown(Launcher launcher, ui::Size size)
        : screen(size)
        , entity(screen.app().new_entity(std::move(launcher)))
    {
        // Set after the entity exists but before show, so the first frame already draws with the
        // widget assets.
        screen.app().set_asset_source(std::make_shared<assets::Assets>());
        screen.show(ui::View::of(entity));
    }
    ui::Window& window() { return screen.window(); }
    // Relies on show in the constructor, or a later settle, having produced a tree; it is
    // dereferenced without a check.
    const ui::Element& root() { return *window().last_tree(); }
    // The card: the only child of the card layer, the root's second child.
    const ui::Element& card() { return root().child_elements().at(1).child_elements().at(0); }
    // Window coordinates of the element with that id, or nullopt when the current tree has no such
    // element, which several tests use to prove a control is absent.
    std::optional<Rect> bounds(const char* id) { return screen.bounds(id); }
    // Runs f on the live Launcher, then notifies and settles, so the tree read afterwards reflects
    // the change; without notify the view would not be marked for a re-render.
    void change(const std::function<void(Launcher&)>& f)
    {
        entity.update(screen.app(), [&](Launcher& l, ui::Context<Launcher>& cx) {
            f(l);
            cx.notify();
        });
        screen.settle();
    }
};

// Sets the status and button label as well as the login state, so the bottom bar always has
// non-empty texts to lay out unless a test overwrites them.
Launcher in_state(LoginState state)
{
    Launcher l;
    l.sign_in.state = state;
    l.play.status = "Checking for updates...";
    l.play.button_label = "Loading...";
    return l;
}

} // namespace

// Each expected card is centred in the window and floored: (882 - 380) / 2 = 251 and (536 - 184) /
// 2 = 176 for the new state; (883 - 380) / 2 = 251.5 gives 251, and (536 - 227) / 2 = 154.5 gives
// 154 for the failed state. The height depends on the state alone, except that an open picker with
// five accounts raises it from 273 to 326; with one account, or in the new state, the picker
// changes nothing.
TEST(RootViewCard, HeightAndPlaceForEveryLoginStateAndWindowSize)
{
    struct Case {
        const char* name;
        LoginState state;
        bool picker_open;
        std::size_t accounts;
        ui::Size window;
        Rect card;
    };
    const Case cases[] = {
        { "new 882x536", LoginState::New, false, 0, { 882, 536 }, { 251, 176, 380, 184 } },
        { "existing 882x536", LoginState::Existing, false, 1, { 882, 536 }, { 251, 131, 380, 273 } },
        { "existing 883x536", LoginState::Existing, false, 1, { 883, 536 }, { 251, 131, 380, 273 } },
        { "existing 420x300", LoginState::Existing, false, 1, { 420, 300 }, { 20, 13, 380, 273 } },
        { "picker, 1 account", LoginState::Existing, true, 1, { 882, 536 }, { 251, 131, 380, 273 } },
        { "picker, 5 accounts", LoginState::Existing, true, 5, { 882, 536 }, { 251, 105, 380, 326 } },
        { "busy 882x536", LoginState::Busy, false, 0, { 882, 536 }, { 251, 165, 380, 206 } },
        { "failed 882x536", LoginState::Failed, false, 0, { 882, 536 }, { 251, 154, 380, 227 } },
        { "failed 420x300", LoginState::Failed, false, 0, { 420, 300 }, { 20, 36, 380, 227 } },
        { "picker ignored when new", LoginState::New, true, 5, { 882, 536 }, { 251, 176, 380, 184 } },
    };
    for (const auto& c : cases) {
        auto l = in_state(c.state);
        l.sign_in.account_menu_open = c.picker_open;
        // Uuids "0", "1", … keep the accounts distinct while every name is the same.
        for (std::size_t i = 0; i < c.accounts; ++i)
            l.sign_in.accounts.push_back(account("P", std::to_string(i).c_str()));
        // A fresh window per case, so no case's layout or state leaks into the next.
        Shown shown(std::move(l), c.window);
        EXPECT_EQ(shown.card().layout().bounds, c.card) << c.name;
    }
}

// The card has a 1 px border, so each control's window position is the card's origin plus one plus
// its offset inside: 251 + 1 + 20 = 272 for the left column.
TEST(RootViewCard, ExistingStateOffersTheSavedAccount)
{
    auto l = in_state(LoginState::Existing);
    l.sign_in.selected = account("Notch", "u1");
    Shown shown(std::move(l), { 882, 536 });
    // Inside the card's border: card at (251, 131), content from (252, 132).
    EXPECT_EQ(shown.bounds("existing-user"), (Rect { 272, 314, 218, 22 }));
    EXPECT_EQ(shown.bounds("existing-play"), (Rect { 496, 313, 52, 24 }));
    EXPECT_EQ(shown.bounds("existing-out"), (Rect { 554, 313, 58, 24 }));
    EXPECT_EQ(shown.bounds("microsoft"), (Rect { 272, 355, 340, 26 }));
    auto shown_texts = texts(shown.card());
    for (const char* text : { "Vexmor Launcher", "Sign in to play Vexmor", "You're already logged in as Notch.",
             "You may use this account and skip authentication.", "Existing User:", "Notch", "Play", "Log Out",
             "Alternatively, log in with a new account below:", "Microsoft Login" })
        EXPECT_TRUE(contains(shown_texts, text)) << text;
    // "Microsoft Login" is the secondary kind here: its upper face starts in #574F4A.
    EXPECT_TRUE(looks(shown.screen.pixel(280, 357), 0x574F4A));
}

// With no selected account the card still fills both the sentence and the user box with a fallback
// name.
TEST(RootViewCard, ExistingWithoutAccountNamesSteve)
{
    Shown shown(in_state(LoginState::Existing), { 882, 536 });
    auto shown_texts = texts(shown.card());
    EXPECT_TRUE(contains(shown_texts, "You're already logged in as Steve."));
    EXPECT_TRUE(contains(shown_texts, "Steve"));
}

// An empty error falls back to a default two-line message; a longer error keeps only its first two
// lines; a "\r\n" separator leaves no carriage return on the first line. In every case the first
// line's box is at (252 + 20, 155 + 139) and the sign-in button sits below the two lines at y 332.
TEST(RootViewCard, FailedStateShowsAtMostTwoLines)
{
    struct Case {
        const char* name;
        const char* error;
        std::vector<std::string> shown;
        std::vector<std::string> hidden;
    };
    const Case cases[] = {
        { "default text", "", { "Sorry, but we couldn't connect to our servers.", "Please make sure that you are online." }, {} },
        { "three lines", "one\ntwo\nthree", { "one", "two" }, { "three" } },
        { "carriage returns", "one\r\ntwo", { "one", "two" }, { "one\r" } },
    };
    for (const auto& c : cases) {
        auto l = in_state(LoginState::Failed);
        l.sign_in.error = c.error;
        Shown shown(std::move(l), { 882, 536 });
        auto shown_texts = texts(shown.card());
        for (const auto& text : c.shown)
            EXPECT_TRUE(contains(shown_texts, text)) << c.name << ": " << text;
        for (const auto& text : c.hidden)
            EXPECT_FALSE(contains(shown_texts, text)) << c.name << ": " << text;
        // The lines sit at (20, 139) and (20, 153) inside the card at (251, 154).
        const auto& card = shown.card();
        bool found_first = false;
        // Only the card's direct children are searched, so the first line must be laid out as its
        // own child, not nested deeper.
        for (const auto& child : card.child_elements())
            if (child.layout().bounds == Rect { 272, 294, 340, 14 })
                found_first = true;
        EXPECT_TRUE(found_first) << c.name;
        EXPECT_EQ(shown.bounds("microsoft"), (Rect { 272, 332, 340, 26 })) << c.name;
    }
}

// The first line fits and is expected to stay centred on its box, within 1 px. The second must
// show as exactly one line that keeps its leading error code, ends in the ellipsis, stays inside
// the 340 px box and is more than 328 px wide, so the cut happens at the right edge rather than
// well before it.
TEST(RootViewCard, ALongFailureLineKeepsItsStartAndEndsInAnEllipsisAtTheBoxsEdge)
{
    // The second line is the identity platform's description, far wider than the card: it
    // starts where the box starts, with its error code, and ends in "…" at the box's right
    // edge. A line that fits stays centred where it was.
    const std::string first = "Couldn't sign in with Microsoft";
    const std::string second = "AADSTS700016: Application with identifier 'c36a9fb6-4f2a-41ff-90bd-ae7cc92031eb' was not found in "
                               "the directory 'Microsoft Accounts'. This can happen if the application has not been installed.";
    auto l = in_state(LoginState::Failed);
    l.sign_in.error = first + "\n" + second;
    Shown shown(std::move(l), { 882, 536 });
    // The card is at (251, 154); the lines' boxes at (20, 139) and (20, 153) inside it.
    const Rect first_box { 272, 294, 340, 14 };
    const Rect second_box { 272, 308, 340, 14 };
    const auto* first_text = test::text_starting(shown.card(), first);
    const auto* second_text = test::text_starting(shown.card(), "AADSTS700016");
    ASSERT_NE(first_text, nullptr);
    ASSERT_NE(second_text, nullptr);
    EXPECT_EQ(test::lines_shown(*first_text), std::vector<std::string> { first });
    float first_x = first_text->layout().bounds.x;
    EXPECT_NEAR(first_x + first_text->layout().bounds.width / 2, first_box.x + first_box.width / 2, 1) << "still centred";

    auto lines = test::lines_shown(*second_text);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("AADSTS700016: Application with identifier")) << lines[0];
    EXPECT_TRUE(lines[0].ends_with("\u2026")) << lines[0];
    const auto& bounds = second_text->layout().bounds;
    EXPECT_GE(bounds.x, second_box.x);
    EXPECT_LE(bounds.right(), second_box.right());
    EXPECT_GT(bounds.width, second_box.width - 12) << "it fills the box up to its ellipsis";
    // The error code's first letter is drawn at the box's left end.
    EXPECT_TRUE(test::any_pixel_of(shown.window(), { second_box.x, second_box.y, 8, 14 }, [](ui::Color p) { return p.r > 0xA0; }));
}

// The chevron face is taken as the box's rightmost 19 px. The long name must end before that
// strip, and the strip must match, pixel for pixel, the window whose name is short.
TEST(RootViewCard, TheSelectBoxsTextStopsBeforeItsChevron)
{
    // A name as long as a name is shown (32 characters) is wider than the box: it ends in "…"
    // before the chevron's face, which is drawn as under a short name.
    auto with_name = [](const char* name) {
        auto l = in_state(LoginState::Existing);
        l.sign_in.selected = account(name, "u");
        // The accounts list holds the selected account too, so the select box shows the same
        // account in both windows.
        l.sign_in.accounts = { *l.sign_in.selected };
        return l;
    };
    Shown shown(with_name("WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW"), { 882, 536 });
    Shown short_name(with_name("Notch"), { 882, 536 });
    auto box = shown.bounds("existing-user");
    ASSERT_TRUE(box.has_value());
    const Rect face { box->right() - 19, box->y, 19, box->height };
    const auto* text = test::text_starting(*shown.window().find("existing-user"), "WWW");
    ASSERT_NE(text, nullptr);
    auto lines = test::lines_shown(*text);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("WWWW")) << lines[0];
    EXPECT_TRUE(lines[0].ends_with("\u2026")) << lines[0];
    EXPECT_LE(text->layout().bounds.right(), face.x) << "the text ends before the face";
    EXPECT_EQ(test::pixels_differing(shown.window(), short_name.window(), face), 0u);
}

// Card at 165 and inside offsets 134 and 166 give the button's top at 165 + 1 + 134 = 300 and the
// track's at 332. The bar starts inside the track's border at x 273 and is 120 wide, ending at
// 393, so x 400 must show the track. Hovering over the button must change neither its face nor the
// arrow cursor.
TEST(RootViewCard, BusyStateDisablesMicrosoftLoginAndShowsAStaticBar)
{
    Shown shown(in_state(LoginState::Busy), { 882, 536 });
    // Card at (251, 165); button at (20, 134) inside.
    EXPECT_EQ(shown.bounds("microsoft"), (Rect { 272, 300, 340, 26 }));
    EXPECT_TRUE(looks(shown.screen.pixel(300, 302), 0x2E2A27)) << "disabled face";
    shown.window().send_mouse_move({ 400, 310 });
    shown.screen.settle();
    EXPECT_TRUE(looks(shown.screen.pixel(300, 302), 0x2E2A27)) << "no hover look";
    EXPECT_EQ(shown.window().cursor(), ui::Cursor::Arrow);
    // The track at (20, 166) inside the card, the bar 120 wide inside the track's border.
    EXPECT_TRUE(looks(shown.screen.pixel(273, 333), 0xF26A30, 4)) << "bar top";
    EXPECT_TRUE(looks(shown.screen.pixel(400, 337), 0x090807)) << "track beyond the bar";
}

// In the new state the card has no user box, and its second child is the 64 px icon at 251 + 1 +
// 158 = 410, 176 + 1 + 20 = 197.
TEST(RootViewCard, NewStateUsesThePrimaryMicrosoftButton)
{
    Shown shown(in_state(LoginState::New), { 882, 536 });
    EXPECT_EQ(shown.bounds("microsoft"), (Rect { 272, 311, 340, 26 }));
    EXPECT_TRUE(looks(shown.screen.pixel(280, 313), 0xE5561F));
    EXPECT_EQ(shown.bounds("existing-user"), std::nullopt);
    // The icon lies at (158, 20), 64 x 64, inside the card.
    const auto& logo = shown.card().child_elements().at(1);
    EXPECT_EQ(logo.layout().bounds, (Rect { 410, 197, 64, 64 }));
}

// Rows are laid out by index, 22 px apart from y 311, which is the card at 105, its border, the
// box offset 204 and the box's own 1 px border. Colour is chosen by uuid, not by name: both rows
// named "Alex" share a name, yet only the row whose uuid is "b" takes the selected colour.
TEST(RootViewPicker, RowsByIndexColouredByUuid)
{
    // The row click selects in the accounts store: a data directory of the test's own.
    test::TempDir home;
    // The picker's click handler writes to the accounts store, which is looked up under this
    // variable; pointing it at a temporary directory keeps the click from reaching a real store.
    test::ScopedEnv home_env("VEXMOR_HOME", home.path().string());
    auto l = in_state(LoginState::Existing);
    l.sign_in.account_menu_open = true;
    l.sign_in.accounts = { account("Alex", "a"), account("Alex", "b"), account("Steve", "c"), account("Dana", "d"),
        account("Eve", "e") };
    l.sign_in.selected = account("Alex", "b");
    Shown shown(std::move(l), { 882, 536 });
    // Card 326 high at (251, 105); the picker box at (20, 204) inside it, 112 high.
    for (int i = 0; i < 5; ++i) {
        auto id = fmt::format("account-{}", i);
        EXPECT_EQ(shown.bounds(id.c_str()), (Rect { 273, 311 + 22 * float(i), 216, 22 })) << id;
    }
    const auto* first = shown.window().find("account-0");
    const auto* second = shown.window().find("account-1");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->style().text.color, widgets::color(0xEEE8DE)) << "same name, other uuid";
    EXPECT_EQ(second->style().text.color, widgets::color(0xD34516)) << "the selected uuid";
    EXPECT_EQ(first->style().cursor, ui::Cursor::PointingHand);

    // The picker lies over the rows below the box, and its rows light up under the pointer.
    EXPECT_TRUE(looks(shown.screen.pixel(480, 380), 0x090807));
    // Row 3 spans y 377 to 399 and x 273 to 489, so (480, 380) hovers that row; before the move
    // the same pixel shows the picker's dark face.
    shown.window().send_mouse_move({ 480, 380 });
    shown.screen.settle();
    EXPECT_TRUE(looks(shown.screen.pixel(480, 380), 0x2A2420)) << "hovered row";
    EXPECT_EQ(shown.window().cursor(), ui::Cursor::PointingHand);
    EXPECT_TRUE(shown.screen.click("account-3"));
}

// One row of 22 px plus a 1 px border above and below gives 24. The picker is the card's last
// child, so it is drawn over the controls below the box; its place is 251 + 1 + 20 = 272 and 131 +
// 1 + 204 = 336.
TEST(RootViewPicker, OneAccountGivesATwentyFourPixelBox)
{
    auto l = in_state(LoginState::Existing);
    l.sign_in.account_menu_open = true;
    l.sign_in.accounts = { account("Alex", "a") };
    Shown shown(std::move(l), { 882, 536 });
    const auto& picker = shown.card().child_elements().back();
    EXPECT_EQ(picker.layout().bounds, (Rect { 272, 336, 218, 24 }));
}

// Expected values follow w3 = floor((width - 8) / 3): at 882, w3 = 291, so the play button is 291
// wide at x 295 and the status column ends at 3 × 291 + 4 = 877; at 420, w3 = 137, giving x 141
// and 415. The bar is 59 high, so at 536 its top is 477 and the buttons sit 4 px lower, at 481.
TEST(RootViewBottomBar, PlacementAtWidths882And420)
{
    struct Case {
        ui::Size window;
        Rect play, discord, switch_user;
        float status_right;
    };
    const Case cases[] = {
        { { 882, 536 }, { 295, 481, 291, 51 }, { 4, 481, 51, 51 }, { 0, 509, 89, 23 }, 877 },
        { { 420, 300 }, { 141, 245, 137, 51 }, { 4, 245, 51, 51 }, { 0, 273, 89, 23 }, 415 },
    };
    for (const auto& c : cases) {
        auto l = in_state(LoginState::SignedIn);
        Shown shown(std::move(l), c.window);
        EXPECT_EQ(shown.bounds("play"), c.play) << c.window.width;
        EXPECT_EQ(shown.bounds("discord"), c.discord) << c.window.width;
        auto switch_user = shown.bounds("switch-user");
        ASSERT_TRUE(switch_user.has_value());
        // The status column ends at 3 x w3 + 4 and centres its lines on each other.
        const auto& bar = shown.root().child_elements().back();
        const auto& column = bar.child_elements().back();
        EXPECT_EQ(column.layout().bounds.right(), c.status_right) << c.window.width;
        EXPECT_EQ(column.layout().bounds.y, c.play.y);
        EXPECT_EQ(column.layout().bounds.height, 51.0f);
        // The switch-user button's y equals the play button's bottom minus its 23 px height, 481 +
        // 51 - 23 = 509, so the two are bottom-aligned.
        EXPECT_EQ(switch_user->y, c.switch_user.y) << c.window.width;
        EXPECT_EQ(switch_user->width, 89.0f);
        float column_centre = column.layout().bounds.x + column.layout().bounds.width / 2;
        EXPECT_NEAR(switch_user->x + switch_user->width / 2, column_centre, 1) << c.window.width;
        // The bar: 59 high, a top border over a translucent face.
        EXPECT_EQ(bar.layout().bounds, (Rect { 0, c.window.height - 59, c.window.width, 59 }));
        EXPECT_TRUE(looks(shown.screen.pixel(100, c.window.height - 59), 0x3A332E));
    }
}

TEST(RootViewBottomBar, WelcomeAndStatusLines)
{
    auto l = in_state(LoginState::SignedIn);
    l.play.status = "";
    // With no selected account the welcome line addresses a guest, and an empty status still
    // yields a text element rather than none.
    Shown guest(std::move(l), { 882, 536 });
    auto guest_texts = texts(guest.root());
    EXPECT_TRUE(contains(guest_texts, "Welcome, guest! Please log in."));
    EXPECT_TRUE(contains(guest_texts, "")) << "an empty status is shown verbatim";
    EXPECT_TRUE(contains(guest_texts, "Loading..."));
    EXPECT_TRUE(contains(guest_texts, "Switch User"));

    auto named = in_state(LoginState::SignedIn);
    named.sign_in.selected = account("Notch", "u");
    named.play.status = "Vexmor 1.2 is ready";
    Shown shown(std::move(named), { 882, 536 });
    auto shown_texts = texts(shown.root());
    EXPECT_TRUE(contains(shown_texts, "Welcome, Notch!"));
    EXPECT_TRUE(contains(shown_texts, "Vexmor 1.2 is ready"));
}

// At 700 px, w3 = floor(692 / 3) = 230, so the column must end at 694 and start right of the
// button. A cut status must still be a prefix of the original once its three-byte UTF-8 ellipsis
// is removed, so no multi-byte character is split. The last check compares the button's rectangle
// against a window with short texts and requires no differing pixel.
TEST(RootViewBottomBar, AtNarrowWidthsTheTextsAreCutBeforeThePrimaryButton)
{
    // The status column keeps its right edge at 3 x w3 + 4; a line wider than the room right
    // of the button ends in "…" there, and nothing of the column is drawn on the button: it
    // looks exactly as with short texts.
    struct Case {
        ui::Size window;
        bool guest;
        std::string status;
        bool cut; // whether the status is shortened
    };
    const Case cases[] = {
        { { 882, 536 }, false, "Downloading the game: 1,234 of 5,678 files", false },
        { { 700, 536 }, false, "Downloading the game: 1,234 of 5,678 files (21%)", true },
        { { 560, 400 }, false, "Building failed (see the Vexmor Log)", true },
        { { 420, 300 }, true, "Building failed (see the Vexmor Log)", true },
        // Cut to as many bytes as it had.
        { { 543, 536 }, false, "Ready to download & play Vexmor", true },
        { { 552, 536 }, false, "Ready to download & play Vexmor", true },
        { { 561, 536 }, false, "Ready to download & play Vexmor", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window.width);
        // Builds either the case's long texts or short ones of the same layout. The guest flag
        // decides whether the long welcome line names an account at all.
        auto make = [&](bool long_texts) {
            auto l = in_state(LoginState::SignedIn);
            l.play.button_label = "Play";
            if (long_texts) {
                l.play.status = c.status;
                if (!c.guest)
                    l.sign_in.selected = account("Notch", "u");
            } else {
                l.play.status = "Ready";
                l.sign_in.selected = account("N", "u");
            }
            return l;
        };
        Shown shown(make(true), c.window);
        Shown short_texts(make(false), c.window);
        auto play = shown.bounds("play");
        ASSERT_TRUE(play.has_value());
        // The same formula the column is placed by; it uses the float window width, so floor does
        // the rounding.
        float w3 = std::floor((c.window.width - 8) / 3);
        const auto& column = shown.root().child_elements().back().child_elements().back();
        EXPECT_EQ(column.layout().bounds.right(), 3 * w3 + 4);
        EXPECT_GT(column.layout().bounds.x, play->right()) << "the column starts right of the button";
        const auto* status = test::text_starting(column, c.status.substr(0, 8));
        ASSERT_NE(status, nullptr);
        auto lines = test::lines_shown(*status);
        ASSERT_EQ(lines.size(), 1u);
        if (c.cut) {
            EXPECT_TRUE(lines[0].ends_with("\u2026")) << lines[0];
            EXPECT_TRUE(c.status.starts_with(lines[0].substr(0, lines[0].size() - std::string("\u2026").size()))) << lines[0];
        } else {
            EXPECT_EQ(lines[0], c.status);
        }
        test::find_element(column, [&](const ui::Element& e) {
            if (e.kind() == ui::Element::Kind::Text) {
                EXPECT_GT(e.layout().bounds.x, play->right()) << e.text();
                EXPECT_LE(e.layout().bounds.right(), 3 * w3 + 4) << e.text();
                // A text element's box must be exactly as wide as its laid-out text, so no element
                // keeps a wider box that could spill past the column's edge.
                EXPECT_EQ(e.layout().bounds.width, e.layout().text->width) << e.text();
            }
            return false;
        });
        EXPECT_EQ(test::pixels_differing(shown.window(), short_texts.window(), *play), 0u) << "the button is drawn over nothing";
    }
}

// The button is enabled only with an action, while not busy and with no game running. An enabled
// face takes the hover colour under the pointer at (440, 500), which lies inside the play button;
// a disabled face keeps its colour and the arrow cursor.
TEST(RootViewBottomBar, PrimaryButtonEnabledOnlyWithAnActionNotBusyAndNoGame)
{
    struct Case {
        const char* name;
        launcher::PlayAction action;
        bool busy;
        bool game;
        bool enabled;
    };
    const Case cases[] = {
        { "no action", launcher::PlayAction::None, false, false, false },
        { "play", launcher::PlayAction::Play, false, false, true },
        { "download", launcher::PlayAction::Download, false, false, true },
        { "build while busy", launcher::PlayAction::Build, true, false, false },
        { "download while a game runs", launcher::PlayAction::Download, false, true, false },
    };
    for (const auto& c : cases) {
        auto l = in_state(LoginState::SignedIn);
        l.play.action = c.action;
        l.play.busy = c.busy;
        if (c.game)
            l.game.process = mc::GameProcess { std::nullopt, 4242 };
        Shown shown(std::move(l), { 882, 536 });
        // The upper half of the face at its top row.
        EXPECT_TRUE(looks(shown.screen.pixel(300, 483), c.enabled ? 0xE5561F : 0x2E2A27)) << c.name;
        shown.window().send_mouse_move({ 440, 500 });
        shown.screen.settle();
        EXPECT_TRUE(looks(shown.screen.pixel(300, 483), c.enabled ? 0xF26A30 : 0x2E2A27)) << c.name << " hovered";
        EXPECT_EQ(shown.window().cursor(), c.enabled ? ui::Cursor::PointingHand : ui::Cursor::Arrow) << c.name;
    }
}

TEST(RootViewClicks, CommunityButtonOpensTheCommunityLink)
{
    // The settings override lasts for this scope, so the click must open exactly the configured
    // link and nothing else.
    test::ScopedSettings link([](settings::Settings& s) { s.community_link = "https://example.invalid/invite"; });
    Shown shown(in_state(LoginState::SignedIn), { 882, 536 });
    EXPECT_TRUE(shown.screen.click("discord"));
    EXPECT_EQ(shown.screen.app().opened_urls(), (std::vector<std::string> { "https://example.invalid/invite" }));
}

// Card controls are checked on one window each and then clicked. Bottom bar controls only have
// their handlers checked, since none of them is clicked in this loop.
TEST(RootViewClicks, EveryControlCarriesItsHandler)
{
    // The handlers are real and change the card (and the accounts store), so each control is
    // clicked on a fresh card in a data directory of the test's own.
    test::TempDir home;
    test::ScopedEnv home_env("VEXMOR_HOME", home.path().string());
    for (const char* id : { "existing-user", "existing-play", "existing-out", "microsoft", "account-0", "account-1" }) {
        auto existing = in_state(LoginState::Existing);
        existing.sign_in.account_menu_open = true;
        existing.sign_in.accounts = { account("Alex", "a"), account("Blake", "b") };
        // Both accounts and an open picker make every listed id, including the two picker rows,
        // present in the same tree.
        Shown card(std::move(existing), { 882, 536 });
        const auto* element = card.window().find(id);
        ASSERT_NE(element, nullptr) << id;
        ASSERT_NE(element->interactivity(), nullptr) << id;
        EXPECT_TRUE(bool(element->interactivity()->on_click)) << id;
        EXPECT_TRUE(card.screen.click(id)) << id;
    }
    Shown bar(in_state(LoginState::SignedIn), { 882, 536 });
    for (const char* id : { "play", "discord", "switch-user" }) {
        const auto* element = bar.window().find(id);
        ASSERT_NE(element, nullptr) << id;
        EXPECT_TRUE(element->interactivity() && element->interactivity()->on_click) << id;
    }
}

// The corner pixels come from the background scene, drawn under both the bar and the card. The
// preview's render count must rise across a state change, proving the card's frame counts as well.
TEST(RootView, BackgroundSceneLiesUnderEverythingAndRendersAreCounted)
{
    Shown shown(in_state(LoginState::SignedIn), { 882, 536 });
    EXPECT_EQ(shown.screen.pixel(1, 1), (ui::Color { 35, 33, 29, 255 }));
    EXPECT_EQ(shown.screen.pixel(5, 1), (ui::Color { 39, 37, 33, 255 }));
    auto before = shown.entity.read().preview.render_count;
    EXPECT_GT(before, 0u) << "the first frame is counted";
    shown.change([](Launcher& l) { l.sign_in.state = LoginState::New; });
    EXPECT_GT(shown.entity.read().preview.render_count, before) << "the card's frame too";
    EXPECT_EQ(shown.bounds("play"), std::nullopt) << "the card replaces the bar";
    EXPECT_TRUE(shown.bounds("microsoft").has_value());
}

// A name of 300,000 bytes must appear as 31 characters plus an ellipsis in the sentence, the
// picker row and the welcome line. The recursive check then bounds every laid-out text, at under
// 200 bytes and under the window's 882 px, so no place lays out the full name.
TEST(RootViewLongName, EveryPlaceThatShowsTheNameLaysOutItsShownPartOnly)
{
    // A profile answer may carry a name of megabytes; the window lays out and draws its first
    // 31 characters and an ellipsis wherever it shows the name.
    const std::string name(300'000, 'x');
    const std::string shown_name = std::string(31, 'x') + "\u2026";
    struct Case {
        const char* name;
        LoginState state;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        { "sign-in card with the picker open", LoginState::Existing,
            { "You're already logged in as " + shown_name + ".", shown_name } },
        { "home view and bottom bar", LoginState::SignedIn, { "Welcome, " + shown_name + "!", shown_name } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto l = in_state(c.state);
        l.sign_in.account_menu_open = true;
        l.sign_in.accounts = { account(name.c_str(), "a"), account("Alex", "b") };
        l.sign_in.selected = l.sign_in.accounts[0];
        // A 2 × 2 image with all 16 bytes set to 255 is given as the preview, so the nametag's
        // fallback is drawn, which is one more place the name appears.
        l.preview.image = ui::RenderImage::create(2, 2, sys::PixelBytes(16, 255)); // the nametag's fallback shows
        Shown shown(std::move(l), { 882, 536 });
        auto shown_texts = texts(shown.root());
        for (const auto& text : c.texts)
            EXPECT_TRUE(contains(shown_texts, text)) << text;
        if (c.state == LoginState::Existing) {
            const auto* row = shown.window().find("account-0");
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(texts(*row), std::vector<std::string> { shown_name }) << "the picker's row";
        }
        // Nothing laid out holds the whole name, or is wider than a few hundred pixels.
        std::function<void(const ui::Element&)> check = [&](const ui::Element& e) {
            if (e.kind() == ui::Element::Kind::Text) {
                // Asserted before the layout pointer is dereferenced on the next line, which would
                // crash on a text left without a layout.
                EXPECT_LT(e.text().size(), 200u);
                ASSERT_NE(e.layout().text, nullptr);
                EXPECT_LT(e.layout().text->width, 882.0f) << e.text().substr(0, 40);
            }
            for (const auto& child : e.child_elements())
                check(child);
        };
        check(shown.root());
    }
}

// The name mixes "\n", U+2028 and "\r\n"; each must show as a single space. Every text containing
// the name must lay out as one line without a newline, and the whole window must match, pixel for
// pixel, one built from the spaced name.
TEST(RootViewNameWithLineBreaks, EveryPlaceThatShowsTheNameShowsItOnOneLine)
{
    // A profile name may hold line separators; every place that shows it draws one line, the
    // separators as spaces, exactly as the name with spaces would look: nothing runs into the
    // line below or out of the 22 px account box.
    const std::string broken = "Alex\nvan\u2028der\r\nSmith";
    const std::string spaced = "Alex van der Smith";
    struct Case {
        const char* name;
        LoginState state;
        std::vector<std::string> lines; // texts that show the name, each on one line
    };
    const Case cases[] = {
        { "sign-in card with the picker open", LoginState::Existing, { "You're already logged in as " + spaced + "." } },
        { "home view and bottom bar", LoginState::SignedIn, { "Welcome, " + spaced + "!" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto make = [&](const std::string& name) {
            auto l = in_state(c.state);
            l.sign_in.account_menu_open = true;
            l.sign_in.accounts = { account(name.c_str(), "a"), account("Notch", "b") };
            l.sign_in.selected = l.sign_in.accounts[0];
            l.preview.image = ui::RenderImage::create(2, 2, sys::PixelBytes(16, 255)); // the nametag's fallback shows
            return l;
        };
        Shown shown(make(broken), { 882, 536 });
        Shown reference(make(spaced), { 882, 536 });
        test::find_element(shown.root(), [&](const ui::Element& e) {
            if (e.kind() == ui::Element::Kind::Text && e.text().find("Smith") != std::string::npos) {
                auto lines = test::lines_shown(e);
                EXPECT_EQ(lines.size(), 1u) << e.text();
                if (!lines.empty()) {
                    EXPECT_EQ(lines[0].find('\n'), std::string::npos) << lines[0];
                    EXPECT_NE(lines[0].find(spaced), std::string::npos) << lines[0];
                }
            }
            // Returning false keeps find_element walking the whole tree, so the check runs on
            // every matching text, not only the first.
            return false;
        });
        for (const auto& line : c.lines) {
            EXPECT_NE(test::find_element(shown.root(), [&](const ui::Element& e) {
                return e.kind() == ui::Element::Kind::Text && test::lines_shown(e) == std::vector<std::string> { line };
            }), nullptr) << line;
        }
        // Comparing the full 882 × 536 window catches any placement or height change the
        // separators might cause, not only differences in the texts.
        EXPECT_EQ(test::pixels_differing(shown.window(), reference.window(), { 0, 0, 882, 536 }), 0u)
            << "the name with line breaks does not look as the name with spaces";
        // Replacing separators is a matter of display only: the account stored in the Launcher
        // still holds the name with its original separators.
        EXPECT_EQ(shown.entity.read().sign_in.selected->name, broken) << "the saved name is kept as it is";
    }
}
