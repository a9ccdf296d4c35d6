#pragma once
// Text: font families resolved through fontconfig, fonts opened with SDL_ttf, and text
// measured and broken into lines. A family that is not installed falls back to the nearest
// installed one: "Helvetica Neue" (and any other sans family) to Liberation Sans, then DejaVu
// Sans, then fontconfig's sans-serif; "Menlo" (and other monospace families) to DejaVu Sans
// Mono, then Liberation Mono, then fontconfig's monospace. Sizes are logical pixels; fonts are
// opened at the device size (logical size x scale) so that text is sharp at any scale.
// A character that a family's font does not have is drawn in the first installed font that
// fontconfig finds with it: a line is split into runs, each in one font and one direction,
// shaped on its own (right-to-left scripts joined and in their order) and measured as it is
// drawn. Text that the font covers whole, left to right, is one run and never asks fontconfig.
// Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "ui/element.hpp"

typedef struct _TTF_Font TTF_Font;
struct SDL_Surface;

namespace vexmor::ui {

struct ResolvedFont {
    std::string path;
    int index = 0;
    std::string family; // the installed family that was chosen
    bool synthetic_bold = false;
};

struct TextLine {
    std::uint32_t start = 0; // byte offset into the text
    std::uint32_t length = 0;
    float width = 0; // logical pixels
};

// A text as laid out: its lines for one wrap width.
struct TextShape {
    std::string text; // what the lines show
    std::string source; // the text asked for when `text` is a shortened form of it, else empty
    std::vector<TextLine> lines;
    float width = 0; // the widest line
};

// A piece of one line drawn in one font and one direction.
struct TextRun {
    std::uint32_t start = 0; // byte offset into the line
    std::uint32_t length = 0;
    TTF_Font* font = nullptr;
    bool right_to_left = false;
    const char* script = "Zyyy"; // the ISO 15924 tag it is shaped as
};

struct SurfaceFree {
    void operator()(SDL_Surface* surface) const;
};

// A line drawn white, its alpha the coverage.
struct LineImage {
    std::unique_ptr<SDL_Surface, SurfaceFree> surface; // null when there is nothing to draw
    // Device pixels from the top of the requested font's own glyph box to the image's top: below
    // zero when a fallback font reaches higher.
    int top = 0;
};

// Bytes of text handed to the font library to be shaped, counted since the TextSystem was made:
// what text has cost, for tests and benchmarks that check that a frame costs what it shows.
struct TextWork {
    std::uint64_t measured_bytes = 0; // measuring widths, and what fits a width
    std::uint64_t drawn_bytes = 0;    // drawing lines
};

struct FontSpec {
    std::string family;
    float size = 16;
    int weight = 400;
};

class TextSystem {
public:
    TextSystem();
    ~TextSystem();
    TextSystem(const TextSystem&) = delete;
    TextSystem& operator=(const TextSystem&) = delete;

    // A face to look up ahead, and the sizes (logical pixels) the first windows show it at.
    struct FaceAhead {
        std::string family;
        int weight = 400;
        std::vector<float> sizes;
    };
    // Starts looking up these faces on a thread of its own, and opening them at their sizes at
    // `scale` (FreeType's hinter sets a face up on its first glyph, for each size), so that
    // fontconfig's set-up, the matching and the opening overlap with making the first window
    // and its renderer. The first call below that needs fonts waits for it. Call at most once,
    // before any other use.
    void discover(std::vector<FaceAhead> faces, float scale = 1);

    // The installed font chosen for a family and weight (100..900). Cached.
    const ResolvedFont& resolve(const std::string& family, int weight);

    // The font for a spec at `scale` device pixels per logical pixel; null only when no font
    // at all is installed. Cached.
    TTF_Font* font(const FontSpec& spec, float scale);

    // Lines of `text` when wrapped at `max_width` logical pixels as `wrap` says (at spaces, a
    // word longer than the width broken between character clusters where the line ends, and
    // always at "\n"; NoWrap: one line, whatever line separators the text holds, each shown as
    // a space), shortened as `fit` says when it does not fit. Cached, and looked up without
    // hashing every byte of a long text.
    std::shared_ptr<const TextShape> shape(std::string_view text, const FontSpec& spec, float scale, float max_width, WhiteSpace wrap,
        const TextFit& fit = {});

    // Width of one line of text in logical pixels, the sum of its runs' widths.
    float measure(std::string_view text, const FontSpec& spec, float scale);

    // The runs of one line, in the order they are drawn from left to right. A character the
    // spec's font has stays in it (spaces and punctuation stay in the run they are in when its
    // font has them, marks and joiners always); any other goes to the first installed font
    // that has it, looked up once a character, the fonts found before asked first.
    std::vector<TextRun> runs(std::string_view line, const FontSpec& spec, float scale);
    // One line drawn as its runs are: each shaped in its own font, put side by side on the
    // spec's font's baseline. Its width is measure()'s, in device pixels.
    LineImage render_line(std::string_view line, const FontSpec& spec, float scale);
    // The start of a line, in whole characters, that fills `device_width` device pixels, and
    // one character more for the partly visible one: what can show of a line clipped there.
    std::string_view visible_prefix(std::string_view line, const FontSpec& spec, float scale, float device_width);
    // Height of the font's glyph box (ascent + descent) and its ascent, in logical pixels.
    float glyph_height(const FontSpec& spec, float scale);
    float ascent(const FontSpec& spec, float scale);

    // What shaping text has cost so far.
    const TextWork& work() const;

    // Drops shapes that were not asked for in a while (call once per frame).
    void end_frame();

    // Waits for the lookup that discover() started, if it still runs. The teardown does this;
    // a process that ends from inside the run loop must do it first, or the thread is left
    // running (or unjoined) while the process exits.
    void settle();

private:
    std::shared_ptr<TextShape> break_lines(std::string_view text, const FontSpec& spec, float scale, float max_width, WhiteSpace wrap);
    std::shared_ptr<TextShape> cut_lines(std::shared_ptr<TextShape> whole, const FontSpec& spec, float scale, float max_width);
    std::shared_ptr<TextShape> clamp_lines(std::string_view text, const FontSpec& spec, float scale, float max_width, WhiteSpace wrap,
        const TextFit& fit);

    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace vexmor::ui
