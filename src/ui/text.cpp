#include "ui/text.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <strings.h>
#include <thread>
#include <tuple>
#include <unordered_map>

#include <SDL2/SDL_ttf.h>
#include <fontconfig/fontconfig.h>
#include <fmt/format.h>

#include "sys/errors.hpp"
#include "sys/files.hpp"
#include "sys/threads.hpp"
#include "ui/text_libraries.hpp"
#include "ui/text_runs.hpp"

namespace vexmor::ui {

namespace {

struct FcPatternDeleter {
    void operator()(FcPattern* p) const { text_libraries().FcPatternDestroy(p); }
};
using PatternPtr = std::unique_ptr<FcPattern, FcPatternDeleter>;

struct FontDeleter {
    void operator()(TTF_Font* f) const { text_libraries().TTF_CloseFont(f); }
};
using FontPtr = std::unique_ptr<TTF_Font, FontDeleter>;

bool is_monospace_family(std::string_view family)
{
    static constexpr std::string_view MONO[] = { "menlo", "monaco", "courier", "courier new", "consolas", "monospace", "sf mono" };
    std::string lower;
    for (char c : family)
        lower.push_back(char(std::tolower(static_cast<unsigned char>(c))));
    if (lower.find("mono") != std::string::npos)
        return true;
    return std::find(std::begin(MONO), std::end(MONO), lower) != std::end(MONO);
}

struct FcMatch {
    std::string path;
    int index = 0;
    std::vector<std::string> families;
    int fc_weight = FC_WEIGHT_REGULAR;
};

std::optional<FcMatch> fc_match(const std::string& family, int weight)
{
    PatternPtr pattern(text_libraries().FcPatternCreate());
    text_libraries().FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    text_libraries().FcPatternAddInteger(pattern.get(), FC_WEIGHT, int(text_libraries().FcWeightFromOpenTypeDouble(weight)));
    text_libraries().FcPatternAddInteger(pattern.get(), FC_SLANT, FC_SLANT_ROMAN);
    text_libraries().FcPatternAddInteger(pattern.get(), FC_WIDTH, FC_WIDTH_NORMAL);
    text_libraries().FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    text_libraries().FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    PatternPtr match(text_libraries().FcFontMatch(nullptr, pattern.get(), &result));
    if (!match)
        return std::nullopt;
    FcMatch found;
    FcChar8* file = nullptr;
    if (text_libraries().FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch || !file)
        return std::nullopt;
    found.path = reinterpret_cast<const char*>(file);
    text_libraries().FcPatternGetInteger(match.get(), FC_INDEX, 0, &found.index);
    text_libraries().FcPatternGetInteger(match.get(), FC_WEIGHT, 0, &found.fc_weight);
    FcChar8* name = nullptr;
    for (int i = 0; text_libraries().FcPatternGetString(match.get(), FC_FAMILY, i, &name) == FcResultMatch; ++i)
        found.families.emplace_back(reinterpret_cast<const char*>(name));
    return found;
}

bool has_family(const FcMatch& match, const std::string& family)
{
    return std::any_of(match.families.begin(), match.families.end(),
        [&](const std::string& f) { return strcasecmp(f.c_str(), family.c_str()) == 0; });
}

ResolvedFont find_installed_font(const std::string& family, int weight)
{
    bool mono = is_monospace_family(family);
    std::vector<std::string> candidates { family };
    if (mono) {
        candidates.insert(candidates.end(), { "DejaVu Sans Mono", "Liberation Mono" });
    } else {
        candidates.insert(candidates.end(), { "Liberation Sans", "DejaVu Sans" });
    }
    std::optional<FcMatch> chosen;
    std::string chosen_family;
    for (const auto& candidate : candidates) {
        auto match = fc_match(candidate, weight);
        if (match && has_family(*match, candidate)) {
            chosen = std::move(match);
            chosen_family = candidate;
            break;
        }
    }
    if (!chosen) {
        chosen = fc_match(mono ? "monospace" : "sans-serif", weight);
        if (chosen && !chosen->families.empty())
            chosen_family = chosen->families.front();
    }
    ResolvedFont font;
    if (chosen) {
        font.path = chosen->path;
        font.index = chosen->index;
        font.family = chosen_family;
        font.synthetic_bold = weight >= 600 && chosen->fc_weight < FC_WEIGHT_DEMIBOLD;
    }
    return font;
}

struct FcFontSetDeleter {
    void operator()(FcFontSet* set) const { text_libraries().FcFontSetDestroy(set); }
};

// The installed font nearest to the generic family and weight that has the character: colour
// fonts are passed over, since text is drawn as a mask in its colour and a colour glyph would
// be a blot. Nothing when no installed font has it.
std::optional<ResolvedFont> find_font_with(char32_t code_point, bool mono, int weight)
{
    PatternPtr pattern(text_libraries().FcPatternCreate());
    text_libraries().FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(mono ? "monospace" : "sans-serif"));
    text_libraries().FcPatternAddInteger(pattern.get(), FC_WEIGHT, int(text_libraries().FcWeightFromOpenTypeDouble(weight)));
    text_libraries().FcPatternAddInteger(pattern.get(), FC_SLANT, FC_SLANT_ROMAN);
    FcCharSet* wanted = text_libraries().FcCharSetCreate();
    text_libraries().FcCharSetAddChar(wanted, code_point);
    text_libraries().FcPatternAddCharSet(pattern.get(), FC_CHARSET, wanted);
    text_libraries().FcCharSetDestroy(wanted);
    text_libraries().FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    text_libraries().FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    std::unique_ptr<FcFontSet, FcFontSetDeleter> sorted(text_libraries().FcFontSort(nullptr, pattern.get(), FcFalse, nullptr, &result));
    if (!sorted)
        return std::nullopt;
    for (int i = 0; i < sorted->nfont; ++i) {
        FcPattern* candidate = sorted->fonts[i];
        FcCharSet* has = nullptr;
        FcBool colour = FcFalse;
        FcChar8* file = nullptr;
        if (text_libraries().FcPatternGetCharSet(candidate, FC_CHARSET, 0, &has) != FcResultMatch || !text_libraries().FcCharSetHasChar(has, code_point))
            continue;
        if (text_libraries().FcPatternGetBool(candidate, FC_COLOR, 0, &colour) == FcResultMatch && colour)
            continue;
        if (text_libraries().FcPatternGetString(candidate, FC_FILE, 0, &file) != FcResultMatch || !file)
            continue;
        ResolvedFont font;
        font.path = reinterpret_cast<const char*>(file);
        text_libraries().FcPatternGetInteger(candidate, FC_INDEX, 0, &font.index);
        FcChar8* name = nullptr;
        if (text_libraries().FcPatternGetString(candidate, FC_FAMILY, 0, &name) == FcResultMatch && name)
            font.family = reinterpret_cast<const char*>(name);
        int fc_weight = FC_WEIGHT_REGULAR;
        text_libraries().FcPatternGetInteger(candidate, FC_WEIGHT, 0, &fc_weight);
        font.synthetic_bold = weight >= 600 && fc_weight < FC_WEIGHT_DEMIBOLD;
        return font;
    }
    return std::nullopt;
}

bool has_glyph(TTF_Font* font, char32_t code_point) { return text_libraries().TTF_GlyphIsProvided32(font, code_point) != 0; }

// True when the font has every character and none of them runs right to left: the text is
// then one run in the font as it is, and costs what it always has.
bool is_plain(TTF_Font* font, std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80)
        ++i;
    while (i < text.size()) {
        DecodedChar c = decode_utf8_at(text, i);
        i += c.length;
        if (c.code_point < 0x80)
            continue;
        if (bidi_class_of(c.code_point) == BidiClass::Right || !has_glyph(font, c.code_point))
            return false;
    }
    return true;
}

