// The font mapper: from a LOGFONTW request to one installed font file.
//
// A name that installed faces bear as their family (or full name) in their
// name tables picks among those faces by weight and italic, as the platform
// groups them (font_families.h); fontconfig lists the candidates and breaks
// ties. Other names go to fontconfig itself: the request is built field by
// field (family, weight, slant, language), so a face name is only ever a
// name, whatever characters it holds. Names that fontconfig knows as aliases
// (Arial, Times New Roman, Courier New) resolve to their metric-compatible
// substitutes; an empty or unknown name gets the platform's default face,
// Arial's. A face is realised only for the character sets whose code pages
// it declares; for another set the default face, or else the first face that
// declares it, is (CodePageBit).
#pragma once

#include <fontconfig/fontconfig.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/portable/win32_subset.h"

namespace wmark::portable {

struct MatchedFace {
  std::string family;        // the resolved family, UTF-8
  std::u16string familyName;  // the same, as GetTextFaceW reports it
  std::string style;   // e.g. "Regular", "Bold", "Book"
  std::string file;    // path of the font file
  int index = 0;       // face index inside the file
  // The character set the font is realised for: the requested one when the
  // face declares its code page, otherwise ANSI_CHARSET.
  BYTE charSet = ANSI_CHARSET;
};

// fontconfig's configuration with its font list, loaded as the process's
// one configuration is (font_mapper.cpp): the answers of fontconfig's own
// loader, without its scan of the templates folder. The caller owns it
// (FcConfigDestroy); nothing when fontconfig cannot make one.
[[nodiscard]] FcConfig* LoadFontConfiguration();

// Starts loading fontconfig's configuration on a thread of its own, for the
// first match to find ready: called where the calling thread is about to be
// busy for longer than a helper thread costs (a large bitmap is made).
// Under an address-space limit it loads at once on the calling thread. Only
// the first call of this or of LoadFontConfigBeforeCanvas does anything; the
// first match loads the configuration on the calling thread otherwise.
void StartLoadingFontConfig();

// The screen context is asked for: under an address-space limit the
// configuration loads now, on the calling thread, before anything large is
// made, so that what the two map comes in one order every run (and where the
// plan has no room for it, it is never loaded). Otherwise nothing is done.
void LoadFontConfigBeforeCanvas();

// The fontconfig language tag that a LOGFONTW character set asks for, or
// nullptr for the sets that ask for none (ANSI, DEFAULT, SYMBOL, OEM, ...).
[[nodiscard]] const char* LanguageForCharset(BYTE charSet);

// The bit of a face's code page range (OS/2 ulCodePageRange1) that a
// LOGFONTW character set asks the face to declare, or -1 for the sets that
// ask for none (DEFAULT, MAC, OEM and values no set has), which every face
// is realised for.
[[nodiscard]] int CodePageBit(BYTE charSet);

// lfFaceName as UTF-8: at most LF_FACESIZE units, up to the first NUL; an
// unpaired surrogate becomes U+FFFD.
[[nodiscard]] std::string FaceNameUtf8(const LOGFONTW& logFont);

// The face for a request; nothing only when fontconfig has no font at all.
// Results are remembered per (name, weight, italic, character set).
[[nodiscard]] std::optional<MatchedFace> MatchFace(const LOGFONTW& logFont);

// For each character, the face that draws it when the requested one lacks
// it: the first face of fontconfig's ordered fallback for the request (its
// family, weight, slant and language) and the set of all these characters
// that has a glyph for it; nothing for a character no installed font has.
// A language given here stands for the one of the request's character set.
// Results are remembered per request, language and character.
[[nodiscard]] std::vector<std::optional<MatchedFace>> FallbackFaces(const LOGFONTW& logFont,
                                                                    const std::vector<char32_t>& characters,
                                                                    const char* language = nullptr);

// The language whose faces draw the Han, kana and Hangul characters of a
// string that the requested face lacks, or nullptr for the request's own: a
// character set that names Japanese, Korean or Chinese decides; otherwise
// Hangul anywhere in the string makes it Korean ("ko"), kana Japanese ("ja"),
// and Han alone Chinese ("zh-cn"), so that Han characters get a face made
// for Chinese and Japanese and not a Korean one.
[[nodiscard]] const char* CjkLanguage(BYTE charSet, const std::vector<char32_t>& characters);

// UTF-8 from fontconfig (well formed) as UTF-16, for the names the platform
// reports.
[[nodiscard]] std::u16string Utf16FromUtf8(const std::string& text);

// Han ideographs, kana, Hangul, Bopomofo and the CJK symbols, punctuation
// and full-width forms: the characters CjkLanguage speaks for.
[[nodiscard]] bool IsCjkCharacter(char32_t code);

}  // namespace wmark::portable
