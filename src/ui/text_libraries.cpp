/*
 * Loads SDL_ttf and then fontconfig by their sonames, fills a TextLibraries table with every
 * function the text system calls, and starts SDL_ttf, once per process. load_text_libraries gives
 * up at the first library or name that fails and returns that error. started_text_libraries turns
 * such an error into a clean stop and a failed TTF_Init into a fatal one. text_libraries keeps the
 * result in a function-local static, so every caller gets the same table.
 */
#include "ui/text_libraries.hpp"

#include <fmt/format.h>

#include "sys/errors.hpp"
#include "sys/library.hpp"

namespace vexmor::ui {

namespace {

Result<TextLibraries> load_text_libraries()
{
    // Value-initialized, so every pointer is null until resolved; the table is returned only once
    // all of them are filled.
    TextLibraries libraries {};
    {
        // TRY returns the error at once, so a later name is not looked up once an earlier one
        // fails.
        const sys::Library ttf = TRY(sys::Library::load("font library", "libSDL2_ttf-2.0.so.0"));
        TRY(ttf.resolve("TTF_CloseFont", libraries.TTF_CloseFont));
        TRY(ttf.resolve("TTF_FontAscent", libraries.TTF_FontAscent));
        TRY(ttf.resolve("TTF_FontHeight", libraries.TTF_FontHeight));
        TRY(ttf.resolve("TTF_GlyphIsProvided32", libraries.TTF_GlyphIsProvided32));
        TRY(ttf.resolve("TTF_Init", libraries.TTF_Init));
        TRY(ttf.resolve("TTF_MeasureUTF8", libraries.TTF_MeasureUTF8));
        TRY(ttf.resolve("TTF_OpenFontIndex", libraries.TTF_OpenFontIndex));
        TRY(ttf.resolve("TTF_OpenFontIndexRW", libraries.TTF_OpenFontIndexRW));
        TRY(ttf.resolve("TTF_SetFontDirection", libraries.TTF_SetFontDirection));
        TRY(ttf.resolve("TTF_SetFontHinting", libraries.TTF_SetFontHinting));
        TRY(ttf.resolve("TTF_SetFontScriptName", libraries.TTF_SetFontScriptName));
        TRY(ttf.resolve("TTF_SetFontStyle", libraries.TTF_SetFontStyle));
        TRY(ttf.resolve("TTF_SizeUTF8", libraries.TTF_SizeUTF8));
        TRY(ttf.resolve("TTF_RenderUTF8_Blended", libraries.TTF_RenderUTF8_Blended));
    }
    {
        // Reached only when every SDL_ttf name resolved, so a missing fontconfig is reported only
        // on an installation whose SDL_ttf is complete.
        const sys::Library fc = TRY(sys::Library::load("font lookup library", "libfontconfig.so.1"));
        TRY(fc.resolve("FcCharSetAddChar", libraries.FcCharSetAddChar));
        TRY(fc.resolve("FcCharSetCreate", libraries.FcCharSetCreate));
        TRY(fc.resolve("FcCharSetDestroy", libraries.FcCharSetDestroy));
        TRY(fc.resolve("FcCharSetHasChar", libraries.FcCharSetHasChar));
        TRY(fc.resolve("FcConfigSubstitute", libraries.FcConfigSubstitute));
        TRY(fc.resolve("FcDefaultSubstitute", libraries.FcDefaultSubstitute));
        TRY(fc.resolve("FcFontMatch", libraries.FcFontMatch));
        TRY(fc.resolve("FcFontSetDestroy", libraries.FcFontSetDestroy));
        TRY(fc.resolve("FcFontSort", libraries.FcFontSort));
        TRY(fc.resolve("FcInit", libraries.FcInit));
        TRY(fc.resolve("FcPatternAddCharSet", libraries.FcPatternAddCharSet));
        TRY(fc.resolve("FcPatternAddInteger", libraries.FcPatternAddInteger));
        TRY(fc.resolve("FcPatternAddString", libraries.FcPatternAddString));
        TRY(fc.resolve("FcPatternCreate", libraries.FcPatternCreate));
        TRY(fc.resolve("FcPatternDestroy", libraries.FcPatternDestroy));
        TRY(fc.resolve("FcPatternGetBool", libraries.FcPatternGetBool));
        TRY(fc.resolve("FcPatternGetCharSet", libraries.FcPatternGetCharSet));
        TRY(fc.resolve("FcPatternGetInteger", libraries.FcPatternGetInteger));
        TRY(fc.resolve("FcPatternGetString", libraries.FcPatternGetString));
        TRY(fc.resolve("FcWeightFromOpenTypeDouble", libraries.FcWeightFromOpenTypeDouble));
    }
    return libraries;
}

TextLibraries started_text_libraries()
{
    auto loaded = load_text_libraries();
    // A library that is missing or not what its name says is the installation's fault, not the
    // launcher's: the start ends cleanly and names it.
    if (!loaded.ok())
        sys::stop(fmt::format("text: {}", loaded.error().text));
    TextLibraries libraries = loaded.release_value();
    // Runs once per process, because this function is called only from the static's initializer
    // below.
    if (libraries.TTF_Init() != 0)
        sys::fatal(fmt::format("text: {}", SDL_GetError()));
    return libraries;
}

} // namespace

const TextLibraries& text_libraries()
{
    // C++ runs this initializer once even when threads call at the same time, and makes the others
    // wait until it finishes.
    static const TextLibraries libraries = started_text_libraries();
    return libraries;
}

} // namespace vexmor::ui
