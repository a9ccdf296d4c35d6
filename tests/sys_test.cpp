/*
 * Checks the sys layer: extensions replaced in file paths, PixelBytes that keep and zero their
 * bytes as they move across the large-block threshold, mapped files and their error texts, Result
 * misuse that ends the program, and the count of detached threads. Both thread checks first wait
 * for any thread an earlier test left running, so the count starts at zero. They then hold one
 * thread open, through a condition variable or through a pthread key's destructor, and check that
 * the count stays up until the test releases it.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "support/environment.hpp"
#include "sys/files.hpp"
#include "sys/large_memory.hpp"
#include "sys/result.hpp"
#include "sys/threads.hpp"

using namespace vexmor;

TEST(PartFileName, ReplacesTheTextAfterTheLastDot)
{
    struct Case {
        const char* path;
        const char* extension;
        const char* expected;
    };
    // Only the text after the last dot of the final name is replaced. So "0.2.0" keeps "0.2", and
    // the dots in "1.2.0/" are ignored because they are in a directory. A leading dot as in
    // ".hidden" does not start an extension, and a trailing dot is reused rather than doubled.
    const Case cases[] = {
        { "updates/vexmor-launcher-0.2.0", "part", "updates/vexmor-launcher-0.2.part" },
        { "versions/1.2.0/vexmor", "part", "versions/1.2.0/vexmor.part" },
        { "MacOS/vexmor-launcher", "old", "MacOS/vexmor-launcher.old" },
        { "launcher/accounts.json", "tmp", "launcher/accounts.tmp" },
        { "dir/.hidden", "part", "dir/.hidden.part" },
        { "dir/name.", "part", "dir/name.part" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(sys::with_replaced_extension(c.path, c.extension).string(), c.expected) << c.path;
}

TEST(LargeBlocks, PixelBytesKeepTheirBytesOnEitherSideOfTheThreshold)
{
    const std::size_t big = sys::LARGE_BLOCK_MIN;
    struct Case {
        std::size_t first;
        std::size_t second;
    };
    // Grown and shrunk across the threshold, and within a large block's huge pages.
    for (const Case c : { Case { 1000, 5000 }, Case { 1000, big }, Case { big - 1, big + 1 }, Case { 3 * sys::HUGE_PAGE_SIZE + 5, 64 },
             Case { big, 2 * sys::HUGE_PAGE_SIZE + 1 } }) {
        SCOPED_TRACE(testing::Message() << c.first << " then " << c.second);
        // Freshly made bytes must read as zero whichever kind of block the size selects.
        sys::PixelBytes bytes(c.first);
        EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), std::ptrdiff_t(c.first)) << "new pixels are zero";
        // i*7 alone repeats every 256 bytes: i=256 gives 1792, which is 0 as a byte, the same as
        // i=0. The i/4093 term shifts the pattern every 4093 bytes, so bytes moved by a multiple
        // of 256 do not match by chance.
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = std::uint8_t(i * 7 + i / 4093);
        if (c.first >= big) {
            // Alignment is checked only for sizes at or above the threshold; smaller blocks get no
            // alignment promise here.
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(bytes.data()) % sys::HUGE_PAGE_SIZE, 0u) << "huge pages cover the block";
        }
        // The copy keeps the original contents for comparison, since a resize across the threshold
        // may move the data into another kind of block.
        sys::PixelBytes copy = bytes;
        bytes.resize(c.second);
        bytes.shrink_to_fit();
        // For example, big-1 then big+1 keeps big-1 bytes and the two added bytes must be zero.
        // 3*HUGE_PAGE_SIZE+5 then 64 keeps only the first 64 bytes.
        const std::size_t kept = std::min(c.first, c.second);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + std::ptrdiff_t(kept), copy.begin()));
        EXPECT_EQ(std::count(bytes.begin() + std::ptrdiff_t(kept), bytes.end(), 0), std::ptrdiff_t(bytes.size() - kept));
    }
}

TEST(MappedFile, HoldsTheFileBytesOrSaysWhyNot)
{
    test::TempDir dir;
    // The content includes zero bytes, so a read that stopped at a zero would fail the comparison.
    std::string content(70000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = char(i % 253);
    ASSERT_TRUE(sys::replace_file(dir / "face.ttf", content).ok());
    ASSERT_TRUE(sys::replace_file(dir / "empty", "").ok());

    auto mapped = sys::MappedFile::open(dir / "face.ttf");
    ASSERT_TRUE(mapped.ok()) << mapped.error().text;
    // The bytes are checked on the object moved out of the Result, so a move must carry the
    // mapping with it.
    sys::MappedFile moved = mapped.release_value();
    EXPECT_EQ(moved.bytes(), content);
    // An empty file opens successfully with no bytes rather than failing.
    auto empty = sys::MappedFile::open(dir / "empty");
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty.value().bytes().empty());

    auto missing = sys::MappedFile::open(dir / "missing.ttf");
    ASSERT_FALSE(missing.ok());
    // A missing file yields the operating system's message followed by its error number.
    EXPECT_EQ(missing.error().text, "No such file or directory (os error 2)");
    auto folder = sys::MappedFile::open(dir.path());
    ASSERT_FALSE(folder.ok());
    // A directory is refused with its own path in the message.
    EXPECT_EQ(folder.error().text, dir.path().string() + " is not a file");
}

// The misuse checks stay in every build, so a value taken from a failure stops the program
// with a message instead of reading a variant member that is not there.
TEST(Result, MisuseStopsTheProgramWithItsMessage)
{
    // The "threadsafe" style runs each death check in a fresh run of the test program, rather than
    // forking a process that may already have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Result<int> failed = Error { "no value" };
    const Result<void> failed_void = Error { "no value" };
    const Result<int> succeeded = 7;
    const Result<void> succeeded_void = ok();
    // The second argument is a regular expression, hence the escaped parentheses.
    EXPECT_DEATH((void)failed.value(), "value\\(\\) of a failed Result");
    EXPECT_DEATH((void)succeeded.error(), "error\\(\\) of a successful Result");
    EXPECT_DEATH((void)succeeded_void.error(), "error\\(\\) of a successful Result");
    // error_text reads the failure of both Result<int> and Result<void> without stopping the
    // program.
    EXPECT_EQ(failed.error_text(), "no value");
    EXPECT_EQ(failed_void.error_text(), "no value");
}

TEST(DetachedThreads, AreCountedUntilTheyAndWhatTheyHoldAreGone)
{
    // What the body holds: gone before the thread counts as ended, so a program that waited
    // for its threads meets none of their state in its exit-time teardown.
    auto held = std::make_shared<int>(7);
    std::weak_ptr<int> watch = held;
    std::mutex lock;
    std::condition_variable changed;
    bool released = false;
    // A thread left by an earlier test would make the count start above zero; waiting first makes
    // the expected 1 and 0 exact.
    ASSERT_TRUE(sys::wait_for_detached_threads(std::chrono::seconds(20))) << "another test's thread runs on";

    // held is moved into the body, so the body holds the only strong reference, and watch expires
    // only when the body itself is destroyed.
    sys::start_detached([held = std::move(held), &lock, &changed, &released] {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return released; });
    });
    EXPECT_EQ(sys::detached_threads_running(), 1u);
    // The 50 ms wait must time out while the body is still blocked on released.
    EXPECT_FALSE(sys::wait_for_detached_threads(std::chrono::milliseconds(50))) << "the held thread still runs";
    {
        // released is set under the same mutex the waiter checks, so the notify that follows
        // cannot be missed.
        std::lock_guard guard(lock);
        released = true;
    }
    changed.notify_all();
    ASSERT_TRUE(sys::wait_for_detached_threads(std::chrono::seconds(20)));
    EXPECT_EQ(sys::detached_threads_running(), 0u);
    EXPECT_TRUE(watch.expired()) << "the body's captures outlived the count";
}

namespace {

// A library's per-thread value, freed by its handler at the thread's exit as OpenSSL frees its
// error queue: the handler holds the exit until the test lets it go.
struct ExitHandlerGate {
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    bool done = false;
};

// The key destructor reaches the gate through this global, not through its argument.
ExitHandlerGate* exit_handler_gate = nullptr;

// Marks entered, then blocks until released, which holds the thread's exit inside the pthread key
// destructors.
void held_exit_handler(void*)
{
    auto& gate = *exit_handler_gate;
    std::unique_lock guard(gate.lock);
    gate.entered = true;
    gate.changed.notify_all();
    gate.changed.wait(guard, [&] { return gate.released; });
    gate.done = true;
}

} // namespace

TEST(DetachedThreads, AreCountedUntilTheExitHandlersOfTheirLibrariesHaveRun)
{
    ExitHandlerGate gate;
    exit_handler_gate = &gate;
    pthread_key_t key;
    ASSERT_EQ(pthread_key_create(&key, held_exit_handler), 0);
    ASSERT_TRUE(sys::wait_for_detached_threads(std::chrono::seconds(20))) << "another test's thread runs on";

    // pthread_setspecific stores a non-null value so that the destructor runs at thread exit; the
    // value itself is never read.
    sys::start_detached([key] { pthread_setspecific(key, &exit_handler_gate); });
    {
        std::unique_lock guard(gate.lock);
        // Once entered is set, the body has returned and the thread is inside its exit handling,
        // so the count check that follows tests exactly that window.
        gate.changed.wait(guard, [&] { return gate.entered; });
    }
    EXPECT_FALSE(sys::wait_for_detached_threads(std::chrono::milliseconds(50)))
        << "the thread counted as ended with its library's exit handler still running";
    {
        std::lock_guard guard(gate.lock);
        gate.released = true;
    }
    gate.changed.notify_all();
    ASSERT_TRUE(sys::wait_for_detached_threads(std::chrono::seconds(20)));
    {
        std::lock_guard guard(gate.lock);
        // done shows the handler ran to its end, not only that the wait returned.
        EXPECT_TRUE(gate.done);
    }
    // The key is deleted and the global cleared after the thread has ended, so no destructor is
    // left pointing at this stack frame's gate.
    pthread_key_delete(key);
    exit_handler_gate = nullptr;
}
