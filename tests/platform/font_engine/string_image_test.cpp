// A string drawn again is blended from its stored image (string_image.h); the
// pixels must be those of drawing it glyph by glyph: overlapping glyphs
// blended one after another, over any background, clipped at every edge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/dib_section.h"
#include "support/log_font.h"

namespace {

// A memory context with its own 24-bit section over a background in which
// every channel varies, so that blends over darker, lighter and equal bytes
// all occur.
class Surface {
 public:
  Surface(int width, int height) : section_(width, height) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        std::uint8_t* p = section_.bits() + static_cast<std::ptrdiff_t>(y) * section_.stride() + 3 * x;
        p[0] = static_cast<std::uint8_t>(x * 7);
        p[1] = static_cast<std::uint8_t>(y * 5);
        p[2] = static_cast<std::uint8_t>((x + y) * 3);
      }
    }
    SetBkMode(section_.dc(), TRANSPARENT);
    SetTextColor(section_.dc(), 0x00306090);
  }
  ~Surface() {
    if (previousFont_) SelectObject(section_.dc(), previousFont_);
  }
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  void Select(HFONT font) {
    HGDIOBJ previous = SelectObject(section_.dc(), font);
    if (!previousFont_) previousFont_ = previous;
  }
  void Text(int x, int y, const std::u16string& text, UINT align) {
    SetTextAlign(section_.dc(), align);
    EXPECT_TRUE(TextOutW(section_.dc(), x, y, text.c_str(), static_cast<int>(text.size())));
  }
  [[nodiscard]] bool SamePixels(const Surface& other) const {
    return section_.bytes() == other.section_.bytes() &&
           std::memcmp(section_.bits(), other.section_.bits(), section_.bytes()) == 0;
  }
  [[nodiscard]] int width() const { return section_.width(); }
  [[nodiscard]] int height() const { return section_.height(); }

 private:
  wmark::test::DibSection section_;
  HGDIOBJ previousFont_ = nullptr;
};

HFONT MakeFont(LONG height, LONG escapement, LONG weight, BYTE italic, BYTE quality) {
  LOGFONTW lf = wmark::test::LogFont(u"Liberation Sans", height);
  lf.lfEscapement = escapement;
  lf.lfWeight = weight;
  lf.lfItalic = italic;
  lf.lfOutPrecision = OUT_TT_PRECIS;
  lf.lfClipPrecision = CLIP_STROKE_PRECIS;
  lf.lfQuality = quality;
  return CreateFontIndirectW(&lf);
}

struct Case {
  const char* what;
  std::u16string text;
  LONG height;
  LONG escapement;
  LONG weight;
  BYTE italic;
  BYTE quality;
  UINT align;
};

TEST(StringImage, RepeatedStringDrawsTheSamePixelsAsGlyphByGlyph) {
  const std::vector<Case> cases = {
      {"glyphs that overlap", u"__j", 150, 0, FW_NORMAL, 0, DEFAULT_QUALITY, TA_LEFT | TA_TOP},
      {"turned bold italic", u"Fq7 ffff", 60, 300, FW_BOLD, 1, DEFAULT_QUALITY, TA_LEFT | TA_TOP},
      {"a two-pixel font", u"WATERMARK", 2, 100, FW_NORMAL, 0, DEFAULT_QUALITY, TA_LEFT | TA_TOP},
      {"centred on the baseline", u"CONFIDENTIAL", 40, -450, FW_NORMAL, 0, DEFAULT_QUALITY,
       TA_CENTER | TA_BASELINE},
      {"right and bottom aligned", u"Draft", 50, 1350, FW_NORMAL, 0, DEFAULT_QUALITY, TA_RIGHT | TA_BOTTOM},
      {"bi-level", u"WAVE", 45, 200, FW_NORMAL, 0, NONANTIALIASED_QUALITY, TA_LEFT | TA_TOP},
      // Fallback faces, shaped runs and marks placed off their pens.
      {"joined right to left, turned", u"سري للغاية", 60, 300, FW_NORMAL, 0, DEFAULT_QUALITY, TA_LEFT | TA_TOP},
      {"Indic clusters, centred", u"गोपनीय", 50, -450, FW_BOLD, 0, DEFAULT_QUALITY, TA_CENTER | TA_BASELINE},
      {"stacked marks, bi-level", u"ลับเฉพาะ", 45, 900, FW_NORMAL, 0, NONANTIALIASED_QUALITY, TA_LEFT | TA_TOP},
      {"three scripts in one line", u"Draft – 草稿 – مسودة", 40, 1350, FW_NORMAL, 1, DEFAULT_QUALITY,
       TA_RIGHT | TA_BOTTOM},
  };
  constexpr int kWidth = 301, kHeight = 203;
  const POINT positions[] = {{40, 60}, {150, 100}, {-30, -20}, {kWidth - 40, kHeight - 8}, {-100000, 5}};
  for (const Case& c : cases) {
    HFONT font = MakeFont(c.height, c.escapement, c.weight, c.italic, c.quality);
    for (const POINT& at : positions) {
      SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(at.x) + "," + std::to_string(at.y));
      Surface other(8, 8), glyphs(kWidth, kHeight), image(kWidth, kHeight);
      other.Select(font);
      glyphs.Select(font);
      image.Select(font);
      // Twice, the second time over the ink of the first.
      for (const POINT& move : {POINT{0, 0}, POINT{3, 2}}) {
        // Another string first, so that the first drawing below is glyph by
        // glyph and the second, of the same string, is from its image.
        other.Text(0, 0, u"x", TA_LEFT | TA_TOP);
        glyphs.Text(at.x + move.x, at.y + move.y, c.text, c.align);
        image.Text(at.x + move.x, at.y + move.y, c.text, c.align);
        EXPECT_TRUE(glyphs.SamePixels(image));
      }
    }
    EXPECT_TRUE(DeleteObject(font));
  }
}

}  // namespace
