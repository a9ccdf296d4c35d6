#pragma once
// The headless command-line mode: the first command found in the argument list runs to its
// end on the calling (main) thread and prints plain lines, each ended by "\n", as they happen
// (the game's own lines under --play are printed by the threads that read them, each line
// whole). Nothing is written to standard error. Main thread only.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace vexmor::cli {

using Arguments = std::vector<std::string>;

// True when a command was recognised and carried out (whatever its outcome); false when the
// arguments hold none and the windows should start. Prints to standard output.
bool run_command_line(const Arguments& arguments);
// The same, printing to `out` (tests read what a command prints).
bool run_command_line(const Arguments& arguments, std::FILE* out);

// Exact, case-sensitive search of whole arguments, the program name included.
[[nodiscard]] bool has_argument(const Arguments& arguments, std::string_view option);
// The argument after the first occurrence of `option`; nothing when it is absent or last.
[[nodiscard]] const std::string* option_value(const Arguments& arguments, std::string_view option);

// Writes the text to `out` at once (unbuffered for the reader); write failures are ignored.
void print(std::FILE* out, std::string_view text);

} // namespace vexmor::cli
