#include "headless/install.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "embedded_assets.hpp"
#include "headless/constants.hpp"
#include "headless/paths.hpp"
#include "headless/settings.hpp"
#include "sys/errors.hpp"
#include "sys/files.hpp"
#include "sys/text.hpp"


namespace vexmor::install {

namespace {

fs::path home_or_relative(std::string_view child)
{
    if (const char* home = std::getenv("HOME"))
        return fs::path(home) / child;
    return fs::path(child);
}

std::string xml_escaped(std::string_view text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

void replace_all(std::string& text, std::string_view from, std::string_view to)
{
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

void append_big_endian(std::string& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((value >> shift) & 0xff);
}

// The writer of "<stem>.<pid>-<n>.tmp", the temporary sibling sys::replace_file gives `name`;
// nothing for any other entry.
std::optional<pid_t> temporary_copy_writer(const std::string& entry, const std::string& name)
{
    const std::string prefix = sys::with_replaced_extension(fs::path(name), "").string();
    const std::string_view suffix = ".tmp";
    if (entry.size() <= prefix.size() + suffix.size() || entry.compare(0, prefix.size(), prefix) != 0
        || entry.compare(entry.size() - suffix.size(), suffix.size(), suffix) != 0)
        return std::nullopt;
    const std::string_view numbers = std::string_view(entry).substr(prefix.size(), entry.size() - prefix.size() - suffix.size());
    const auto dash = numbers.find('-');
    const auto digits = [](std::string_view text, std::size_t most) {
        return !text.empty() && text.size() <= most
            && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
    };
    if (dash == std::string_view::npos || !digits(numbers.substr(0, dash), 9) || !digits(numbers.substr(dash + 1), 20))
        return std::nullopt;
    return static_cast<pid_t>(std::stol(std::string(numbers.substr(0, dash))));
}

// A temporary sibling whose writer has ended was left by a write cut short, and nobody will
// rename it. A writer still running keeps its own.
bool has_ended(pid_t writer) { return writer != ::getpid() && ::kill(writer, 0) != 0 && errno == ESRCH; }

bool is_stray_copy(const std::string& entry, const std::string& name)
{
    const auto writer = temporary_copy_writer(entry, name);
    return writer && has_ended(*writer);
}

// What an install writes into one folder of the bundle: its files (each also as the temporary
// sibling a write of it leaves while it runs or when it is cut short) and its folders.
struct InstallFolder {
    std::vector<std::string_view> files;
    std::vector<std::string_view> folders;
};

const InstallFolder* install_folder_layout(std::string_view relative)
{
    static const InstallFolder BUNDLE { { INSTALL_MARK_NAME, INSTALL_RECORD_NAME }, { "Contents" } };
    static const InstallFolder CONTENTS { { "Info.plist" }, { "MacOS", "Resources" } };
    static const InstallFolder MACOS { { "vexmor-launcher", "vexmor-launcher.old" }, {} };
    static const InstallFolder RESOURCES { { "icon.icns" }, {} };
    if (relative.empty())
        return &BUNDLE;
    if (relative == "Contents")
        return &CONTENTS;
    if (relative == "Contents/MacOS")
        return &MACOS;
    if (relative == "Contents/Resources")
        return &RESOURCES;
    return nullptr;
}

// What an entry of a bundle's folder is to the install: one of its files, the temporary sibling
// of one (with the process writing it), one of its folders (a folder of its own, never a link),
// or nothing of the install's.
struct InstallEntry {
    enum class Kind : std::uint8_t { File, TemporaryCopy, Folder };
    Kind kind = Kind::File;
    pid_t writer = 0; // temporary copies only
};
std::optional<InstallEntry> install_entry(const InstallFolder& layout, const std::string& name, fs::file_type type)
{
    for (std::string_view listed : layout.files) {
        if (type == fs::file_type::regular && name == listed)
            return InstallEntry { InstallEntry::Kind::File };
        if (const auto writer = temporary_copy_writer(name, std::string(listed)); writer && type == fs::file_type::regular)
            return InstallEntry { InstallEntry::Kind::TemporaryCopy, *writer };
    }
    for (std::string_view listed : layout.folders) {
        if (type == fs::file_type::directory && name == listed)
            return InstallEntry { InstallEntry::Kind::Folder };
    }
    return std::nullopt;
}

// The entries of one folder of a bundle with what each is to the install. Fails when the
// folder or an entry's type cannot be read.
struct FolderEntry {
    fs::path path;
    std::string relative; // from the bundle folder
    std::optional<InstallEntry> entry;
};
Result<std::vector<FolderEntry>> bundle_folder_entries(const fs::path& folder, const std::string& relative)
{
    const InstallFolder* layout = install_folder_layout(relative);
    std::vector<FolderEntry> entries;
    std::error_code code;
    for (fs::directory_iterator it(folder, code), end; !code && it != end; it.increment(code)) {
        const std::string name = it->path().filename().string();
        const auto type = it->symlink_status(code).type();
        if (code)
            break;
        entries.push_back({ it->path(), relative.empty() ? name : relative + "/" + name,
            layout ? install_entry(*layout, name, type) : std::nullopt });
    }
    if (code)
        return Error { sys::os_error_text(code) };
    return entries;
}

// True when everything under `folder` is what an install writes there; a folder that cannot be
// read is not.
bool holds_only_install_entries(const fs::path& folder, const std::string& relative = {})
{
    auto entries = bundle_folder_entries(folder, relative);
    return entries.ok() && std::all_of(entries->begin(), entries->end(), [](const FolderEntry& e) {
        return e.entry && (e.entry->kind != InstallEntry::Kind::Folder || holds_only_install_entries(e.path, e.relative));
    });
}

// Removes what an install writes under `folder` (the temporary copies of writers that have
// ended included), and each of its folders once nothing else is left in it; whatever else is
// there stays where it is.
Result<void> remove_install_entries(const fs::path& folder, const std::string& relative = {})
{
    for (const FolderEntry& e : TRY(bundle_folder_entries(folder, relative))) {
        if (!e.entry)
            continue;
        if (e.entry->kind == InstallEntry::Kind::File || (e.entry->kind == InstallEntry::Kind::TemporaryCopy && has_ended(e.entry->writer)))
            TRY(sys::remove_all_in_place(e.path));
        if (e.entry->kind == InstallEntry::Kind::Folder) {
            TRY(remove_install_entries(e.path, e.relative));
            if (::rmdir(e.path.c_str()) != 0 && errno != ENOTEMPTY && errno != EEXIST)
                return Error { sys::last_os_error_text() };
        }
    }
    return ok();
}

bool has_record(const fs::path& folder) { return sys::exists_without_following(folder / INSTALL_RECORD_NAME); }
bool has_mark(const fs::path& folder) { return sys::exists_without_following(folder / INSTALL_MARK_NAME); }

// A folder the launcher began as a bundle: it holds the record of a finished install, or the
// mark of one that was cut short. The uninstall takes it on; from one with only a mark it
// removes only what an install writes.
bool is_own_bundle(const fs::path& folder) { return has_record(folder) || has_mark(folder); }

// A folder an install may write into as its own: its record is there, or its mark and nothing
// but what an install writes. A mark alone could have been copied into any folder of the
// user's, or left in one the user has filled since.
bool may_install_over(const fs::path& folder)
{
    return has_record(folder) || (has_mark(folder) && holds_only_install_entries(folder));
}

// The folder holding the running executable's Contents/MacOS when it is a bundle of the launcher's.
std::optional<fs::path> running_bundle()
{
    auto executable = sys::executable_path();
    if (!executable.ok())
        return std::nullopt;
    fs::path bundle = *executable;
    for (int level = 0; level < 3; ++level) {
        if (!bundle.has_parent_path() || bundle.parent_path() == bundle)
            return std::nullopt;
        bundle = bundle.parent_path();
    }
    if (!is_own_bundle(bundle))
        return std::nullopt;
    return bundle;
}

// Removes what writes of the named files in `folder` left behind when they were cut short.
void remove_stray_copies(const fs::path& folder, std::initializer_list<std::string_view> names)
{
    std::error_code code;
    for (fs::directory_iterator it(folder, code), end; !code && it != end; it.increment(code)) {
        const std::string entry = it->path().filename().string();
        for (std::string_view name : names) {
            if (is_stray_copy(entry, std::string(name)))
                sys::remove_quietly(it->path());
        }
    }
}

// The installed launcher keeps its path until the complete new copy is renamed over it: the
// aside file is a second name of the same file (a hard link; a copy where the file system has
// none), so a re-install cut short at any moment leaves a runnable launcher in place.
Result<void> copy_launcher(const fs::path& running, const fs::path& target)
{
    remove_stray_copies(target.parent_path(), { target.filename().string() });
    if (sys::exists_without_following(target)) {
        const fs::path aside = sys::with_replaced_extension(target, "old");
        sys::remove_quietly(aside);
        if (::linkat(AT_FDCWD, target.c_str(), AT_FDCWD, aside.c_str(), 0) != 0) {
            if (auto kept = sys::copy_file_synced(target, aside, 0755); !kept.ok()) {
                sys::remove_quietly(aside);
                return error("the installed launcher is in use ({}); close it and try again", kept.error_text());
            }
        }
    }
    if (auto copied = sys::replace_file_with_copy(target, running, 0755); !copied.ok())
        return error("couldn't copy the launcher to {} ({})", target.string(), copied.error_text());
    return ok();
}

// A folder of the bundle as a folder of its own: a link in its place is replaced, so that
// nothing the install writes lands where the link points.
Result<void> make_bundle_folder(const fs::path& folder)
{
    if (sys::is_link_itself(folder))
        TRY(sys::remove_all_in_place(folder));
    return sys::create_dirs(folder);
}

// "notes.txt", "notes.txt and 1 other entry", "notes.txt and 4 other entries".
std::string entries_text(const std::vector<std::string>& names)
{
    if (names.size() == 1)
        return names.front();
    const std::size_t others = names.size() - 1;
    return fmt::format("{} and {} other {}", names.front(), others, others == 1 ? "entry" : "entries");
}

// The install writes only into a folder it made: a new one, an empty one, or its own bundle
// (known by the record, or by the mark of an install cut short). A link in the bundle's place,
// a folder of the user's, or one whose entries cannot be read, is refused before anything is
// written, with what is there.
Result<void> check_install_folder(const fs::path& app)
{
    // An empty path would be the working directory, whatever it holds.
    if (app.empty())
        return Error { "no folder to install into was given (the path is empty), so nothing was touched" };
    const fs::path bundle = sys::without_trailing_separators(app);
    if (sys::is_link_itself(bundle)) {
        std::error_code code;
        const fs::path target = fs::read_symlink(bundle, code);
        return error("{} is a symbolic link to {}, not a folder of its own; the launcher installs only into a folder "
                     "it makes, so nothing was touched",
            bundle.string(), code ? std::string("somewhere else") : target.string());
    }
    if (may_install_over(bundle))
        return ok();
    const auto unreadable = [&bundle](const std::error_code& code) {
        return error("the entries of {} cannot be read ({}); the launcher installs only into an empty folder or over its "
                     "own app, so nothing was touched",
            bundle.string(), sys::os_error_text(code));
    };
    std::error_code code;
    fs::directory_iterator it(bundle, code);
    if (code == std::errc::no_such_file_or_directory || code == std::errc::not_a_directory)
        return ok(); // nothing there yet, or not a folder: making Contents/MacOS tells
    if (code)
        return unreadable(code);
    std::vector<std::string> names;
    for (; it != fs::directory_iterator(); it.increment(code)) {
        names.push_back(sys::to_valid_utf8(it->path().filename().string()));
    }
    if (code)
        return unreadable(code);
    if (names.empty())
        return ok();
    std::sort(names.begin(), names.end());
    return error("{} already holds {} and is not a Vexmor install; the launcher installs only into an empty folder or "
                 "over its own app, so nothing was touched",
        bundle.string(), entries_text(names));
}

fs::path desktop_link_path(const InstallOptions& options) { return options.desktop_dir.value_or(desktop_dir()) / "Vexmor"; }

// Marks the bundle folder as the launcher's before its Contents are made. A new mark is written
// under its own name (a kill mid-write still leaves a mark); one left by an earlier attempt is
// replaced whole.
Result<void> mark_unfinished(const InstallOptions& options)
{
    std::vector<fs::path> planned;
    if (options.add_desktop_shortcut)
        planned.push_back(desktop_link_path(options));
    const fs::path mark = options.app / INSTALL_MARK_NAME;
    if (sys::exists_without_following(mark))
        return sys::replace_file(mark, install_record_text(planned));
    return sys::write_new_file(mark, install_record_text(planned));
}

// Each line of a record or mark, a carriage return before its line feed dropped.
template <typename Take>
void for_each_listed_path(std::string_view text, Take take)
{
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.empty())
            take(fs::path(line));
    }
}

// A record or mark as text; one that cannot be read (or is a link) lists nothing.
std::string read_listing(const fs::path& path)
{
    if (sys::is_link_itself(path))
        return {};
    auto read = sys::read_file(path);
    return read.ok() ? read.release_value() : std::string();
}

// The top-level entries of the data directory that the launcher itself places there; the saved
// accounts with their tokens are in the first.
constexpr std::array<std::string_view, 5> LAUNCHER_DATA_ENTRIES = { "launcher", "logs", "versions", "assets", "crash-reports" };

// True when `folder` is, or holds, the working directory or the home folder: a folder the
// launcher never made, where the user keeps files of their own.
bool holds_users_folders(const fs::path& folder)
{
    const std::string key = path_key(folder.empty() ? fs::path(".") : folder);
    std::vector<fs::path> kept = { fs::path(".") };
    if (const char* home = std::getenv("HOME"))
        kept.emplace_back(home);
    return std::any_of(kept.begin(), kept.end(), [&key](const fs::path& path) {
        const std::string inner = path_key(path);
        if (inner == key)
            return true;
        const std::string above = key.ends_with('/') ? key : key + '/';
        return inner.compare(0, above.size(), above) == 0;
    });
}

// The data directory as the player reads it in a message: absolute, without a trailing "/.".
std::string shown_folder(const fs::path& folder)
{
    std::error_code code;
    const fs::path absolute = fs::absolute(folder.empty() ? fs::path(".") : folder, code);
    const fs::path shown = code ? folder : sys::without_trailing_separators(absolute.lexically_normal());
    return sys::to_valid_utf8(shown.string());
}

// After the launcher's entries have gone from a data directory the player named: the folder
// goes too when nothing is left in it, else it stays with what the launcher never made, and
// the line says so. Nothing to say when the folder is gone or was never there.
Uninstalled remove_if_emptied(const fs::path& data)
{
    std::vector<std::string> left;
    std::error_code code;
    for (fs::directory_iterator it(data.empty() ? fs::path(".") : data, code), end; !code && it != end; it.increment(code))
        left.push_back(sys::to_valid_utf8(it->path().filename().string()));
    if (code == std::errc::no_such_file_or_directory)
        return {};
    const std::string folder = shown_folder(data);
    auto kept = [&folder](std::string why) { return Uninstalled { fmt::format("kept {}: {}", folder, why), folder }; };
    if (code)
        return kept(fmt::format("its entries cannot be read ({}), so only the launcher's own were removed", sys::os_error_text(code)));
    if (!left.empty()) {
        std::sort(left.begin(), left.end());
        return kept(fmt::format("it also holds {}, which the launcher did not make", entries_text(left)));
    }
    if (holds_users_folders(data))
        return kept("it is the working folder or the home folder, or holds one");
    if (::rmdir(data.c_str()) != 0 && errno != ENOENT)
        return kept(fmt::format("it could not be removed ({})", sys::last_os_error_text()));
    return {};
}

// The saved accounts with their tokens, whose failure to go is reported: the tokens must not
// stay behind an uninstall that said it removed the data.
Result<void> remove_saved_accounts(const fs::path& data)
{
    const fs::path accounts = data / LAUNCHER_DATA_ENTRIES[0];
    if (auto removed = sys::remove_all_in_place(accounts); !removed.ok())
        return error("the app was removed, but not the saved accounts in {} ({})", accounts.string(), removed.error_text());
    return ok();
}

// Only the entries the launcher places in a data directory go from `data`, the saved accounts
// first; then the folder itself when nothing else is left in it.
Result<Uninstalled> remove_launcher_entries(const fs::path& data)
{
    TRY(remove_saved_accounts(data));
    for (std::string_view entry : LAUNCHER_DATA_ENTRIES)
        sys::remove_all_quietly(data / entry);
    return remove_if_emptied(data);
}

// A data directory reached through a symbolic link (one moved to another disk, say) is the
// folder the link leads to, which the launcher did not make and which may hold anything: there
// only the launcher's entries go, as from a folder the player named, and then the link. A link
// that leads to no folder is only removed.
Result<Uninstalled> remove_linked_data_directory(const fs::path& link)
{
    std::error_code code;
    const fs::path target = fs::canonical(link, code);
    Uninstalled kept;
    if (!code && fs::is_directory(fs::symlink_status(target, code)))
        kept = TRY(remove_launcher_entries(target));
    sys::remove_quietly(link); // the link itself, never what it points to
    return kept;
}

// The default data directory is the launcher's own and goes whole. One the player named
// (VEXMOR_HOME) may be a folder they keep other things in, and so may one that is or holds the
// working or home folder, or one reached through a link: there only the launcher's own entries
// go. The saved accounts go in every case.
Result<Uninstalled> remove_data_directory()
{
    const fs::path data = paths::data_dir();
    const fs::path named = sys::without_trailing_separators(data);
    if (sys::is_link_itself(named))
        return remove_linked_data_directory(named);
    if (!paths::data_dir_is_named() && !holds_users_folders(data)) {
        TRY(remove_saved_accounts(data));
        sys::remove_all_quietly(data);
        return Uninstalled {};
    }
    return remove_launcher_entries(data);
}

// The folder is made with its parents when the link is first needed there: a home may have no
// Desktop folder at all, or one by another name. Every failure names the path it concerns.
Result<fs::path> make_desktop_link(const InstallOptions& options)
{
    const fs::path link = desktop_link_path(options);
    if (const fs::path folder = link.parent_path(); !folder.empty()) {
        if (auto made = sys::create_dirs(folder); !made.ok())
            return error("couldn't make the desktop folder {} ({})", folder.string(), made.error_text());
    }
    // Only our own older link is replaced; a file or folder of the user's by that name stays
    // and makes the link fail.
    if (sys::is_link_itself(link))
        sys::remove_quietly(link);
    std::error_code code;
    fs::create_directory_symlink(options.app, link, code);
    if (code)
        return error("couldn't make the desktop link {} ({})", link.string(), sys::os_error_text(code));
    return link;
}

// The links an earlier install of this bundle recorded that still lead to it: a re-install
// keeps them on its record, so that the uninstall still removes them, whatever the new install
// was asked for. A link that leads elsewhere now is no longer this bundle's.
void keep_earlier_links(const fs::path& app, std::vector<fs::path>& created)
{
    for_each_listed_path(read_listing(app / INSTALL_RECORD_NAME), [&](const fs::path& path) {
        const bool listed = std::any_of(created.begin(), created.end(),
            [&path](const fs::path& made) { return made.lexically_normal() == path.lexically_normal(); });
        if (!listed && sys::is_link_itself(path) && same_file(path, app))
            created.push_back(path);
    });
}

} // namespace

fs::path installed_app_path() { return home_or_relative("Applications/Vexmor.app"); }

fs::path bundle_executable(const fs::path& bundle) { return bundle / "Contents" / "MacOS" / "vexmor-launcher"; }

fs::path desktop_dir() { return home_or_relative("Desktop"); }

std::string path_key(const fs::path& path)
{
    std::string resolved = path.string();
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        resolved = real;
        std::free(real);
    }
    return sys::to_valid_utf8(resolved);
}