// The shaping settings of a run set on its font for one call, and set back to left to right
// and no script afterwards: that is how the plain path uses a font, and a font opened as one
// family's fallback may be another's own.
class RunShaping {
public:
    explicit RunShaping(const TextRun& run)
        : m_font(run.font)
    {
        text_libraries().TTF_SetFontDirection(m_font, run.right_to_left ? TTF_DIRECTION_RTL : TTF_DIRECTION_LTR);
        text_libraries().TTF_SetFontScriptName(m_font, run.script);
    }
    ~RunShaping()
    {
        text_libraries().TTF_SetFontDirection(m_font, TTF_DIRECTION_LTR);
        text_libraries().TTF_SetFontScriptName(m_font, "Zzzz");
    }
    RunShaping(const RunShaping&) = delete;
    RunShaping& operator=(const RunShaping&) = delete;

private:
    TTF_Font* m_font;
};

// What a shape is looked up by. The texts are views: into the caller's text while looking up,
// into the cached shape's own copy (and an interned family name) once stored, so a text is
// held once however it is cached.
struct ShapeKey {
    std::string_view family;
    std::string_view text;
    float size = 0;
    float scale = 0;
    float max_width = 0; // -1 when the lines do not depend on the width
    int weight = 0;
    WhiteSpace wrap = WhiteSpace::Normal;
    TextFit fit {};
    friend bool operator==(const ShapeKey&, const ShapeKey&) = default;
};

// Hashes a long text by its length and a sample of its bytes (both ends and evenly spaced
// words between them) instead of every byte: equal keys still compare whole texts, and the
// texts that share a length and both ends but differ only between the samples are rare enough
// that their sharing a bucket costs less than hashing every long line of every frame.
struct ShapeKeyHash {
    std::size_t operator()(const ShapeKey& key) const
    {
        constexpr std::size_t WHOLE = 128;
        constexpr std::size_t ENDS = 32;
        constexpr std::size_t SAMPLES = 16;
        std::hash<std::string_view> hash_text;
        std::size_t h = hash_text(key.family);
        auto mix = [&](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
        auto bits = [](float f) {
            std::uint32_t u = 0;
            std::memcpy(&u, &f, sizeof u);
            return std::size_t(u);
        };
        mix(bits(key.size));
        mix(bits(key.scale));
        mix(bits(key.max_width));
        mix(std::size_t(key.weight) << 8 | std::size_t(key.wrap));
        mix(std::size_t(key.fit.max_lines) << 2 | std::size_t(key.fit.give_middle) << 1 | std::size_t(key.fit.ellipsis));
        mix(std::size_t(key.fit.give_from) << 32 | std::size_t(key.fit.give_to));
        std::string_view text = key.text;
        if (text.size() <= WHOLE) {
            mix(hash_text(text));
            return h;
        }
        mix(text.size());
        mix(hash_text(text.substr(0, ENDS)));
        mix(hash_text(text.substr(text.size() - ENDS)));
        std::size_t step = (text.size() - 2 * ENDS) / SAMPLES;
        for (std::size_t i = 0; i < SAMPLES; ++i) {
            std::uint64_t word = 0;
            std::memcpy(&word, text.data() + ENDS + i * step, sizeof word);
            mix(std::size_t(word));
        }
        return h;
    }
};

} // namespace

