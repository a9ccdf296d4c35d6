#pragma once
// The data directory and the fixed paths built on it. Each function only computes a path from
// the environment at the moment of the call: none touches the disk. Thread-safe.

#include <filesystem>
#include <string_view>

namespace vexmor::paths {

namespace fs = std::filesystem;

// VEXMOR_HOME verbatim when set (even empty); else $HOME/Library/Application Support/vexmor;
// else ".vexmor".
[[nodiscard]] fs::path data_dir();
// True when the data directory is one the player named (VEXMOR_HOME is set, even empty),
// rather than the launcher's own default folder.
[[nodiscard]] bool data_dir_is_named();

[[nodiscard]] fs::path launcher_dir(); // data directory/launcher
[[nodiscard]] fs::path news_cache_path();
[[nodiscard]] fs::path legacy_account_path();
[[nodiscard]] fs::path servers_cache_path();
[[nodiscard]] fs::path updates_dir();
[[nodiscard]] fs::path accounts_path();
[[nodiscard]] fs::path logs_dir();
// data directory/versions/<version>/vexmor. The version must be a plain folder name
// (`is_plain_folder_name`); callers refuse anything else before they get here.
[[nodiscard]] fs::path game_executable_path(std::string_view version);

// True for a text usable as one folder name: not empty, not "." or "..", no '/', '\' or NUL.
[[nodiscard]] bool is_plain_folder_name(std::string_view name);

} // namespace vexmor::paths
