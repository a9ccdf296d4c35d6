#pragma once
// Another program's window laid over a process's main window under the test's X server
// (tests/programs/cover_window), as the game's or a browser's window covers the launcher, for as
// long as the object lives; when it goes, the X server shows the window again.

#include <filesystem>
#include <string>
#include <sys/types.h>

#include "support/virtual_screen.hpp"

namespace vexmor::test {

class CoveringWindow {
public:
    // Covers all of the window, or all but `columns_left` columns at its right edge. What the
    // program prints goes to `output`.
    CoveringWindow(const VirtualScreen& screen, pid_t covered, const std::filesystem::path& output, int columns_left = 0);

    // Waits (20 s at most) until the cover is mapped and the covered program has read the X
    // events it caused; false when that did not happen.
    [[nodiscard]] bool wait_until_covered();
    // What the program printed so far.
    std::string said() const;

private:
    std::filesystem::path m_output;
    Child m_program;
};

} // namespace vexmor::test
