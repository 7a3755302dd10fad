// From a UTF-16 string to the glyphs of one line: which face draws each
// character, in which order the runs stand, and which runs are shaped.
//
// The platform's text output draws a character the selected face lacks with
// a linked face that has it, and puts right-to-left text in its visual order,
// shaped, within the same call. Here:
//   1. the string is decoded; a surrogate pair is one character, a lone
//      surrogate is drawn as the missing glyph;
//   2. each character goes to the first face of the request that has it,
//      otherwise to fontconfig's ordered fallback for the request and the
//      characters (for Han, kana and Hangul, in the string's CJK language:
//      font_mapper.h, CjkLanguage); a combining mark stays with its base's face where that face
//      has it; a character no installed font has is drawn as the first face's
//      missing-glyph shape;
//   3. FriBiDi resolves the embedding levels (the paragraph direction from
//      the first strong character) and the visual order;
//   4. the line is cut into runs of one face, one level and one script; a run
//      of a script that needs it, or a right-to-left one, is shaped
//      (text_shaping.h), every other run is drawn as plain characters with
//      plain advances, exactly as a string of one face always was.
//
// Units: pixels, y down; advances along the baseline; offsets in the text's
// own frame (x along the baseline, y down), turned with the escapement when
// a glyph is placed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/portable/gdi/text/font_engine/font_face.h"
#include "platform/portable/gdi/text/font_engine/text_raster.h"

namespace wmark::portable {

// One glyph of a laid-out line, in visual order, left to right.
struct LineGlyph {
  RealizedFont* font = nullptr;  // the face that draws it (owned by the layout's runs)
  std::uint32_t id = 0;          // a character, or with byIndex a glyph index of the face
  bool byIndex = false;
  int advancePx = 0;     // what the extent adds up
  int penAdvancePx = 0;  // how far drawing moves the pen (RealizedFont::PenAdvancePx)
  int offsetXPx = 0;
  int offsetYPx = 0;

  [[nodiscard]] const GlyphImage& Image() const { return byIndex ? font->GlyphByIndex(id) : font->Glyph(id); }
  // For a face whose glyphs are drawn only in the part on the surface.
  [[nodiscard]] GlyphImage Part(std::int64_t left, std::int64_t top, std::int64_t width, std::int64_t height) const {
    return byIndex ? font->GlyphPartByIndex(id, left, top, width, height) : font->GlyphPart(id, left, top, width, height);
  }
};

// A run of characters in one face, one direction and one script.
struct LineRun {
  std::shared_ptr<RealizedFont> font;
  std::u32string characters;  // in logical order
  bool rightToLeft = false;
  bool shaped = false;
  bool missing = false;  // no installed font has these: the first face's missing glyph
};

// A character that no installed font can draw.
struct MissingCharacter {
  char32_t code = 0;      // a lone surrogate keeps its unit's value
  bool unpaired = false;  // a lone surrogate, not a character at all
};

struct TextLayout {
  std::vector<LineGlyph> glyphs;  // visual order
  std::vector<LineRun> runs;      // visual order
  std::vector<MissingCharacter> missing;
  std::int64_t extentPx = 0;  // the sum of the advances: what GetTextExtentPoint32W reports
  int inkReachPx = 0;         // no glyph's ink lies farther than this from its pen without offset
};

// Whether the string is drawn exactly as the first face's characters with
// their plain advances, with no fallback, reordering or shaping: the fast
// path, checked in a few operations a character. False may also be said of
// a string whose layout then turns out plain.
[[nodiscard]] bool IsPlainText(RealizedFont& font, LPCWSTR text, int count);

// The line of a string that IsPlainText takes: the first face's characters
// with their plain advances, in one run, as the glyph-by-glyph drawing
// places them. It asks nothing of the fallback faces, the order or the
// scripts, so the shaping libraries stay closed; GetTextLayoutInfo's runs
// come from LayoutText, which splits a line by script.
[[nodiscard]] TextLayout PlainTextLayout(const std::shared_ptr<RealizedFont>& font, LPCWSTR text, int count);

// The line for a string in a font. The last few layouts are cached, so that
// measuring a string and then drawing it, or drawing it again, lays it out
// once.
[[nodiscard]] std::shared_ptr<const TextLayout> LayoutText(const std::shared_ptr<RealizedFont>& font, LPCWSTR text,
                                                           int count);

// The pen of a glyph: the line's pen after `advancedPx`, moved by the
// glyph's offset turned with the escapement.
[[nodiscard]] PenPosition GlyphPen(const RealizedFont& lineFont, const PenPosition& origin, std::int64_t advancedPx,
                                   const LineGlyph& glyph);

}  // namespace wmark::portable
