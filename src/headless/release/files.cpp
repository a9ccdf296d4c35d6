// Version order, the installed game version, verified downloads and the self-update swap.

#include "headless/release/files.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "headless/paths.hpp"
#include "headless/release/documents.hpp"
#include "headless/settings.hpp"
#include "sys/crypto.hpp"
#include "sys/download.hpp"
#include "sys/errors.hpp"
#include "sys/files.hpp"
#include "sys/process.hpp"
#include "sys/text.hpp"
#include "sys/threads.hpp"

namespace vexmor::release {

namespace {

constexpr unsigned PUBLISHED_FILE_TIMEOUT_SECS = 1800;
constexpr const char* MISMATCH = "the download didn't match the published checksum, so it was thrown away";
constexpr unsigned EXECUTABLE_MODE = 0755;

// A published version becomes a file or folder name; anything that could point elsewhere
// ("..", a separator) is refused before it touches the disk.
Result<void> check_version_is_folder_name(const ReleaseEntry& entry)
{
    if (!paths::is_plain_folder_name(entry.version))
        return error("the published version \"{}\" can't be used as a folder name", sys::excerpt(entry.version, 100));
    return ok();
}

bool is_published_file(const fs::path& path, const ReleaseEntry& entry)
{
    if (!sys::is_regular_file(path) || (entry.size != 0 && !sys::is_file_of_size(path, entry.size)))
        return false;
    auto digest = sys::file_digest_hex(path, sys::Digest::Algorithm::Sha256);
    return digest.ok() && digest.value() == entry.sha256;
}

} // namespace

// ---- versions ----

std::uint64_t leading_digits(std::string_view part)
{
    std::uint64_t value = 0;
    for (char c : part) {
        if (c < '0' || c > '9')
            break;
        std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10)
            return 0; // beyond 64 bits reads as 0
        value = value * 10 + digit;
    }
    return value;
}

std::vector<std::uint64_t> version_parts(std::string_view version)
{
    std::vector<std::uint64_t> parts;
    for (;;) {
        auto dot = version.find('.');
        parts.push_back(leading_digits(version.substr(0, dot)));
        if (dot == std::string_view::npos)
            break;
        version.remove_prefix(dot + 1);
    }
    while (!parts.empty() && parts.back() == 0)
        parts.pop_back();
    return parts;
}

bool version_less(std::string_view a, std::string_view b)
{
    auto pa = version_parts(a), pb = version_parts(b);
    return std::lexicographical_compare(pa.begin(), pa.end(), pb.begin(), pb.end());
}

bool is_newer(std::string_view a, std::string_view b) { return version_less(b, a); }

bool has_game_executable(std::string_view version)
{
    if (!paths::is_plain_folder_name(version))
        return false;
    return sys::is_regular_file(paths::game_executable_path(version));
}

std::vector<std::string> installed_version_names()
{
    std::vector<std::string> names;
    std::error_code code;
    fs::directory_iterator it(paths::data_dir() / "versions", code);
    if (code)
        return names;
    for (; it != fs::directory_iterator(); it.increment(code)) {
        if (code)
            break;
        std::string name = it->path().filename().string();
        if (sys::is_valid_utf8(name) && has_game_executable(name))
            names.push_back(std::move(name));
    }
    return names;
}

std::optional<std::string> installed_game_version()
{
    auto names = installed_version_names();
    if (names.empty())
        return std::nullopt;
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return version_less(a, b); });
    return names.back();
}

// ---- verified downloads ----

