// The font mapper over fontconfig (see font_mapper.h).
//
// A character set is a requirement on the platform: a face that does not
// declare the set's code page is not realised for it (Resolve).
#include "platform/portable/gdi/text/font_engine/font_mapper.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <tuple>
#include <utility>

#include "platform/portable/gdi/text/font_engine/font_families.h"
#include "platform/portable/kernel/helper_thread.h"
#include "platform/portable/kernel/memory_headroom.h"
#include "platform/portable/public/utf16.h"

#if defined(__SANITIZE_ADDRESS__)
#define WMARK_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define WMARK_LEAK_CHECKED 1
#endif
#endif

namespace wmark::portable {
namespace {

struct ConfigDeleter {
  void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};
struct PatternDeleter {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternDeleter>;
struct FontSetDeleter {
  void operator()(FcFontSet* set) const { FcFontSetDestroy(set); }
};
struct CharSetDeleter {
  void operator()(FcCharSet* set) const { FcCharSetDestroy(set); }
};

// One configuration for the process. Loading it parses every configuration
// file and maps the caches: 7-10 ms here, most of a small job. Where the
// canvas is large, StartLoadingFontConfig runs the load on a thread of its
// own while the canvas is made and filled, and the first match waits for
// it. A small canvas takes less time to make than the thread costs (its
// start, a first match on another core's data, a slower end of the
// process: a 1x1 job is 7 % slower with it); there the first match loads
// it.
//
// Every process loads it afresh: no answer of an earlier process is taken,
// so that what a record draws depends on the record, the fonts and the
// configuration alone, never on which jobs ran before it.
//
// Under an address-space limit the load runs at once on the calling thread,
// before the canvas is made: what the two map together then comes in one
// order every run, and the memory plan's room for the fonts is there when
// they load. Where the plan has no room for them the configuration is never
// loaded (its parser does not survive running out of memory midway): no face
// is found.
struct ConfigLoad {
  std::once_flag started;
  HelperThread loader;
  FcConfig* loaded = nullptr;  // the loader's result, read after the join
  std::unique_ptr<FcConfig, ConfigDeleter> config;

  ConfigLoad() = default;
  ConfigLoad(const ConfigLoad&) = delete;
  ConfigLoad& operator=(const ConfigLoad&) = delete;
  // A load that no match waited for is finished at exit. The configuration
  // itself is left to the end of the process, which takes it back at once:
  // taken apart allocation by allocation it cost a 1x1 job 0.6 M of its
  // 23.8 M instructions. Builds with a leak checker take it apart as
  // before: fontconfig finds a pattern's values at an offset from the
  // pattern, a reference the checker cannot follow.
  ~ConfigLoad() {
    TakeLoaded();
#ifndef WMARK_LEAK_CHECKED
    (void)config.release();
#endif
  }

