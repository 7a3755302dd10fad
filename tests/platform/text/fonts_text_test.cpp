// Fonts and text of the portable layer against the numbers measured on the
// platform: em sizes, metrics, extents, face resolution, the blend ramp,
// rotated placement, clipping.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/portable/gdi/call_log.h"
#include "platform/portable/gdi/text/font_engine/font_face.h"
#include "platform/portable/gdi/text/font_engine/text_raster.h"
#include "platform/portable/public/font_inspection.h"
#include "support/dib_section.h"
#include "support/log_font.h"

namespace {

using wmark::portable::SelectedFontInfo;

constexpr std::array<int, 17> kRamp = {0, 77, 104, 124, 140, 154, 167, 178, 189, 199, 208, 217, 225, 233, 240, 248, 255};

struct FontRequest {
  std::u16string face = u"Liberation Sans";
  LONG height = 150;
  LONG weight = FW_NORMAL;
  LONG escapement = 0;
  BYTE charSet = DEFAULT_CHARSET;
  BYTE quality = DEFAULT_QUALITY;
  BYTE italic = 0;
};

HFONT MakeFont(const FontRequest& request) {
  LOGFONTW lf = wmark::test::LogFont(request.face, request.height);
  lf.lfWeight = request.weight;
  lf.lfEscapement = request.escapement;
  lf.lfOrientation = request.escapement;
  lf.lfItalic = request.italic;
  lf.lfCharSet = request.charSet;
  lf.lfOutPrecision = OUT_TT_PRECIS;
  lf.lfClipPrecision = CLIP_STROKE_PRECIS;
  lf.lfQuality = request.quality;
  return CreateFontIndirectW(&lf);
}

// A memory context with a 24-bit section of its own, filled with one colour,
// and at most one font of ours selected.
class Canvas {
 public:
  Canvas(int width, int height, std::array<std::uint8_t, 3> bgr = {255, 255, 255}) : section_(width, height) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) std::copy(bgr.begin(), bgr.end(), Pixel(x, y));
    }
    SetBkMode(dc(), TRANSPARENT);
    SetTextColor(dc(), 0x000000FF);  // red
  }
  ~Canvas() { Use(nullptr); }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  [[nodiscard]] HDC dc() const { return section_.dc(); }
  [[nodiscard]] int width() const { return section_.width(); }
  [[nodiscard]] int height() const { return section_.height(); }
  [[nodiscard]] std::uint8_t* Bits() const { return section_.bits(); }
  [[nodiscard]] std::size_t Bytes() const { return section_.bytes(); }
  [[nodiscard]] int Stride() const { return section_.stride(); }
  [[nodiscard]] std::uint8_t* Pixel(int x, int y) const { return section_.Pixel(x, y); }
  [[nodiscard]] bool IsBackground(int x, int y, std::array<std::uint8_t, 3> bgr = {255, 255, 255}) const {
    return std::equal(bgr.begin(), bgr.end(), Pixel(x, y));
  }

  // Selects a font made from the request (replacing and deleting the previous one).
  void Use(const FontRequest& request) { Use(MakeFont(request)); }
  void Use(HFONT font) {
    if (font) {
      HGDIOBJ previous = SelectObject(dc(), font);
      if (!stockFont_) stockFont_ = previous;
    } else if (stockFont_) {
      SelectObject(dc(), stockFont_);
    }
    if (font_) {
      EXPECT_TRUE(DeleteObject(font_));
    }
    font_ = font;
  }

  void Text(int x, int y, const std::u16string& text) {
    EXPECT_TRUE(TextOutW(dc(), x, y, text.c_str(), static_cast<int>(text.size())));
  }

  [[nodiscard]] SIZE Extent(const std::u16string& text) const {
    SIZE size{-1, -1};
    EXPECT_TRUE(GetTextExtentPoint32W(dc(), text.c_str(), static_cast<int>(text.size()), &size));
    return size;
  }

 private:
  wmark::test::DibSection section_;
  HGDIOBJ stockFont_ = nullptr;
  HFONT font_ = nullptr;
};

struct Box {
  int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;  // inclusive
  bool operator==(const Box&) const = default;
};

Box InkBox(const Canvas& canvas, int originX, int originY) {
  Box box;
  for (int y = 0; y < canvas.height(); ++y) {
    for (int x = 0; x < canvas.width(); ++x) {
      if (canvas.IsBackground(x, y)) continue;
      box.left = std::min(box.left, x - originX);
      box.right = std::max(box.right, x - originX);
      box.top = std::min(box.top, y - originY);
      box.bottom = std::max(box.bottom, y - originY);
    }
  }
  return box;
}

SelectedFontInfo InfoOf(HDC dc) {
  SelectedFontInfo info;
  EXPECT_TRUE(wmark::portable::GetSelectedFontInfo(dc, &info));
  return info;
}

