// The main window's frame at 882 x 536, stage by stage: building the element tree from the
// Launcher, laying it out, and painting it into an offscreen software surface; for the
// sign-in card (Existing, picker open) and the signed-in bottom bar. Prints the time per frame
// of each stage, and the whole window frame (build, layout, paint and read-back) for reference.

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <unordered_map>

#include "launcher/launcher.hpp"
#include "launcher/root_view.hpp"
#include "ui/layout.hpp"
#include "ui/offscreen.hpp"
#include "ui/render.hpp"
#include "windowed/assets.hpp"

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

int main()
{
    std::printf("main window 882 x 536, %d frames per figure\n", FRAMES);
    measure("sign-in card, picker open", launcher::LoginState::Existing);
    measure("signed in, bottom bar", launcher::LoginState::SignedIn);
    return 0;
}
