// Peak resident memory of the main window showing one news post whose labelled link is about
// 1 MB: a 1 MiB address under a label of 700 words. The post is shown the way the window shows
// it, frame after frame (the view built, laid out and painted into an offscreen surface), and
// the peak is read before the first frame and after the last. The words of one link share one
// copy of the address, so the post should cost a few MiB, not one address per word.
//
//   build/bench-news_link_memory [frames]     (default: 20)

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/resource.h>

#include "launcher/launcher.hpp"
#include "launcher/root_view.hpp"
#include "ui/offscreen.hpp"
#include "windowed/assets.hpp"

using namespace vexmor;

namespace {

constexpr std::size_t ADDRESS_BYTES = 1024 * 1024;
constexpr int LABEL_WORDS = 700;

double peak_rss_mib()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

news::NewsPost post_with_a_long_link()
{
    std::string label;
    for (int i = 0; i < LABEL_WORDS; ++i)
        label += (i > 0 ? " word" : "word") + std::to_string(i);
    std::string address = "https://vexmor.example/";
    address.append(ADDRESS_BYTES - address.size(), 'a');
    return { "2025-11-09", "A long link", "Read [" + label + "](" + address + ") today." };
}

} // namespace

int main(int argc, char** argv)
{
    int frames = argc > 1 ? std::atoi(argv[1]) : 20;
    ui::Offscreen screen({ 882, 536 });
    screen.app().set_asset_source(std::make_shared<assets::Assets>());
    launcher::Launcher sample;
    sample.sign_in.state = launcher::LoginState::SignedIn;
    sample.tab = launcher::Tab::Home;
    sample.news.posts.push_back(post_with_a_long_link());
    auto entity = screen.app().new_entity(std::move(sample));
    double before = peak_rss_mib();
    screen.show(ui::View::of(entity));
    for (int i = 1; i < frames; ++i)
        screen.window().draw();
    double after = peak_rss_mib();

    double load[3] = {};
    if (getloadavg(load, 3) < 0)
        load[0] = -1;
    std::printf("load %.2f\n", load[0]);
    std::printf("one post, a %zu KiB address under %d link words, %d frames\n", ADDRESS_BYTES / 1024, LABEL_WORDS, frames);
    std::printf("peak RSS before %.1f MiB, after %.1f MiB, the post's share %.1f MiB\n", before, after, after - before);
    return 0;
}
