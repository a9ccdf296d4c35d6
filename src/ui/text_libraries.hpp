#pragma once
// SDL_ttf and fontconfig, loaded on first use instead of being linked. With what they bring
// along (FreeType, HarfBuzz, GLib, expat and more) they are most of what the dynamic loader would
// map and relocate before main() beyond SDL itself, several milliseconds of every start. The
// text system's font lookup loads them on its own thread while SDL's video starts on the main
// one, so the first window does not wait for them; whatever asks for them first waits for
// that load, from any thread.

#include <SDL2/SDL_ttf.h>
#include <fontconfig/fontconfig.h>

namespace vexmor::ui {

// The functions the text system uses, under their own names.
struct TextLibraries {
    decltype(&::TTF_CloseFont) TTF_CloseFont;
    decltype(&::TTF_FontAscent) TTF_FontAscent;
    decltype(&::TTF_FontHeight) TTF_FontHeight;
    decltype(&::TTF_GlyphIsProvided32) TTF_GlyphIsProvided32;
    decltype(&::TTF_Init) TTF_Init;
    decltype(&::TTF_MeasureUTF8) TTF_MeasureUTF8;
    decltype(&::TTF_OpenFontIndex) TTF_OpenFontIndex;
    decltype(&::TTF_OpenFontIndexRW) TTF_OpenFontIndexRW;
    decltype(&::TTF_SetFontDirection) TTF_SetFontDirection;
    decltype(&::TTF_SetFontHinting) TTF_SetFontHinting;
    decltype(&::TTF_SetFontScriptName) TTF_SetFontScriptName;
    decltype(&::TTF_SetFontStyle) TTF_SetFontStyle;
    decltype(&::TTF_SizeUTF8) TTF_SizeUTF8;
    decltype(&::TTF_RenderUTF8_Blended) TTF_RenderUTF8_Blended;
    decltype(&::FcCharSetAddChar) FcCharSetAddChar;
    decltype(&::FcCharSetCreate) FcCharSetCreate;
    decltype(&::FcCharSetDestroy) FcCharSetDestroy;
    decltype(&::FcCharSetHasChar) FcCharSetHasChar;
    decltype(&::FcConfigSubstitute) FcConfigSubstitute;
    decltype(&::FcDefaultSubstitute) FcDefaultSubstitute;
    decltype(&::FcFontMatch) FcFontMatch;
    decltype(&::FcFontSetDestroy) FcFontSetDestroy;
    decltype(&::FcFontSort) FcFontSort;
    decltype(&::FcInit) FcInit;
    decltype(&::FcPatternAddCharSet) FcPatternAddCharSet;
    decltype(&::FcPatternAddInteger) FcPatternAddInteger;
    decltype(&::FcPatternAddString) FcPatternAddString;
    decltype(&::FcPatternCreate) FcPatternCreate;
    decltype(&::FcPatternDestroy) FcPatternDestroy;
    decltype(&::FcPatternGetBool) FcPatternGetBool;
    decltype(&::FcPatternGetCharSet) FcPatternGetCharSet;
    decltype(&::FcPatternGetInteger) FcPatternGetInteger;
    decltype(&::FcPatternGetString) FcPatternGetString;
    decltype(&::FcWeightFromOpenTypeDouble) FcWeightFromOpenTypeDouble;
};

// Both libraries, loaded and SDL_ttf started on the first call; like every library loaded on
// use they stay so until the process ends, whatever text systems come and go. Where they cannot
// be loaded the process stops with the loader's reason: no window can show text without them.
const TextLibraries& text_libraries();

} // namespace vexmor::ui
