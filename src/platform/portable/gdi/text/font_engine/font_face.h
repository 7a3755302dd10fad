// Realised fonts: a mapped face loaded with FreeType at one pixel size and one
// escapement, with its text metrics and its glyph caches.
//
// Units: pixels, y down; FreeType values in 26.6 fixed point where named so;
// escapement in tenths of a degree counter-clockwise, normalised to 0..3599.
// A font's em size (ppem) is always a whole number of pixels.
//
// Each glyph is loaded and rendered once per realised font: its integer
// advance (hinted, unrotated) for extents and pen steps, and its rotated
// coverage, quantised to the platform's 17 levels, for drawing.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/portable/gdi/gdi_objects.h"
#include "platform/portable/gdi/text/font_engine/font_mapper.h"

namespace wmark::portable {

// The em size the platform realises for lfHeight: a negative height is the em
// size itself; a positive one is the largest em size whose rounded cell
// (round(ppem * cellUnits / unitsPerEm), cellUnits = winAscent + winDescent)
// does not exceed it; 0 is the default height, 16. At least 1.
[[nodiscard]] int PpemForHeight(LONG lfHeight, long cellUnits, long unitsPerEm);

// round(value * ppem / unitsPerEm), halves rounded up, exact in integers.
[[nodiscard]] LONG ScaleRounded(long value, int ppem, long unitsPerEm);

// Escapement in 0..3599 tenths of a degree.
[[nodiscard]] int NormalizedEscapement(LONG lfEscapement);

// Whether a face's `gasp` table (its raw bytes; empty when the face has none)
// takes the grey levels away at this em size: the first range whose upper
// em size is at least ppem (the last range when none is) decides, and
// without its grey bit (GASP_DOGRAY) the glyphs are drawn with two levels.
// No table, an unreadable one or a version above 1 keeps the grey levels.
[[nodiscard]] bool GaspDrawsTwoLevels(const std::vector<std::uint8_t>& gasp, int ppem);

// Coverage of one rendered glyph. Levels are 0 (nothing drawn) or 2..16: the
// platform quantises 8-bit coverage v to (v - 1) / 15 and never draws levels
// 0 and 1, so those are stored as 0. Blank border rows and columns are cut.
// Each row is also cut into runs of inked pixels, either fully covered
// (level 16, drawn as the plain text colour) or partly covered (2..15, blended),
// so that drawing skips the holes and does no blending inside strokes.
struct GlyphImage {
  struct Run {
    int begin = 0;  // first column
    int end = 0;    // one past the last
    bool solid = false;
  };
  int offsetX = 0;  // from the pen position to the first stored column
  int offsetY = 0;  // from the pen position (baseline, y down) to the first stored row
  int widthPx = 0;
  int heightPx = 0;
  std::vector<std::uint8_t> levels;  // heightPx rows of widthPx levels
  std::vector<Run> runs;             // row by row, left to right
  std::vector<std::uint32_t> rowRuns;  // heightPx + 1 entries: row r has runs [rowRuns[r], rowRuns[r + 1])

  [[nodiscard]] bool Blank() const { return widthPx == 0 || heightPx == 0; }
  [[nodiscard]] const std::uint8_t* Row(int r) const { return levels.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(widthPx); }
};

class FreeTypeFace;  // the FreeType face, owned through RAII (font_face.cpp)
class ShapingFont;   // the same face for the text shaper (text_shaping.cpp)
struct ShapingFontDeleter {
  void operator()(ShapingFont* font) const;
};

struct RealizedFont {
  RealizedFont(MatchedFace matched, std::unique_ptr<FreeTypeFace> loaded, const LOGFONTW& logFont, int ppemPx,
               int escapement, bool monochrome);
  ~RealizedFont();
  RealizedFont(const RealizedFont&) = delete;
  RealizedFont& operator=(const RealizedFont&) = delete;