bool same_file(const fs::path& a, const fs::path& b)
{
    // The file system itself says whether two names lead to one file, whether it tells letter
    // case apart or not; only names that lead nowhere are compared as text.
    struct stat first, second;
    const bool found_first = ::stat(a.c_str(), &first) == 0;
    const bool found_second = ::stat(b.c_str(), &second) == 0;
    if (found_first && found_second)
        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    if (found_first != found_second)
        return false;
    return path_key(a) == path_key(b);
}

void make_executable(const fs::path& path) { ignore_failure(sys::set_mode(path, 0755), "a copy is made executable; the launcher run in place keeps its mode"); }

std::string install_record_text(const std::vector<fs::path>& created)
{
    std::string text;
    for (const auto& path : created) {
        text += path.string();
        text += '\n';
    }
    return text;
}


std::string_view app_icon_png()
{
    return { reinterpret_cast<const char*>(embedded::ASSET_APP_ICON_PNG), embedded::ASSET_APP_ICON_PNG_SIZE };
}

std::string info_plist_text()
{
    std::string text(reinterpret_cast<const char*>(embedded::ASSET_INFO_PLIST), embedded::ASSET_INFO_PLIST_SIZE);
    replace_all(text, "@BUNDLE_IDENTIFIER@", xml_escaped(settings::current().bundle_identifier));
    replace_all(text, "@LAUNCHER_VERSION@", xml_escaped(LAUNCHER_VERSION));
    return text;
}

