// The main window's frame at 882 x 536, stage by stage: building the element tree from the
// Launcher, laying it out, and painting it into an offscreen software surface; for the
// sign-in card (Existing, picker open) and the signed-in bottom bar. Prints the time per frame
// of each stage, and the whole window frame (build, layout, paint and read-back) for reference.
//
// Then the memory a player's name costs: the window shown for a normal name and for a name of
// 300,000 characters (a profile answer may be megabytes long), on the sign-in card with the
// account picker open and in the signed-in home view with the nametag in the game font (from
// a sheet made here) and with its UI-font fallback. Each case runs in a process of its own,
// which prints its peak (VmHWM) and current (VmRSS) resident memory after its frames and the
// time of one whole window frame. The machine's load is printed with the figures.

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include <sys/wait.h>
#include <unistd.h>

#include "headless/nametag.hpp"
#include "launcher/launcher.hpp"
#include "launcher/preview.hpp"
#include "launcher/root_view.hpp"
#include "ui/layout.hpp"
#include "ui/offscreen.hpp"
#include "ui/render.hpp"
#include "windowed/assets.hpp"
#include "windowed/widgets.hpp"

using namespace vexmor;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int FRAMES = 300;

double micros_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

launcher::Launcher sample(launcher::LoginState state)
{
    launcher::Launcher l;
    l.sign_in.state = state;
    l.play.status = "Checking for updates...";
    l.play.button_label = "Loading...";
    l.sign_in.account_menu_open = true;
    for (int i = 0; i < 4; ++i) {
        auth::Account account;
        account.name = "Player" + std::to_string(i);
        account.uuid = std::to_string(i);
        l.sign_in.accounts.push_back(account);
    }
    l.sign_in.selected = l.sign_in.accounts[1];
    return l;
}

void measure(const char* name, launcher::LoginState state)
{
    ui::Offscreen screen({ 882, 536 });
    screen.app().set_asset_source(std::make_shared<assets::Assets>());
    auto entity = screen.app().new_entity(sample(state));
    screen.show(ui::View::of(entity));
    auto& window = screen.window();
    ui::Context<launcher::Launcher> cx(screen.app(), entity.cell());

    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 882, 536, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
    if (!surface || !renderer) {
        std::fprintf(stderr, "no software renderer: %s\n", SDL_GetError());
        return;
    }
    {
        ui::Painter painter(renderer, screen.app().text_system(), screen.app().asset_source());
        std::unordered_map<std::string, float> offsets;
        ui::LayoutContext layout { screen.app().text_system(), 1, offsets };
        ui::InteractionState interaction;

        double build = 0, lay = 0, paint = 0;
        for (int frame = 0; frame < FRAMES + 10; ++frame) {
            auto t0 = Clock::now();
            auto tree = launcher::render_launcher(entity.cell()->value, window, cx);
            auto t1 = Clock::now();
            ui::layout_tree(tree, { 882, 536 }, layout);
            auto t2 = Clock::now();
            painter.paint(tree, 1, interaction, ui::BLACK);
            SDL_RenderPresent(renderer);
            auto t3 = Clock::now();
            screen.app().text_system().end_frame();
            if (frame < 10)
                continue; // warm-up: fonts, the scene texture, text and icon textures
            build += std::chrono::duration<double, std::micro>(t1 - t0).count();
            lay += std::chrono::duration<double, std::micro>(t2 - t1).count();
            paint += std::chrono::duration<double, std::micro>(t3 - t2).count();
        }
        auto start = Clock::now();
        for (int frame = 0; frame < FRAMES; ++frame)
            window.draw();
        double whole = micros_since(start) / FRAMES;

        std::printf("%-28s build %7.1f us  layout %7.1f us  paint %8.1f us  (build + layout %.1f%% of 16 ms)  "
                    "window frame %8.1f us\n",
            name, build / FRAMES, lay / FRAMES, paint / FRAMES, (build + lay) / FRAMES / 16000 * 100, whole);
    }
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
}

} // namespace

namespace {

constexpr int NAME_FRAMES = 20;
constexpr std::size_t LONG_NAME_CHARACTERS = 300'000;

double status_mib(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(field))
            return std::strtod(line.c_str() + std::string_view(field).size(), nullptr) / 1024.0;
    return -1;
}

