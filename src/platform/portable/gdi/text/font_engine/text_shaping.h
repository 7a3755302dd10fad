// Shaping one run of text with HarfBuzz: the glyphs that a face chooses for
// a sequence of characters of one script and one direction (joined Arabic
// forms, Indic clusters with their reordered vowel signs, Thai marks stacked
// over their bases), and where each one goes.
//
// Units: pixels, y down; advances along the baseline, offsets in the text's
// own frame (x along the baseline, y down from it) before the escapement
// turns them. Glyphs come out in visual order, left to right, for either
// direction.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/portable/gdi/text/font_engine/font_face.h"

namespace wmark::portable {

struct ShapedGlyph {
  std::uint32_t glyphIndex = 0;  // in the face; 0 is the missing-glyph shape
  std::uint32_t cluster = 0;     // the run's first character that the glyph stands for
  int advancePx = 0;
  int offsetXPx = 0;  // from the pen, along the baseline
  int offsetYPx = 0;  // from the pen, down from the baseline
};

// The glyphs of `characters` (code points in logical order) in this face.
// `script` is a four-letter ISO 15924 tag as HarfBuzz numbers it (its
// hb_script_t), or 0 to have it guessed from the characters.
//
// A glyph's advance is the face's own hinted advance for it, as the plain
// text path measures characters, plus whatever the shaping's positioning
// adds or takes away; a glyph that the shaping places with no advance (a
// mark over its base) keeps none.
[[nodiscard]] std::vector<ShapedGlyph> ShapeRun(RealizedFont& font, const std::vector<char32_t>& characters,
                                                bool rightToLeft, std::uint32_t script);

// The script of a character (an hb_script_t as above), from HarfBuzz's
// Unicode tables; common characters (spaces, digits, punctuation) and
// inherited ones (combining marks) have scripts of their own.
[[nodiscard]] std::uint32_t ScriptOf(char32_t code);
[[nodiscard]] bool IsCommonScript(std::uint32_t script);     // Common or Unknown
[[nodiscard]] bool IsInheritedScript(std::uint32_t script);  // takes the script of its base

// Whether text of this script is drawn as plain characters with plain
// advances, as the platform's plain text output does: Latin, Greek,
// Cyrillic, Armenian, Georgian and the CJK scripts. Every other script goes
// through the shaper.
[[nodiscard]] bool IsPlainScript(std::uint32_t script);

}  // namespace wmark::portable
