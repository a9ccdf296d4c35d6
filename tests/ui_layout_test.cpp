// Layout rectangles of element trees rendered offscreen: absolute placement, flex rows and
// columns with gap, wrap and centring, the floor rule, padding and borders, text sizes.

#include <gtest/gtest.h>

#include "ui/offscreen.hpp"

namespace vexmor::ui {
namespace {

// Asserts that the element was laid out, then compares its rect; a failed ASSERT returns from this
// helper only.
void expect_rect(Offscreen& screen, const ElementId& id, Rect expected)
{
    auto rect = screen.bounds(id);
    ASSERT_TRUE(rect) << id.to_string();
    EXPECT_EQ(*rect, expected) << id.to_string() << ": " << rect->x << "," << rect->y << " " << rect->width << "x" << rect->height;
}

TEST(UiLayout, AbsoluteChildrenSitInsideTheParentsBorderAndIncludeTheirOwn)
{
    // An offscreen window of 300x200.
    Offscreen screen({ 300, 200 });
    screen.show([](Window&, App&) {
        return div().size_full().child(
            div().id("parent").at(10, 20).size(100, 80).border(2).padding(5).child(div().id("child").at(3, 4).size(20, 10).border(1))
                .child(div().id("anchored").absolute().right(6).bottom(7).size(10, 10))
                .child(div().id("stretched").absolute().left(1).right(1).top(0).h(5)));
    });
    // The size given is the whole box, border included.
    expect_rect(screen, "parent", { 10, 20, 100, 80 });
    // x = 10 + 2 (border) + 3 = 15, y = 20 + 2 + 4 = 26: the parent's padding of 5 does not move
    // an absolute child.
    expect_rect(screen, "child", { 15, 26, 20, 10 });
    // The inner box is 96x76 from (12, 22); right 6 and bottom 7 give x = 92 and y = 81.
    expect_rect(screen, "anchored", { 12 + 96 - 6 - 10, 22 + 76 - 7 - 10, 10, 10 });
    // left 1 and right 1 give x = 13 and width 96 - 2 = 94; top 0 gives y = 22.
    expect_rect(screen, "stretched", { 13, 22, 94, 5 });
}

TEST(UiLayout, FlexRowWithGapCentresItsItemsWithFloor)
{
    Offscreen screen({ 300, 200 });
    screen.show([](Window&, App&) {
        return div().size_full().child(div().id("row").at(0, 0).size(101, 51).centered().gap(4)
                                           .child(div().id("a").size(20, 10))
                                           .child(div().id("b").size(30, 20)));
    });
    // Free space 101 - 54 = 47: the items start at floor(23.5) = 23; b is 20 high in a 51 line: floor(15.5).
    expect_rect(screen, "a", { 23, 20, 20, 10 });
    // b starts at 23 + 20 + 2 (the gap) = 47.
    expect_rect(screen, "b", { 47, 15, 30, 20 });
}

TEST(UiLayout, FlexRowStretchesAlignsOffsetsAndGrowsItsItemsAcrossTheLine)
{
    Offscreen screen({ 300, 200 });
    screen.show([](Window&, App&) {
        return div().size_full().child(div().id("row").at(5, 5).size(120, 40).flex_row().gap(2)
                                           .child(div().id("stretched").w(10))
                                           .child(div().id("end").size(10, 10).self_align(Align::End))
                                           .child(div().id("centre").size(10, 11).self_align(Align::Center))
                                           .child(div().id("offset").size(4, 4).left(3).top(1))
                                           .child(div().id("grower").flex_grow().h(8)));
    });
    // Without a height of its own an item takes the line's; with one it stays at the top.
    expect_rect(screen, "stretched", { 5, 5, 10, 40 });
    // x = 5 + 10 + 2 = 17; end-aligned in a line of 40: y = 5 + 40 - 10 = 35.
    expect_rect(screen, "end", { 17, 35, 10, 10 });
    // x = 17 + 10 + 2 = 29; (40 - 11) / 2 = 14.5 floors to 14.
    expect_rect(screen, "centre", { 29, 5 + 14, 10, 11 }); // floor(29 / 2)
    // An offset moves the item alone: the grower starts where the item's place ends.
    expect_rect(screen, "offset", { 41 + 3, 5 + 1, 4, 4 });
    // The room left, 120 - 34 - 4 gaps of 2, all goes to the grower.
    expect_rect(screen, "grower", { 47, 5, 78, 8 });
}

TEST(UiLayout, CentredContentWiderThanItsBoxOverflowsBothSides)
{
    Offscreen screen({ 300, 200 });
    screen.show([](Window&, App&) {
        return div().size_full().child(div().at(100, 0).size(50, 20).centered().child(div().id("wide").size(81, 10)))
            .child(div().at(100, 50).size(50, 20).flex_row().justify_end().child(div().id("pushed").size(60, 10)));
    });
    // (50 - 81) / 2 = -15.5 floors to -16, so the overflow is one pixel more on the left; y = (20
    // - 10) / 2 = 5.
    expect_rect(screen, "wide", { 100 - 16, 5, 81, 10 });
    // Aligned to the end, 100 + 50 - 60 = 90: all 10 pixels of overflow fall on the left.
    expect_rect(screen, "pushed", { 90, 50, 60, 10 });
}

TEST(UiLayout, FlexColumnStacksStretchesAndPadsItsItems)
{
    Offscreen screen({ 300, 200 });
    screen.show([](Window&, App&) {
        return div().size_full().child(div().id("col").at(5, 5).size(100, 100).flex_col().padding(6).border(1).gap(3)
                                           .child(div().id("a").h(10))
                                           .child(div().id("b").size(40, 20).self_align(Align::Center))
                                           .child(div().id("c").flex_grow().w(10)));
    });
    // The inner origin is 5 + 1 (border) + 6 (padding) = 12; the inner width is 100 - 2 - 12 = 86,
    // which `a` fills.
    expect_rect(screen, "a", { 12, 12, 86, 10 });
    // y = 12 + 10 + 3 = 25; x = 12 + (86 - 40) / 2 = 35. The grower then starts at 25 + 20 + 3 =
    // 48.
    expect_rect(screen, "b", { 12 + 23, 25, 40, 20 });
    // The grower takes what is left: 86 - 10 - 20 - 6 = 50.
    expect_rect(screen, "c", { 12, 48, 10, 50 });
}

TEST(UiLayout, WrappingRowBreaksIntoLinesWithTheirOwnGap)
{
    Offscreen screen({ 300, 200 });
    screen.show([](Window&, App&) {
        auto row = div().id("row").at(0, 0).w(100).flex_row().flex_wrap().gap_x(5).gap_y(2);
        for (int i = 0; i < 5; ++i)
            row.child(div().id(ElementId("item", std::uint64_t(i))).size(30, 10));
        return div().size_full().child(std::move(row));
    });
    // Three items fill a line exactly: 30 + 5 + 30 + 5 + 30 = 100.
    expect_rect(screen, ElementId("item", 0), { 0, 0, 30, 10 });
    // x = 2 * (30 + 5) = 70.
    expect_rect(screen, ElementId("item", 2), { 70, 0, 30, 10 });
    // A fourth item would need 135, so it starts the second line at 10 + 2 (gap_y) = 12.
    expect_rect(screen, ElementId("item", 3), { 0, 12, 30, 10 });
    // The row's height is two lines and one gap: 10 + 2 + 10 = 22.
    expect_rect(screen, ElementId("row"), { 0, 0, 100, 22 });
}

TEST(UiLayout, GrowingWrapRowBesideAFixedItemWrapsInsideTheRoomLeft)
{
    Offscreen screen({ 300, 200 });
    screen.show([](Window&, App&) {
        auto words = div().id("words").flex_row().flex_wrap().gap_x(5).flex_grow();
        for (int i = 0; i < 4; ++i)
            words.child(div().id(ElementId("word", std::uint64_t(i))).size(30, 10));
        return div().size_full().child(div().id("line").at(0, 0).w(100).flex_row().gap_x(5).pl(10)
                                           .child(div().id("mark").size(10, 10))
                                           .child(std::move(words)));
    });
    // 100 - 10 padding - 10 mark - 5 gap leaves 75: two words of 30 a line, not three.
    expect_rect(screen, "words", { 25, 0, 75, 20 });
    // mark is at x 10, so words start at 10 + 10 + 5 = 25, and word 1 at 25 + 30 + 5 = 60.
    expect_rect(screen, ElementId("word", 1), { 60, 0, 30, 10 });
    // With no gap_y, the second line starts right at y 10.
    expect_rect(screen, ElementId("word", 2), { 25, 10, 30, 10 });
    // The line takes its height from the two wrapped lines of words.
    expect_rect(screen, "line", { 0, 0, 100, 20 });
}

TEST(UiLayout, RightAnchoredColumnIsAsWideAsItsWidestLine)
{
    Offscreen screen({ 300, 200 });
    screen.show([](Window&, App&) {
        return div().size_full().child(div().id("column").absolute().top(10).right(20).h(51).flex_col().items_center()
                                           .child(div().id("wide").size(80, 14))
                                           .child(div().id("narrow").size(30, 14)));
    });
    // Width comes from the widest item, 80; right 20 gives x = 300 - 20 - 80 = 200.
    expect_rect(screen, "column", { 200, 10, 80, 51 });
    // Centred: x = 200 + (80 - 30) / 2 = 225; y = 10 + 14 = 24.
    expect_rect(screen, "narrow", { 225, 24, 30, 14 });
}

TEST(UiLayout, FractionsAreOfTheParentsInnerBox)
{
    Offscreen screen({ 200, 100 });
    screen.show([](Window&, App&) {
        return div().id("root").size_full().border(10).child(div().id("half").absolute().w_fraction(0.5f).h_full());
    });
    expect_rect(screen, "root", { 0, 0, 200, 100 });
    // The inner box is 180x80 from (10, 10): half of 180 is 90, and the full height is 80.
    expect_rect(screen, "half", { 10, 10, 90, 80 });
}

TEST(UiLayout, TextIsMeasuredWrappedAndKeptToOneLineWhenAsked)
{
    Offscreen screen({ 400, 200 });
    screen.show([](Window&, App&) {
        return div().size_full().text_size(12).line_height(17).child(
                   div().id("box").at(0, 0).w(120).flex_col().child(text("one two three four five six seven eight").id("wrapped")))
            .child(div().id("single").at(0, 100).flex_row().whitespace_nowrap().child(text("one two three four five six seven eight").id("line")));
    });
    auto wrapped = screen.bounds("wrapped");
    auto line = screen.bounds("line");
    ASSERT_TRUE(wrapped && line);
    // The column stretches the text to the box's 120.
    EXPECT_EQ(wrapped->width, 120);
    // At least two lines of 17.
    EXPECT_GE(wrapped->height, 34);
    // A whole number of lines.
    EXPECT_EQ(std::fmod(wrapped->height, 17.0f), 0);
    // Kept to one line, the same text is wider than 120.
    EXPECT_GT(line->width, 120);
    // Exactly one line.
    EXPECT_EQ(line->height, 17);
}

TEST(UiLayout, ResizingTheWindowLaysTheTreeOutAgainAtTheNewSize)
{
    Offscreen screen({ 300, 200 }, 1, BLACK);
    screen.show([](Window& window, App&) {
        // Read at each render, so a resize changes the bar's place and width.
        Size size = window.content_size();
        return div().size_full().child(div().id("bar").at(0, size.height - 59).size(size.width, 59).bg(WHITE));
    });
    // y = 200 - 59 = 141.
    expect_rect(screen, "bar", { 0, 141, 300, 59 });
    screen.window().resize({ 420, 300 });
    screen.settle();
    // y = 300 - 59 = 241, at the new width of 420.
    expect_rect(screen, "bar", { 0, 241, 420, 59 });
    // The bottom-right pixel lies inside the bar, which shows it was drawn at the new size.
    EXPECT_EQ(screen.pixel(419, 299), WHITE);
}

TEST(UiLayout, TextMeasuresAboutTheSameAtEveryScale)
{
    // A fresh offscreen window for each scale, measuring the same nowrap label.
    auto width_at = [](float scale) {
        Offscreen screen({ 300, 100 }, scale);
        screen.show([](Window&, App&) {
            return div().size_full().text_size(13).child(div().id("label").at(0, 0).flex_row().whitespace_nowrap().child("Welcome, guest! Please log in."));
        });
        return screen.bounds("label")->width;
    };
    float one = width_at(1);
    // Wider than 100, so the text was measured at all.
    EXPECT_GT(one, 100);
    // At scale 2 the width stays within 3 of its width at scale 1.
    EXPECT_NEAR(width_at(2), one, 3);
}

} // namespace
} // namespace vexmor::ui
