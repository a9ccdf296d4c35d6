#pragma once
// The launcher's command line, in one table: every flag it reads, spelled once, and the one
// way to look for them. The headless commands (commands.hpp, game.hpp) and the windowed start
// mode (launcher/start_mode.hpp) both read it, so a flag means the same wherever it is looked
// for: an exact, case-sensitive match of a whole argument, the program name included.
// Thread-safe.

#include <string>
#include <string_view>
#include <vector>

namespace vexmor::cli {

using Arguments = std::vector<std::string>;

namespace flag {

// The headless commands; the first present in commands.cpp's order runs.
inline constexpr std::string_view VERSION = "--version";
inline constexpr std::string_view NEWS = "--news";
inline constexpr std::string_view CHECK_UPDATES = "--check-updates";
inline constexpr std::string_view SELF_UPDATE = "--self-update";
inline constexpr std::string_view BUILD = "--build";
inline constexpr std::string_view PLAY = "--play";
inline constexpr std::string_view INSTALL = "--install";
inline constexpr std::string_view UNINSTALL = "--uninstall"; // a command only with SILENT
inline constexpr std::string_view UPDATE_GAME = "--update-game";

// What --install and --uninstall read beside their command; APP_DIR, MENU_DIR and DESKTOP_DIR
// take the argument after them.
inline constexpr std::string_view APP_DIR = "--dir";
inline constexpr std::string_view NO_START_MENU = "--no-start-menu";
inline constexpr std::string_view NO_DESKTOP = "--no-desktop";
inline constexpr std::string_view MENU_DIR = "--menu-dir";
inline constexpr std::string_view DESKTOP_DIR = "--desktop-dir";
inline constexpr std::string_view SILENT = "--silent";
inline constexpr std::string_view REMOVE_DATA = "--remove-data";

// What the windows' start mode reads (UNINSTALL too); SCREEN takes the argument after it.
inline constexpr std::string_view PORTABLE = "--portable";
inline constexpr std::string_view SCREEN = "--screen";

} // namespace flag

// True when one argument is exactly `option`.
[[nodiscard]] bool has_argument(const Arguments& arguments, std::string_view option);
// The argument after the first occurrence of `option`; nothing when it is absent or last. A
// later occurrence is never looked at.
[[nodiscard]] const std::string* option_value(const Arguments& arguments, std::string_view option);

} // namespace vexmor::cli
