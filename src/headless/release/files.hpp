#pragma once
// What the release server publishes, on this machine: the dotted version order, the installed
// game version, verified downloads of published files and the self-update swap. Every operation
// blocks; call them from worker threads (or the command line's main thread). The files on disk
// are the only shared thing.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "headless/release/documents.hpp"
#include "sys/download.hpp"
#include "sys/files.hpp"
#include "sys/result.hpp"

namespace vexmor::release {

namespace fs = std::filesystem;

// ---- versions ----

[[nodiscard]] std::vector<std::uint64_t> version_parts(std::string_view version);
[[nodiscard]] std::uint64_t leading_digits(std::string_view part);
[[nodiscard]] bool is_newer(std::string_view a, std::string_view b);
[[nodiscard]] bool version_less(std::string_view a, std::string_view b);

// The newest version under versions/ holding a game executable; reads the disk every call.
[[nodiscard]] std::optional<std::string> installed_game_version();
[[nodiscard]] std::vector<std::string> installed_version_names();
[[nodiscard]] bool has_game_executable(std::string_view version);

// ---- verified downloads ----

// Downloads the entry's file from the bases into the destination's part file, checks size and
// SHA-256, and only then moves it over the destination. With `mode`, the part file gets exactly
// those permission bits before the move, so the destination never holds the file without them.
// Each base is asked over its connection of `connections` (none: a connection of its own), so
// a command that has just fetched the manifest downloads on the connection it already has.
// A stop requested through `stop` ends the download at once with sys::STOPPED_TEXT, trying no
// further base, and leaves what a killed download leaves: the part file, never the destination.
[[nodiscard]] Result<void> download_published(const ReleaseEntry& entry, const fs::path& destination,
    sys::DownloadProgress& progress, std::optional<unsigned> mode = std::nullopt,
    ServerConnections* connections = nullptr, std::stop_token stop = {});
// The game build into versions/<version>/vexmor, executable (0755) from the moment it is there.
[[nodiscard]] Result<fs::path> download_game(const ReleaseEntry& entry, sys::DownloadProgress& progress,
    ServerConnections* connections = nullptr, std::stop_token stop = {});
// A launcher build into updates/vexmor-launcher-<version>, executable from the moment it is there.
[[nodiscard]] Result<fs::path> download_launcher_update(const ReleaseEntry& entry, sys::DownloadProgress& progress,
    ServerConnections* connections = nullptr, std::stop_token stop = {});

// ---- self-update ----

// A running self-update's claim on the files it works with (the updates folder, the running
// executable's staging file and ".old"): a lock on the launcher folder's updates.lock, held
// from before the download until the new build has started, in whichever process runs the
// update.
// The start-up clean-up leaves those files alone while any process holds it.
class UpdateHold {
public:
    UpdateHold() = default;
    // Lets go before the hold itself goes (the new launcher's clean-up may then run).
    void release() { m_lock.reset(); }

private:
    friend Result<UpdateHold> hold_update();
    std::optional<sys::FileLock> m_lock;
};
// Takes the hold, waiting while another update has it. Blocking.
[[nodiscard]] Result<UpdateHold> hold_update();

// Puts the new file in the running executable's place and starts it with `arguments` (without
// the program name), not waiting for it. The old build stays as the aside file (".old"); the
// new one is written whole to a staging file beside the executable, under a name of the
// launcher's own (the executable's name + ".vexmor-staging", or a numbered one when something
// else is there), and renamed over it, so the executable's path never lacks a complete build
// (where the file system has no hard links, only between two renames). When the new build
// cannot be started, the old one is put back before the failure is returned. The update's
// hold is let go once the new build has started. Blocking (the update window runs it on a
// worker); touches only those files.
[[nodiscard]] Result<void> replace_launcher(const fs::path& new_file, const std::vector<std::string>& arguments,
    UpdateHold hold);
// Removes what a previous swap left: the ".old" file, the staging file of a swap that was cut
// short (a regular file at one of the staging names; anything else there is not the
// launcher's), and the updates folder; nothing while a self-update holds them. Silent.
void clean_up_after_update();

} // namespace vexmor::release