std::string icon_icns()
{
    std::string_view png = app_icon_png();
    std::string icns = "icns";
    append_big_endian(icns, static_cast<std::uint32_t>(16 + png.size()));
    icns += "ic08";
    append_big_endian(icns, static_cast<std::uint32_t>(8 + png.size()));
    icns += png;
    return icns;
}

Result<fs::path> install_app(const InstallOptions& options, const ProgressReporter& report)
{
    const fs::path running = TRY(sys::executable_path());
    const fs::path target = bundle_executable(options.app);
    std::vector<fs::path> created;

    report("Copying the launcher");
    TRY(check_install_folder(options.app));
    const fs::path contents = options.app / "Contents";
    const fs::path macos = target.parent_path();
    if (auto made = sys::create_dirs(options.app); !made.ok())
        return error("couldn't make {} ({})", macos.string(), made.error_text());
    // Before anything of the bundle exists, so that every state an interrupted install leaves
    // is one the next install recognises.
    if (auto marked = mark_unfinished(options); !marked.ok())
        return error("couldn't make {} ({})", macos.string(), marked.error_text());
    for (const fs::path& folder : { contents, macos }) {
        if (auto made = make_bundle_folder(folder); !made.ok())
            return error("couldn't make {} ({})", macos.string(), made.error_text());
    }
    if (!same_file(running, target))
        TRY(copy_launcher(running, target));

    // Each file goes in by rename: a link at its name is replaced, never written through.
    report("Creating the app");
    TRY(make_bundle_folder(contents / "Resources"));
    TRY(sys::replace_file(contents / "Info.plist", info_plist_text()));
    TRY(sys::replace_file(contents / "Resources" / "icon.icns", icon_icns()));
    remove_stray_copies(contents, { "Info.plist" });
    remove_stray_copies(contents / "Resources", { "icon.icns" });
    make_executable(target);
    if (options.add_desktop_shortcut)
        created.push_back(TRY(make_desktop_link(options)));

    report("Finishing");
    keep_earlier_links(options.app, created);
    TRY(sys::replace_file(options.app / INSTALL_RECORD_NAME, install_record_text(created)));
    // The record marks the bundle from here on.
    sys::remove_quietly(options.app / INSTALL_MARK_NAME);
    remove_stray_copies(options.app, { INSTALL_RECORD_NAME, INSTALL_MARK_NAME });
    return target;
}