// ------------------------------------------------------------- em sizes
TEST(FontSize, PpemFollowsThePlatformsRoundingRule) {
  struct Case {
    std::u16string face;
    LONG height;
    int ppem;
  };
  const Case cases[] = {
      {u"Liberation Sans", 150, 134}, {u"Liberation Sans", 50, 45}, {u"Liberation Sans", 37, 33},
      {u"Liberation Sans", 0, 14},    {u"Liberation Sans", -150, 150}, {u"DejaVu Sans", 150, 129},
      {u"DejaVu Sans", 50, 43},       {u"DejaVu Sans", 37, 32},      {u"DejaVu Sans", 0, 14},
      {u"DejaVu Sans", -150, 150},    {u"Liberation Sans", 1, 1},
  };
  Canvas canvas(4, 4);
  for (const Case& c : cases) {
    canvas.Use(FontRequest{.face = c.face, .height = c.height});
    EXPECT_EQ(InfoOf(canvas.dc()).ppem, c.ppem) << std::string(c.face.begin(), c.face.end()) << " " << c.height;
  }
}

TEST(FontSize, ExtremeHeightsStayInRange) {
  // Liberation Sans: 2288 cell units on a 2048-unit em.
  EXPECT_EQ(wmark::portable::PpemForHeight(INT_MIN, 2288, 2048), 16384);
  EXPECT_EQ(wmark::portable::PpemForHeight(INT_MAX, 2288, 2048), 16384);
  EXPECT_EQ(wmark::portable::PpemForHeight(-1, 2288, 2048), 1);
  EXPECT_EQ(wmark::portable::NormalizedEscapement(INT_MIN), 2752);
  EXPECT_EQ(wmark::portable::NormalizedEscapement(-900), 2700);
  EXPECT_EQ(wmark::portable::NormalizedEscapement(3900), 300);
}

// ----------------------------------------------------- two-level text
// A gasp table is a version, a count and (upper em size, flags) pairs, big
// endian; flag 2 is the grey bit.
std::vector<std::uint8_t> Gasp(std::uint16_t version, const std::vector<std::pair<std::uint16_t, std::uint16_t>>& ranges) {
  std::vector<std::uint8_t> table;
  auto word = [&table](std::uint16_t w) {
    table.push_back(static_cast<std::uint8_t>(w >> 8));
    table.push_back(static_cast<std::uint8_t>(w & 0xFF));
  };
  word(version);
  word(static_cast<std::uint16_t>(ranges.size()));
  for (const auto& [upTo, flags] : ranges) {
    word(upTo);
    word(flags);
  }
  return table;
}

TEST(TwoLevelText, TheGaspRangeOfTheSizeDecides) {
  // Liberation Sans Regular's table: grey up to 8, grid-fitting only up to 17, both above.
  const std::vector<std::uint8_t> sans = Gasp(0, {{8, 2}, {17, 1}, {65535, 3}});
  struct Case {
    const char* what;
    std::vector<std::uint8_t> gasp;
    int ppem;
    bool twoLevels;
  };
  std::vector<std::uint8_t> cut = sans;
  cut.resize(9);  // the count says three ranges, the bytes hold one
  const Case cases[] = {
      {"grey range", sans, 8, false},
      {"first size of the grid-fitting range", sans, 9, true},
      {"its last size", sans, 17, true},
      {"the open range", sans, 18, false},
      {"no table", {}, 12, false},
      {"version 1 is read", Gasp(1, {{8, 2}, {17, 1}, {65535, 3}}), 12, true},
      {"a version above 1 is not", Gasp(2, {{8, 2}, {17, 1}, {65535, 3}}), 12, false},
      {"past the last range, the last one", Gasp(0, {{8, 3}, {20, 1}}), 40, true},
      {"no ranges", Gasp(0, {}), 12, false},
      {"a table cut short reads the ranges it holds", cut, 12, false},
      {"other bits without grey", Gasp(1, {{65535, 0x0D}}), 12, true},
  };
  for (const Case& c : cases) EXPECT_EQ(wmark::portable::GaspDrawsTwoLevels(c.gasp, c.ppem), c.twoLevels) << c.what;
}

