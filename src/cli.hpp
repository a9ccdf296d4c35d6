#pragma once
// The headless command-line mode: the first command found in the argument list runs to its
// end on the calling (main) thread and prints plain lines to standard output. Main thread only.

#include <string>
#include <vector>

namespace vexmor::cli {

// True when a command was recognised and carried out (whatever its outcome); false when the
// arguments hold none and the windows should start.
bool run_command_line(const std::vector<std::string>& arguments);

} // namespace vexmor::cli
