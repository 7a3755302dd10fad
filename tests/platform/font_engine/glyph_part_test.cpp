// Large glyphs are rendered only in the part that lands on the surface. The
// part must hold the levels of the whole glyph, at every escapement and in
// both rendering modes, wherever the box cuts the glyph. A box that cuts
// through it is not quite the rasteriser's whole-glyph answer: a few pixels
// come out one level apart (or, bi-level, on and off), never more.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/portable/gdi/text/font_engine/font_face.h"
#include "support/log_font.h"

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

TEST(GlyphPart, HoldsTheWholeGlyphsLevelsWithinItsBox) {
  for (LONG escapement : {0, 300, 900, 2250, 3300}) {
    for (BYTE quality : {BYTE{DEFAULT_QUALITY}, BYTE{NONANTIALIASED_QUALITY}}) {
      LOGFONTW lf = wmark::test::LogFont(u"Liberation Sans", -300);
      lf.lfEscapement = escapement;
      lf.lfQuality = quality;
      const auto font = RealizeFont(lf);
      ASSERT_TRUE(font);
      for (char32_t code : {U'W', U'g', U'@'}) {
        const GlyphImage whole = font->Glyph(code);
        ASSERT_FALSE(whole.Blank());
        // Boxes that hold all of it, cut it on each side, hold one row of
        // it, or miss it.
        const std::int64_t x0 = whole.offsetX, y0 = whole.offsetY;
        const std::int64_t w = whole.widthPx, h = whole.heightPx;
        struct Box {
          std::int64_t left, top, width, height;
        };
        const Box boxes[] = {{x0 - 5, y0 - 5, w + 10, h + 10},   {x0 + w / 3, y0 + h / 4, w / 2, h / 3},
                             {x0 - 50, y0 + h - 7, w + 100, 100}, {x0 + w - 1, y0, 40, h},
                             {x0, y0 + h / 2, w, 1},              {x0 + w + 1, y0, 40, h},
                             {-(1LL << 40), -(1LL << 40), 1LL << 41, 1LL << 41}};
        for (const Box& box : boxes) {
          const GlyphImage part = font->GlyphPart(code, box.left, box.top, box.width, box.height);
          int differing = 0;
          int farthest = 0;
          for (std::int64_t y = std::max(box.top, y0 - 2); y < std::min(box.top + box.height, y0 + h + 2); ++y) {
            for (std::int64_t x = std::max(box.left, x0 - 2); x < std::min(box.left + box.width, x0 + w + 2); ++x) {
              const int apart = std::abs(LevelAt(part, x, y) - LevelAt(whole, x, y));
              differing += apart != 0;
              farthest = std::max(farthest, apart);
            }
          }
          EXPECT_LE(farthest, quality == NONANTIALIASED_QUALITY ? 16 : 1);
          EXPECT_LE(differing, 8) << "escapement " << escapement << " quality " << int{quality} << " code "
                                  << static_cast<std::uint32_t>(code) << " box " << box.left << "," << box.top;
          // Nothing outside the box.
          if (!part.Blank()) {
            EXPECT_GE(part.offsetX, box.left);
            EXPECT_GE(part.offsetY, box.top);
            EXPECT_LE(part.offsetX + part.widthPx, box.left + box.width);
            EXPECT_LE(part.offsetY + part.heightPx, box.top + box.height);
          }
        }
      }
    }
  }
}

}  // namespace