// Where the platform puts each glyph of two-level text, measured: the first
// inked column of each of the first glyphs of "Fq7 Draft", drawn at x = 0
// with lfHeight -ppem. At 11 and 14 ppem the regular face is two-level and
// steps by its two-level advances (7 6 6 3 8 measured, 6 6 6 3 7 drawn at
// 11 ppem); its bold (grey at every size) and 20 ppem are grey. One colour
// only where two-level.
TEST(TwoLevelText, DrawsOneColourAndStepsByItsOwnAdvances) {
  struct Case {
    LONG weight;
    int ppem;
    std::vector<int> inkLeft;  // F q 7 (space) D r
    bool oneColour;
    LONG extent;  // of the whole string: the grey-level advances
  };
  const Case cases[] = {
      {FW_NORMAL, 11, {1, 6, 13, -1, 22, 29}, true, 80},
      {FW_NORMAL, 14, {1, 10, 18, -1, 30, 40}, true, 104},
      {FW_NORMAL, 20, {1, 12, 24, -1, 41, 55}, false, 148},
      {FW_BOLD, 12, {0, 7, 14, -1, 24, 33}, false, 92},
  };
  const std::u16string text = u"Fq7 Draft WAVE";
  for (const Case& c : cases) {
    std::vector<int> inkLeft;
    bool oneColour = true;
    Canvas canvas(4, 4);
    canvas.Use(FontRequest{.height = -c.ppem, .weight = c.weight});
    SIZE size{};
    ASSERT_TRUE(GetTextExtentPoint32W(canvas.dc(), text.c_str(), static_cast<int>(text.size()), &size));
    EXPECT_EQ(size.cx, c.extent) << c.ppem;
    for (std::size_t n = 1; n <= c.inkLeft.size(); ++n) {
      Canvas before(200, 40), after(200, 40);
      before.Use(FontRequest{.height = -c.ppem, .weight = c.weight});
      after.Use(FontRequest{.height = -c.ppem, .weight = c.weight});
      before.Text(10, 10, text.substr(0, n - 1));
      after.Text(10, 10, text.substr(0, n));
      int left = -1;
      for (int x = 0; x < 200 && left < 0; ++x) {
        for (int y = 0; y < 40; ++y) {
          if (std::memcmp(before.Pixel(x, y), after.Pixel(x, y), 3) != 0) {
            left = x - 10;
            break;
          }
        }
      }
      inkLeft.push_back(left);
      for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 200; ++x) {
          if (!after.IsBackground(x, y) && !after.IsBackground(x, y, {0, 0, 255})) oneColour = false;
        }
      }
    }
    EXPECT_EQ(inkLeft, c.inkLeft) << c.weight << " " << c.ppem;
    EXPECT_EQ(oneColour, c.oneColour) << c.weight << " " << c.ppem;
  }
}

// -------------------------------------------------- metrics and extents
TEST(FontMetrics, MatchTheMeasuredTable) {
  struct Row {
    std::u16string face;
    LONG weight, height;
    LONG tmHeight, ascent, descent, internalLeading, externalLeading, averageWidth;
    LONG confidential, draft, wav, iiii;
  };
  const Row rows[] = {
      {u"Liberation Sans", 400, 150, 149, 121, 28, 16, 4, 78, 983, 291, 304, 120},
      {u"Liberation Sans", 400, 50, 51, 41, 10, 5, 1, 26, 332, 99, 102, 40},
      {u"Liberation Sans", 400, 37, 37, 30, 7, 4, 1, 19, 242, 71, 75, 28},
      {u"Liberation Sans", 400, 0, 16, 13, 3, 2, 0, 8, 103, 31, 31, 12},
      {u"Liberation Sans", 400, -150, 168, 136, 32, 18, 5, 87, 1100, 325, 342, 132},
      {u"Liberation Sans", 700, 150, 149, 121, 28, 16, 4, 82, 998, 314, 312, 148},
      {u"Liberation Sans", 700, 50, 51, 41, 10, 5, 1, 27, 337, 106, 105, 52},
      {u"Liberation Sans", 700, 37, 37, 30, 7, 4, 1, 20, 246, 77, 77, 36},
      {u"Liberation Sans", 700, 0, 16, 13, 3, 2, 0, 9, 105, 33, 32, 16},
      {u"Liberation Sans", 700, -150, 168, 136, 32, 18, 5, 91, 1117, 349, 350, 168},
      {u"DejaVu Sans", 400, 150, 150, 120, 30, 21, 0, 65, 956, 327, 304, 144},
      {u"DejaVu Sans", 400, 50, 50, 40, 10, 7, 0, 22, 318, 109, 101, 48},
      {u"DejaVu Sans", 400, 37, 38, 30, 8, 5, 0, 16, 236, 82, 76, 36},
      {u"DejaVu Sans", 400, 0, 16, 13, 3, 2, 0, 7, 104, 36, 34, 16},
      {u"DejaVu Sans", 400, -150, 174, 139, 35, 25, 0, 76, 1111, 382, 354, 168},
      {u"DejaVu Sans", 700, 150, 150, 120, 30, 21, 0, 74, 1070, 376, 342, 176},
      {u"DejaVu Sans", 700, -150, 174, 139, 35, 25, 0, 86, 1245, 437, 397, 204},
  };
  Canvas canvas(4, 4);
  for (const Row& r : rows) {
    for (BYTE italic : {BYTE{0}, BYTE{1}}) {  // italic never changed these numbers
      canvas.Use(FontRequest{.face = r.face, .height = r.height, .weight = r.weight, .italic = italic});
      SCOPED_TRACE(std::string(r.face.begin(), r.face.end()) + " " + std::to_string(r.weight) + " " +
                   std::to_string(r.height) + (italic ? " italic" : ""));
      TEXTMETRICW tm{};
      ASSERT_TRUE(GetTextMetricsW(canvas.dc(), &tm));
      EXPECT_EQ(tm.tmHeight, r.tmHeight);
      EXPECT_EQ(tm.tmAscent, r.ascent);
      EXPECT_EQ(tm.tmDescent, r.descent);
      EXPECT_EQ(tm.tmInternalLeading, r.internalLeading);
      EXPECT_EQ(tm.tmExternalLeading, r.externalLeading);
      EXPECT_EQ(tm.tmAveCharWidth, r.averageWidth);
      EXPECT_EQ(tm.tmWeight, r.weight);
      EXPECT_EQ(tm.tmItalic, italic ? 255 : 0);
      EXPECT_EQ(tm.tmPitchAndFamily, 0x27);
      EXPECT_EQ(canvas.Extent(u"CONFIDENTIAL").cx, r.confidential);
      EXPECT_EQ(canvas.Extent(u"Draft").cx, r.draft);
      EXPECT_EQ(canvas.Extent(u"WAV").cx, r.wav);
      EXPECT_EQ(canvas.Extent(u"iiii").cx, r.iiii);
      EXPECT_EQ(canvas.Extent(u"iiii").cy, r.tmHeight);
    }
  }
}

