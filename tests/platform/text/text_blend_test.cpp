// The anti-aliased blend of text over mid-tone pixels, against the rule
// measured on the platform (833 grey-on-grey combinations and coloured text
// over coloured pages, 0 mismatches). Bytes of 0 and 255 hide most of the
// rule: these cases use text and page bytes in between, over lighter and
// darker pixels alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <string>

#include "platform/platform.h"
#include "platform/portable/gdi/text/font_engine/text_raster.h"
#include "support/dib_section.h"
#include "support/log_font.h"

namespace {

// The measured rule, per channel: d the page byte, t the text byte, k the
// coverage level 0..16; every division floors.
int MeasuredBlend(int d, int t, int k) {
  static constexpr int kRamp[17] = {0, 77, 104, 124, 140, 154, 167, 178, 189, 199, 208, 217, 225, 233, 240, 248, 255};
  if (k <= 1 || d == t) return d;
  if (d > t) {
    const int hi = t + (255 - t) * kRamp[16 - k] / 255;
    return t + (d - t) * (hi - t) / (255 - t);
  }
  const int lo = t * kRamp[k] / 255;
  return t - (t - d) * (t - lo) / t;
}

TEST(TextBlendMidTones, MeasuredGreyGrid) {
  // The grey values of the measurement: every text byte over every page
  // byte at every level.
  const int values[] = {0, 30, 64, 128, 192, 220, 255};
  // Two values worked by hand, so that the rule above is checked as well:
  // 128 over 192 at level 2: hi = 128 + 127 * 240 / 255 = 247, then
  // 128 + 64 * 119 / 127 = 187; 128 over 64 at level 9: lo = 128 * 199 / 255
  // = 99, then 128 - 64 * 29 / 128 = 114.
  EXPECT_EQ(MeasuredBlend(192, 128, 2), 187);
  EXPECT_EQ(MeasuredBlend(64, 128, 9), 114);
  for (int t : values) {
    for (int d : values) {
      for (int k = 0; k <= 16; ++k) {
        EXPECT_EQ(wmark::portable::BlendChannel(static_cast<std::uint8_t>(d), static_cast<std::uint8_t>(t), k),
                  MeasuredBlend(d, t, k))
            << "text " << t << " over " << d << " at level " << k;
      }
    }
  }
}

// Drawn text: every pixel it changes is the blend of one coverage level,
// the same level in all three channels, of a text colour and a page colour
// whose channels are all mid-tones and all different.
TEST(TextBlendMidTones, DrawnPixelsAreOneLevelOfTheRuleInEveryChannel) {
  struct Case {
    std::array<std::uint8_t, 3> page;  // B, G, R
    std::array<int, 3> text;  // B, G, R
  };
  const Case cases[] = {
      {{200, 90, 140}, {60, 170, 230}},   // R and G lighter than the page, B darker
      {{40, 220, 120}, {180, 30, 100}},   // the other way round
      {{128, 128, 128}, {128, 64, 192}},  // one channel equal to the page
  };
  for (const Case& c : cases) {
    wmark::test::DibSection canvas(420, 170);
    for (int y = 0; y < canvas.height(); ++y) {
      for (int x = 0; x < canvas.width(); ++x) std::copy(c.page.begin(), c.page.end(), canvas.Pixel(x, y));
    }
    LOGFONTW lf = wmark::test::LogFont(u"Liberation Sans", 120);
    lf.lfOutPrecision = OUT_TT_PRECIS;
    lf.lfClipPrecision = CLIP_STROKE_PRECIS;
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ previous = SelectObject(canvas.dc(), font);
    SetBkMode(canvas.dc(), TRANSPARENT);
    const std::array<int, 3>& t = c.text;
    SetTextColor(canvas.dc(), static_cast<COLORREF>(t[2] | (t[1] << 8) | (t[0] << 16)));  // 0x00BBGGRR
    const std::u16string text = u"Oswg";
    ASSERT_TRUE(TextOutW(canvas.dc(), 10, 10, text.c_str(), static_cast<int>(text.size())));
    SelectObject(canvas.dc(), previous);
    DeleteObject(font);

    std::set<std::array<std::uint8_t, 3>> allowed;
    for (int k = 2; k <= 16; ++k) {
      std::array<std::uint8_t, 3> colour{};
      for (int i = 0; i < 3; ++i) colour[i] = static_cast<std::uint8_t>(MeasuredBlend(c.page[i], t[i], k));
      allowed.insert(colour);
    }
    std::set<std::array<std::uint8_t, 3>> seen;
    for (int y = 0; y < canvas.height(); ++y) {
      for (int x = 0; x < canvas.width(); ++x) {
        const std::uint8_t* p = canvas.Pixel(x, y);
        const std::array<std::uint8_t, 3> colour = {p[0], p[1], p[2]};
        if (colour != c.page) seen.insert(colour);
      }
    }
    for (const auto& colour : seen) {
      EXPECT_TRUE(allowed.contains(colour)) << "pixel (" << int(colour[0]) << ", " << int(colour[1]) << ", "
                                            << int(colour[2]) << ") is no level of the rule";
    }
    // A 120-pixel text has pixels of every level; full cover is the text colour.
    EXPECT_EQ(seen.size(), allowed.size());
    EXPECT_TRUE(seen.contains({static_cast<std::uint8_t>(t[0]), static_cast<std::uint8_t>(t[1]),
                               static_cast<std::uint8_t>(t[2])}));
  }
}

}  // namespace
