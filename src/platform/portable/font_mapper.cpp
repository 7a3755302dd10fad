// The font mapper over fontconfig (see font_mapper.h).
//
// A character set that names a language (SHIFTJIS: "ja", RUSSIAN: "ru", ...)
// is a hard requirement on the platform: when the named face cannot show that
// language, the mapper takes the best face that can, whatever was asked for.
#include "platform/portable/font_mapper.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <map>
#include <memory>
#include <tuple>

namespace wmark::portable {
namespace {

struct ConfigDeleter {
  void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};
struct PatternDeleter {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternDeleter>;

// One configuration for the process, loaded on first use (it reads the
// fontconfig caches, which takes a few milliseconds).
FcConfig* Config() {
  // Null when loading fails, which BestMatch checks. The static keeps ownership; callers only
  // borrow the pointer and must not destroy it.
  static const std::unique_ptr<FcConfig, ConfigDeleter> config{FcInitLoadConfigAndFonts()};
  return config.get();
}

// The code point's size selects one to four bytes: U+20AC takes the three-byte branch and becomes
// E2 82 AC. Surrogates are not checked here; FaceNameUtf8 replaces lone ones before calling.
void AppendUtf8(char32_t code, std::string* out) {
  if (code < 0x80) {
    out->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code >> 6)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (code >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (code >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// fontconfig's weight scale from the platform's 1..1000; FW_DONTCARE is regular.
double FcWeightFor(LONG lfWeight) {
  const LONG weight = lfWeight <= 0 ? FW_NORMAL : std::min<LONG>(lfWeight, 1000);
  return FcWeightFromOpenTypeDouble(static_cast<double>(weight));
}

// A null language leaves the request without a language wish, and an empty family leaves the
// choice of family to fontconfig. Any LOGFONTW field newly used here must also join the key in
// MatchFace, or different requests would share one remembered answer.
PatternPtr Request(const std::string& family, const LOGFONTW& logFont, const char* language) {
  PatternPtr pattern{FcPatternCreate()};
  if (!pattern) return pattern;
  if (!family.empty()) {
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  }
  FcPatternAddDouble(pattern.get(), FC_WEIGHT, FcWeightFor(logFont.lfWeight));
  FcPatternAddInteger(pattern.get(), FC_SLANT, logFont.lfItalic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  if (language) FcPatternAddString(pattern.get(), FC_LANG, reinterpret_cast<const FcChar8*>(language));
  return pattern;
}

PatternPtr BestMatch(FcPattern* request) {
  FcConfig* config = Config();
  if (!config || !request) return nullptr;
  // Both substitutions must run before FcFontMatch, the configuration's rules first and the
  // defaults for whatever is still unset second. They change the caller's request in place.
  if (!FcConfigSubstitute(config, request, FcMatchPattern)) return nullptr;
  FcDefaultSubstitute(request);
  FcResult result = FcResultNoMatch;
  // Owned before the result is checked, so the early return below still frees it.
  PatternPtr match{FcFontMatch(config, request, &result)};
  if (result != FcResultMatch) return nullptr;
  return match;
}

bool Covers(FcPattern* match, const char* language) {
  // Borrowed from the pattern, so it is not freed here.
  FcLangSet* languages = nullptr;
  if (FcPatternGetLangSet(match, FC_LANG, 0, &languages) != FcResultMatch || !languages) return false;
  // Only an exact hit counts. A face that offers the language for another territory alone, such as
  // zh-tw when zh-cn is wanted, does not cover it.
  return FcLangSetHasLang(languages, reinterpret_cast<const FcChar8*>(language)) == FcLangEqual;
}

std::u16string Utf16FromUtf8(const std::string& text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length, and the mask keeps its payload bits: 0xE2 means 3 bytes, and
    // 0x7F >> 3 = 0x0F leaves 2. A sequence cut off by the end of the text uses the bytes there
    // are, and the jump by length then ends the loop.
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t code = length == 1 ? lead : lead & (0x7Fu >> length);
    for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
      code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
    }
    i += length;
    if (code >= 0x10000) {
      // U+1F600 leaves 0xF600 after the subtraction, which splits into D83D and DE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
  }
  return out;
}

std::string StringOf(FcPattern* match, const char* object) {
  FcChar8* value = nullptr;
  if (FcPatternGetString(match, object, 0, &value) != FcResultMatch || !value) return {};
  // The pattern owns the value, so it is copied into a string that outlives the match.
  return reinterpret_cast<const char*>(value);
}

std::optional<MatchedFace> Describe(FcPattern* match, BYTE charSet) {
  MatchedFace face;
  face.file = StringOf(match, FC_FILE);
  // A match without a file cannot be opened and counts as no match, whereas a missing family or
  // style just stays empty.
  if (face.file.empty()) return std::nullopt;
  face.family = StringOf(match, FC_FAMILY);
  face.familyName = Utf16FromUtf8(face.family);
  face.style = StringOf(match, FC_STYLE);
  int index = 0;
  if (FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch) face.index = index;
  face.charSet = charSet;
  return face;
}

// Tries the named family first and keeps the match if no language is required or the face covers
// it. Otherwise it asks again without the family, and if that face does not cover the language
// either, it falls back to the first match. The reported character set is the requested one only
// when coverage was confirmed, and ANSI_CHARSET otherwise.
std::optional<MatchedFace> Resolve(const std::string& family, const LOGFONTW& logFont) {
  const char* language = LanguageForCharset(logFont.lfCharSet);
  PatternPtr asked = Request(family, logFont, language);
  PatternPtr match = BestMatch(asked.get());
  if (!match) return std::nullopt;
  if (!language) return Describe(match.get(), ANSI_CHARSET);
  if (Covers(match.get(), language)) return Describe(match.get(), logFont.lfCharSet);
  // Only the family is dropped; weight, slant and language still steer the choice.
  PatternPtr anyFamily = Request(std::string{}, logFont, language);
  PatternPtr covering = BestMatch(anyFamily.get());
  if (covering && Covers(covering.get(), language)) return Describe(covering.get(), logFont.lfCharSet);
  return Describe(match.get(), ANSI_CHARSET);
}

}  // namespace

// One language stands for the whole character set, so coverage of EASTEUROPE is judged by Polish
// alone. Null means no requirement, and Resolve then skips the coverage test.
const char* LanguageForCharset(BYTE charSet) {
  switch (charSet) {
    case 128: return "ja";     // SHIFTJIS
    case 129: return "ko";     // HANGUL
    case 130: return "ko";     // JOHAB
    case 134: return "zh-cn";  // GB2312
    case 136: return "zh-tw";  // CHINESEBIG5
    case 161: return "el";     // GREEK
    case 162: return "tr";     // TURKISH
    case 163: return "vi";     // VIETNAMESE
    case 177: return "he";     // HEBREW
    case 178: return "ar";     // ARABIC
    case 186: return "lt";     // BALTIC
    case 204: return "ru";     // RUSSIAN
    case 222: return "th";     // THAI
    case 238: return "pl";     // EASTEUROPE
    default: return nullptr;   // ANSI, DEFAULT, SYMBOL, MAC, OEM
  }
}

std::string FaceNameUtf8(const LOGFONTW& logFont) {
  std::string out;
  const WCHAR* name = logFont.lfFaceName;
  // A name may fill all LF_FACESIZE units without a terminator, so the index bounds the loop and
  // the look at the next unit.
  for (int i = 0; i < LF_FACESIZE && name[i] != 0; ++i) {
    const char32_t unit = name[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < LF_FACESIZE && name[i + 1] >= 0xDC00 &&
        name[i + 1] <= 0xDFFF) {
      AppendUtf8(0x10000 + ((unit - 0xD800) << 10) + (char32_t{name[i + 1]} - 0xDC00), &out);
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      // A lone surrogate has no UTF-8 form, so the replacement character takes its place.
      AppendUtf8(0xFFFD, &out);
    } else {
      AppendUtf8(unit, &out);
    }
  }
  return out;
}

std::optional<MatchedFace> MatchFace(const LOGFONTW& logFont) {
  using Key = std::tuple<std::string, LONG, bool, BYTE>;
  // The key holds just what Resolve uses, so requests that differ only in height share an entry.
  // Failed matches are remembered as well.
  static std::map<Key, std::optional<MatchedFace>> remembered;
  const std::string family = FaceNameUtf8(logFont);
  // Folds weights of zero and below into FW_NORMAL, as FcWeightFor does, so that equal requests
  // meet in one entry.
  Key key{family, logFont.lfWeight <= 0 ? FW_NORMAL : logFont.lfWeight, logFont.lfItalic != 0,
          logFont.lfCharSet};
  auto it = remembered.find(key);
  if (it == remembered.end()) it = remembered.emplace(std::move(key), Resolve(family, logFont)).first;
  return it->second;
}

}  // namespace wmark::portable