  void TakeLoaded() {
    loader.Join();
    if (loaded) config.reset(std::exchange(loaded, nullptr));
  }
};

ConfigLoad& Load() {
  static ConfigLoad load;
  return load;
}

// fontconfig's own loader parses the configuration, then its folder of
// templates (conf.avail) a second time, for the rule sets a listing of the
// configuration shows; that scan adds no folder, cache, rule or font
// selection that a match reads, and costs a third of a start. So the
// configuration is parsed and its fonts built here with the same calls less
// that scan. Where the configuration cannot be read, or names no cache
// folder (fontconfig's loader then falls back to a built-in configuration or
// adds cache folders of its own), its loader does the whole work as before.
// tests/platform/font_engine/font_configuration_test.cpp compares the two.
FcConfig* LoadConfiguration() {
  FcConfig* config = FcConfigCreate();
  if (!config) return FcInitLoadConfigAndFonts();
  bool parsed = FcConfigParseAndLoad(config, nullptr, FcTrue) != FcFalse;
  if (parsed) {
    FcStrList* cacheDirs = FcConfigGetCacheDirs(config);
    parsed = cacheDirs && FcStrListNext(cacheDirs);
    if (cacheDirs) FcStrListDone(cacheDirs);
  }
  if (!parsed) {
    FcConfigDestroy(config);
    return FcInitLoadConfigAndFonts();
  }
  if (!FcConfigBuildFonts(config)) {
    FcConfigDestroy(config);
    return nullptr;
  }
  return config;
}

void LoadConfig(void* context) { static_cast<ConfigLoad*>(context)->loaded = LoadConfiguration(); }

// The parser nests as deep as the configuration files nest their elements,
// and a load without caches opens every font file: measured here, 128 KiB
// holds either and 64 KiB does not. Eight times that leaves room for other
// configurations and for instrumented builds.
constexpr std::size_t kLoaderStackBytes = std::size_t{1} << 20;

void LoadHere(ConfigLoad& load) {
  std::call_once(load.started, [&load] {
    if (ProcessMemoryPlan().fontsFit) LoadConfig(&load);
  });
}

FcConfig* Config() {
  ConfigLoad& load = Load();
  LoadHere(load);
  load.TakeLoaded();
  return load.config.get();
}

// The weight fontconfig is asked for: that of the face the platform
// realises, regular or bold (bold from 551 on, font_families.h), whatever
// the name. Asked for the weight itself, fontconfig takes 550 as halfway
// between a family's regular and bold and picks the bold face of the family
// a name maps to (Arial: Liberation Sans), and a weight under 400 picks a
// lighter face of another legacy family (DejaVu Sans ExtraLight) for an
// unknown name and for the characters the face lacks; the platform's link
// lists follow the realised face's style alone.
double FcWeightFor(LONG lfWeight) {
  return FcWeightFromOpenTypeDouble(AsksForBold(lfWeight) ? double{FW_BOLD} : double{FW_NORMAL});
}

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

// The request as fontconfig matches it: its configuration's substitutions
// and the defaults applied. False when there is no configuration.
bool Substitute(FcPattern* request) {
  FcConfig* config = Config();
  if (!config || !request) return false;
  if (!FcConfigSubstitute(config, request, FcMatchPattern)) return false;
  FcDefaultSubstitute(request);
  return true;
}

// A name read from a name table as UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf8FromUtf16(const std::u16string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const Utf16Character character = Utf16CharacterAt(text.data(), text.size(), i);
    AppendUtf8(out, character.unpaired ? char32_t{0xFFFD} : character.code);
    i += character.units;
  }
  return out;
}

// A face of the platform's family of the asked-for name (font_families.h),
// with the family name the platform reports for it.
struct FamilyMatch {
  PatternPtr match;
  std::u16string family;
  std::u16string style;
};

// The platform's own family of that name: every installed face whose name
// table names it as the face's family (ID 1) or, where none does, as its full
// name (ID 4). fontconfig knows a face by its typographic, legacy and full
// names alike, so its font list gives the candidates and the name table
// decides. Of them the faces of the closest style, and of those the one
// fontconfig prefers for the request (substituted already). Nothing when no
// face bears the name.
std::optional<FamilyMatch> PlatformFamilyMatch(const std::string& family, const LOGFONTW& logFont,
                                               FcPattern* request) {
  FcConfig* config = Config();
  if (!config || family.empty()) return std::nullopt;
  const std::u16string name = Utf16FromUtf8(family);
  struct Candidate {
    FcPattern* pattern = nullptr;
    FaceNames names;
  };
  for (const bool byFamily : {true, false}) {
    const char* object = byFamily ? FC_FAMILY : FC_FULLNAME;
    std::vector<Candidate> candidates;
    for (FcSetName setName : {FcSetSystem, FcSetApplication}) {
      FcFontSet* fonts = FcConfigGetFonts(config, setName);
      for (int i = 0; fonts && i < fonts->nfont; ++i) {
        FcPattern* font = fonts->fonts[i];
        bool listed = false;
        FcChar8* value = nullptr;
        for (int k = 0; !listed && FcPatternGetString(font, object, k, &value) == FcResultMatch; ++k) {
          listed = value && SameFaceName(Utf16FromUtf8(reinterpret_cast<const char*>(value)), name);
        }
        if (!listed) continue;
        FcChar8* file = nullptr;
        int index = 0;
        if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !file) continue;
        FcPatternGetInteger(font, FC_INDEX, 0, &index);
        // The named instances of a variable face (fontconfig's index above
        // 16 bits) share its name table: such a family is left to
        // fontconfig, which knows each instance's style.
        if (index >> 16 != 0) return std::nullopt;
        std::optional<FaceNames> names = ReadFaceNames(reinterpret_cast<const char*>(file), index);
        if (!names) continue;
        const std::vector<std::u16string>& named = byFamily ? names->families : names->fullNames;
        if (std::ranges::any_of(named, [&](const std::u16string& n) { return SameFaceName(n, name); })) {
          candidates.push_back(Candidate{font, std::move(*names)});
        }
      }
    }
    if (candidates.empty()) continue;
    std::vector<FaceStyle> styles;
    for (const Candidate& candidate : candidates) styles.push_back({candidate.names.bold, candidate.names.italic});
    std::unique_ptr<FcFontSet, FontSetDeleter> closest{FcFontSetCreate()};
    if (!closest) return std::nullopt;
    for (std::size_t i : ClosestStyles(styles, AsksForBold(logFont.lfWeight), logFont.lfItalic != 0)) {
      FcPatternReference(candidates[i].pattern);
      if (!FcFontSetAdd(closest.get(), candidates[i].pattern)) FcPatternDestroy(candidates[i].pattern);
    }
    FcFontSet* sets[] = {closest.get()};
    FcResult result = FcResultNoMatch;
    PatternPtr match{FcFontSetMatch(config, sets, 1, request, &result)};
    if (!match || result != FcResultMatch) return std::nullopt;
    FcChar8* file = nullptr;
    int index = 0;
    FcPatternGetString(match.get(), FC_FILE, 0, &file);
    FcPatternGetInteger(match.get(), FC_INDEX, 0, &index);
    for (const Candidate& candidate : candidates) {
      FcChar8* own = nullptr;
      int ownIndex = 0;
      FcPatternGetString(candidate.pattern, FC_FILE, 0, &own);
      FcPatternGetInteger(candidate.pattern, FC_INDEX, 0, &ownIndex);
      if (file && own && FcStrCmp(file, own) == 0 && index == ownIndex) {
        return FamilyMatch{std::move(match), candidate.names.family, candidate.names.style};
      }
    }
    return std::nullopt;
  }
  return std::nullopt;
}

