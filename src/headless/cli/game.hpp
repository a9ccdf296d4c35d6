#pragma once
// The command line's game-file, play, install and uninstall commands, each run to its end on
// the main thread, printing plain lines to `out` as they happen. Main thread only.

#include <cstdio>

#include "headless/cli/flags.hpp"

namespace vexmor::cli {

void run_build(std::FILE* out);
void run_play(std::FILE* out);
void run_install(const Arguments& arguments, std::FILE* out);
void run_uninstall(const Arguments& arguments, std::FILE* out);

} // namespace vexmor::cli