Result<Uninstalled> uninstall_app(RemoveData remove_data)
{
    const auto finish = [remove_data]() -> Result<Uninstalled> {
        if (remove_data == RemoveData::No)
            return Uninstalled {};
        return remove_data_directory();
    };
    const fs::path bundle = sys::without_trailing_separators(running_bundle().value_or(installed_app_path()));
    if (sys::is_link_itself(bundle))
        return error("{} is a symbolic link, not the folder the launcher installed, so nothing was touched", bundle.string());
    if (!sys::exists_without_following(bundle)) {
        const std::string missing = sys::last_os_error_text();
        // An uninstall cut short after the bundle went is finished by running it again.
        if (remove_data == RemoveData::Yes)
            return finish();
        return Error { missing };
    }
    if (!is_own_bundle(bundle))
        return error("{} holds no Vexmor install record, so it is not an app the launcher installed; nothing was touched",
            bundle.string());

    // What the record lists is the install's own; a link the mark names was perhaps never made
    // by it, so that one goes only when it leads to this bundle. An unreadable listing lists
    // nothing; the bundle's own entries still go.
    const fs::path record_path = bundle / INSTALL_RECORD_NAME;
    const fs::path mark_path = bundle / INSTALL_MARK_NAME;
    for_each_listed_path(read_listing(record_path), [](const fs::path& path) {
        if (sys::is_link_itself(path))
            sys::remove_quietly(path);
    });
    for_each_listed_path(read_listing(mark_path), [&bundle](const fs::path& path) {
        if (sys::is_link_itself(path) && same_file(path, bundle))
            sys::remove_quietly(path);
    });

    // Only what the install made goes; the folder itself only when nothing of anyone else's
    // is left in it. A finished install's Contents is its own whole; in a bundle that has only
    // the mark of an install cut short, only the entries an install writes are known to be.
    if (has_record(bundle)) {
        TRY(sys::remove_all_in_place(bundle / "Contents"));
        TRY(sys::remove_all_in_place(record_path));
        TRY(sys::remove_all_in_place(mark_path));
        remove_stray_copies(bundle, { INSTALL_RECORD_NAME, INSTALL_MARK_NAME });
    } else {
        TRY(remove_install_entries(bundle));
    }
    if (::rmdir(bundle.c_str()) != 0 && errno != ENOTEMPTY && errno != EEXIST)
        return Error { sys::last_os_error_text() };
    return finish();
}

} // namespace vexmor::install