// The code pages a matched face declares (font_families.h); Latin 1 alone
// for a file whose tables cannot be read.
std::uint32_t CodePagesOf(const std::string& file, int index) {
  const std::optional<FaceNames> names = ReadFaceNames(file, index);
  return names ? names->codePages : 1u;
}

bool Declares(const std::string& file, int index, int bit) { return (CodePagesOf(file, index) >> bit & 1u) != 0; }

bool Declares(FcPattern* match, int bit) {
  FcChar8* file = nullptr;
  int index = 0;
  if (FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch || !file) return bit == 0;
  FcPatternGetInteger(match, FC_INDEX, 0, &index);
  return Declares(reinterpret_cast<const char*>(file), index, bit);
}

// Whether fontconfig matched the name itself or a face it binds to the name
// (an alias such as Arial's), and not the faces it takes for any name it
// does not know, which it adds to the request weakly.
bool MatchedByName(FcPattern* substituted, FcPattern* match) {
  FcChar8* matched = nullptr;
  if (FcPatternGetString(match, FC_FAMILY, 0, &matched) != FcResultMatch || !matched) return false;
  FcValue value;
  FcValueBinding binding = FcValueBindingWeak;
  for (int i = 0; FcPatternGetWithBinding(substituted, FC_FAMILY, i, &value, &binding) == FcResultMatch; ++i) {
    if (binding == FcValueBindingStrong && value.type == FcTypeString && FcStrCmpIgnoreCase(value.u.s, matched) == 0) {
      return true;
    }
  }
  return false;
}

