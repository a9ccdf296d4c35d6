#pragma once
// The main thread: the thread that made an App, for as long as that App lives. Entities,
// windows and the foreground executor belong to it, and their entry points say so with
// VEXMOR_ASSERT_MAIN_THREAD, which stays in every build: work that reaches them from another
// thread stops at once, naming the contract it broke, instead of racing the run loop. The
// check is one look at a thread-local count, cheap enough for every call.
// Thread-safety: any thread.

#include "sys/errors.hpp"

namespace vexmor::ui {

// Whether the calling thread made an App that is still alive. Each App marks its own thread,
// so Apps made one after another in one process (as the tests do) each have theirs, and a
// thread is no main thread once its App has gone.
[[nodiscard]] bool on_main_thread();

namespace detail {

// Marks the thread that makes it as a main thread for its whole life. The App's first member,
// so that it goes last and everything the App's teardown runs still counts as main thread.
class MainThreadMark {
public:
    MainThreadMark();
    ~MainThreadMark();
    MainThreadMark(const MainThreadMark&) = delete;
    MainThreadMark& operator=(const MainThreadMark&) = delete;
};

} // namespace detail

} // namespace vexmor::ui

// `contract` is the sentence the failure prints, such as "windows are main thread only".
#define VEXMOR_ASSERT_MAIN_THREAD(contract) VEXMOR_ASSERT(::vexmor::ui::on_main_thread() && contract)
