#include "headless/install.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <locale.h>
#include <optional>
#include <unistd.h>
#include <wctype.h>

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

// The UTF-8 locale whose case tables lower-case every script, not only ASCII; created once.
locale_t unicode_locale()
{
    static locale_t locale = [] {
        locale_t made = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        if (!made)
            made = newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(0));
        return made;
    }();
    return locale;
}

// Lower-cases well-formed UTF-8 code point by code point.
std::string unicode_lower(std::string_view text)
{
    locale_t locale = unicode_locale();
    if (!locale)
        return sys::ascii_lower(text);
    std::string out;
    out.reserve(text.size());
    for (char32_t c : sys::to_code_points(text))
        sys::append_utf8(out, static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), locale)));
    return out;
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

// The folder holding the running executable's Contents/MacOS when it carries an install record.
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
    if (!sys::is_regular_file(bundle / INSTALL_RECORD_NAME))
        return std::nullopt;
    return bundle;
}

Result<void> copy_launcher(const fs::path& running, const fs::path& target)
{
    if (sys::exists_without_following(target)) {
        const fs::path aside = sys::with_replaced_extension(target, "old");
        sys::remove_quietly(aside);
        if (auto moved = sys::rename_file(target, aside); !moved.ok())
            return error("the installed launcher is in use ({}); close it and try again", moved.error_text());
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
// (known by the record). A link in the bundle's place, or a folder of the user's, is refused
// before anything is written, with what is there.
Result<void> check_install_folder(const fs::path& app)
{
    const fs::path bundle = sys::without_trailing_separators(app);
    if (sys::is_link_itself(bundle)) {
        std::error_code code;
        const fs::path target = fs::read_symlink(bundle, code);
        return error("{} is a symbolic link to {}, not a folder of its own; the launcher installs only into a folder "
                     "it makes, so nothing was touched",
            bundle.string(), code ? std::string("somewhere else") : target.string());
    }
    std::error_code code;
    fs::directory_iterator it(bundle, code);
    if (code)
        return ok(); // nothing there yet, or not a folder: making Contents/MacOS tells
    if (sys::exists_without_following(bundle / INSTALL_RECORD_NAME))
        return ok();
    std::vector<std::string> names;
    for (; it != fs::directory_iterator(); it.increment(code)) {
        if (code)
            break;
        names.push_back(sys::to_valid_utf8(it->path().filename().string()));
    }
    if (names.empty())
        return ok();
    std::sort(names.begin(), names.end());
    return error("{} already holds {} and is not a Vexmor install; the launcher installs only into an empty folder or "
                 "over its own app, so nothing was touched",
        bundle.string(), entries_text(names));
}

Result<fs::path> make_desktop_link(const InstallOptions& options)
{
    const fs::path link = options.desktop_dir.value_or(desktop_dir()) / "Vexmor";
    // Only our own older link is replaced; a file or folder of the user's by that name stays
    // and makes the link fail.
    if (sys::is_link_itself(link))
        sys::remove_quietly(link);
    std::error_code code;
    fs::create_directory_symlink(options.app, link, code);
    if (code)
        return Error { sys::os_error_text(code) };
    return link;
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
    return unicode_lower(sys::to_valid_utf8(resolved));
}

bool same_file(const fs::path& a, const fs::path& b) { return path_key(a) == path_key(b); }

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
    make_executable(target);
    if (options.add_desktop_shortcut)
        created.push_back(TRY(make_desktop_link(options)));

    report("Finishing");
    TRY(sys::replace_file(options.app / INSTALL_RECORD_NAME, install_record_text(created)));
    return target;
}

Result<void> uninstall_app(RemoveData remove_data)
{
    const fs::path bundle = sys::without_trailing_separators(running_bundle().value_or(installed_app_path()));
    if (sys::is_link_itself(bundle))
        return error("{} is a symbolic link, not the folder the launcher installed, so nothing was touched", bundle.string());
    if (!sys::exists_without_following(bundle))
        return Error { sys::last_os_error_text() };

    // An unreadable record lists nothing; the bundle's own entries still go.
    const fs::path record_path = bundle / INSTALL_RECORD_NAME;
    auto read = sys::is_link_itself(record_path) ? Result<std::string>(std::string()) : sys::read_file(record_path);
    const std::string record = read.ok() ? read.release_value() : std::string();
    std::string_view rest = record;
    while (!rest.empty()) {
        auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.empty() && sys::is_link_itself(fs::path(line)))
            sys::remove_quietly(fs::path(line));
    }

    // Only what the install made goes; the folder itself only when nothing of anyone else's
    // is left in it.
    TRY(sys::remove_all_in_place(bundle / "Contents"));
    TRY(sys::remove_all_in_place(record_path));
    if (::rmdir(bundle.c_str()) != 0 && errno != ENOTEMPTY && errno != EEXIST)
        return Error { sys::last_os_error_text() };

    if (remove_data == RemoveData::Yes)
        sys::remove_all_quietly(paths::data_dir());
    return ok();
}

} // namespace vexmor::install