// Of the faces fontconfig orders for the request's style and the set's
// language, the first that declares the set's code page; nothing when no
// installed face does.
PatternPtr FirstDeclaring(const LOGFONTW& logFont, int bit) {
  FcConfig* config = Config();
  PatternPtr request = Request(std::string{}, logFont, LanguageForCharset(logFont.lfCharSet));
  if (!config || !Substitute(request.get())) return nullptr;
  FcResult result = FcResultNoMatch;
  std::unique_ptr<FcFontSet, FontSetDeleter> sorted{FcFontSort(config, request.get(), FcFalse, nullptr, &result)};
  for (int i = 0; sorted && i < sorted->nfont; ++i) {
    if (!Declares(sorted->fonts[i], bit)) continue;
    PatternPtr match{FcFontRenderPrepare(config, request.get(), sorted->fonts[i])};
    if (match) return match;
  }
  return nullptr;
}

}  // namespace

std::u16string Utf16FromUtf8(const std::string& text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t code = length == 1 ? lead : lead & (0x7Fu >> length);
    for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
      code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
    }
    i += length;
    AppendUtf16(out, code);
  }
  return out;
}

namespace {

std::string StringOf(FcPattern* match, const char* object) {
  FcChar8* value = nullptr;
  if (FcPatternGetString(match, object, 0, &value) != FcResultMatch || !value) return {};
  return reinterpret_cast<const char*>(value);
}

std::optional<MatchedFace> Describe(FcPattern* match, BYTE charSet) {
  MatchedFace face;
  face.file = StringOf(match, FC_FILE);
  if (face.file.empty()) return std::nullopt;
  face.family = StringOf(match, FC_FAMILY);
  face.familyName = Utf16FromUtf8(face.family);
  face.style = StringOf(match, FC_STYLE);
  int index = 0;
  if (FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch) face.index = index;
  face.charSet = charSet;
  return face;
}

// The face the platform realises for a name no installed face bears and
// that names no alias: its default face, Arial's.
constexpr const char* kDefaultFace = "Arial";

std::optional<MatchedFace> Resolve(const std::string& family, const LOGFONTW& logFont, bool fromDefault = false);

std::optional<MatchedFace> DefaultFace(const LOGFONTW& logFont) {
  return Resolve(kDefaultFace, logFont, /*fromDefault=*/true);
}

// The face of the platform's family of the name where one has it;
// fontconfig's match where it knows the name (aliases such as Arial); the
// default face for any other name. A character set whose code page that face
// does not declare takes another face: the default face where it declares
// it, else the first face in fontconfig's order for the set's language that
// does; where no installed face declares it, the set is dropped and the
// default face drawn.
std::optional<MatchedFace> Resolve(const std::string& family, const LOGFONTW& logFont, bool fromDefault) {
  PatternPtr asked = Request(family, logFont, nullptr);
  if (!Substitute(asked.get())) return std::nullopt;
  std::optional<FamilyMatch> own = PlatformFamilyMatch(family, logFont, asked.get());
  PatternPtr match;
  if (own) {
    match = std::move(own->match);
  } else {
    FcResult result = FcResultNoMatch;
    match.reset(FcFontMatch(Config(), asked.get(), &result));
    if (result != FcResultMatch) match.reset();
    if (match && !fromDefault && !MatchedByName(asked.get(), match.get())) return DefaultFace(logFont);
  }
  if (!match) return std::nullopt;
  auto described = [&own](FcPattern* pattern, BYTE charSet) {
    std::optional<MatchedFace> face = Describe(pattern, charSet);
    if (face && own) {
      face->familyName = own->family;
      face->family = Utf8FromUtf16(own->family);
      if (!own->style.empty()) face->style = Utf8FromUtf16(own->style);
    }
    return face;
  };
  const int bit = CodePageBit(logFont.lfCharSet);
  if (bit < 0) return described(match.get(), ANSI_CHARSET);
  if (Declares(match.get(), bit)) return described(match.get(), logFont.lfCharSet);
  if (!fromDefault) {
    std::optional<MatchedFace> fallback = DefaultFace(logFont);
    return fallback ? fallback : described(match.get(), ANSI_CHARSET);
  }
  if (PatternPtr covering = FirstDeclaring(logFont, bit)) return Describe(covering.get(), logFont.lfCharSet);
  return described(match.get(), ANSI_CHARSET);
}

using RequestKey = std::tuple<std::string, LONG, bool, BYTE>;

RequestKey KeyOf(const std::string& family, const LOGFONTW& logFont) {
  return RequestKey{family, logFont.lfWeight <= 0 ? FW_NORMAL : logFont.lfWeight, logFont.lfItalic != 0,
                    logFont.lfCharSet};
}

// fontconfig's ordered list for the request and these characters, and for
// each character the first face in it whose character set has it.
std::vector<std::optional<MatchedFace>> SortedFallbacks(const std::string& family, const LOGFONTW& logFont,
                                                        const std::vector<char32_t>& characters,
                                                        const char* language) {
  std::vector<std::optional<MatchedFace>> chosen(characters.size());
  FcConfig* config = Config();
  PatternPtr request = Request(family, logFont, language ? language : LanguageForCharset(logFont.lfCharSet));
  std::unique_ptr<FcCharSet, CharSetDeleter> wanted{FcCharSetCreate()};
  if (!config || !request || !wanted) return chosen;
  for (char32_t code : characters) FcCharSetAddChar(wanted.get(), code);
  FcPatternAddCharSet(request.get(), FC_CHARSET, wanted.get());
  if (!FcConfigSubstitute(config, request.get(), FcMatchPattern)) return chosen;
  FcDefaultSubstitute(request.get());
  FcResult result = FcResultNoMatch;
  std::unique_ptr<FcFontSet, FontSetDeleter> sorted{FcFontSort(config, request.get(), FcTrue, nullptr, &result)};
  if (!sorted) return chosen;
  std::size_t left = characters.size();
  for (int i = 0; i < sorted->nfont && left > 0; ++i) {
    FcCharSet* has = nullptr;
    if (FcPatternGetCharSet(sorted->fonts[i], FC_CHARSET, 0, &has) != FcResultMatch || !has) continue;
    for (std::size_t k = 0; k < characters.size(); ++k) {
      if (chosen[k] || !FcCharSetHasChar(has, characters[k])) continue;
      chosen[k] = Describe(sorted->fonts[i], ANSI_CHARSET);
      if (chosen[k]) --left;
    }
  }
  return chosen;
}

}  // namespace