struct TextSystem::Impl {
    std::map<std::pair<std::string, int>, ResolvedFont> resolved;
    std::thread discovery;
    // The mapped font files, by path; declared before the fonts, which read them until they go.
    std::map<std::string, std::optional<sys::MappedFile>, std::less<>> files;
    std::map<std::tuple<std::string, int, int, bool>, FontPtr> fonts;
    struct CachedShape {
        std::shared_ptr<const TextShape> shape;
        std::uint64_t last_used = 0;
    };
    std::unordered_map<ShapeKey, CachedShape, ShapeKeyHash> shapes;
    std::set<std::string, std::less<>> families; // what the keys' family names point into
    std::uint64_t frame = 0;
    TextWork work;

    // Faces found to have characters that the families' fonts lack, in the order found, and
    // for a character (with the generic family and weight it was asked for) the face chosen:
    // an index into `fallbacks`, or -1 when no installed font has it.
    struct Fallback {
        ResolvedFont face;
        bool mono = false;
        int weight = 0;
    };
    std::vector<Fallback> fallbacks;
    std::map<std::tuple<char32_t, bool, int>, int> fallback_of;

    std::string_view intern(std::string_view family) { return *families.emplace(family).first; }

    // The font at `px` device pixels for a character that the requested font lacks; null when no
    // installed font has it.
    TTF_Font* fallback_font(char32_t code_point, const FontSpec& spec, int px)
    {
        bool mono = is_monospace_family(spec.family);
        auto key = std::make_tuple(code_point, mono, spec.weight);
        auto it = fallback_of.find(key);
        if (it == fallback_of.end()) {
            int chosen = -1;
            // A face found before is asked first: text in one script looks up its first
            // character only.
            for (std::size_t i = 0; i < fallbacks.size() && chosen < 0; ++i) {
                const Fallback& fallback = fallbacks[i];
                if (fallback.mono != mono || fallback.weight != spec.weight)
                    continue;
                TTF_Font* font = open(fallback.face, px);
                if (font && has_glyph(font, code_point))
                    chosen = int(i);
            }
            if (chosen < 0) {
                if (auto found = find_font_with(code_point, mono, spec.weight)) {
                    fallbacks.push_back(Fallback { std::move(*found), mono, spec.weight });
                    chosen = int(fallbacks.size() - 1);
                }
            }
            it = fallback_of.emplace(key, chosen).first;
        }
        return it->second < 0 ? nullptr : open(fallbacks[std::size_t(it->second)].face, px);
    }

    // The font of a resolved face at a size in device pixels, opened once.
    TTF_Font* open(const ResolvedFont& resolved, int px)
    {
        auto key = std::make_tuple(resolved.path, resolved.index, px, resolved.synthetic_bold);
        auto it = fonts.find(key);
        if (it != fonts.end())
            return it->second.get();
        FontPtr opened;
        // FreeType reads a glyph at a time while text is measured and drawn; from a file that
        // is two system calls a glyph (thousands before the first frame), from its mapped bytes
        // none. Every size of a face shares one mapping.
        auto file = files.find(resolved.path);
        if (file == files.end()) {
            auto mapped = sys::MappedFile::open(resolved.path);
            file = files.emplace(resolved.path, mapped.ok() ? std::make_optional(mapped.release_value()) : std::nullopt).first;
        }
        if (file->second && !file->second->bytes().empty()) {
            auto bytes = file->second->bytes();
            opened.reset(text_libraries().TTF_OpenFontIndexRW(SDL_RWFromConstMem(bytes.data(), int(bytes.size())), 1, px, resolved.index));
        } else {
            opened.reset(text_libraries().TTF_OpenFontIndex(resolved.path.c_str(), px, resolved.index));
        }
        if (opened) {
            text_libraries().TTF_SetFontHinting(opened.get(), TTF_HINTING_LIGHT);
            if (resolved.synthetic_bold)
                text_libraries().TTF_SetFontStyle(opened.get(), TTF_STYLE_BOLD);
        }
        TTF_Font* raw = opened.get();
        fonts.emplace(key, std::move(opened));
        return raw;
    }
};

namespace {

// Beyond which a width counts as not fitting: measuring rounds to device pixels.
constexpr float FIT_SLACK = 0.01f;
constexpr std::string_view ELLIPSIS = "\u2026";

int pixel_size(float size, float scale)
{
    return std::max(1, int(std::lround(size * scale)));
}

} // namespace

// The font libraries are loaded by the first use of text, which is the font lookup when there
// is one: not here, on the thread that is about to start SDL's video.
TextSystem::TextSystem()
    : m_impl(std::make_unique<Impl>())
{
}

TextSystem::~TextSystem()
{
    settle();
    m_impl->fonts.clear();
}