// A game font whose every glyph has ink in its first five columns: six font pixels wide, as
// most letters of the game's own sheet are.
nametag::FontSheet game_font()
{
    auto sheet = sys::RgbaImage::blank(nametag::FONT_SHEET_SIZE, nametag::FONT_SHEET_SIZE);
    for (std::uint32_t y = 0; y < sheet.height; ++y)
        for (std::uint32_t x = 0; x < sheet.width; ++x)
            if (x % 8 < 5 && y % 8 < 7)
                sheet.pixel(x, y)[3] = 255;
    return nametag::measure_font_sheet(std::move(sheet));
}

enum class Nametag { GameFont, Fallback };

// One case, in this process: the window shown with every account named `name`, drawn
// NAME_FRAMES times.
void show_name(const char* what, launcher::LoginState state, Nametag nametag, const std::string& name)
{
    ui::Offscreen screen({ 882, 536 });
    screen.app().set_asset_source(std::make_shared<assets::Assets>());
    auto l = sample(state);
    for (auto& account : l.sign_in.accounts)
        account.name = name;
    l.sign_in.selected = l.sign_in.accounts[1];
    l.preview.image = widgets::to_render_image(sys::RgbaImage::blank(240, 290));
    l.nametag.font_checked = true; // no jar to look for
    if (nametag == Nametag::GameFont)
        l.nametag.font_sheet = game_font();
    auto entity = screen.app().new_entity(std::move(l));
    screen.show(ui::View::of(entity));
    auto& window = screen.window();
    // The frame tick's nametag upkeep, as the preview loop runs it.
    if (state == launcher::LoginState::SignedIn)
        entity.update(screen.app(), [&](launcher::Launcher& launcher, ui::Context<launcher::Launcher>& cx) {
            launcher::update_nametag(launcher, window, launcher.sign_in.selected->name, cx);
            cx.notify();
        });
    screen.settle();
    auto start = Clock::now();
    for (int frame = 0; frame < NAME_FRAMES; ++frame)
        window.draw();
    double frame_ms = micros_since(start) / NAME_FRAMES / 1000;
    std::printf("%-34s %9zu chars  peak %7.1f MiB  now %7.1f MiB  frame %8.2f ms\n", what, name.size(),
        status_mib("VmHWM:"), status_mib("VmRSS:"), frame_ms);
    std::fflush(stdout);
}

// Each case in a child process, so that its peak is its own.
void name_case(const char* what, launcher::LoginState state, Nametag nametag, std::size_t characters)
{
    std::string name = "Notch";
    if (characters > name.size()) {
        name.clear();
        while (name.size() < characters)
            name += "Vexmor";
        name.resize(characters);
    }
    std::fflush(stdout);
    pid_t child = fork();
    if (child == 0) {
        show_name(what, state, nametag, name);
        std::_Exit(0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::printf("%-34s %9zu chars  failed (status %d)\n", what, name.size(), status);
}

} // namespace

int main()
{
    double load[3] = {};
    if (getloadavg(load, 3) < 0)
        load[0] = load[1] = load[2] = -1;
    std::printf("load %.2f %.2f %.2f\n", load[0], load[1], load[2]);

    // Before any window of this process: the children start from a process without SDL.
    std::printf("resident memory for a player's name, %d frames each\n", NAME_FRAMES);
    for (std::size_t characters : { std::size_t(5), LONG_NAME_CHARACTERS }) {
        name_case("sign-in card, picker open", launcher::LoginState::Existing, Nametag::GameFont, characters);
        name_case("home view, game-font nametag", launcher::LoginState::SignedIn, Nametag::GameFont, characters);
        name_case("home view, fallback nametag", launcher::LoginState::SignedIn, Nametag::Fallback, characters);
    }

    std::printf("main window 882 x 536, %d frames per figure\n", FRAMES);
    measure("sign-in card, picker open", launcher::LoginState::Existing);
    measure("signed in, bottom bar", launcher::LoginState::SignedIn);
    if (getloadavg(load, 3) >= 0)
        std::printf("load %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    return 0;
}
