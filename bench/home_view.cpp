// The home view's frame at 882 x 536, stage by stage (tree build, layout, paint into an
// offscreen software surface), for its two heavy contents: the log tab over 100,000 log lines
// and the Home tab with a news column of 50 posts of 10 paragraphs with links. Each stage is
// timed on its own; build + layout together should stay far inside a 60 Hz frame. The news
// column measures its posts once (first frame, width or scale change, new feed) and then
// builds only the posts near the visible part; both costs are shown. A live resize changes the
// width on every frame: its stage is the whole work before painting (build, the column's
// re-measuring and layout) at a width one pixel off the last frame's, as a resize drags it.
// A post with one word of 40,000 or 100,000 letters and no space, in its title or its body, at
// the top of that column: its frames should cost what the ordinary column's do, since the
// word's lines are broken once and kept like any other text.
// The machine's load is printed with the figures.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>

#include <SDL2/SDL.h>
#include <fmt/format.h>

#include "launcher/home_view.hpp"
#include "launcher/launcher.hpp"
#include "support/long_word.hpp"
#include "ui/layout.hpp"
#include "ui/offscreen.hpp"
#include "ui/render.hpp"
#include "windowed/assets.hpp"

namespace {

using namespace vexmor;
using Clock = std::chrono::steady_clock;

constexpr float WIDTH = 882;
constexpr float HEIGHT = 536;

// MeasureAndBuild: the build of a first frame (or of one after a width change), when every post
// of the news column is measured.
// WidthChange: build and layout of a frame whose width differs from the last frame's.
enum class Stage { Build, MeasureAndBuild, Layout, Paint, WidthChange };

launcher::Launcher with_log()
{
    launcher::Launcher l;
    l.tab = launcher::Tab::Log;
    l.log_tab.lines.reserve(100'000);
    for (int i = 0; i < 100'000; ++i)
        l.log_tab.lines.push_back(fmt::format("[12:{:02}:{:02}] [{}] [Client thread/INFO]: line {} of the game's output", i / 60 % 60,
            i % 60, i % 11 == 0 ? "error" : "game", i));
    return l;
}

launcher::Launcher with_news()
{
    launcher::Launcher l;
    l.tab = launcher::Tab::Home;
    auth::Account account;
    account.name = "Notch";
    l.sign_in.selected = account;
    l.preview.skin_status = "Loading skin...";
    for (int post = 0; post < 50; ++post) {
        std::string body;
        for (int p = 0; p < 10; ++p) {
            if (p > 0)
                body += "\n\n";
            if (p % 4 == 3) {
                body += fmt::format("- first item of list {}, see https://vexmor.example/items/{}\n", p, p);
                body += "- second item with [its own link](https://vexmor.example/second) in it\n";
                body += "- third item of the list";
                continue;
            }
            body += fmt::format("Paragraph {} of post {} tells what changed: the launcher starts faster, the "
                                "downloads resume, and the [release notes](https://vexmor.example/notes/{}) hold "
                                "the rest. Questions go to https://vexmor.example/forum, where the team answers "
                                "them every week.",
                p, post, post);
        }
        l.news.posts.push_back({ fmt::format("2025-{:02}-{:02}", post % 12 + 1, post % 28 + 1), fmt::format("Update {}", post), body });
    }
    return l;
}

enum class LongWordIn { Title, Body };

// The news column above with a post in front whose title or body holds one word of `letters`
// letters and no space.
launcher::Launcher with_long_word(std::size_t letters, LongWordIn where)
{
    launcher::Launcher l = with_news();
    std::string word = test::long_word(letters);
    news::NewsPost post { "2025-11-09", "A very long word", "Before the word, " + word + " and after it." };
    if (where == LongWordIn::Title)
        post = { "2025-11-09", word, "The title is one word." };
    l.news.posts.insert(l.news.posts.begin(), std::move(post));
    return l;
}

// Runs the home view's frame repeatedly and reports the time of one stage per iteration.
void run(benchmark::State& state, launcher::Launcher sample, Stage stage)
{
    ui::Offscreen screen({ WIDTH, HEIGHT });
    screen.app().set_asset_source(std::make_shared<assets::Assets>());
    auto entity = screen.app().new_entity(std::move(sample));
    ui::Context<launcher::Launcher> cx(screen.app(), entity.cell());
    auto& launcher = entity.cell()->value;

    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, int(WIDTH), int(HEIGHT), 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* renderer = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
    if (!renderer) {
        state.SkipWithError("no software renderer");
        return;
    }
    {
        auto& text = screen.app().text_system();
        ui::Painter painter(renderer, text, screen.app().asset_source());
        std::unordered_map<std::string, float> offsets;
        ui::LayoutContext layout { text, 1, offsets };
        ui::InteractionState interaction;
        int frames = 0;
        auto frame = [&]() {
            if (stage == Stage::MeasureAndBuild)
                launcher.news.column.posts.clear();
            // A resize that drags the window 200 px narrower and back, a pixel a frame.
            float width = WIDTH;
            if (stage == Stage::WidthChange) {
                int step = frames % 400;
                width = WIDTH - float(step < 200 ? step : 400 - step);
            }
            ++frames;
            auto t0 = Clock::now();
            auto tree = launcher::render_home(launcher, width, HEIGHT, screen.window(), cx);
            auto t1 = Clock::now();
            ui::layout_tree(tree, { width, HEIGHT }, layout);
            auto t2 = Clock::now();
            painter.paint(tree, 1, interaction, ui::BLACK);
            SDL_RenderPresent(renderer);
            auto t3 = Clock::now();
            text.end_frame();
            switch (stage) {
            case Stage::Build:
            case Stage::MeasureAndBuild:
                return t1 - t0;
            case Stage::Layout:
                return t2 - t1;
            case Stage::Paint:
                return t3 - t2;
            case Stage::WidthChange:
                return t2 - t0;
            }
            return t3 - t0;
        };
        // Warm-up: fonts, text shapes and glyph textures.
        for (int i = 0; i < 3; ++i)
            frame();
        for (auto _ : state)
            state.SetIterationTime(std::chrono::duration<double>(frame()).count());
    }
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
}

void BM_LogTab100kLines_Build(benchmark::State& state) { run(state, with_log(), Stage::Build); }
void BM_LogTab100kLines_Layout(benchmark::State& state) { run(state, with_log(), Stage::Layout); }
void BM_LogTab100kLines_Paint(benchmark::State& state) { run(state, with_log(), Stage::Paint); }
void BM_News50Posts_Build(benchmark::State& state) { run(state, with_news(), Stage::Build); }
void BM_News50Posts_MeasureAndBuild(benchmark::State& state) { run(state, with_news(), Stage::MeasureAndBuild); }
void BM_News50Posts_Layout(benchmark::State& state) { run(state, with_news(), Stage::Layout); }
void BM_News50Posts_Paint(benchmark::State& state) { run(state, with_news(), Stage::Paint); }
void BM_News50Posts_WidthChange(benchmark::State& state) { run(state, with_news(), Stage::WidthChange); }
// Arguments: the word's letters, and whether it is in the body (1) or the title (0).
launcher::Launcher long_word_sample(const benchmark::State& state)
{
    return with_long_word(std::size_t(state.range(0)), state.range(1) == 0 ? LongWordIn::Title : LongWordIn::Body);
}
void BM_NewsLongWord_Build(benchmark::State& state) { run(state, long_word_sample(state), Stage::Build); }
void BM_NewsLongWord_Layout(benchmark::State& state) { run(state, long_word_sample(state), Stage::Layout); }
void BM_NewsLongWord_Paint(benchmark::State& state) { run(state, long_word_sample(state), Stage::Paint); }

BENCHMARK(BM_LogTab100kLines_Build)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LogTab100kLines_Layout)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LogTab100kLines_Paint)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_News50Posts_Build)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_News50Posts_MeasureAndBuild)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_News50Posts_Layout)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_News50Posts_Paint)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_News50Posts_WidthChange)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NewsLongWord_Build)->ArgsProduct({ { 40'000, 100'000 }, { 0, 1 } })->ArgNames({ "letters", "in_body" })->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NewsLongWord_Layout)->ArgsProduct({ { 40'000, 100'000 }, { 0, 1 } })->ArgNames({ "letters", "in_body" })->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NewsLongWord_Paint)->ArgsProduct({ { 40'000, 100'000 }, { 0, 1 } })->ArgNames({ "letters", "in_body" })->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    double load[3] = {};
    if (getloadavg(load, 3) < 0)
        load[0] = load[1] = load[2] = -1;
    benchmark::AddCustomContext("load", fmt::format("{:.2f} {:.2f} {:.2f}", load[0], load[1], load[2]));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