void TextSystem::discover(std::vector<FaceAhead> faces, float scale)
{
    VEXMOR_ASSERT(!m_impl->discovery.joinable() && m_impl->resolved.empty() && "discover() comes before any other use");
    m_impl->discovery = sys::start_thread([impl = m_impl.get(), faces = std::move(faces), scale] {
        text_libraries().FcInit();
        for (const auto& face : faces) {
            const ResolvedFont& resolved
                = impl->resolved.emplace(std::make_pair(face.family, face.weight), find_installed_font(face.family, face.weight)).first->second;
            if (resolved.path.empty())
                continue;
            for (float size : face.sizes) {
                int width = 0;
                if (TTF_Font* font = impl->open(resolved, pixel_size(size, scale)))
                    text_libraries().TTF_SizeUTF8(font, "Vexmor", &width, nullptr);
            }
        }
    });
}

void TextSystem::settle()
{
    // The discovery thread owns `resolved` and the fonts with their files until it has been
    // joined here.
    if (m_impl->discovery.joinable())
        m_impl->discovery.join();
}

const ResolvedFont& TextSystem::resolve(const std::string& family, int weight)
{
    settle();
    auto key = std::make_pair(family, weight);
    auto it = m_impl->resolved.find(key);
    if (it != m_impl->resolved.end())
        return it->second;
    return m_impl->resolved.emplace(key, find_installed_font(family, weight)).first->second;
}

TTF_Font* TextSystem::font(const FontSpec& spec, float scale)
{
    const ResolvedFont& resolved = resolve(spec.family, spec.weight);
    if (resolved.path.empty())
        return nullptr;
    return m_impl->open(resolved, pixel_size(spec.size, scale));
}

namespace {

int text_width(TTF_Font* font, std::string_view text)
{
    std::string line(text);
    int w = 0;
    int h = 0;
    if (text_libraries().TTF_SizeUTF8(font, line.c_str(), &w, &h) != 0)
        return 0;
    return w;
}

std::string_view whole_characters(std::string_view text, std::size_t characters)
{
    std::size_t bytes = 0;
    for (std::size_t counted = 0; bytes < text.size() && counted < characters; ++counted) {
        ++bytes;
        while (bytes < text.size() && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80)
            ++bytes;
    }
    return text.substr(0, bytes);
}

} // namespace

float TextSystem::measure(std::string_view text, const FontSpec& spec, float scale)
{
    TTF_Font* f = font(spec, scale);
    if (!f || text.empty())
        return 0;
    m_impl->work.measured_bytes += text.size();
    if (is_plain(f, text))
        return float(text_width(f, text)) / scale;
    int width = 0;
    for (const TextRun& run : runs(text, spec, scale)) {
        RunShaping shaping(run);
        width += text_width(run.font, text.substr(run.start, run.length));
    }
    return float(width) / scale;
}

std::vector<TextRun> TextSystem::runs(std::string_view line, const FontSpec& spec, float scale)
{
    TTF_Font* primary = font(spec, scale);
    std::vector<TextRun> runs;
    if (!primary || line.empty())
        return runs;
    if (is_plain(primary, line)) {
        runs.push_back(TextRun { 0, std::uint32_t(line.size()), primary, false, "Zzzz" });
        return runs;
    }
    int px = pixel_size(spec.size, scale);
    std::vector<char32_t> characters;
    std::vector<std::uint32_t> offsets;
    for (std::size_t i = 0; i < line.size();) {
        DecodedChar c = decode_utf8_at(line, i);
        characters.push_back(c.code_point);
        offsets.push_back(std::uint32_t(i));
        i += c.length;
    }
    offsets.push_back(std::uint32_t(line.size()));
    std::vector<std::uint8_t> levels = embedding_levels(characters);
    std::vector<std::uint8_t> run_levels;
    for (std::size_t i = 0; i < characters.size(); ++i) {
        char32_t c = characters[i];
        BidiClass direction = bidi_class_of(c);
        TextRun* current = runs.empty() ? nullptr : &runs.back();
        TTF_Font* chosen = nullptr;
        if (current && (direction == BidiClass::Mark || (direction == BidiClass::Neutral && has_glyph(current->font, c))))
            chosen = current->font;
        else if (has_glyph(primary, c))
            chosen = primary;
        else if (current && has_glyph(current->font, c))
            chosen = current->font;
        else if (TTF_Font* fallback = m_impl->fallback_font(c, spec, px))
            chosen = fallback;
        else
            chosen = primary; // no installed font has it
        const char* script = script_of(c);
        if (current && current->font == chosen && run_levels.back() == levels[i]) {
            current->length = offsets[i + 1] - current->start;
            if (std::strcmp(current->script, "Zyyy") == 0)
                current->script = script;
            continue;
        }
        runs.push_back(TextRun { offsets[i], offsets[i + 1] - offsets[i], chosen, levels[i] % 2 == 1, script });
        run_levels.push_back(levels[i]);
    }
    std::vector<TextRun> drawn;
    drawn.reserve(runs.size());
    for (std::size_t i : visual_order(run_levels))
        drawn.push_back(runs[i]);
    return drawn;
}

