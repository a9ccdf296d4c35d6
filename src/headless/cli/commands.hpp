#pragma once
// The headless command-line mode: the first command found in the argument list runs to its
// end on the calling (main) thread and prints plain lines, each ended by "\n", as they happen
// (the game's own lines under --play are printed by the threads that read them, each line
// whole). Nothing is written to standard error. Main thread only.

#include <cstdio>
#include <string_view>

#include "headless/cli/flags.hpp"

namespace vexmor::cli {

// True when a command was recognised and carried out (whatever its outcome); false when the
// arguments hold none and the windows should start. Prints to standard output.
bool run_command_line(const Arguments& arguments);
// The same, printing to `out` (tests read what a command prints).
bool run_command_line(const Arguments& arguments, std::FILE* out);

// Writes the text to `out` at once (unbuffered for the reader); write failures are ignored.
void print(std::FILE* out, std::string_view text);

} // namespace vexmor::cli
