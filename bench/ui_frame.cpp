// Frame cost of the UI layer for its largest tree, the 3000-line log list, and for a small
// card of texts and buttons: tree build, layout and paint measured apart, at 882 x 536 into
// an offscreen software surface.

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include <SDL2/SDL.h>
#include <fmt/format.h>

#include "ui/layout.hpp"
#include "ui/render.hpp"
#include "ui/text.hpp"

namespace {

using namespace vexmor::ui;

// The viewport for layout and the size of the offscreen surface; the log panel's sizes below are
// derived from it.
constexpr Size WINDOW { 882, 536 };

const std::vector<std::string>& log_lines()
{
    // Formatted once on first call and kept for the process, so the log benchmarks time the tree
    // rather than the text formatting. For example, i = 125 gives minute 125 / 60 % 60 = 2 and
    // second 125 % 60 = 5, so "[12:02:05]". Every seventh line (i % 7 == 0) is tagged "error",
    // which makes 429 of the 3000 lines.
    static std::vector<std::string> lines = [] {
        std::vector<std::string> out;
        for (int i = 0; i < 3000; ++i)
            out.push_back(fmt::format("[12:{:02}:{:02}] [{}] line {} of the launcher's log", i / 60 % 60, i % 60, i % 7 == 0 ? "error" : "game", i));
        return out;
    }();
    return lines;
}

Element log_tree(const ScrollHandle& scroll)
{
    std::vector<Element> rows;
    rows.reserve(log_lines().size());
    for (const auto& line : log_lines()) {
        // Each row is a fixed 17-pixel unwrapped line. Rows holding "[error]" get the red text
        // color; the others inherit the column's color.
        auto& row = rows.emplace_back(div().h(17).line_height(17).whitespace_nowrap().child(line));
        if (line.find("[error]") != std::string::npos)
            row.text_color(rgb(0xFF7B66));
    }
    auto column = div().flex_col().padding(6).font_family("Menlo").text_size(12).text_color(rgb(0xEEE8DE)).children(std::move(rows));
    // The bordered panel at (6, 34) is 870 x 441. The scroll area inside it is 868 x 439, 2
    // smaller each way to leave room for the 1-pixel border on both sides, and it reports into the
    // shared ScrollHandle.
    return div().size_full().bg(rgb(0x1D1A18)).child(
        div().at(6, 34).size(WINDOW.width - 12, WINDOW.height - 95).border(1).border_color(rgb(0x090807)).bg(rgb(0x151211)).overflow_hidden()
            .child(div().id("log").at(0, 0).size(WINDOW.width - 14, WINDOW.height - 97).overflow_y_scroll().track_scroll(scroll).child(std::move(column))));
}

Element card_tree()
{
    auto root = div().size_full().bg(rgb(0x1D1A18)).font_family("Helvetica Neue").text_size(12).text_color(rgb(0xEEE8DE));
    auto card = div().at(251, 131).size(380, 273).border(1).border_color(rgb(0x090807)).bg(rgb(0x151211).with_alpha(238));
    card.child(div().at(0, 88).size(380, 26).centered().text_size(20).font_weight(600).child("Vexmor Launcher"));
    card.child(div().at(0, 112).size(380, 16).centered().text_color(rgb(0xD0D0D0)).child("Sign in to play Vexmor"));
    for (int i = 0; i < 6; ++i) {
        // Six buttons in a 3 x 2 grid, 112 apart across and 40 down; button 4 (i % 3 = 1, i / 3 =
        // 1) lands at (132, 190). Each gets an id and a group name of its own.
        auto button = div().id(ElementId("button", std::uint64_t(i))).at(20 + float(i % 3) * 112, 150 + float(i / 3) * 40).size(100, 26)
                          .bg(rgb(0x0D0907)).group(fmt::format("b{}:{}", i, "Play")).cursor(Cursor::PointingHand);
        auto face = div().at(1, 1).size(98, 24);
        face.child(div().at(0, 0).size(98, 1).bg(rgb(0xFF9A68)));
        // The face stacks strips 1 + 11 + 10 + 2 = 24 pixels high, and the label is then laid over
        // the whole face.
        face.child(div().at(0, 1).size(98, 11).bg(Background::vertical_gradient(rgb(0xE5561F), rgb(0xCF4616))));
        face.child(div().at(0, 12).size(98, 10).bg(Background::vertical_gradient(rgb(0xB83C10), rgb(0x96300B))));
        face.child(div().at(0, 22).size(98, 2).bg(rgb(0x6B2005)));
        face.child(div().at(0, 0).size(98, 24).centered().whitespace_nowrap().line_height(22).font_weight(700).child("Play"));
        button.child(std::move(face));
        card.child(std::move(button));
    }
    root.child(std::move(card));
    return root;
}

// All iterations of one benchmark share one surface, renderer and text system. Members initialize
// in declaration order, so the surface exists before the software renderer is made from it. The
// destructor frees the renderer before the surface it draws into.
struct Stage {
    TextSystem text;
    std::unordered_map<std::string, float> offsets;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, int(WINDOW.width), int(WINDOW.height), 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
    Painter painter { renderer, text, nullptr };
    ~Stage()
    {
        SDL_DestroyRenderer(renderer);
        SDL_FreeSurface(surface);
    }
    void layout(Element& tree)
    {
        LayoutContext context { text, 1, offsets };
        layout_tree(tree, WINDOW, context);
    }
};

template <typename Build>
void build_and_layout(benchmark::State& state, Build build)
{
    Stage stage;
    // Each iteration builds a fresh tree and lays it out, so both costs are timed together.
    // end_frame runs once per iteration, as it would once per frame.
    for (auto _ : state) {
        Element tree = build();
        stage.layout(tree);
        // Keeps the compiler from discarding the laid-out tree as unused.
        benchmark::DoNotOptimize(tree);
        stage.text.end_frame();
    }
}

template <typename Build>
void paint(benchmark::State& state, Build build)
{
    Stage stage;
    // Build and layout run once, outside the timed loop, so only painting the same laid-out tree
    // with a default interaction state is measured.
    Element tree = build();
    stage.layout(tree);
    InteractionState interaction;
    for (auto _ : state)
        stage.painter.paint(tree, 1, interaction, BLACK);
}

// A global shared by both log benchmarks, so their lambdas need no capture.
ScrollHandle scroll;

void BM_LogBuildAndLayout(benchmark::State& state) { build_and_layout(state, [] { return log_tree(scroll); }); }
void BM_LogPaint(benchmark::State& state) { paint(state, [] { return log_tree(scroll); }); }
void BM_CardBuildAndLayout(benchmark::State& state) { build_and_layout(state, card_tree); }
void BM_CardPaint(benchmark::State& state) { paint(state, card_tree); }

BENCHMARK(BM_LogBuildAndLayout)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LogPaint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CardBuildAndLayout)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CardPaint)->Unit(benchmark::kMicrosecond);

} // namespace

// Supplies main, which runs every benchmark registered above.
BENCHMARK_MAIN();
