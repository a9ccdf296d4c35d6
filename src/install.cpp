/*
 * Locates the launcher's install targets under HOME and derives the key that decides whether two
 * paths name one file. path_key resolves the path through realpath, makes it valid UTF-8, then
 * lower-cases it code point by code point with towlower_l under a UTF-8 locale built once; when no
 * such locale exists it falls back to ASCII lower case. The other helpers join fixed path parts,
 * set 0755 permissions and write the install record as one path per line.
 */
#include "install.hpp"

#include <climits>
#include <cstdlib>
#include <locale.h>
#include <wctype.h>

#include "sys/files.hpp"
#include "sys/text.hpp"

namespace vexmor::install {

namespace {

fs::path home_or_relative(std::string_view child)
{
    // Without HOME the path stays relative, so it resolves against the current working directory.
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

void append_utf8(std::string& out, char32_t c)
{
    // UTF-8 encoding chosen by range: U+00E9 gives 0xC3 (0xC0 | 0xE9 >> 6) then 0xA9 (0x80 |
    // 0x29).
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Lower-cases well-formed UTF-8 code point by code point.
std::string unicode_lower(std::string_view text)
{
    locale_t locale = unicode_locale();
    if (!locale)
        return sys::ascii_lower(text);
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<unsigned char>(text[i]);
        // The lead byte gives the sequence length; the inner loop also stops at the end of the
        // text, so a cut-off final sequence reads no further.
        size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? byte : length == 2 ? (byte & 0x1F) : length == 3 ? (byte & 0x0F) : (byte & 0x07);
        for (size_t k = 1; k < length && i + k < text.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += length;
        append_utf8(out, static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), locale)));
    }
    return out;
}

} // namespace

fs::path installed_app_path() { return home_or_relative("Applications/Vexmor.app"); }

fs::path bundle_executable(const fs::path& bundle) { return bundle / "Contents" / "MacOS" / "vexmor-launcher"; }

fs::path desktop_dir() { return home_or_relative("Desktop"); }

std::string path_key(const fs::path& path)
{
    std::string resolved = path.string();
    // realpath allocates its result with malloc, hence free; when resolution fails, as for a
    // missing file, the path is kept as given.
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        resolved = real;
        std::free(real);
    }
    return unicode_lower(sys::to_valid_utf8(resolved));
}

bool same_file(const fs::path& a, const fs::path& b) { return path_key(a) == path_key(b); }

void make_executable(const fs::path& path) { (void)sys::set_mode(path, 0755); }

std::string install_record_text(const std::vector<fs::path>& created)
{
    std::string text;
    for (const auto& path : created) {
        text += path.string();
        text += '\n';
    }
    return text;
}

} // namespace vexmor::install
