// Line layout: fallback faces, bidirectional order and runs (see text_runs.h).
#include "platform/portable/gdi/text/font_engine/text_runs.h"

#include <fribidi.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <optional>

#include "platform/portable/gdi/text/font_engine/font_mapper.h"
#include "platform/portable/gdi/text/font_engine/shaping_libraries.h"
#include "platform/portable/gdi/text/font_engine/text_shaping.h"
#include "platform/portable/public/utf16.h"

namespace wmark::portable {
namespace {

struct TextCharacter {
  char32_t code = 0;
  bool unpaired = false;
};

std::vector<TextCharacter> Decode(LPCWSTR text, int count) {
  std::vector<TextCharacter> out;
  out.reserve(static_cast<std::size_t>(count));
  const std::size_t units = count > 0 ? static_cast<std::size_t>(count) : 0;
  for (std::size_t i = 0; i < units;) {
    const Utf16Character character = Utf16CharacterAt(text, units, i);
    out.push_back({character.code, character.unpaired});
    i += character.units;
  }
  return out;
}

// Characters that the fast path takes as they are: the scripts drawn plain,
// and the punctuation and symbols between them, less the controls that
// change the direction or the joining of what surrounds them.
bool PlainRange(char32_t code) {
  if (code < 0x0590) return true;  // Latin, IPA, combining diacritics, Greek, Cyrillic, Armenian
  if (code >= 0x1E00 && code < 0x2000) return true;  // Latin and Greek extended
  if (code >= 0x2000 && code < 0x2C00) {             // punctuation, symbols
    return !(code >= 0x200C && code <= 0x200F) && !(code >= 0x202A && code <= 0x202E) &&
           !(code >= 0x2066 && code <= 0x2069);
  }
  if (code >= 0x3000 && code < 0xA000) return true;  // CJK punctuation, kana, ideographs
  if (code >= 0xAC00 && code < 0xD7A4) return true;  // Hangul syllables
  if (code >= 0xFF00 && code < 0xFFF0) return true;  // half- and full-width forms
  return false;
}

// A character that belongs with the one before it: combining marks, the
// joiners and the variation selectors.
bool AttachesToPrevious(char32_t code) {
  return IsInheritedScript(ScriptOf(code)) || code == 0x200C || code == 0x200D;
}

// ----------------------------------------------------------- the faces
struct CharacterFace {
  std::shared_ptr<RealizedFont> font;  // nullptr: no installed font has it
};

// Every character's face: the first face where it has the character, the
// fallback faces otherwise. Marks are placed after their bases have a face.
std::vector<CharacterFace> ChooseFaces(const std::shared_ptr<RealizedFont>& first,
                                       const std::vector<TextCharacter>& characters) {
  std::vector<CharacterFace> faces(characters.size());
  std::vector<std::size_t> marks;

  // Han, kana and Hangul fall back to the faces of the string's CJK
  // language; every other character to those of the request.
  std::vector<char32_t> all;
  for (const TextCharacter& c : characters) all.push_back(c.code);
  const char* cjkLanguage = CjkLanguage(first->request.lfCharSet, all);

  auto fallBackIn = [&](const std::vector<std::size_t>& which, const char* language) {
    if (which.empty()) return;
    std::vector<char32_t> codes;
    for (std::size_t i : which) codes.push_back(characters[i].code);
    const std::vector<std::optional<MatchedFace>> found = FallbackFaces(first->request, codes, language);
    for (std::size_t k = 0; k < which.size(); ++k) {
      if (!found[k]) continue;
      std::shared_ptr<RealizedFont> font = first->Fallback(*found[k]);
      // fontconfig's character set and the face's own map can disagree; the
      // face has the last word.
      if (font && font->Covers(characters[which[k]].code)) faces[which[k]].font = std::move(font);
    }
  };
  auto fallBack = [&](const std::vector<std::size_t>& which) {
    std::vector<std::size_t> cjk, other;
    for (std::size_t i : which) (cjkLanguage && IsCjkCharacter(characters[i].code) ? cjk : other).push_back(i);
    fallBackIn(cjk, cjkLanguage);
    fallBackIn(other, nullptr);
  };

  std::vector<std::size_t> lacking;
  for (std::size_t i = 0; i < characters.size(); ++i) {
    const TextCharacter& c = characters[i];
    if (c.unpaired) continue;
    if (i > 0 && AttachesToPrevious(c.code)) {
      marks.push_back(i);
    } else if (first->Covers(c.code)) {
      faces[i].font = first;
    } else {
      lacking.push_back(i);
    }
  }
  if (!lacking.empty()) fallBack(lacking);

  lacking.clear();
  for (std::size_t i : marks) {
    const std::shared_ptr<RealizedFont>& base = faces[i - 1].font;
    if (base && base->Covers(characters[i].code)) {
      faces[i].font = base;
    } else if (first->Covers(characters[i].code)) {
      faces[i].font = first;
    } else {
      lacking.push_back(i);
    }
  }
  if (!lacking.empty()) fallBack(lacking);
  return faces;
}

// ------------------------------------------------------------ the order
struct Bidi {
  std::vector<FriBidiLevel> levels;  // per character, logical order
  std::vector<FriBidiStrIndex> visualToLogical;
};

Bidi ResolveBidi(const std::vector<TextCharacter>& characters) {
  const auto length = static_cast<FriBidiStrIndex>(characters.size());
  std::vector<FriBidiChar> codes;
  codes.reserve(characters.size());
  // A lone surrogate is drawn as a missing glyph, which is no strong character.
  for (const TextCharacter& c : characters) codes.push_back(c.unpaired ? 0xFFFD : c.code);
  std::vector<FriBidiCharType> types(characters.size());
  std::vector<FriBidiBracketType> brackets(characters.size());
  const FriBiDiFunctions& fribidi = FriBiDi();
  fribidi.fribidi_get_bidi_types(codes.data(), length, types.data());
  fribidi.fribidi_get_bracket_types(codes.data(), length, types.data(), brackets.data());

  Bidi bidi;
  bidi.levels.assign(characters.size(), 0);
  bidi.visualToLogical.resize(characters.size());
  for (FriBidiStrIndex i = 0; i < length; ++i) bidi.visualToLogical[static_cast<std::size_t>(i)] = i;
  // The paragraph takes the direction of its first strong character, and is
  // left to right when it has none.
  FriBidiParType direction = FRIBIDI_PAR_ON;
  if (fribidi.fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), length, &direction,
                                                  bidi.levels.data()) == 0) {
    std::fill(bidi.levels.begin(), bidi.levels.end(), FriBidiLevel{0});
    return bidi;
  }
  // Marks keep their logical place after their bases: the shaper places them.
  if (fribidi.fribidi_reorder_line(0, types.data(), length, 0, direction, bidi.levels.data(), nullptr,
                                   bidi.visualToLogical.data()) == 0) {
    std::fill(bidi.levels.begin(), bidi.levels.end(), FriBidiLevel{0});
    for (FriBidiStrIndex i = 0; i < length; ++i) bidi.visualToLogical[static_cast<std::size_t>(i)] = i;
  }
  return bidi;
}

