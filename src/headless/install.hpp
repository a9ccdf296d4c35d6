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
// Written into the bundle folder before anything else of the bundle and removed once the record
// is in place: a bundle whose install was cut short (a failure, a kill) is still known as the
// launcher's own, so the same install run again completes it and the uninstall can remove it.
// It lists, like the record, the link the unfinished install was going to make.
inline constexpr std::string_view INSTALL_MARK_NAME = "vexmor-install-unfinished.txt";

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

// The form a path is compared in: the real path without symbolic links (or the path as given
// when it cannot be resolved), as valid UTF-8, letter case kept.
[[nodiscard]] std::string path_key(const fs::path& path);
// True when both paths lead to one file (links followed): the same device and inode, so that
// letter case counts exactly where the file system counts it. Two paths that lead to nothing
// are the same only when their comparison forms are equal.
[[nodiscard]] bool same_file(const fs::path& a, const fs::path& b);

// Sets the permissions to 0755, ignoring failure.
void make_executable(const fs::path& path);

// One created path per line, each followed by a line feed.
[[nodiscard]] std::string install_record_text(const std::vector<fs::path>& created);

// The bundle's Contents/Info.plist: fourteen lines naming the app, its executable, icon,
// bundle identifier (a build setting) and version.
[[nodiscard]] std::string info_plist_text();
// The bundle's icon.icns: one "ic08" element holding the built-in 256 x 256 PNG.
[[nodiscard]] std::string icon_icns();
// The built-in application icon (a 256 x 256 RGBA PNG), also shown by the windows.
[[nodiscard]] std::string_view app_icon_png();

// Copies the running executable into the bundle, writes its property list, icon and install
// record and, when asked, the desktop link; reports "Copying the launcher", "Creating the app"
// and "Finishing" as it goes. Returns the installed executable. Installs only into a new or
// empty folder or a bundle of the launcher's own (its record or its mark), and the installed
// executable's path holds a complete launcher at every moment of a re-install. Nothing is
// rolled back after a failure: the same install run again completes it. Blocking.
[[nodiscard]] Result<fs::path> install_app(const InstallOptions& options, const ProgressReporter& report);

// Removes what the install record lists (symbolic links only: anything else there is the
// user's), then the bundle, then with `remove_data` the data directory. The bundle is the one
// the running executable sits in when it holds a record, else installed_app_path(); a folder
// without the record or the mark of an unfinished install is not the launcher's and is left,
// and from one with only the mark just what an install writes goes. A bundle already gone does
// not stop the data's removal. The default data directory goes whole. One the player named
// (VEXMOR_HOME), and one that is (or holds) the working directory or the home folder, may hold
// the user's own files too: it loses only the entries the launcher places in a data directory
// (its own folder with the saved accounts, the logs, the game build and files, the crash
// reports), and then goes itself only when nothing else is left in it. Blocking.
enum class RemoveData { No, Yes };
struct Uninstalled {
    // One line on the data directory when its removal kept it, saying why ("kept {}: ..."); empty
    // when nothing was kept.
    std::string kept;
    // The folder as that line names it, so that a window short of room can shorten it alone.
    std::string kept_folder;
};
[[nodiscard]] Result<Uninstalled> uninstall_app(RemoveData remove_data);

} // namespace vexmor::install