TEST(FontMetrics, MaxCharWidthComesFromTheFontBox) {
  struct Case {
    LONG height, weight;
    BYTE italic;
    LONG maxWidth;
  };
  const Case cases[] = {{150, 400, 0, 247}, {150, 400, 1, 271}, {150, 700, 0, 239}, {-150, 400, 0, 277}, {0, 400, 0, 26}};
  Canvas canvas(4, 4);
  for (const Case& c : cases) {
    canvas.Use(FontRequest{.height = c.height, .weight = c.weight, .italic = c.italic});
    TEXTMETRICW tm{};
    ASSERT_TRUE(GetTextMetricsW(canvas.dc(), &tm));
    EXPECT_EQ(tm.tmMaxCharWidth, c.maxWidth) << c.height << " " << c.weight << " " << int{c.italic};
  }
}

TEST(TextExtent, IsTheSumOfAdvancesWithoutKerningAtAnyEscapement) {
  Canvas canvas(4, 4);
  canvas.Use(FontRequest{});
  EXPECT_EQ(canvas.Extent(u"AV").cx, 178);
  EXPECT_EQ(canvas.Extent(u"To").cx, 157);
  EXPECT_EQ(canvas.Extent(u"WAVE").cx, 393);
  for (LONG escapement : {0, 300, 900, -450, 1350, 1800, 3900}) {
    canvas.Use(FontRequest{.escapement = escapement});
    const SIZE size = canvas.Extent(u"CONFIDENTIAL");
    EXPECT_EQ(size.cx, 983) << escapement;
    EXPECT_EQ(size.cy, 149) << escapement;
  }
}

TEST(TextExtent, EmptyStringAndRefusedArguments) {
  Canvas canvas(4, 4);
  canvas.Use(FontRequest{});
  SIZE size{7, 7};
  EXPECT_TRUE(GetTextExtentPoint32W(canvas.dc(), u"", 0, &size));
  EXPECT_EQ(size.cx, 0);
  EXPECT_EQ(size.cy, 0);
  EXPECT_FALSE(GetTextExtentPoint32W(canvas.dc(), u"ab", -1, &size));
  EXPECT_FALSE(GetTextExtentPoint32W(nullptr, u"ab", 2, &size));
  EXPECT_FALSE(GetTextExtentPoint32W(reinterpret_cast<HDC>(0x1234), u"ab", 2, &size));
  TEXTMETRICW tm{};
  EXPECT_FALSE(GetTextMetricsW(nullptr, &tm));
  EXPECT_FALSE(TextOutW(nullptr, 0, 0, u"ab", 2));
  EXPECT_FALSE(TextOutW(canvas.dc(), 0, 0, u"ab", -1));
  EXPECT_TRUE(TextOutW(canvas.dc(), 0, 0, u"", 0));
  EXPECT_EQ(CreateFontIndirectW(nullptr), nullptr);
}

// ------------------------------------------------------------ face mapping
TEST(FontMapping, ResolvesNamesThroughFontconfig) {
  struct Case {
    std::u16string asked;
    LONG weight;
    std::string family, style;
  };
  const Case cases[] = {
      {u"Arial", 400, "Liberation Sans", "Regular"},
      {u"Arial", 700, "Liberation Sans", "Bold"},
      {u"Times New Roman", 400, "Liberation Serif", "Regular"},
      {u"Courier New", 400, "Liberation Mono", "Regular"},
      {u"DejaVu Sans", 0, "DejaVu Sans", "Book"},
  };
  Canvas canvas(4, 4);
  for (const Case& c : cases) {
    canvas.Use(FontRequest{.face = c.asked, .weight = c.weight});
    const SelectedFontInfo info = InfoOf(canvas.dc());
    EXPECT_EQ(info.family, c.family);
    EXPECT_EQ(info.style, c.style);
    // The liberation2 files: the older copies differ in xAvgCharWidth.
    if (c.family.starts_with("Liberation")) {
      EXPECT_NE(info.file.find("liberation2"), std::string::npos) << info.file;
    }
    std::array<WCHAR, 64> name{};
    const int copied = GetTextFaceW(canvas.dc(), static_cast<int>(name.size()), name.data());
    EXPECT_EQ(std::string(name.data(), name.data() + copied - 1), c.family);
  }
}