// Each character's script, with common and inherited characters taking the
// script of the text around them: the one before, or for a leading run of
// them the first one after.
std::vector<std::uint32_t> ResolveScripts(const std::vector<TextCharacter>& characters) {
  std::vector<std::uint32_t> scripts(characters.size());
  std::uint32_t last = 0;
  for (std::size_t i = 0; i < characters.size(); ++i) {
    const std::uint32_t script = characters[i].unpaired ? 0 : ScriptOf(characters[i].code);
    if (script != 0 && !IsCommonScript(script) && !IsInheritedScript(script)) last = script;
    scripts[i] = last;
  }
  std::uint32_t next = 0;
  for (std::size_t i = characters.size(); i-- > 0;) {
    if (scripts[i] != 0) break;
    const std::uint32_t script = characters[i].unpaired ? 0 : ScriptOf(characters[i].code);
    if (script != 0 && !IsCommonScript(script) && !IsInheritedScript(script)) next = script;
  }
  for (std::size_t i = 0; i < characters.size() && scripts[i] == 0; ++i) scripts[i] = next;
  return scripts;
}

// ------------------------------------------------------------- the runs
void AddRunGlyphs(const LineRun& run, std::uint32_t script, RealizedFont& first, TextLayout* layout) {
  auto add = [&](const LineGlyph& glyph) {
    layout->glyphs.push_back(glyph);
    layout->extentPx += glyph.advancePx;
    layout->inkReachPx = std::max(layout->inkReachPx, glyph.font->inkReachPx + std::abs(glyph.offsetXPx) +
                                                          std::abs(glyph.offsetYPx));
  };
  if (run.shaped) {
    const std::vector<char32_t> codes(run.characters.begin(), run.characters.end());
    for (const ShapedGlyph& shaped : ShapeRun(*run.font, codes, run.rightToLeft, script)) {
      add(LineGlyph{run.font.get(), shaped.glyphIndex, true, shaped.advancePx, shaped.advancePx, shaped.offsetXPx,
                    shaped.offsetYPx});
    }
    return;
  }
  const std::size_t count = run.characters.size();
  for (std::size_t k = 0; k < count; ++k) {
    const char32_t code = run.characters[run.rightToLeft ? count - 1 - k : k];
    if (run.missing) {
      add(LineGlyph{&first, 0, true, first.GlyphAdvancePx(0), first.GlyphPenAdvancePx(0), 0, 0});
    } else {
      add(LineGlyph{run.font.get(), static_cast<std::uint32_t>(code), false, run.font->AdvancePx(code),
                    run.font->PenAdvancePx(code), 0, 0});
    }
  }
}