LineImage TextSystem::render_line(std::string_view line, const FontSpec& spec, float scale)
{
    LineImage image;
    TTF_Font* primary = font(spec, scale);
    if (!primary || line.empty())
        return image;
    constexpr SDL_Color WHITE { 255, 255, 255, 255 };
    m_impl->work.drawn_bytes += line.size();
    if (is_plain(primary, line)) {
        std::string text(line);
        image.surface.reset(text_libraries().TTF_RenderUTF8_Blended(primary, text.c_str(), WHITE));
        return image;
    }
    struct Piece {
        std::unique_ptr<SDL_Surface, SurfaceFree> surface;
        int x = 0;
        int y = 0; // from the top of the primary font's glyph box
    };
    std::vector<Piece> pieces;
    int width = 0;
    int top = 0;
    int bottom = text_libraries().TTF_FontHeight(primary);
    int baseline = text_libraries().TTF_FontAscent(primary);
    for (const TextRun& run : runs(line, spec, scale)) {
        std::string text(line.substr(run.start, run.length));
        std::unique_ptr<SDL_Surface, SurfaceFree> drawn;
        {
            RunShaping shaping(run);
            drawn.reset(text_libraries().TTF_RenderUTF8_Blended(run.font, text.c_str(), WHITE));
        }
        if (!drawn)
            continue;
        if (drawn->format->format != SDL_PIXELFORMAT_ARGB8888)
            drawn.reset(SDL_ConvertSurfaceFormat(drawn.get(), SDL_PIXELFORMAT_ARGB8888, 0));
        if (!drawn)
            continue;
        int y = baseline - text_libraries().TTF_FontAscent(run.font);
        top = std::min(top, y);
        bottom = std::max(bottom, y + drawn->h);
        int w = drawn->w;
        pieces.push_back(Piece { std::move(drawn), width, y });
        width += w;
    }
    if (width <= 0)
        return image;
    image.top = top;
    image.surface.reset(SDL_CreateRGBSurfaceWithFormat(0, width, bottom - top, 32, SDL_PIXELFORMAT_ARGB8888));
    if (!image.surface)
        return image;
    SDL_Surface* target = image.surface.get();
    SDL_FillRect(target, nullptr, 0x00FFFFFFu);
    // The pieces' coverage is merged by hand: blending white onto transparent would darken
    // the edges of a mask whose colour must stay white.
    for (const Piece& piece : pieces) {
        SDL_Surface* source = piece.surface.get();
        for (int row = 0; row < source->h; ++row) {
            auto* from = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(source->pixels) + row * source->pitch);
            auto* to = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(target->pixels) + (row + piece.y - top) * target->pitch) + piece.x;
            for (int column = 0; column < source->w && piece.x + column < target->w; ++column)
                to[column] = std::max(to[column] >> 24, from[column] >> 24) << 24 | 0x00FFFFFFu;
        }
    }
    return image;
}

std::string_view TextSystem::visible_prefix(std::string_view line, const FontSpec& spec, float scale, float device_width)
{
    if (device_width <= 0)
        return {};
    TTF_Font* primary = font(spec, scale);
    if (!primary)
        return line;
    auto fitting = [&](TTF_Font* font, std::string_view text, int room) -> std::optional<std::size_t> {
        m_impl->work.measured_bytes += text.size();
        std::string copy(text);
        int extent = 0;
        int count = 0;
        if (text_libraries().TTF_MeasureUTF8(font, copy.c_str(), room, &extent, &count) != 0)
            return std::nullopt;
        return std::size_t(count);
    };
    int room = int(std::ceil(device_width));
    if (is_plain(primary, line)) {
        auto count = fitting(primary, line, room);
        return count ? whole_characters(line, *count + 1) : line;
    }
    // Runs in the order of the text: the runs before the one that crosses the edge whole, a
    // left-to-right one there cut where it fills the room (a right-to-left one kept whole, as
    // its start is on its right).
    std::vector<TextRun> pieces = runs(line, spec, scale);
    std::sort(pieces.begin(), pieces.end(), [](const TextRun& a, const TextRun& b) { return a.start < b.start; });
    int used = 0;
    for (const TextRun& run : pieces) {
        RunShaping shaping(run);
        std::string_view text = line.substr(run.start, run.length);
        m_impl->work.measured_bytes += text.size();
        int w = text_width(run.font, text);
        if (used + w <= room) {
            used += w;
            continue;
        }
        std::size_t end = run.start + run.length;
        if (!run.right_to_left) {
            if (auto count = fitting(run.font, text, room - used))
                end = run.start + whole_characters(text, *count + 1).size();
        }
        return line.substr(0, end);
    }
    return line;
}

float TextSystem::glyph_height(const FontSpec& spec, float scale)
{
    TTF_Font* f = font(spec, scale);
    return f ? float(text_libraries().TTF_FontHeight(f)) / scale : spec.size;
}

float TextSystem::ascent(const FontSpec& spec, float scale)
{
    TTF_Font* f = font(spec, scale);
    return f ? float(text_libraries().TTF_FontAscent(f)) / scale : spec.size;
}

