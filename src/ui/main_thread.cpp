#include "ui/main_thread.hpp"

namespace vexmor::ui {

namespace {

// Apps alive that this thread made; more than one only while a test nests them.
thread_local int t_apps_made_here = 0;

} // namespace

bool on_main_thread() { return t_apps_made_here > 0; }

namespace detail {

MainThreadMark::MainThreadMark() { ++t_apps_made_here; }

MainThreadMark::~MainThreadMark()
{
    // Destroyed on another thread, it would unmark that thread and leave the maker's thread
    // marked after its App has gone.
    VEXMOR_ASSERT_MAIN_THREAD("an App is destroyed on the thread that made it");
    --t_apps_made_here;
}

} // namespace detail

} // namespace vexmor::ui