TextLayout BuildLayout(const std::shared_ptr<RealizedFont>& first, LPCWSTR text, int count) {
  const std::vector<TextCharacter> characters = Decode(text, count);
  const std::vector<CharacterFace> faces = ChooseFaces(first, characters);
  const Bidi bidi = ResolveBidi(characters);
  const std::vector<std::uint32_t> scripts = ResolveScripts(characters);

  TextLayout layout;
  for (std::size_t i = 0; i < characters.size(); ++i) {
    if (!faces[i].font) layout.missing.push_back({characters[i].code, characters[i].unpaired});
  }
  // A run is a stretch of logical order with one face, one level and one
  // script; a run of one level stays one stretch in the visual order too.
  std::vector<std::size_t> runOf(characters.size());
  std::size_t runs = 0;
  for (std::size_t i = 0; i < characters.size(); ++i) {
    const bool same = i > 0 && faces[i].font == faces[i - 1].font && bidi.levels[i] == bidi.levels[i - 1] &&
                      scripts[i] == scripts[i - 1];
    if (!same) ++runs;
    runOf[i] = runs - 1;
  }
  std::vector<std::size_t> visualRuns;
  for (FriBidiStrIndex logical : bidi.visualToLogical) {
    const std::size_t run = runOf[static_cast<std::size_t>(logical)];
    if (visualRuns.empty() || visualRuns.back() != run) visualRuns.push_back(run);
  }
  for (std::size_t run : visualRuns) {
    const auto begin = static_cast<std::size_t>(std::find(runOf.begin(), runOf.end(), run) - runOf.begin());
    std::size_t end = begin;
    while (end < characters.size() && runOf[end] == run) ++end;
    LineRun line;
    line.missing = !faces[begin].font;
    line.font = line.missing ? first : faces[begin].font;
    line.rightToLeft = (bidi.levels[begin] & 1) != 0;
    line.shaped = !line.missing && (line.rightToLeft || !IsPlainScript(scripts[begin]));
    for (std::size_t i = begin; i < end; ++i) line.characters.push_back(characters[i].code);
    AddRunGlyphs(line, scripts[begin], *first, &layout);
    layout.runs.push_back(std::move(line));
  }
  return layout;
}

}  // namespace

bool IsPlainText(RealizedFont& font, LPCWSTR text, int count) {
  for (int i = 0; i < count; ++i) {
    const char32_t code = text[i];
    if (!PlainRange(code) || !font.Covers(code)) return false;
  }
  return true;
}

std::shared_ptr<const TextLayout> LayoutText(const std::shared_ptr<RealizedFont>& font, LPCWSTR text, int count) {
  struct CachedLayout {
    std::weak_ptr<RealizedFont> font;
    std::u16string text;
    std::shared_ptr<const TextLayout> layout;
  };
  // A render measures its string, draws it, and a tiled one draws it again
  // and again: a few strings at a time at most.
  static std::deque<CachedLayout> cache;
  constexpr std::size_t kCachedLayouts = 8;
  const std::u16string key(text, text + count);
  std::erase_if(cache, [](const CachedLayout& k) { return k.font.expired(); });
  for (const CachedLayout& k : cache) {
    if (!k.font.owner_before(font) && !font.owner_before(k.font) && k.text == key) return k.layout;
  }
  auto layout = std::make_shared<const TextLayout>(BuildLayout(font, text, count));
  cache.push_front(CachedLayout{font, key, layout});
  if (cache.size() > kCachedLayouts) cache.pop_back();
  return layout;
}

PenPosition GlyphPen(const RealizedFont& lineFont, const PenPosition& origin, std::int64_t advancedPx,
                     const LineGlyph& glyph) {
  PenPosition pen = PenAt(lineFont, origin, advancedPx);
  if (glyph.offsetXPx == 0 && glyph.offsetYPx == 0) return pen;
  // Along the baseline is (cos, -sin) on the surface, down from it (sin, cos).
  const double dx = glyph.offsetXPx, dy = glyph.offsetYPx;
  pen.x += std::lround(dx * lineFont.cosTheta + dy * lineFont.sinTheta);
  pen.y += std::lround(dy * lineFont.cosTheta - dx * lineFont.sinTheta);
  return pen;
}

}  // namespace wmark::portable