Result<void> download_published(const ReleaseEntry& entry, const fs::path& destination, sys::DownloadProgress& progress,
    std::optional<unsigned> mode, ServerConnections* connections, std::stop_token stop)
{
    TRY(sys::create_dirs(destination.parent_path()));
    fs::path part = sys::with_replaced_extension(destination, "part");
    // One download of this file at a time, across processes: what is renamed into place is
    // exactly what this one received and hashed. One that had to wait takes the other's
    // result when it is the published file.
    const sys::PartLock lock = TRY(sys::PartLock::acquire(part));
    if (lock.waited() && is_published_file(destination, entry)) {
        sys::remove_quietly(part);
        return ok();
    }
    std::string last_error = "no release server to download from";

    ServerConnections own;
    bool verified = false;
    for (const auto& base : release_bases()) {
        sys::http::Request request;
        request.url = fmt::format("{}/{}", base, entry.file);
        request.timeout = std::chrono::seconds(PUBLISHED_FILE_TIMEOUT_SECS);
        request.session = &(connections ? *connections : own).to(base);
        request.stop = stop;
        auto streamed = sys::stream_to_file(request, part, sys::Digest::Algorithm::Sha256,
            [&](std::uint64_t total) { progress.bytes.store(total); }, entry.size, settings::current().unsized_download_limit);
        if (!streamed.ok()) {
            const sys::StreamFailure& failure = streamed.error();
            switch (failure.kind) {
            case sys::StreamFailure::Kind::Request:
                if (failure.http.kind == sys::http::Failure::Kind::Status && failure.http.status == 404)
                    last_error = fmt::format("the file is not on {}", base);
                else
                    last_error = fmt::format("couldn't reach the release server ({})", failure.text);
                break;
            case sys::StreamFailure::Kind::Body:
                last_error = fmt::format("the download broke off ({})", failure.text);
                break;
            case sys::StreamFailure::Kind::TooLong:
                last_error = MISMATCH;
                break;
            case sys::StreamFailure::Kind::OpenPart:
            case sys::StreamFailure::Kind::Write:
                last_error = failure.text;
                break;
            case sys::StreamFailure::Kind::Stopped:
                // As a kill would: the part file stays for the next download to truncate.
                return Error { sys::STOPPED_TEXT };
            }
            continue;
        }
        if ((entry.size != 0 && streamed->bytes != entry.size) || streamed->digest_hex != entry.sha256) {
            // The transfer went well, but whatever spoiled the bytes may lie on the way: what
            // asks this base next starts on a new connection, as after any failed request.
            request.session->drop_connection();
            last_error = MISMATCH;
            continue;
        }
        verified = true;
        break;
    }
    if (!verified) {
        sys::remove_quietly(part);
        return Error { last_error };
    }
    // The mode goes on before the name: a process ended between a rename and a mode change
    // would leave a file under the destination's name that cannot be run, and every later
    // look would take it for a finished download.
    if (mode) {
        if (auto moded = lock.set_mode(*mode); !moded.ok()) {
            sys::remove_quietly(part);
            return Error { moded.error_text() };
        }
    }
    // A failed move keeps the verified part file; the destination is untouched either way.
    TRY(sys::rename_file(part, destination));
    return ok();
}

Result<fs::path> download_game(const ReleaseEntry& entry, sys::DownloadProgress& progress,
    ServerConnections* connections, std::stop_token stop)
{
    TRY(check_version_is_folder_name(entry));
    fs::path destination = paths::game_executable_path(entry.version);
    TRY(download_published(entry, destination, progress, EXECUTABLE_MODE, connections, std::move(stop)));
    return destination;
}

Result<fs::path> download_launcher_update(const ReleaseEntry& entry, sys::DownloadProgress& progress,
    ServerConnections* connections, std::stop_token stop)
{
    TRY(check_version_is_folder_name(entry));
    fs::path destination = paths::updates_dir() / fmt::format("vexmor-launcher-{}", entry.version);
    TRY(download_published(entry, destination, progress, EXECUTABLE_MODE, connections, std::move(stop)));
    return destination;
}

// ---- self-update ----

namespace {

fs::path update_lock_path() { return paths::launcher_dir() / "updates.lock"; }

// Errors of link(2) that mean the file system has no hard links (rather than that the folder
// refuses changes): the swap then falls back to moving the running executable aside.
bool hard_links_unsupported(int error_number)
{
    return error_number == EPERM || error_number == EOPNOTSUPP || error_number == ENOTSUP || error_number == EMLINK
        || error_number == ENOSYS || error_number == EXDEV;
}

std::string move_aside_failed(const std::string& cause)
{
    return fmt::format("couldn't move the running launcher aside ({}); is it in a protected folder?", cause);
}

std::string put_in_place_failed(const std::string& cause)
{
    return fmt::format("couldn't put the new launcher in place ({})", cause);
}

// The names the new build is staged under beside the running executable: the executable's own
// name with a suffix that no file of the player's carries, then a few numbered ones for when
// something the launcher never makes (a folder, a link) sits at a name. A regular file at one
// of them is a staging file of a swap that was cut short; nothing else there is touched.
constexpr int STAGING_NAMES = 8;

fs::path staging_name(const fs::path& running, int index)
{
    std::string name = running.filename().string() + ".vexmor-staging";
    if (index > 0)
        name += fmt::format("-{}", index);
    return running.parent_path() / name;
}

void remove_staging_leftover(const fs::path& path)
{
    std::error_code code;
    if (fs::symlink_status(path, code).type() == fs::file_type::regular)
        sys::remove_quietly(path);
}

// Errors of creating a file that mean the folder refuses changes to this user.
bool folder_refuses_changes(int error_number)
{
    return error_number == EACCES || error_number == EPERM || error_number == EROFS;
}

struct StagingFile {
    fs::path path;
    sys::Fd fd;
};

// Creates the staging file, executable, at the first of its names that is free once a
// leftover staging file there has gone. Where the swap could not keep the old build by a
// second name, this is its first change to the folder: a folder that refuses it is one the
// running launcher cannot be moved out of either.
Result<StagingFile> create_staging_file(const fs::path& running)
{
    for (int index = 0; index < STAGING_NAMES; ++index) {
        fs::path path = staging_name(running, index);
        remove_staging_leftover(path);
        sys::Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, EXECUTABLE_MODE));
        if (fd.is_open())
            return StagingFile { std::move(path), std::move(fd) };
        const int failed = errno;
        if (failed == EEXIST)
            continue; // not the launcher's: left as it is
        if (folder_refuses_changes(failed))
            return Error { move_aside_failed(sys::os_error_text(failed)) };
        return Error { put_in_place_failed(sys::os_error_text(failed)) };
    }
    return Error { put_in_place_failed(sys::os_error_text(EEXIST)) };
}

