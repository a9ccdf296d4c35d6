/*
 * Builds the launcher's file locations from the environment alone. data_dir picks the root, and
 * every other path appends fixed names to it or to launcher_dir, reading the variables again on
 * each call.
 */
#include "headless/paths.hpp"

#include <cstdlib>

#include "sys/errors.hpp"

namespace vexmor::paths {

fs::path data_dir()
{
    // An empty VEXMOR_HOME gives an empty path, so everything below resolves relative to the
    // current directory.
    if (const char* home = std::getenv("VEXMOR_HOME"))
        return fs::path(home);
    if (const char* home = std::getenv("HOME"))
        return fs::path(home) / "Library/Application Support/vexmor";
    return fs::path(".vexmor");
}

bool data_dir_is_named() { return std::getenv("VEXMOR_HOME") != nullptr; }

fs::path launcher_dir() { return data_dir() / "launcher"; }
fs::path news_cache_path() { return launcher_dir() / "news.json"; }
fs::path legacy_account_path() { return launcher_dir() / "account.json"; }
fs::path servers_cache_path() { return launcher_dir() / "servers.json"; }
fs::path updates_dir() { return launcher_dir() / "updates"; }
fs::path accounts_path() { return launcher_dir() / "accounts.json"; }
fs::path logs_dir() { return data_dir() / "logs"; }

fs::path game_executable_path(std::string_view version)
{
    VEXMOR_ASSERT(is_plain_folder_name(version) && "a game version must be checked before it becomes a path");
    return data_dir() / "versions" / fs::path(version) / "vexmor";
}

bool is_plain_folder_name(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    // The view has length 3 so that the NUL byte is part of the searched set; a plain literal
    // would end before it.
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

} // namespace vexmor::paths