namespace {

// Widths grow with the text, so the last of `ends` (offsets after `start`, ascending) whose
// piece from `start` fits is found by halving; the first is taken when none does.
std::size_t last_fitting(std::string_view text, std::size_t start, const std::vector<std::size_t>& ends,
    const std::function<float(std::string_view)>& width_of, float max_width)
{
    std::size_t low = 0;
    std::size_t high = ends.size() - 1;
    while (low < high) {
        std::size_t middle = (low + high + 1) / 2;
        if (width_of(text.substr(start, ends[middle] - start)) <= max_width + FIT_SLACK)
            low = middle;
        else
            high = middle - 1;
    }
    return ends[low];
}

// The ends of the character clusters from `start` up to `end`, `start` itself first when
// `with_start`.
std::vector<std::size_t> cluster_ends(std::string_view text, std::size_t start, std::size_t end, bool with_start)
{
    std::vector<std::size_t> ends;
    if (with_start)
        ends.push_back(start);
    for (std::size_t at = start; at < end;) {
        at = std::min(cluster_end(text, at), end);
        ends.push_back(at);
    }
    return ends;
}

using WidthOf = std::function<float(std::string_view)>;

// Pieces longer than this are measured in parts first: far more than a line of any column holds.
constexpr std::size_t SHORT_PIECE = 256;

// The ends of the character clusters from `start` up to `end`, found only as far as they are
// asked for, so that a word far longer than a line is read no further than its lines reach.
class ClusterEnds {
public:
    ClusterEnds(std::string_view text, std::size_t start, std::size_t end)
        : m_text(text)
        , m_start(start)
        , m_end(end)
        , m_at(start)
    {
    }
    // Whether the piece has at least `count` clusters.
    bool has(std::size_t count)
    {
        while (m_ends.size() < count && m_at < m_end) {
            m_at = std::min(cluster_end(m_text, m_at), m_end);
            m_ends.push_back(m_at);
        }
        return m_ends.size() >= count;
    }
    // The number of clusters found so far: all of them once has() has said no.
    std::size_t found() const { return m_ends.size(); }
    // How many clusters end within `bytes` of the start; at least one.
    std::size_t within(std::size_t bytes)
    {
        std::size_t count = 1;
        while (has(count + 1) && m_ends[count] <= m_start + bytes)
            ++count;
        return count;
    }
    // The end of the first `count` (at least 1) clusters, which has(count) must have found.
    std::size_t end_of(std::size_t count) const { return m_ends[count - 1]; }

private:
    std::string_view m_text;
    std::size_t m_start;
    std::size_t m_end;
    std::size_t m_at;
    std::vector<std::size_t> m_ends;
};

// Whether the piece from `start` to `end` fits in `max_width`. Widths grow with the text, so a
// long piece is measured in parts from its start, each twice the one before, and is too wide
// as soon as one part is: a piece far wider than the line costs about what the line holds.
bool piece_fits(std::string_view text, std::size_t start, std::size_t end, const WidthOf& width_of, float max_width)
{
    ClusterEnds ends(text, start, end);
    for (std::size_t bytes = SHORT_PIECE;; bytes *= 2) {
        std::size_t upto = end;
        if (end - start > bytes)
            upto = ends.end_of(ends.within(bytes));
        if (width_of(text.substr(start, upto - start)) > max_width + FIT_SLACK)
            return false;
        if (upto == end)
            return true;
    }
}

// The end of the longest run of whole clusters from `start` up to `end` that fits in
// `max_width` (`end` when all of it does); at least one cluster, so that every line makes
// progress. Widths grow with the text, so the search measures as many clusters as end within
// `guess` bytes (what the line before held of the same word, when there is one), steps away
// from there, each step twice the one before, until it has passed the line's end, and halves
// the steps between: it measures pieces about a line long, however long the word is.
std::size_t fitting_end(std::string_view text, std::size_t start, std::size_t end, const WidthOf& width_of, float max_width,
    std::size_t guess)
{
    ClusterEnds ends(text, start, end);
    auto fits_clusters = [&](std::size_t count) { return width_of(text.substr(start, ends.end_of(count) - start)) <= max_width + FIT_SLACK; };
    // `low` clusters fit (0: none is known to), `high` do not (0: no count is known not to).
    std::size_t low = 0;
    std::size_t high = 0;
    std::size_t count = ends.within(guess);
    if (fits_clusters(count)) {
        low = count;
        for (std::size_t step = 1; high == 0 && ends.has(low + 1); step *= 2) {
            std::size_t next = ends.has(low + step) ? low + step : ends.found();
            if (fits_clusters(next))
                low = next;
            else
                high = next;
        }
        if (high == 0)
            return end;
    } else {
        high = count;
        for (std::size_t step = 1; low == 0 && high > 1; step *= 2) {
            std::size_t next = high > step ? high - step : 1;
            if (fits_clusters(next))
                low = next;
            else
                high = next;
        }
        if (low == 0)
            return ends.end_of(1);
    }
    while (high - low > 1) {
        std::size_t middle = low + (high - low) / 2;
        if (fits_clusters(middle))
            low = middle;
        else
            high = middle;
    }
    return ends.end_of(low);
}

// The end of the word that starts at `start`: the next space, or the next place between two
// characters where a line may break without one (in Chinese or Japanese, say, nearly every
// character is a word of its own).
std::size_t word_end_at(std::string_view text, std::size_t start, std::size_t end)
{
    if (start >= end)
        return start;
    DecodedChar previous = decode_utf8_at(text, start);
    std::size_t at = start + previous.length;
    while (at < end && text[at] != ' ') {
        DecodedChar next = decode_utf8_at(text, at);
        // Two characters below U+0080 never break between them: most text decodes nothing.
        if ((previous.code_point >= 0x80 || next.code_point >= 0x80) && breaks_between(previous.code_point, next.code_point))
            break;
        at += next.length;
        previous = next;
    }
    return std::min(at, end);
}

std::size_t without_trailing_blanks(std::string_view text, std::size_t start, std::size_t end)
{
    while (end > start && text[end - 1] == ' ')
        --end;
    return end;
}

// Adds the lines of a paragraph (no line feed in it) that does not fit on one: greedy, a line
// takes words while they fit; a word wider than the line goes on a line of its own and breaks
// between clusters where the line ends, and the next line goes on with the same word, whose
// end is then known and whose last line tells about how much more of it fits.
void wrap_paragraph(std::string_view all, std::size_t start, std::size_t end, const WidthOf& width_of, float max_width,
    const std::function<void(std::size_t, std::size_t)>& add_line)
{
    std::size_t broken_end = 0; // the end of the word the last line broke inside
    std::size_t broken_line = 0; // and that line's length
    std::size_t line_start = start;
    while (line_start < end) {
        while (line_start < end && all[line_start] == ' ')
            ++line_start;
        if (line_start >= end)
            break;
        std::size_t line_end = line_start;
        while (line_end < end) {
            std::size_t word_start = line_end;
            while (word_start < end && all[word_start] == ' ')
                ++word_start;
            bool goes_on = word_start < broken_end;
            std::size_t word_end = goes_on ? broken_end : word_end_at(all, word_start, end);
            if (line_end == line_start) {
                // The line's first word: whole when it fits, else what fits of it.
                line_end = fitting_end(all, line_start, word_end, width_of, max_width, goes_on ? broken_line : SHORT_PIECE);
                if (line_end == word_end)
                    continue;
                broken_end = word_end;
                broken_line = line_end - line_start;
                break;
            }
            if (!piece_fits(all, line_start, word_end, width_of, max_width))
                break;
            line_end = word_end;
        }
        add_line(line_start, line_end);
        line_start = line_end;
    }
}

} // namespace

