#include "ui/text_libraries.hpp"

#include <fmt/format.h>

#include "sys/errors.hpp"
#include "sys/library.hpp"

namespace vexmor::ui {

namespace {

// A library that is missing or not what its name says is the installation's fault, not the
// launcher's: the start ends cleanly and names it.
template <typename Function>
void resolve(const sys::Library& library, const char* name, Function*& function)
{
    if (auto found = library.resolve(name, function); !found.ok())
        sys::stop(fmt::format("text: {}", found.error().text));
}

sys::Library load(const char* what, const char* file_name)
{
    auto library = sys::Library::load(what, file_name);
    if (!library.ok())
        sys::stop(fmt::format("text: {}", library.error().text));
    return library.release_value();
}

TextLibraries load_text_libraries()
{
    TextLibraries libraries {};
    {
        const sys::Library ttf = load("font library", "libSDL2_ttf-2.0.so.0");
        resolve(ttf, "TTF_CloseFont", libraries.TTF_CloseFont);
        resolve(ttf, "TTF_FontAscent", libraries.TTF_FontAscent);
        resolve(ttf, "TTF_FontHeight", libraries.TTF_FontHeight);
        resolve(ttf, "TTF_GlyphIsProvided32", libraries.TTF_GlyphIsProvided32);
        resolve(ttf, "TTF_Init", libraries.TTF_Init);
        resolve(ttf, "TTF_MeasureUTF8", libraries.TTF_MeasureUTF8);
        resolve(ttf, "TTF_OpenFontIndex", libraries.TTF_OpenFontIndex);
        resolve(ttf, "TTF_OpenFontIndexRW", libraries.TTF_OpenFontIndexRW);
        resolve(ttf, "TTF_SetFontDirection", libraries.TTF_SetFontDirection);
        resolve(ttf, "TTF_SetFontHinting", libraries.TTF_SetFontHinting);
        resolve(ttf, "TTF_SetFontScriptName", libraries.TTF_SetFontScriptName);
        resolve(ttf, "TTF_SetFontStyle", libraries.TTF_SetFontStyle);
        resolve(ttf, "TTF_SizeUTF8", libraries.TTF_SizeUTF8);
        resolve(ttf, "TTF_RenderUTF8_Blended", libraries.TTF_RenderUTF8_Blended);
    }
    {
        const sys::Library fc = load("font lookup library", "libfontconfig.so.1");
        resolve(fc, "FcCharSetAddChar", libraries.FcCharSetAddChar);
        resolve(fc, "FcCharSetCreate", libraries.FcCharSetCreate);
        resolve(fc, "FcCharSetDestroy", libraries.FcCharSetDestroy);
        resolve(fc, "FcCharSetHasChar", libraries.FcCharSetHasChar);
        resolve(fc, "FcConfigSubstitute", libraries.FcConfigSubstitute);
        resolve(fc, "FcDefaultSubstitute", libraries.FcDefaultSubstitute);
        resolve(fc, "FcFontMatch", libraries.FcFontMatch);
        resolve(fc, "FcFontSetDestroy", libraries.FcFontSetDestroy);
        resolve(fc, "FcFontSort", libraries.FcFontSort);
        resolve(fc, "FcInit", libraries.FcInit);
        resolve(fc, "FcPatternAddCharSet", libraries.FcPatternAddCharSet);
        resolve(fc, "FcPatternAddInteger", libraries.FcPatternAddInteger);
        resolve(fc, "FcPatternAddString", libraries.FcPatternAddString);
        resolve(fc, "FcPatternCreate", libraries.FcPatternCreate);
        resolve(fc, "FcPatternDestroy", libraries.FcPatternDestroy);
        resolve(fc, "FcPatternGetBool", libraries.FcPatternGetBool);
        resolve(fc, "FcPatternGetCharSet", libraries.FcPatternGetCharSet);
        resolve(fc, "FcPatternGetInteger", libraries.FcPatternGetInteger);
        resolve(fc, "FcPatternGetString", libraries.FcPatternGetString);
        resolve(fc, "FcWeightFromOpenTypeDouble", libraries.FcWeightFromOpenTypeDouble);
    }
    if (libraries.TTF_Init() != 0)
        sys::fatal(fmt::format("text: {}", SDL_GetError()));
    return libraries;
}

} // namespace

const TextLibraries& text_libraries()
{
    static const TextLibraries libraries = load_text_libraries();
    return libraries;
}

} // namespace vexmor::ui