  MatchedFace face;
  LOGFONTW request{};  // what the font was realised for
  int ppem = 0;
  int escapementTenths = 0;  // 0..3599
  double sinTheta = 0.0;     // of request.lfEscapement * pi / 1800 (not reduced: see the constructor)
  double cosTheta = 1.0;
  // Bi-level glyphs: NONANTIALIASED_QUALITY, or a face whose `gasp` table
  // takes the grey levels away at this em size.
  bool mono = false;
  // A style the face's file lacks, made by the platform from it.
  bool emboldened = false;
  bool slanted = false;
  TEXTMETRICW metrics{};
  // No glyph's ink lies farther than this from its pen on either axis, at
  // any escapement: glyphs farther off the surface are not even rendered.
  int inkReachPx = 0;

  // The hinted advance of a character, rounded to whole pixels: what the
  // string's extent adds up.
  [[nodiscard]] int AdvancePx(char32_t code);
  // How far the pen moves past the character when the string is drawn: the
  // same advance, but for two-level glyphs on a level baseline the advance
  // of their own hinting, which can be a pixel off (the platform measures
  // the string with grey-level advances and draws level two-level text with
  // two-level ones; turned text steps by the measured advances).
  [[nodiscard]] int PenAdvancePx(char32_t code);
  [[nodiscard]] bool TwoLevelPenSteps() const { return mono && escapementTenths == 0; }
  // The character's glyph at this font's size and escapement.
  [[nodiscard]] const GlyphImage& Glyph(char32_t code);
  // Whether the face has a glyph of its own for the character (not the
  // missing-glyph shape).
  [[nodiscard]] bool Covers(char32_t code);

  // The same for a glyph by its index in the face, as the text shaper
  // chooses them; index 0 is the missing-glyph shape.
  [[nodiscard]] int GlyphAdvancePx(std::uint32_t glyphIndex);
  [[nodiscard]] int GlyphPenAdvancePx(std::uint32_t glyphIndex);
  [[nodiscard]] const GlyphImage& GlyphByIndex(std::uint32_t glyphIndex);

  // Another face realised for the same request: the same height rule, size
  // and escapement, and its glyph caches, held with this font.
  [[nodiscard]] std::shared_ptr<RealizedFont> Fallback(const MatchedFace& other);

  // The shaper's view of this face, made on first use (text_shaping.cpp).
  std::unique_ptr<ShapingFont, ShapingFontDeleter> shaping;

  // A glyph of thousands of pixels a side costs megabytes and most of it
  // usually lies off the surface: such glyphs are rendered for each drawing,
  // only the part that lands on the surface, and not cached.
  [[nodiscard]] bool DrawsGlyphsInPart() const { return inkReachPx > kLargestCachedGlyphReachPx; }
  static constexpr int kLargestCachedGlyphReachPx = 2048;
  // The part of the character's glyph within the box of columns
  // left..left + width and rows top..top + height from the pen (y down): the
  // levels the whole glyph has there, but for a few pixels one level apart
  // where the box cuts through it. Not cached.
  [[nodiscard]] GlyphImage GlyphPart(char32_t code, std::int64_t left, std::int64_t top, std::int64_t width,
                                     std::int64_t height);
  [[nodiscard]] GlyphImage GlyphPartByIndex(std::uint32_t glyphIndex, std::int64_t left, std::int64_t top,
                                            std::int64_t width, std::int64_t height);

 private:
  struct Slot {
    bool hasAdvance = false;
    bool hasPenAdvance = false;
    bool hasImage = false;
    bool hasIndex = false;
    std::uint32_t glyphIndex = 0;
    int advancePx = 0;
    int penAdvancePx = 0;
    GlyphImage image;
  };
  Slot& SlotFor(char32_t code);
  std::uint32_t IndexOf(Slot& slot, char32_t code);

  std::unique_ptr<FreeTypeFace> loaded_;
  std::array<Slot, 256> latin_{};  // the characters every watermark uses, without hashing
  std::unordered_map<char32_t, Slot> others_;
  std::unordered_map<std::uint32_t, Slot> byIndex_;
  std::vector<std::shared_ptr<RealizedFont>> fallbacks_;
};

// The realised font for a LOGFONTW; nullptr when no face can be loaded.
// Identical requests share one realised font (and so its glyph caches) while
// any font object uses it, and the most recent ones are cached a while longer.
[[nodiscard]] std::shared_ptr<RealizedFont> RealizeFont(const LOGFONTW& logFont);

}  // namespace wmark::portable