TEST(FontMapping, NamesHoldingPatternSyntaxAreJustUnknownNames) {
  Canvas canvas(4, 4);
  canvas.Use(FontRequest{.face = u"NoSuchFace"});
  const SelectedFontInfo fallback = InfoOf(canvas.dc());
  EXPECT_FALSE(fallback.family.empty());
  for (const std::u16string name : {u"Liberation Serif:bold", u"family=Liberation Serif", u":weight=200", u"="}) {
    canvas.Use(FontRequest{.face = name});
    const SelectedFontInfo info = InfoOf(canvas.dc());
    EXPECT_EQ(info.family, fallback.family) << std::string(name.begin(), name.end());
    EXPECT_EQ(info.style, fallback.style) << std::string(name.begin(), name.end());
  }
}

TEST(FontMapping, GetTextFaceTruncatesAndReportsTheLength) {
  Canvas canvas(4, 4);
  canvas.Use(FontRequest{.face = u"Arial"});
  EXPECT_EQ(GetTextFaceW(canvas.dc(), 0, nullptr), 16);  // "Liberation Sans" and the NUL
  std::array<WCHAR, 6> name{};
  name.fill(u'#');
  EXPECT_EQ(GetTextFaceW(canvas.dc(), 6, name.data()), 6);
  EXPECT_EQ(std::u16string(name.data()), u"Liber");
  EXPECT_EQ(GetTextFaceW(nullptr, 6, name.data()), 0);
}

TEST(FontMapping, AsianCharsetTakesAFaceThatCoversIt) {
  Canvas canvas(4, 4);
  canvas.Use(FontRequest{.face = u"Arial", .charSet = 128});
  const SelectedFontInfo info = InfoOf(canvas.dc());
  if (info.family != "Droid Sans Fallback") GTEST_SKIP() << "no Droid Sans Fallback here: " << info.family;
  TEXTMETRICW tm{};
  ASSERT_TRUE(GetTextMetricsW(canvas.dc(), &tm));
  EXPECT_EQ(tm.tmCharSet, 128);
  EXPECT_EQ(tm.tmHeight, 151);
  EXPECT_EQ(tm.tmAscent, 120);
  EXPECT_EQ(tm.tmInternalLeading, 35);
  EXPECT_EQ(tm.tmAveCharWidth, 114);
  // The face has no Latin letters. The platform build measured here drew
  // twelve missing glyphs (1380 px); text output falls back to a face that
  // has them instead, realised by the same height rule: the Liberation Sans
  // extent at lfHeight 150.
  EXPECT_EQ(canvas.Extent(u"CONFIDENTIAL").cx, 983);
  canvas.Use(FontRequest{.face = u"Arial", .charSet = ANSI_CHARSET});
  ASSERT_TRUE(GetTextMetricsW(canvas.dc(), &tm));
  EXPECT_EQ(tm.tmCharSet, ANSI_CHARSET);
}