FcConfig* LoadFontConfiguration() { return LoadConfiguration(); }

void StartLoadingFontConfig() {
  ConfigLoad& load = Load();
  std::call_once(load.started, [&load] {
    const MemoryPlan& plan = ProcessMemoryPlan();
    if (!plan.fontsFit) return;
    // No thread to be had, or a limit that makes the order matter: this
    // thread loads it now.
    if (plan.addressLimited || !load.loader.Start(LoadConfig, &load, kLoaderStackBytes)) LoadConfig(&load);
  });
}

void LoadFontConfigBeforeCanvas() {
  if (ProcessMemoryPlan().addressLimited) LoadHere(Load());
}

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

int CodePageBit(BYTE charSet) {
  switch (charSet) {
    case ANSI_CHARSET: return 0;
    case 238: return 1;   // EASTEUROPE: 1250
    case 204: return 2;   // RUSSIAN: 1251
    case 161: return 3;   // GREEK: 1253
    case 162: return 4;   // TURKISH: 1254
    case 177: return 5;   // HEBREW: 1255
    case 178: return 6;   // ARABIC: 1256
    case 186: return 7;   // BALTIC: 1257
    case 163: return 8;   // VIETNAMESE: 1258
    case 222: return 16;  // THAI: 874
    case 128: return 17;  // SHIFTJIS: 932
    case 134: return 18;  // GB2312: 936
    case 129: return 19;  // HANGUL: 949
    case 136: return 20;  // CHINESEBIG5: 950
    case 130: return 21;  // JOHAB: 1361
    case 2: return 31;    // SYMBOL
    default: return -1;   // DEFAULT, MAC, OEM and the values no set has
  }
}

std::string FaceNameUtf8(const LOGFONTW& logFont) {
  std::string out;
  const WCHAR* name = logFont.lfFaceName;
  for (std::size_t i = 0; i < LF_FACESIZE && name[i] != 0;) {
    const Utf16Character character = Utf16CharacterAt(name, LF_FACESIZE, i);
    AppendUtf8(out, character.unpaired ? char32_t{0xFFFD} : character.code);
    i += character.units;
  }
  return out;
}

