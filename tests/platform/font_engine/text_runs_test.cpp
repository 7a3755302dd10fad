// Text in other scripts: the face each character falls back to, the
// right-to-left order and the shaped forms, surrogates and characters no
// font has, and extents that measure exactly what TextOutW draws.
//
// The faces named here come with the set-up's font packages; the tests
// check which runs a line has and where each face comes from (the request
// or the fallback), not the fallback's family names.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/portable/gdi/text/font_engine/font_face.h"
#include "platform/portable/gdi/text/font_engine/text_runs.h"
#include "platform/portable/public/font_inspection.h"
#include "platform/portable/public/utf16.h"
#include "support/dib_section.h"
#include "support/log_font.h"

namespace {

using wmark::portable::TextLayoutInfo;

LOGFONTW Request(const std::u16string& face, LONG height = 150, LONG escapement = 0) {
  LOGFONTW lf = wmark::test::LogFont(face, height);
  lf.lfWeight = FW_NORMAL;
  lf.lfEscapement = escapement;
  lf.lfOrientation = escapement;
  lf.lfOutPrecision = OUT_TT_PRECIS;
  lf.lfClipPrecision = CLIP_STROKE_PRECIS;
  return lf;
}

std::u16string Utf16(const std::u32string& characters) {
  std::u16string out;
  for (char32_t code : characters) wmark::portable::AppendUtf16(out, code);
  return out;
}

// A white memory context with one font of ours selected, red text.
class Canvas {
 public:
  Canvas(int width, int height, const LOGFONTW& request) : section_(width, height) {
    std::memset(section_.bits(), 0xFF, section_.bytes());
    SetBkMode(dc(), TRANSPARENT);
    SetTextColor(dc(), 0x000000FF);
    font_ = CreateFontIndirectW(&request);
    previous_ = SelectObject(dc(), font_);
  }
  ~Canvas() {
    SelectObject(dc(), previous_);
    DeleteObject(font_);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  [[nodiscard]] HDC dc() const { return section_.dc(); }

  void Text(int x, int y, const std::u16string& text, UINT align = TA_LEFT | TA_TOP) {
    SetTextAlign(dc(), align);
    EXPECT_TRUE(TextOutW(dc(), x, y, text.c_str(), static_cast<int>(text.size())));
  }
  [[nodiscard]] LONG Extent(const std::u16string& text) const {
    SIZE size{-1, -1};
    EXPECT_TRUE(GetTextExtentPoint32W(dc(), text.c_str(), static_cast<int>(text.size()), &size));
    return size.cx;
  }
  [[nodiscard]] TextLayoutInfo Layout(const std::u16string& text) const {
    TextLayoutInfo info;
    EXPECT_TRUE(wmark::portable::GetTextLayoutInfo(dc(), text.c_str(), static_cast<int>(text.size()), &info));
    return info;
  }
  [[nodiscard]] std::vector<std::uint8_t> Pixels() const {
    return {section_.bits(), section_.bits() + section_.bytes()};
  }
  [[nodiscard]] bool Blank() const {
    const std::vector<std::uint8_t> pixels = Pixels();
    return std::all_of(pixels.begin(), pixels.end(), [](std::uint8_t b) { return b == 0xFF; });
  }

 private:
  wmark::test::DibSection section_;
  HFONT font_ = nullptr;
  HGDIOBJ previous_ = nullptr;
};

// ---------------------------------------------------------------- fallback
TEST(TextFallback, JapaneseAskedInArialDrawsWithACjkFace) {
  const std::u16string text = u"社外秘";
  Canvas asked(600, 260, Request(u"Arial"));
  const TextLayoutInfo info = asked.Layout(text);
  ASSERT_EQ(info.runs.size(), 1u);
  EXPECT_EQ(info.runs[0].characters, U"社外秘");
  EXPECT_NE(info.runs[0].family, "Liberation Sans");
  EXPECT_FALSE(info.runs[0].missing);
  EXPECT_TRUE(info.missing.empty());

  // The fallback face is realised by the request's own height rule, so on
  // the baseline it draws what asking for it by name draws.
  Canvas named(600, 260, Request(std::u16string(info.runs[0].family.begin(), info.runs[0].family.end())));
  ASSERT_EQ(named.Layout(text).runs.size(), 1u);
  ASSERT_EQ(named.Layout(text).runs[0].file, info.runs[0].file) << "a family name that is not ASCII";
  asked.Text(20, 200, text, TA_LEFT | TA_BASELINE);
  named.Text(20, 200, text, TA_LEFT | TA_BASELINE);
  EXPECT_FALSE(asked.Blank());
  EXPECT_EQ(asked.Pixels(), named.Pixels());
  EXPECT_EQ(asked.Extent(text), named.Extent(text));
}

// Han characters that the face lacks go to a face made for Chinese and
// Japanese, not to the first face fontconfig lists for them (a Korean one
// here), unless the string holds Hangul or the character set names Korean;
// kana makes it Japanese; a CJK character set decides.
TEST(TextFallback, HanGoesToAChineseOrJapaneseFaceUnlessTheTextIsKorean) {
  struct Case {
    const char* what;
    std::u16string text;
    BYTE charSet;
    std::u32string han;  // the run of the Han characters
    const char* family;
  };
  const Case cases[] = {
      {"Han alone", u"社外秘", DEFAULT_CHARSET, U"社外秘", "Droid Sans Fallback"},
      {"Han and kana", u"社外秘コピー", DEFAULT_CHARSET, U"社外秘", "Droid Sans Fallback"},
      {"Han after Latin", u"Draft 草稿", DEFAULT_CHARSET, U"草稿", "Droid Sans Fallback"},
      {"Han with Hangul", u"社外秘 대외비", DEFAULT_CHARSET, U"社外秘", "NanumGothic"},
      {"Hangul alone", u"대외비", DEFAULT_CHARSET, U"대외비", "NanumGothic"},
      {"HANGUL_CHARSET", u"社外秘", 129, U"社外秘", "NanumGothic"},
      {"GB2312_CHARSET", u"社外秘", 134, U"社外秘", "Droid Sans Fallback"},
  };
  for (const Case& c : cases) {
    LOGFONTW request = Request(u"Arial", 40);
    request.lfCharSet = c.charSet;
    Canvas canvas(50, 50, request);
    const TextLayoutInfo info = canvas.Layout(c.text);
    const auto run = std::find_if(info.runs.begin(), info.runs.end(),
                                  [&](const auto& r) { return r.characters == c.han; });
    ASSERT_NE(run, info.runs.end()) << c.what;
    EXPECT_EQ(run->family, c.family) << c.what;
  }
}

// A style the linked face has no file for is made from its regular face, as
// the platform makes it: bold one pixel wider per glyph and with more ink,
// italic as wide and slanted; neither is the regular face's drawing.
TEST(TextFallback, AStyleTheFaceLacksIsMadeFromItsRegularFace) {
  const std::u16string text = u"社外秘";
  auto drawn = [&](LONG weight, BYTE italic) {
    LOGFONTW request = Request(u"Arial", 53);
    request.lfWeight = weight;
    request.lfItalic = italic;
    auto canvas = std::make_unique<Canvas>(200, 80, request);
    canvas->Text(10, 10, text);
    return canvas;
  };
  const auto regular = drawn(FW_NORMAL, 0), bold = drawn(FW_BOLD, 0), italic = drawn(FW_NORMAL, 1);
  ASSERT_EQ(regular->Layout(text).runs.size(), 1u);
  ASSERT_EQ(regular->Layout(text).runs[0].family, "Droid Sans Fallback");
  EXPECT_EQ(bold->Layout(text).runs[0].file, regular->Layout(text).runs[0].file) << "no bold file to take";
  EXPECT_EQ(bold->Extent(text), regular->Extent(text) + 3);
  EXPECT_EQ(italic->Extent(text), regular->Extent(text));
  auto ink = [](const Canvas& canvas) {
    const std::vector<std::uint8_t> pixels = canvas.Pixels();
    return std::count_if(pixels.begin(), pixels.end(), [](std::uint8_t b) { return b != 0xFF; });
  };
  EXPECT_GT(ink(*bold), ink(*regular) * 11 / 10);
  EXPECT_NE(italic->Pixels(), regular->Pixels());
}

TEST(TextRuns, MixedScriptsShareOneLine) {
  struct Run {
    std::u32string characters;
    bool fromRequest, rightToLeft, shaped;
  };
  const Run expected[] = {
      {U"Draft – ", true, false, false},
      {U"草稿", false, false, false},
      {U" – ", true, false, false},
      {U"مسودة", false, true, true},
  };
  Canvas canvas(8, 8, Request(u"Arial"));
  const TextLayoutInfo info = canvas.Layout(u"Draft – 草稿 – مسودة");
  ASSERT_EQ(info.runs.size(), std::size(expected));
  LONG sum = 0;
  for (std::size_t i = 0; i < info.runs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(info.runs[i].characters, expected[i].characters);
    EXPECT_EQ(info.runs[i].family == "Liberation Sans", expected[i].fromRequest) << info.runs[i].family;
    EXPECT_EQ(info.runs[i].rightToLeft, expected[i].rightToLeft);
    EXPECT_EQ(info.runs[i].shaped, expected[i].shaped);
    sum += canvas.Extent(Utf16(expected[i].characters));
  }
  EXPECT_TRUE(info.missing.empty());
  EXPECT_EQ(canvas.Extent(u"Draft – 草稿 – مسودة"), sum);
}

// ------------------------------------------------------------- shaping
TEST(TextShaping, ArabicJoinsAndRunsRightToLeft) {
  const std::shared_ptr<wmark::portable::RealizedFont> font = wmark::portable::RealizeFont(Request(u"Arial"));
  ASSERT_NE(font, nullptr);
  auto layout = [&](const std::u16string& text) {
    return wmark::portable::LayoutText(font, text.c_str(), static_cast<int>(text.size()));
  };
  auto isolated = [&](const std::u16string& letter) {
    const auto alone = layout(letter);
    EXPECT_EQ(alone->glyphs.size(), 1u);
    return alone->glyphs.at(0).id;
  };
  const auto word = layout(u"سري");
  ASSERT_EQ(word->runs.size(), 1u);
  EXPECT_TRUE(word->runs[0].rightToLeft);
  EXPECT_TRUE(word->runs[0].shaped);
  // Left to right on the page: yeh (alone, since reh never joins to its
  // left), reh in its final form, seen in its initial form.
  ASSERT_EQ(word->glyphs.size(), 3u);
  EXPECT_EQ(word->glyphs[0].id, isolated(u"ي"));
  EXPECT_NE(word->glyphs[1].id, isolated(u"ر"));
  EXPECT_NE(word->glyphs[2].id, isolated(u"س"));
  EXPECT_TRUE(std::all_of(word->glyphs.begin(), word->glyphs.end(),
                          [](const wmark::portable::LineGlyph& g) { return g.byIndex && g.advancePx > 0; }));

  // A right-to-left paragraph puts its first word on the right.
  const auto phrase = layout(u"سري جدا");
  ASSERT_EQ(phrase->runs.size(), 3u);
  EXPECT_EQ(phrase->runs.front().characters, U"جدا");
  EXPECT_EQ(phrase->runs.back().characters, U"سري");
}

// ------------------------------------------- surrogates, missing characters
TEST(TextRuns, SurrogatesAndCharactersNoFontHas) {
  struct Case {
    const char* what;
    std::u16string text;
    int count;  // units passed; any further unit lies beyond the string
    std::size_t characters;
    std::vector<wmark::portable::MissingCharacterInfo> missing;
  };
  const Case cases[] = {
      {"a pair is one character", u"A\U0001F600B", 4, 3, {}},
      {"a lone high surrogate", u"A\xD800" u"B", 3, 3, {{0xD800, true}}},
      {"a lone low surrogate", u"A\xDC00", 2, 2, {{0xDC00, true}}},
      {"a high surrogate that ends the string", u"A\xD83D\xDE00", 2, 2, {{0xD83D, true}}},
      {"an unassigned code point", u"A\u0378", 2, 2, {{0x378, false}}},
      {"private use of the last plane", u"\U0010FFFD", 2, 1, {{0x10FFFD, false}}},
  };
  Canvas canvas(8, 8, Request(u"Arial"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TextLayoutInfo info;
    ASSERT_TRUE(wmark::portable::GetTextLayoutInfo(canvas.dc(), c.text.c_str(), c.count, &info));
    ASSERT_EQ(info.missing.size(), c.missing.size());
    for (std::size_t i = 0; i < c.missing.size(); ++i) {
      EXPECT_EQ(info.missing[i].code, c.missing[i].code);
      EXPECT_EQ(info.missing[i].unpaired, c.missing[i].unpaired);
    }
    std::size_t characters = 0;
    bool missingRun = false;
    for (const wmark::portable::TextRunInfo& run : info.runs) {
      characters += run.characters.size();
      missingRun = missingRun || run.missing;
    }
    EXPECT_EQ(characters, c.characters);
    EXPECT_EQ(missingRun, !c.missing.empty());
    SIZE size{};
    ASSERT_TRUE(GetTextExtentPoint32W(canvas.dc(), c.text.c_str(), c.count, &size));
    EXPECT_EQ(size.cx, info.extentPx);
  }
  // What no font has, and a lone surrogate, take the requested face's
  // missing glyph.
  const LONG missingGlyph = canvas.Extent(u"\u0378");
  EXPECT_GT(missingGlyph, 0);
  EXPECT_EQ(canvas.Extent(u"A\u0378" u"B"), canvas.Extent(u"AB") + missingGlyph);
  EXPECT_EQ(canvas.Extent(u"A\xD800" u"B"), canvas.Extent(u"AB") + missingGlyph);
  Canvas drawn(400, 200, Request(u"Arial"));
  drawn.Text(10, 10, u"\xD800");
  EXPECT_FALSE(drawn.Blank());
}

// ------------------------------------------------------ measuring = drawing
// Drawn right-aligned at the left edge plus its extent, a string must cover
// exactly the pixels it covers left-aligned at that edge.
TEST(TextExtent, MeasuresExactlyWhatIsDrawn) {
  const std::u16string texts[] = {
      u"機密", u"대외비", u"سري", u"סודי", u"גּוּף", u"गोपनीय", u"ลับเฉพาะ", u"Секретно", u"Draft – 草稿 – مسودة",
  };
  for (const std::u16string& text : texts) {
    Canvas left(1500, 220, Request(u"Arial", 100)), right(1500, 220, Request(u"Arial", 100));
    const LONG extent = left.Extent(text);
    EXPECT_GT(extent, 0);
    left.Text(40, 40, text, TA_LEFT | TA_TOP);
    right.Text(40 + extent, 40, text, TA_RIGHT | TA_TOP);
    EXPECT_FALSE(left.Blank());
    EXPECT_EQ(left.Pixels(), right.Pixels()) << "text of " << text.size() << " units, starting U+" << std::hex
                                              << static_cast<unsigned>(text[0]);
    EXPECT_TRUE(left.Layout(text).missing.empty());
  }
}

}  // namespace