// The face a character set realises: the named face where it declares the
// set's code page, else the default face (Arial's) where that does, else a
// face that does; a set no face declares is dropped for the default face.
// The families are this machine's (fonts-liberation2, fonts-dejavu,
// fonts-droid-fallback, fonts-nanum, fonts-tlwg-loma).
TEST(FontMapping, CharacterSetTakesAFaceThatDeclaresItsCodePage) {
  struct Case {
    std::u16string face;
    BYTE charSet;
    const char* family;
    BYTE realisedSet;
  };
  const Case cases[] = {
      {u"Liberation Serif", 204, "Liberation Serif", 204},  // Cyrillic: declared
      {u"DejaVu Sans", 178, "DejaVu Sans", 178},            // Arabic: declared
      {u"Liberation Serif", 178, "DejaVu Sans", 178},       // neither it nor the default declares Arabic
      {u"NanumGothic", 204, "Liberation Sans", 204},        // the default declares Cyrillic
      {u"Loma", 161, "Liberation Sans", 161},
      {u"NanumGothic", 129, "NanumGothic", 129},
      {u"Loma", 222, "Loma", 222},
      {u"DejaVu Sans", 222, "Loma", 222},
      {u"Liberation Sans", 129, "NanumGothic", 129},
      {u"Times New Roman", 2, "Liberation Sans", ANSI_CHARSET},  // SYMBOL: no face declares it
      {u"Liberation Sans", 2, "Liberation Sans", ANSI_CHARSET},
      {u"Loma", 77, "Loma", ANSI_CHARSET},  // MAC, OEM, DEFAULT and unknown values ask for nothing
      {u"Loma", 255, "Loma", ANSI_CHARSET},
      {u"DejaVu Sans Mono", 1, "DejaVu Sans Mono", ANSI_CHARSET},
      {u"DejaVu Sans Mono", 100, "DejaVu Sans Mono", ANSI_CHARSET},
      {u"NoSuchFace", ANSI_CHARSET, "Liberation Sans", ANSI_CHARSET},  // the default face
      {u"", ANSI_CHARSET, "Liberation Sans", ANSI_CHARSET},
      {u"NoSuchFace", 204, "Liberation Sans", 204},
      {u"NoSuchFace", 129, "NanumGothic", 129},
  };
  Canvas canvas(4, 4);
  for (const char* needed : {"Liberation Sans", "Loma", "NanumGothic", "DejaVu Sans Mono"}) {
    std::u16string name(needed, needed + std::char_traits<char>::length(needed));
    canvas.Use(FontRequest{.face = name});
    if (InfoOf(canvas.dc()).family != needed) GTEST_SKIP() << "no " << needed << " here";
  }
  for (const Case& c : cases) {
    canvas.Use(FontRequest{.face = c.face, .charSet = c.charSet});
    TEXTMETRICW tm{};
    ASSERT_TRUE(GetTextMetricsW(canvas.dc(), &tm));
    const std::string name(c.face.begin(), c.face.end());
    EXPECT_EQ(InfoOf(canvas.dc()).family, c.family) << name << " at " << int{c.charSet};
    EXPECT_EQ(tm.tmCharSet, c.realisedSet) << name << " at " << int{c.charSet};
  }
}

TEST(FontObjects, StockFontAndUnselectedFontsWork) {
  Canvas canvas(200, 60);
  TEXTMETRICW tm{};
  ASSERT_TRUE(GetTextMetricsW(canvas.dc(), &tm));  // the stock font every context starts with
  EXPECT_EQ(tm.tmHeight, 16);
  EXPECT_EQ(InfoOf(canvas.dc()).ppem, 14);
  canvas.Text(5, 5, u"Fq7");
  EXPECT_NE(InkBox(canvas, 0, 0), Box{});

  HFONT loose = MakeFont(FontRequest{});
  EXPECT_TRUE(DeleteObject(loose));  // never selected
  HFONT font = MakeFont(FontRequest{});
  HGDIOBJ stock = SelectObject(canvas.dc(), font);
  EXPECT_FALSE(DeleteObject(font));  // still selected
  SelectObject(canvas.dc(), stock);
  EXPECT_TRUE(DeleteObject(font));
}

// ------------------------------------------------------------------ blending
TEST(TextBlend, RedOnWhiteAndOnBlueFollowTheRamp) {
  const int onWhite[] = {240, 233, 225, 217, 208, 199, 189, 178, 167, 154, 140, 124, 104, 77, 0};
  for (int level = 0; level <= 16; ++level) {
    const int expected = level <= 1 ? 255 : onWhite[level - 2];
    EXPECT_EQ(wmark::portable::BlendChannel(255, 0, level), expected) << level;
    EXPECT_EQ(wmark::portable::BlendChannel(255, 255, level), 255) << level;
    // Red over blue: blue fades by RAMP[16 - k] as red rises by RAMP[k].
    EXPECT_EQ(wmark::portable::BlendChannel(0, 255, level), level <= 1 ? 0 : kRamp[level]) << level;
  }
}

TEST(TextBlend, DrawnPixelsAreRampColoursAndFullCoverageIsTheTextColour) {
  struct Case {
    std::array<std::uint8_t, 3> background;
    LONG escapement;
  };
  for (const Case& c : {Case{{255, 255, 255}, 0}, Case{{255, 255, 255}, 300}, Case{{255, 0, 0}, 0}}) {
    Canvas canvas(1100, 260, c.background);
    canvas.Use(FontRequest{.escapement = c.escapement});
    canvas.Text(50, c.escapement ? 220 : 50, u"CONFIDENTIAL");
    std::set<std::array<std::uint8_t, 3>> seen;
    for (int y = 0; y < canvas.height(); ++y) {
      for (int x = 0; x < canvas.width(); ++x) {
        const std::uint8_t* p = canvas.Pixel(x, y);
        if (!canvas.IsBackground(x, y, c.background)) seen.insert({p[0], p[1], p[2]});
      }
    }
    std::set<std::array<std::uint8_t, 3>> allowed;
    for (int level = 2; level <= 16; ++level) {
      const auto fade = static_cast<std::uint8_t>(kRamp[16 - level]);
      allowed.insert(c.background[1] ? std::array<std::uint8_t, 3>{fade, fade, 255}
                                     : std::array<std::uint8_t, 3>{fade, 0, static_cast<std::uint8_t>(kRamp[level])});
    }
    EXPECT_TRUE(std::includes(allowed.begin(), allowed.end(), seen.begin(), seen.end()));
    EXPECT_EQ(seen.size(), 15u) << c.escapement;  // every level drawn in a 150 px text
    EXPECT_TRUE(seen.contains({0, 0, 255}));
  }
}