// Lays out the text's lines, each paragraph as wrap_paragraph() breaks it.
std::shared_ptr<TextShape> TextSystem::break_lines(std::string_view text, const FontSpec& spec, float scale, float max_width, WhiteSpace wrap)
{
    auto shape = std::make_shared<TextShape>();
    shape->text = std::string(text);
    const std::string& all = shape->text;
    auto width_of = [&](std::string_view run) { return measure(run, spec, scale); };
    auto add_line = [&](std::size_t start, std::size_t end) {
        // Trailing blanks of a wrapped line take no room.
        end = without_trailing_blanks(all, start, end);
        TextLine line { std::uint32_t(start), std::uint32_t(end - start), width_of(std::string_view(all).substr(start, end - start)) };
        shape->width = std::max(shape->width, line.width);
        shape->lines.push_back(line);
    };

    std::size_t paragraph_start = 0;
    while (paragraph_start <= all.size()) {
        std::size_t paragraph_end = all.find('\n', paragraph_start);
        if (paragraph_end == std::string::npos)
            paragraph_end = all.size();
        if (wrap == WhiteSpace::NoWrap || piece_fits(all, paragraph_start, paragraph_end, width_of, max_width))
            add_line(paragraph_start, paragraph_end);
        else
            wrap_paragraph(all, paragraph_start, paragraph_end, width_of, max_width, add_line);
        paragraph_start = paragraph_end + 1;
    }
    if (shape->lines.empty())
        shape->lines.push_back(TextLine {});
    return shape;
}

// Each line wider than the room keeps its start, as many whole clusters as leave room for
// the ellipsis after them.
std::shared_ptr<TextShape> TextSystem::cut_lines(std::shared_ptr<TextShape> whole, const FontSpec& spec, float scale, float max_width)
{
    if (whole->width <= max_width + FIT_SLACK)
        return whole;
    auto width_of = [&](std::string_view run) { return measure(run, spec, scale); };
    float room = max_width - width_of(ELLIPSIS);
    auto shape = std::make_shared<TextShape>();
    shape->source = whole->text;
    std::string_view all = whole->text;
    for (const TextLine& line : whole->lines) {
        if (!shape->lines.empty())
            shape->text.push_back('\n');
        std::size_t start = line.start;
        std::size_t end = start + line.length;
        TextLine cut { std::uint32_t(shape->text.size()), 0, line.width };
        const bool fits = line.width <= max_width + FIT_SLACK;
        if (fits) {
            shape->text.append(all.substr(start, end - start));
        } else {
            // The kept start is measured together with the ellipsis, as the line is drawn: measured
            // apart the two can add up to more than their line, and a text laid out again at the
            // width it was cut to would then lose one more cluster.
            auto with_ellipsis = [&](std::string_view run) { return width_of(std::string(run).append(ELLIPSIS)); };
            std::size_t kept
                = room > 0 ? last_fitting(all, start, cluster_ends(all, start, end, true), with_ellipsis, max_width) : start;
            shape->text.append(all.substr(start, without_trailing_blanks(all, start, kept) - start)).append(ELLIPSIS);
        }
        cut.length = std::uint32_t(shape->text.size() - cut.start);
        // A cut line is measured as it now reads: the ellipsis takes three bytes, so a cut can
        // leave as many bytes as the line had ("1.2.0" becoming "1.…"), and the whole line's
        // width would then be laid out for text that is narrower, and the whole line drawn.
        if (!fits)
            cut.width = width_of(std::string_view(shape->text).substr(cut.start, cut.length));
        shape->width = std::max(shape->width, cut.width);
        shape->lines.push_back(cut);
    }
    return shape;
}

