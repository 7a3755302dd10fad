// Large glyphs are rendered only in the rows that land on the surface. The
// rows must hold the levels of the whole glyph, at every escapement and in
// both rendering modes, wherever they cut the glyph. Rows cut on both sides
// are not quite the rasteriser's whole-glyph answer: a few pixels of a glyph
// come out one level apart (or, bi-level, on and off), never more.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/portable/font_face.h"

namespace {

using wmark::portable::GlyphImage;
using wmark::portable::RealizeFont;

// The level of the glyph at (x, y) from the pen, 0 outside its stored box.
int LevelAt(const GlyphImage& glyph, std::int64_t x, std::int64_t y) {
  const std::int64_t column = x - glyph.offsetX;
  const std::int64_t row = y - glyph.offsetY;
  if (glyph.Blank() || column < 0 || row < 0 || column >= glyph.widthPx || row >= glyph.heightPx) return 0;
  return glyph.Row(static_cast<int>(row))[column];
}

TEST(GlyphRows, HoldTheWholeGlyphsLevels) {
  for (LONG escapement : {0, 300, 900, 2250, 3300}) {
    for (BYTE quality : {BYTE{DEFAULT_QUALITY}, BYTE{NONANTIALIASED_QUALITY}}) {
      LOGFONTW lf{};
      lf.lfHeight = -300;
      lf.lfEscapement = escapement;
      lf.lfQuality = quality;
      std::u16string face = u"Liberation Sans";
      face.copy(lf.lfFaceName, face.size());
      const auto font = RealizeFont(lf);
      ASSERT_TRUE(font);
      for (char32_t code : {U'W', U'g', U'@'}) {
        const GlyphImage whole = font->Glyph(code);
        ASSERT_FALSE(whole.Blank());
        // Rows that hold all of it, cut it at the top, the bottom or both,
        // hold one row of it, or miss it.
        const std::int64_t x0 = whole.offsetX, y0 = whole.offsetY;
        const std::int64_t w = whole.widthPx, h = whole.heightPx;
        struct Rows {
          std::int64_t top, height;
        };
        const Rows cuts[] = {{y0 - 5, h + 10}, {y0 + h / 4, h / 3}, {y0 + h - 7, 100}, {y0 - 100, 107},
                             {y0 + h / 2, 1}, {y0 + h + 1, 40}, {-(1LL << 40), 1LL << 41}};
        for (const Rows& cut : cuts) {
          const GlyphImage part = font->GlyphRows(code, cut.top, cut.height);
          int differing = 0;
          int farthest = 0;
          for (std::int64_t y = std::max(cut.top, y0 - 2); y < std::min(cut.top + cut.height, y0 + h + 2); ++y) {
            for (std::int64_t x = x0 - 2; x < x0 + w + 2; ++x) {
              const int apart = std::abs(LevelAt(part, x, y) - LevelAt(whole, x, y));
              differing += apart != 0;
              farthest = std::max(farthest, apart);
            }
          }
          EXPECT_LE(farthest, quality == NONANTIALIASED_QUALITY ? 16 : 1);
          EXPECT_LE(differing, 8) << "escapement " << escapement << " quality " << int{quality} << " code "
                                  << static_cast<std::uint32_t>(code) << " rows from " << cut.top;
          // Nothing outside the rows.
          if (!part.Blank()) {
            EXPECT_GE(part.offsetY, cut.top);
            EXPECT_LE(part.offsetY + part.heightPx, cut.top + cut.height);
          }
        }
      }
    }
  }
}

}  // namespace
