/*
 * Runs the cover_window test program on the virtual screen's display with the covered process id
 * and the column count, sending its output to a file; wait_until_covered polls that file for a
 * "covered" line.
 */
#include "support/covering_window.hpp"

#include <chrono>
#include <vector>

#include "support/command.hpp"
#include "support/environment.hpp"
#include "support/eventually.hpp"

namespace vexmor::test {

using namespace std::chrono_literals;

CoveringWindow::CoveringWindow(const VirtualScreen& screen, pid_t covered, const std::filesystem::path& output, int columns_left)
    : m_output(output)
    , m_program({ test_program("cover_window"), std::to_string(covered), std::to_string(columns_left) },
          { "DISPLAY=" + screen.display() }, -1, output)
{
}

bool CoveringWindow::wait_until_covered()
{
    // Polling also stops if the program ends, and the second check then gives false when it never
    // printed the line.
    return eventually([&] { return said().find("covered\n") != std::string::npos || !m_program.running(); }, 20s)
        && said().find("covered\n") != std::string::npos;
}

std::string CoveringWindow::said() const
{
    std::error_code failed;
    // Empty until the program has created the file; the error_code keeps a failed check from
    // throwing.
    return std::filesystem::exists(m_output, failed) ? read_file(m_output) : std::string();
}

} // namespace vexmor::test