// A text that breaks into more lines than it may have is shortened inside its giving part
// (the whole text by default): the part keeps as many clusters, followed by the ellipsis, as
// leave the text within its lines; from its start, or half from its start and half from its
// end when it gives way in its middle. When even the part's removal is not enough, the text
// is shortened from its end instead.
std::shared_ptr<TextShape> TextSystem::clamp_lines(std::string_view text, const FontSpec& spec, float scale, float max_width, WhiteSpace wrap,
    const TextFit& fit)
{
    auto whole = break_lines(text, spec, scale, max_width, wrap);
    if (whole->lines.size() <= fit.max_lines)
        return whole;
    std::size_t from = std::min<std::size_t>(fit.give_from, text.size());
    std::size_t to = std::clamp<std::size_t>(fit.give_to, from, text.size());
    bool in_middle = fit.give_middle;
    std::vector<std::size_t> ends; // the part's cluster boundaries, `from` first and `to` last
    // The text with `kept` of the part's clusters left.
    auto shortened = [&](std::size_t kept) {
        const std::size_t clusters = ends.size() - 1;
        const std::size_t head = in_middle ? kept - kept / 2 : kept;
        const std::size_t tail_from = in_middle ? ends[clusters - kept / 2] : to;
        std::string cut(text.substr(0, without_trailing_blanks(text, from, ends[head])));
        cut.append(ELLIPSIS);
        std::size_t tail = tail_from;
        while (in_middle && tail < to && text[tail] == ' ')
            ++tail;
        cut.append(text.substr(tail));
        return cut;
    };
    auto fits = [&](std::size_t kept) { return break_lines(shortened(kept), spec, scale, max_width, wrap)->lines.size() <= fit.max_lines; };
    ends = cluster_ends(text, from, to, true);
    if (!fits(0)) {
        from = 0;
        to = text.size();
        in_middle = false;
        ends = cluster_ends(text, from, to, true);
    }
    std::size_t low = 0;
    std::size_t high = ends.size() - 1;
    while (low < high) {
        std::size_t middle = (low + high + 1) / 2;
        if (fits(middle))
            low = middle;
        else
            high = middle - 1;
    }
    auto shape = break_lines(shortened(low), spec, scale, max_width, wrap);
    // Even an ellipsis alone may not fit in a line: the lines past the limit go.
    if (shape->lines.size() > fit.max_lines)
        shape->lines.resize(fit.max_lines);
    shape->source = std::string(text);
    return shape;
}

std::shared_ptr<const TextShape> TextSystem::shape(std::string_view text, const FontSpec& spec, float scale, float max_width, WhiteSpace wrap,
    const TextFit& fit)
{
    // Text without a space (nor a character written without spaces) that fits the width is one
    // line at every width that holds it: one entry serves them all, and a column that changes
    // width finds its words already measured. A line separator is a space on one line but
    // breaks wrapped text (a line feed) or is drawn as it is: such a text is shaped as asked.
    bool clamps = fit.max_lines > 0 && wrap != WhiteSpace::NoWrap;
    if (wrap == WhiteSpace::Normal && text.find(' ') == std::string_view::npos && !has_line_separator(text)
        && !has_breaks_without_spaces(text)) {
        auto unbroken = shape(text, spec, scale, max_width, WhiteSpace::NoWrap);
        if (unbroken->width <= max_width + FIT_SLACK && (!clamps || unbroken->lines.size() <= fit.max_lines))
            return unbroken;
    }
    bool cuts = wrap == WhiteSpace::NoWrap && fit.ellipsis;
    bool width_matters = wrap != WhiteSpace::NoWrap || cuts;
    TextFit used = clamps ? fit : TextFit { cuts, 0, 0, 0 };
    ShapeKey key { spec.family, text, spec.size, scale, width_matters ? max_width : -1.0f, spec.weight, wrap, used };
    if (auto it = m_impl->shapes.find(key); it != m_impl->shapes.end()) {
        it->second.last_used = m_impl->frame;
        return it->second.shape;
    }

    // A text drawn on one line stays on one, whatever line separators it holds: each reads as
    // a space there. The shape keeps the text asked for, which it is looked up by.
    std::string flattened;
    std::string_view laid = text;
    if (wrap == WhiteSpace::NoWrap && has_line_separator(text)) {
        flattened = on_one_line(text);
        laid = flattened;
    }
    std::shared_ptr<TextShape> shape;
    if (clamps)
        shape = clamp_lines(laid, spec, scale, max_width, wrap, fit);
    else if (cuts)
        shape = cut_lines(break_lines(laid, spec, scale, max_width, WhiteSpace::NoWrap), spec, scale, max_width);
    else
        shape = break_lines(laid, spec, scale, max_width, wrap);
    if (!flattened.empty())
        shape->source = std::string(text);
    key.family = m_impl->intern(spec.family);
    key.text = shape->source.empty() ? shape->text : shape->source;
    m_impl->shapes.emplace(key, Impl::CachedShape { shape, m_impl->frame });
    return shape;
}

const TextWork& TextSystem::work() const { return m_impl->work; }

void TextSystem::end_frame()
{
    // Shapes live while they are asked for; the sweep runs only now and then since it walks
    // every entry.
    constexpr std::uint64_t KEEP_FRAMES = 30;
    if (++m_impl->frame % KEEP_FRAMES != 0)
        return;
    std::erase_if(m_impl->shapes, [&](const auto& entry) { return m_impl->frame - entry.second.last_used > KEEP_FRAMES; });
}

void SurfaceFree::operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }

} // namespace vexmor::ui
