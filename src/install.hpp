#pragma once
// The app bundle the launcher installs itself as (Vexmor.app in the user's Applications folder)
// and the path comparison that tells whether the running executable is the installed one.
// Every function is blocking and safe to call from any thread; install_app and uninstall_app
// are meant for one worker thread (or the command line's main thread) at a time.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sys/result.hpp"

namespace vexmor::install {

namespace fs = std::filesystem;

// The bundle's own list of what the install created outside it; also marks a folder as a bundle.
inline constexpr std::string_view INSTALL_RECORD_NAME = "vexmor-install.txt";

struct InstallOptions {
    fs::path app;                       // the bundle folder to create
    std::optional<fs::path> menu_dir;   // not used on this platform
    std::optional<fs::path> desktop_dir; // where the desktop link goes; desktop_dir() when absent
    bool add_start_menu = true;         // not used on this platform
    bool add_desktop_shortcut = true;
};

// Called on the installing thread with each step text; it cannot stop the install.
using ProgressReporter = std::function<void(std::string_view step)>;

// $HOME/Applications/Vexmor.app, or the relative Applications/Vexmor.app without HOME.
[[nodiscard]] fs::path installed_app_path();
// <bundle>/Contents/MacOS/vexmor-launcher.
[[nodiscard]] fs::path bundle_executable(const fs::path& bundle);
// $HOME/Desktop, or the relative Desktop without HOME.
[[nodiscard]] fs::path desktop_dir();

// The form two paths are compared in: the real path without symbolic links (or the path as
// given when it cannot be resolved), as valid UTF-8, in Unicode lower case, so that the
// comparison is case-insensitive like the default macOS file system.
[[nodiscard]] std::string path_key(const fs::path& path);
// True when both paths have the same comparison form.
[[nodiscard]] bool same_file(const fs::path& a, const fs::path& b);

// Sets the permissions to 0755, ignoring failure.
void make_executable(const fs::path& path);

// One created path per line, each followed by a line feed.
[[nodiscard]] std::string install_record_text(const std::vector<fs::path>& created);

} // namespace vexmor::install