TEST(TextBlend, OverlappingGlyphsBlendOneAfterAnother) {
  // In Liberation Sans the underscore runs into the next underscore and under the j.
  Canvas whole(400, 250), pieces(400, 250);
  whole.Use(FontRequest{});
  pieces.Use(FontRequest{});
  whole.Text(20, 20, u"__j");
  const int step = pieces.Extent(u"_").cx;
  pieces.Text(20, 20, u"_");
  pieces.Text(20 + step, 20, u"_");
  pieces.Text(20 + 2 * step, 20, u"j");
  EXPECT_EQ(std::memcmp(whole.Bits(), pieces.Bits(), whole.Bytes()), 0);
  int twice = 0;  // pixels whose colour no single blend over white gives
  for (int y = 0; y < whole.height(); ++y) {
    for (int x = 0; x < whole.width(); ++x) {
      const int g = whole.Pixel(x, y)[1];
      twice += g != 255 && std::find(kRamp.begin(), kRamp.end(), g) == kRamp.end();
    }
  }
  EXPECT_GT(twice, 0);
}

TEST(TextBlend, NonAntialiasedQualityDrawsOneColour) {
  Canvas canvas(1100, 200);
  canvas.Use(FontRequest{.quality = NONANTIALIASED_QUALITY});
  canvas.Text(50, 20, u"CONFIDENTIAL");
  std::set<std::array<std::uint8_t, 3>> seen;
  for (int y = 0; y < canvas.height(); ++y) {
    for (int x = 0; x < canvas.width(); ++x) {
      const std::uint8_t* p = canvas.Pixel(x, y);
      if (!canvas.IsBackground(x, y)) seen.insert({p[0], p[1], p[2]});
    }
  }
  EXPECT_EQ(seen, (std::set<std::array<std::uint8_t, 3>>{{0, 0, 255}}));
}

// ------------------------------------------------------------ placement
// "CONFIDENTIAL", lfHeight 150, TA_LEFT | TA_TOP, drawn at (1100, 1100) on 2200 x 2200:
// the ink box relative to the reference point, as measured on the platform.
TEST(TextPlacement, RotatedInkBoxesMatchThePlatform) {
  struct Case {
    LONG escapement;
    Box ink;
  };
  const Case cases[] = {
      {0, {6, 27, 977, 121}},          {300, {34, -441, 906, 85}},     {900, {27, -978, 121, -7}},
      {-450, {-65, 40, 637, 776}},     {1350, {-639, -778, 63, -42}},  {1800, {-978, -122, -7, -28}},
      {-900, {-122, 6, -28, 977}},
  };
  Canvas canvas(2200, 2200);
  for (const Case& c : cases) {
    std::fill(canvas.Bits(), canvas.Bits() + canvas.Bytes(), std::uint8_t{255});
    canvas.Use(FontRequest{.escapement = c.escapement});
    canvas.Text(1100, 1100, u"CONFIDENTIAL");
    const Box ink = InkBox(canvas, 1100, 1100);
    EXPECT_EQ(ink, c.ink) << c.escapement << ": x " << ink.left << ".." << ink.right << " y " << ink.top << ".."
                          << ink.bottom;
  }
}

std::vector<std::uint8_t> Render(LONG escapement, LONG orientation, UINT align, int x, int y) {
  Canvas canvas(1400, 1400);
  LOGFONTW lf = wmark::test::LogFont(u"Liberation Sans", 150);
  lf.lfWeight = FW_NORMAL;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  canvas.Use(CreateFontIndirectW(&lf));
  SetTextAlign(canvas.dc(), align);
  canvas.Text(x, y, u"CONFIDENTIAL");
  return {canvas.Bits(), canvas.Bits() + canvas.Bytes()};
}

// An escapement a whole turn away draws the same glyphs, but the placement
// takes the sine and cosine of the angle as asked for, and those differ in
// their last bits: where they fall on either side of a half (cos -120 degrees
// is -0.4999999999999998, cos 240 is -0.5000000000000004) the truncated pen
// steps of an even advance sum land a pixel apart, as measured; where both
// fall on one side, or the sum with the reference point swallows the
// difference, the two draw the same. The orientation is ignored.
TEST(TextPlacement, EscapementAWholeTurnAwayAndOrientation) {
  struct Case {
    LONG a, b;
    int x, y;
    bool same;
  };
  const Case cases[] = {
      {3600, 0, 1100, 700, true},   {-3300, 300, 200, 900, true},  {2700, -900, 300, 600, true},
      {-300, 3300, 200, 300, true}, {-1200, 2400, 700, 700, false}, {3900, 300, 200, 900, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Render(c.a, c.a, 0, c.x, c.y) == Render(c.b, c.b, 0, c.x, c.y), c.same) << c.a << " and " << c.b;
  }
  EXPECT_EQ(Render(300, 0, 0, 200, 900), Render(300, 300, 0, 200, 900));
}