// Without hard links the old build can only be kept by renaming it, which leaves the
// executable's path empty until the complete new build is renamed in: two renames apart.
Result<void> swap_by_moving_aside(const fs::path& running, const fs::path& aside, const fs::path& staged)
{
    if (auto moved = sys::rename_file(running, aside); !moved.ok()) {
        sys::remove_quietly(staged);
        return Error { move_aside_failed(moved.error().text) };
    }
    if (auto placed = sys::rename_file(staged, running); !placed.ok()) {
        ignore_failure(sys::rename_file(aside, running), "the failure to put the new build in place is the one to report");
        sys::remove_quietly(staged);
        return Error { put_in_place_failed(placed.error().text) };
    }
    return ok();
}

} // namespace

// The executable's path always holds a complete, runnable build: the old one is kept as the
// aside file by a second name (a hard link), the new one is written whole beside it under its
// staging name, and a single rename puts it over the executable's path. A process killed at
// any moment leaves either the old or the new build there, at worst with a stray staging file.
Result<UpdateHold> hold_update()
{
    TRY(sys::create_dirs(paths::launcher_dir()));
    UpdateHold hold;
    hold.m_lock = TRY(sys::FileLock::exclusive(update_lock_path()));
    return hold;
}

Result<void> replace_launcher(const fs::path& new_file, const std::vector<std::string>& arguments, UpdateHold hold)
{
    fs::path running = TRY(sys::executable_path());
    fs::path aside = sys::with_replaced_extension(running, "old");
    // A launcher whose own name ends in ".old" would otherwise remove itself below.
    if (aside == running)
        return Error { move_aside_failed(sys::os_error_text(EEXIST)) };
    sys::remove_quietly(aside);

    bool linked = ::link(running.c_str(), aside.c_str()) == 0;
    int link_error = errno;
    if (!linked && !hard_links_unsupported(link_error))
        return Error { move_aside_failed(sys::os_error_text(link_error)) };

    auto staging = create_staging_file(running);
    if (!staging.ok()) {
        if (linked)
            sys::remove_quietly(aside);
        return Error { staging.error_text() };
    }
    const fs::path staged = staging->path;
    // The copy carries its mode before it is renamed over the executable's path.
    if (auto copied = sys::copy_into_synced(new_file, std::move(staging->fd), EXECUTABLE_MODE); !copied.ok()) {
        sys::remove_quietly(staged);
        if (linked)
            sys::remove_quietly(aside);
        return Error { put_in_place_failed(copied.error().text) };
    }

    if (linked) {
        if (auto placed = sys::rename_file(staged, running); !placed.ok()) {
            sys::remove_quietly(staged);
            sys::remove_quietly(aside);
            return Error { put_in_place_failed(placed.error().text) };
        }
    } else {
        TRY(swap_by_moving_aside(running, aside, staged));
    }

    if (auto started = sys::process::spawn_detached(running, arguments); !started.ok()) {
        // A build that cannot run here (another architecture, a damaged publication) must not
        // stay in the executable's place: the old build goes back, by one rename, and the
        // player keeps a launcher that starts. The hold is still on, so no clean-up has taken
        // the aside file meanwhile.
        ignore_failure(sys::rename_file(aside, running), "the failed start is the one to report");
        return error("the new launcher didn't start ({})", started.error().text);
    }
    hold.release();
    return ok();
}

void clean_up_after_update()
{
    // A lock file that cannot even be opened has no holder: no update runs.
    auto free = sys::FileLock::try_exclusive(update_lock_path());
    if (free.ok() && !free.value())
        return;
    if (auto running = sys::executable_path(); running.ok()) {
        fs::path aside = sys::with_replaced_extension(running.value(), "old");
        if (aside != running.value())
            sys::remove_quietly(aside);
        // A staging file is there only when a swap was cut short before its rename.
        for (int index = 0; index < STAGING_NAMES; ++index)
            remove_staging_leftover(staging_name(running.value(), index));
    }
    sys::remove_all_quietly(paths::updates_dir());
}

} // namespace vexmor::release
