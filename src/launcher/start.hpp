#pragma once
// The process entry of the launcher: the command line is asked first; only when it has no
// command does the windowed application start. Main thread only.

#include <string>
#include <vector>

namespace vexmor::launcher {

// Collects the arguments, runs the command line or the window start, gives background work a
// moment to end, and returns the exit status (0).
int main(int argc, char** argv);

// The process arguments as UTF-8 texts, program name first. Invalid UTF-8 sequences become
// U+FFFD so that every argument is text before anything searches it.
[[nodiscard]] std::vector<std::string> collect_arguments(int argc, char** argv);

// The windowed start; returns when the application has quit and every game started from its
// windows is done.
void run_windows(const std::vector<std::string>& arguments);

} // namespace vexmor::launcher