TEST(TextPlacement, AlignmentShiftsTheRotatedOrigin) {
  // At 30 degrees the TA_TOP origin is 60, 104 from the reference point; the
  // measured TA_CENTER | TA_BASELINE and TA_RIGHT | TA_BOTTOM origins are
  // (-425, 245) and (-865, 466).
  struct Case {
    UINT align;
    int dx, dy;
  };
  for (const Case& c : {Case{TA_CENTER | TA_BASELINE, -425 - 60, 245 - 104}, Case{TA_RIGHT | TA_BOTTOM, -865 - 60, 466 - 104}}) {
    const std::vector<std::uint8_t> shifted = Render(300, 300, c.align, 1100, 700);
    EXPECT_EQ(shifted, Render(300, 300, TA_LEFT | TA_TOP, 1100 + c.dx, 700 + c.dy)) << c.align;
  }
}

TEST(TextOut, RecordsTheCallInTheLog) {
  Canvas canvas(50, 50);
  wmark::portable::EnableCallLog(true);
  canvas.Text(10, -20, u"Draft");
  const std::vector<std::string> log = wmark::portable::TakeCallLog();
  wmark::portable::EnableCallLog(false);
  EXPECT_EQ(log, std::vector<std::string>{"TextOutW 10 -20 5"});
}

// ---------------------------------------------------------------- clipping
// A small canvas must show exactly the matching crop of the same text drawn on
// a canvas big enough to hold it, wherever the text lies, and never write
// into the row padding. The crop is moved by what the platform's truncation
// of the turned cell top moves: a pixel toward the surface on an axis where
// the reference coordinate plus that offset is negative and not whole.
TEST(TextClipping, EqualsACropOfTheUnclippedText) {
  struct Case {
    int x, y;
    LONG escapement;
    int moveX, moveY;  // of the crop, by the truncation
  };
  // The TA_TOP cell top of the default font (ascent 121) is (60.5, 104.8)
  // away at 30 degrees and (-85.6, 85.6) at -45; at 90 degrees its y is
  // 121 * cos(pi / 2), 7e-15, which -120 keeps and 1180 swallows.
  const Case cases[] = {
      {-100, -50, 0, 0, 0},        {350, 150, 0, 0, 0},        {-1000, -1000, 0, 0, 0}, {5000, 5000, 0, 0, 0},
      {-300, 100, 300, 1, 0},      {100, 300, 300, 0, 0},      {-150, -120, 900, 0, 1}, {-700, 250, -450, 1, 0},
      {200, -60, 1800, 0, 0},      {-5, -3, 2700, 0, 0},       {-30, -200, 300, 0, 1},  {-300, -300, -450, 1, 1},
  };
  constexpr int kW = 401, kH = 301;  // an odd width leaves padding in every row
  constexpr int kMargin = 1300;
  for (const Case& c : cases) {
    Canvas small(kW, kH);
    for (int y = 0; y < kH; ++y) std::memset(small.Pixel(kW, y), 0xA5, static_cast<std::size_t>(small.Stride() - 3 * kW));
    small.Use(FontRequest{.escapement = c.escapement});
    small.Text(c.x, c.y, u"CONFIDENTIAL");

    Canvas big(kW + 2 * kMargin, kH + 2 * kMargin);
    big.Use(FontRequest{.escapement = c.escapement});
    big.Text(c.x + kMargin, c.y + kMargin, u"CONFIDENTIAL");

    int differing = 0;
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        const int bigX = x + kMargin - c.moveX, bigY = y + kMargin - c.moveY;
        differing += std::memcmp(small.Pixel(x, y), big.Pixel(bigX, bigY), 3) != 0;
      }
      for (int i = 3 * kW; i < small.Stride(); ++i) EXPECT_EQ(small.Pixel(0, y)[i], 0xA5);
    }
    EXPECT_EQ(differing, 0) << c.x << "," << c.y << " at " << c.escapement;
  }
}

TEST(TextClipping, FarAwayTextDrawsNothingAndReturnsTrue) {
  const std::pair<int, int> far[] = {{-2000000, 50}, {50, 2000000}, {INT_MIN, INT_MIN}, {INT_MAX, INT_MAX}, {INT_MIN, INT_MAX}};
  Canvas canvas(300, 200);
  for (LONG escapement : {0, 300, 1350}) {
    canvas.Use(FontRequest{.escapement = escapement});
    for (const auto& [x, y] : far) canvas.Text(x, y, u"CONFIDENTIAL");
  }
  EXPECT_EQ(InkBox(canvas, 0, 0), Box{});
}

}  // namespace
