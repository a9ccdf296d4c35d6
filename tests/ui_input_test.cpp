// Input sent to offscreen windows: clicks reach the listener of the element under the
// pointer by id, press/move/release listeners with the release captured outside, hover,
// group-hover and pressed styles read back from pixels, pointer shapes, scrolling.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/offscreen.hpp"

namespace vexmor::ui {
namespace {

// Three distinct colours, so a pixel read tells which style applied.
constexpr Color BASE = rgb(0x203040);
constexpr Color HOVERED = rgb(0xC0A080);
constexpr Color GROUP = rgb(0x10F010);

TEST(UiInput, ClickReachesTheTopmostElementWithTheId)
{
    Offscreen screen({ 200, 100 });
    std::vector<std::string> clicks;
    screen.show([&](Window&, App&) {
        // Each listener keeps its own name by value and shares the one clicks vector.
        auto record = [&](const char* name) { return [&clicks, name](const ClickEvent&, Window&, App&) { clicks.push_back(name); }; };
        return div().size_full()
            .child(div().id("under").at(0, 0).size(100, 100).on_click(record("under")))
            .child(div().id("over").at(50, 0).size(100, 50).on_click(record("over")).child(div().at(0, 0).size(10, 10)))
            .child(div().at(150, 0).size(50, 50).on_click(record("no id")));
    });
    screen.window().send_click({ 20, 20 });
    screen.window().send_click({ 60, 20 });
    screen.window().send_click({ 52, 2 }); // on an id-less child of "over": bubbles to it
    screen.window().send_click({ 160, 20 });
    screen.window().send_click({ 60, 80 });
    // 60,20 lies in both boxes, and "over", the later sibling, is on top. The id-less box at 150
    // records nothing even though it has a listener. 60,80 is below "over", which is 50 tall, so
    // "under" gets it.
    EXPECT_EQ(clicks, (std::vector<std::string> { "under", "over", "over", "under" }));
}

TEST(UiInput, ClickNeedsThePressAndTheReleaseOnTheSameElement)
{
    Offscreen screen({ 200, 100 });
    int clicks = 0;
    screen.show([&](Window&, App&) {
        return div().size_full()
            .child(div().id("a").at(0, 0).size(50, 50).on_click([&](const ClickEvent&, Window&, App&) { ++clicks; }))
            .child(div().id("b").at(100, 0).size(50, 50));
    });
    // A press on one element and a release on another, in either direction, make no click.
    screen.window().send_mouse_down({ 10, 10 });
    screen.window().send_mouse_up({ 110, 10 });
    screen.window().send_mouse_down({ 110, 10 });
    screen.window().send_mouse_up({ 10, 10 });
    EXPECT_EQ(clicks, 0);
    // A press and release on the same element count exactly once.
    EXPECT_TRUE(screen.click("a"));
    EXPECT_EQ(clicks, 1);
}

TEST(UiInput, DragListenersSeePressMovesAndAReleaseOutside)
{
    Offscreen screen({ 300, 100 });
    std::vector<std::string> events;
    screen.show([&](Window&, App&) {
        auto log = [&](std::string what) {
            return [&events, what](const MouseEvent& e, Window&, App&) { events.push_back(what + " " + std::to_string(int(e.position.x))); };
        };
        return div().size_full().child(div().id("panel").at(100, 0).size(100, 100).cursor(Cursor::OpenHand)
                                           .on_mouse_down(MouseButton::Left, log("down"))
                                           .on_mouse_move(log("move"))
                                           .on_mouse_up(MouseButton::Left, log("up"))
                                           .on_mouse_up_out(MouseButton::Left, log("up-out")));
    });
    Window& w = screen.window();
    w.send_mouse_move({ 50, 50 });
    // The cursor takes the element's shape only while the pointer is over it.
    EXPECT_EQ(w.cursor(), Cursor::Arrow);
    w.send_mouse_move({ 120, 50 });
    EXPECT_EQ(w.cursor(), Cursor::OpenHand);
    w.send_mouse_down({ 120, 50 });
    w.send_mouse_move({ 130, 50 });
    w.send_mouse_move({ 250, 50 }); // outside: not delivered
    w.send_mouse_up({ 250, 50 });
    w.send_mouse_down({ 150, 50 });
    w.send_mouse_up({ 160, 50 });
    w.send_mouse_down({ 150, 50 }, MouseButton::Right);
    w.send_mouse_up({ 260, 50 }, MouseButton::Right);
    // A press or release at a new position is preceded by a move there, hence "move 150" before
    // "down 150". Moves outside the panel are not delivered, while the left release outside
    // arrives as "up-out". The right-button press and release fire no down or up listener, since
    // those were registered for the left button.
    EXPECT_EQ(events, (std::vector<std::string> { "move 120", "down 120", "move 130", "up-out 250", "move 150", "down 150", "move 160", "up 160", "move 150" }));
}

TEST(UiInput, HoverGroupHoverAndPressedStylesShowInThePixels)
{
    Offscreen screen({ 200, 100 });
    screen.show([](Window&, App&) {
        return div().size_full().bg(WHITE)
            .child(div().id("button").at(0, 0).size(80, 40).group("b0:0:Play").bg(BASE).hover(StyleOverride().bg(HOVERED))
                       .pressed(StyleOverride().alpha(0.5f))
                       .child(div().at(60, 0).size(20, 20).bg(BASE).group_hover("b0:0:Play", StyleOverride().bg(GROUP))))
            .child(div().id("other").at(100, 0).size(80, 40).bg(BASE).child(div().at(0, 0).size(20, 20).bg(BASE).group_hover("b0:0:Play", StyleOverride().bg(GROUP))));
    });
    // 10,30 is on the button below its small child, while 70,10 lies on that child.
    EXPECT_EQ(screen.pixel(10, 30), BASE);
    EXPECT_EQ(screen.pixel(70, 10), BASE);
    screen.window().send_mouse_move({ 10, 30 });
    screen.settle();
    EXPECT_EQ(screen.pixel(10, 30), HOVERED);
    EXPECT_EQ(screen.pixel(70, 10), GROUP);
    EXPECT_EQ(screen.pixel(110, 10), GROUP); // any element may follow a group
    screen.window().send_mouse_down({ 10, 30 });
    screen.settle();
    Color half = screen.pixel(10, 30);
    // Pressing halves the button's opacity over the white root, so red is about (0xC0+255)/2; the
    // tolerance of 2 allows for rounding.
    EXPECT_NEAR(half.r, (0xC0 + 255) / 2, 2);
    EXPECT_NEAR(half.b, (0x80 + 255) / 2, 2);
    screen.window().send_mouse_up({ 10, 30 });
    // Releasing and leaving both elements drops the hover and the group-hover styles.
    screen.window().send_mouse_move({ 150, 80 });
    screen.settle();
    EXPECT_EQ(screen.pixel(10, 30), BASE);
    EXPECT_EQ(screen.pixel(110, 10), BASE);
}

TEST(UiInput, WheelScrollsTheContainerAndScrollToBottomReachesTheEnd)
{
    Offscreen screen({ 200, 100 });
    ScrollHandle handle;
    screen.show([&](Window&, App&) {
        // Ten rows of 17 make 170 of content in a list 50 tall, so the largest offset is 120.
        auto list = div().id("list").at(0, 0).size(100, 50).flex_col().overflow_y_scroll().track_scroll(handle);
        for (int i = 0; i < 10; ++i)
            list.child(div().id(ElementId("row", std::uint64_t(i))).h(17));
        return div().size_full().child(std::move(list));
    });
    EXPECT_EQ(screen.bounds(ElementId("row", 0))->y, 0);
    // A positive scroll moves the content up: offset 20 puts row 0 at -20.
    screen.window().send_scroll({ 10, 10 }, 20);
    screen.settle();
    EXPECT_EQ(handle.offset(), 20);
    EXPECT_EQ(screen.bounds(ElementId("row", 0))->y, -20);
    // A scroll of 1000 is clamped to the largest offset, 170-50.
    screen.window().send_scroll({ 10, 10 }, 1000);
    screen.settle();
    EXPECT_EQ(handle.offset(), 170 - 50);
    handle.set_offset(0);
    handle.scroll_to_bottom();
    // The refresh and settle lay the list out again, so the row bounds follow the new offset; row
    // 9 then ends at the list's bottom, 50.
    screen.window().refresh();
    screen.settle();
    EXPECT_EQ(handle.offset(), 120);
    EXPECT_EQ(screen.bounds(ElementId("row", 9))->bottom(), 50);
    screen.window().send_scroll({ 150, 10 }, -30); // outside the list: nothing moves
    screen.settle();
    EXPECT_EQ(handle.offset(), 120);
}

TEST(UiInput, ScrolledAwayElementsAreNotHit)
{
    Offscreen screen({ 200, 100 });
    int clicks = 0;
    screen.show([&](Window&, App&) {
        // "late" starts at 60, below the 50-high list, and the content is 80 tall, so the largest
        // offset is 30.
        return div().size_full().child(div().id("list").at(0, 0).size(100, 50).flex_col().overflow_y_scroll()
                                           .child(div().h(60))
                                           .child(div().id("late").h(20).on_click([&](const ClickEvent&, Window&, App&) { ++clicks; })));
    });
    screen.window().send_click({ 10, 55 }); // below the list's visible part
    EXPECT_EQ(clicks, 0);
    // 100 clamps to 30, which moves "late" from 60 up to 30, so the click at y 40 now lands on it.
    screen.window().send_scroll({ 10, 10 }, 100);
    screen.settle();
    EXPECT_EQ(screen.bounds("late")->y, 30);
    screen.window().send_click({ 10, 40 });
    EXPECT_EQ(clicks, 1);
}

struct Tabs {
    int tab = 0;
    // Only the unselected tab gets a listener. cx.listener hands it the Tabs state, and notify
    // marks the entity changed, so its window draws again.
    Element render(Window&, Context<Tabs>& cx)
    {
        auto root = div().size_full();
        for (int i = 0; i < 2; ++i) {
            auto tab_element = div().id(i == 0 ? "Home" : "Vexmor Log").at(float(i) * 100, 0).size(80, 30);
            if (i != tab)
                tab_element.on_click(cx.listener([i](Tabs& tabs, const ClickEvent&, Window&, Context<Tabs>& cx) {
                    tabs.tab = i;
                    cx.notify();
                }));
            root.child(std::move(tab_element));
        }
        return root;
    }
};

TEST(UiInput, EntityListenersChangeTheEntityAndRepaintItsWindow)
{
    Offscreen screen({ 200, 40 });
    Entity<Tabs> tabs = screen.app().new_entity(Tabs {});
    screen.show(View::of(tabs));
    std::size_t frames = screen.window().frames_drawn();
    EXPECT_TRUE(screen.click("Vexmor Log"));
    EXPECT_EQ(tabs.read().tab, 1);
    // The state change made through notify led to at least one new frame.
    EXPECT_GT(screen.window().frames_drawn(), frames);
    EXPECT_TRUE(screen.click("Vexmor Log")); // the selected tab has no listener any more
    EXPECT_EQ(tabs.read().tab, 1);
    EXPECT_TRUE(screen.click("Home"));
    EXPECT_EQ(tabs.read().tab, 0);
}

TEST(UiInput, HandlerThatRedrawsItsWindowKeepsTheRestOfTheDispatchWorking)
{
    Offscreen screen({ 200, 40 });
    int clicks = 0;
    int generation = 0;
    screen.show([&](Window&, App&) {
        ++generation;
        // During the click, the button's mouse-up handler draws a new frame and the other
        // element's up-out handler resizes the window. Each rebuilds the tree, yet the click
        // listener must still run.
        return div().size_full().child(div().id("button").at(0, 0).size(50, 40)
                                           .on_mouse_up(MouseButton::Left, [](const MouseEvent&, Window& w, App&) { w.draw(); })
                                           .on_click([&](const ClickEvent&, Window&, App&) { ++clicks; }))
            .child(div().at(100, 0).size(50, 40).on_mouse_up_out(MouseButton::Left, [](const MouseEvent&, Window& w, App&) { w.resize({ 200, 40 }); }));
    });
    int before = generation;
    EXPECT_TRUE(screen.click("button"));
    EXPECT_EQ(clicks, 1);
    // More than one rebuild happened within the click: one from draw, one from the resize.
    EXPECT_GT(generation, before + 1);
}

TEST(UiInput, TheRestOfTheChainRunsOnTheTreeThePressWasSentTo)
{
    struct Case {
        const char* what;
        void (*act)(Window&);
    };
    const Case cases[] = {
        { "a new frame", [](Window& w) { w.draw(); } },
        { "a resize", [](Window& w) { w.resize({ 240, 60 }); } },
    };
    for (const auto& c : cases) {
        Offscreen screen({ 200, 60 });
        int generation = 0;
        std::vector<int> outer_saw;
        screen.show([&](Window&, App&) {
            int built = ++generation;
            // The outer listener records which build it belongs to. Then the inner listener, which
            // runs first, rebuilds the tree mid-press.
            return div().size_full()
                .on_mouse_down(MouseButton::Left, [&outer_saw, built](const MouseEvent&, Window&, App&) { outer_saw.push_back(built); })
                .child(div().at(0, 0).size(50, 40).on_mouse_down(MouseButton::Left, [act = c.act](const MouseEvent&, Window& w, App&) { act(w); }));
        });
        const int pressed_on = generation;
        screen.window().send_mouse_down({ 10, 10 });
        // The rest of the chain still ran on the tree the press was sent to, not on the rebuilt
        // one.
        EXPECT_EQ(outer_saw, std::vector<int> { pressed_on }) << c.what;
        screen.window().send_mouse_up({ 10, 10 });
        screen.settle();
        EXPECT_GT(generation, pressed_on) << c.what;
    }
}

TEST(UiInput, PointerMovesWithoutHoverStylesDrawNoFrames)
{
    Offscreen screen({ 200, 40 });
    screen.show([](Window&, App&) {
        // Only the second box has a hover style.
        return div().size_full().child(div().at(0, 0).size(50, 40)).child(div().at(100, 0).size(50, 40).hover(StyleOverride().bg(WHITE)));
    });
    std::size_t frames = screen.window().frames_drawn();
    screen.window().send_mouse_move({ 10, 10 });
    screen.window().send_mouse_move({ 60, 10 });
    screen.settle();
    // Moving within and between boxes without hover styles draws nothing. Entering the
    // hover-styled box draws exactly one frame.
    EXPECT_EQ(screen.window().frames_drawn(), frames);
    screen.window().send_mouse_move({ 110, 10 });
    screen.settle();
    EXPECT_EQ(screen.window().frames_drawn(), frames + 1);
}

} // namespace
} // namespace vexmor::ui