std::optional<MatchedFace> MatchFace(const LOGFONTW& logFont) {
  static std::map<RequestKey, std::optional<MatchedFace>> remembered;
  const std::string family = FaceNameUtf8(logFont);
  RequestKey key = KeyOf(family, logFont);
  auto it = remembered.find(key);
  if (it == remembered.end()) {
    std::optional<MatchedFace> face = Resolve(family, logFont);
    it = remembered.emplace(std::move(key), std::move(face)).first;
  }
  return it->second;
}

namespace {
bool InRange(char32_t code, char32_t first, char32_t last) { return code >= first && code <= last; }

bool IsHangul(char32_t code) {
  return InRange(code, 0x1100, 0x11FF) || InRange(code, 0x3130, 0x318F) || InRange(code, 0xA960, 0xA97F) ||
         InRange(code, 0xAC00, 0xD7FF) || InRange(code, 0xFFA0, 0xFFDC);
}

bool IsKana(char32_t code) {
  return InRange(code, 0x3040, 0x30FF) || InRange(code, 0x31F0, 0x31FF) || InRange(code, 0xFF66, 0xFF9F) ||
         InRange(code, 0x1B000, 0x1B16F);
}
}  // namespace

bool IsCjkCharacter(char32_t code) {
  return IsHangul(code) || IsKana(code) || InRange(code, 0x2E80, 0x2FDF) ||  // radicals
         InRange(code, 0x3000, 0x303F) ||                                      // symbols and punctuation
         InRange(code, 0x3100, 0x312F) || InRange(code, 0x31A0, 0x31BF) ||    // Bopomofo
         InRange(code, 0x3190, 0x319F) || InRange(code, 0x31C0, 0x31EF) ||    // kanbun, strokes
         InRange(code, 0x3200, 0x4DBF) ||  // enclosed, compatibility, extension A
         InRange(code, 0x4E00, 0x9FFF) ||  // unified ideographs
         InRange(code, 0xF900, 0xFAFF) || InRange(code, 0xFE30, 0xFE4F) || InRange(code, 0xFF00, 0xFFEF) ||
         InRange(code, 0x20000, 0x3FFFF);  // the supplementary ideographic planes
}

const char* CjkLanguage(BYTE charSet, const std::vector<char32_t>& characters) {
  const char* own = LanguageForCharset(charSet);
  for (const char* cjk : {"ja", "ko", "zh-cn", "zh-tw"}) {
    if (own && std::string_view{own} == cjk) return nullptr;
  }
  bool kana = false;
  for (char32_t code : characters) {
    if (IsHangul(code)) return "ko";
    kana = kana || IsKana(code);
  }
  return kana ? "ja" : "zh-cn";
}

std::vector<std::optional<MatchedFace>> FallbackFaces(const LOGFONTW& logFont,
                                                      const std::vector<char32_t>& characters,
                                                      const char* language) {
  using FallbackKey = std::pair<std::pair<RequestKey, std::string>, char32_t>;
  static std::map<FallbackKey, std::optional<MatchedFace>> remembered;
  const std::string family = FaceNameUtf8(logFont);
  const std::pair<RequestKey, std::string> key{KeyOf(family, logFont), language ? language : ""};
  std::vector<char32_t> unknown;
  for (char32_t code : characters) {
    if (!remembered.contains({key, code}) &&
        std::find(unknown.begin(), unknown.end(), code) == unknown.end()) {
      unknown.push_back(code);
    }
  }
  if (!unknown.empty()) {
    std::vector<std::optional<MatchedFace>> found = SortedFallbacks(family, logFont, unknown, language);
    for (std::size_t k = 0; k < unknown.size(); ++k) {
      remembered.emplace(std::pair{key, unknown[k]}, std::move(found[k]));
    }
  }
  std::vector<std::optional<MatchedFace>> out;
  out.reserve(characters.size());
  for (char32_t code : characters) out.push_back(remembered.at({key, code}));
  return out;
}

}  // namespace wmark::portable
