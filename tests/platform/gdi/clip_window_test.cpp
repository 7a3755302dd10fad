// The clip rectangle of a context, and bitmap sections whose pixel address
// was not asked for: stored only where drawing reaches, zero elsewhere, and
// the same pixels within the clip as a section stored whole.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "support/dib_section.h"
#include "support/log_font.h"

namespace {

bool Is(const wmark::test::DibSection& dib, int x, int y, std::uint8_t value) {
  const std::uint8_t* p = dib.Pixel(x, y);
  return p[0] == value && p[1] == value && p[2] == value;
}

TEST(ClipWindow, DrawingReachesTheClipAlone) {
  wmark::test::DibSection dib(40, 30);
  EXPECT_EQ(PatBlt(dib.dc(), 0, 0, 40, 30, WHITENESS), TRUE);
  EXPECT_EQ(IntersectClipRect(dib.dc(), 10, 5, 30, 25), SIMPLEREGION);
  // A second rectangle narrows the first.
  EXPECT_EQ(IntersectClipRect(dib.dc(), 0, 0, 20, 15), SIMPLEREGION);
  PatBlt(dib.dc(), 0, 0, 40, 30, BLACKNESS);
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 40; ++x) {
      const bool inside = x >= 10 && x < 20 && y >= 5 && y < 15;
      EXPECT_TRUE(Is(dib, x, y, inside ? 0x00 : 0xFF)) << x << "," << y;
    }
  }
  EXPECT_EQ(IntersectClipRect(dib.dc(), 30, 0, 40, 30), NULLREGION);
}

TEST(ClipWindow, ASectionWithoutItsAddressIsStoredWhereDrawingReaches) {
  // 30 GB as a whole; the clip reaches 100 x 100 pixels of it.
  HDC screen = GetDC(nullptr);
  const BITMAPINFO info = wmark::test::Header24(100000, 100000);
  HBITMAP huge = CreateDIBSection(screen, &info, DIB_RGB_COLORS, nullptr, nullptr, 0);
  ASSERT_NE(huge, nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HGDIOBJ previous = SelectObject(dc, huge);
  IntersectClipRect(dc, 50000, 50000, 50100, 50100);
  PatBlt(dc, 50000, 50000, 100, 100, WHITENESS);

  // Read back through a copy: white where it was drawn, the zero of a new
  // section beside it.
  wmark::test::DibSection out(100, 100);
  std::memset(out.bits(), 0x55, out.bytes());
  BitBlt(out.dc(), 0, 0, 100, 100, dc, 49950, 50000, SRCCOPY);
  for (int x : {0, 49}) EXPECT_TRUE(Is(out, x, 10, 0x00)) << x;
  for (int x : {50, 99}) EXPECT_TRUE(Is(out, x, 10, 0xFF)) << x;

  SelectObject(dc, previous);
  DeleteDC(dc);
  DeleteObject(huge);
  ReleaseDC(nullptr, screen);
}

// Turned text, some of it over the window's edges and at negative
// coordinates, drawn on a section stored whole and on one stored only in a
// window. Until anything reads it, the window's section records its drawing
// and draws it where it is copied to; every way of reading it gives the
// whole section's pixels within the window and zero beyond.
class TextInAClippedWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    whole_ = std::make_unique<wmark::test::DibSection>(400, 300);
    screen_ = GetDC(nullptr);
    LOGFONTW lf = wmark::test::LogFont(u"Liberation Sans", 40);
    lf.lfEscapement = 300;
    font_ = CreateFontIndirectW(&lf);
    const BITMAPINFO info = wmark::test::Header24(400, 300);
    partBitmap_ = CreateDIBSection(screen_, &info, DIB_RGB_COLORS, nullptr, nullptr, 0);
    part_ = CreateCompatibleDC(screen_);
    previous_ = SelectObject(part_, partBitmap_);
    IntersectClipRect(part_, kWindow.left, kWindow.top, kWindow.right, kWindow.bottom);
    for (HDC dc : {whole_->dc(), part_}) {
      SelectObject(dc, font_);
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, 0x00306090);
    }
  }
  void TearDown() override {
    for (HDC dc : {whole_->dc(), part_}) SelectObject(dc, GetStockObject(SYSTEM_FONT));
    SelectObject(part_, previous_);
    DeleteDC(part_);
    DeleteObject(partBitmap_);
    DeleteObject(font_);
    ReleaseDC(nullptr, screen_);
  }

  void Draw(bool fill, const std::vector<POINT>& at) {
    for (HDC dc : {whole_->dc(), part_}) {
      if (fill) PatBlt(dc, 0, 0, 400, 300, WHITENESS);
      for (POINT p : at) TextOutW(dc, p.x, p.y, u"Wgj\u00c9 tiled", 10);
    }
  }

  // The rectangle copied from the window's section onto a section of
  // another colour is the whole section's within the window, zero beyond.
  void ExpectCopyOfWindow(const RECT& from) const {
    const int w = from.right - from.left, h = from.bottom - from.top;
    wmark::test::DibSection fromWhole(w, h), fromPart(w, h);
    std::memset(fromPart.bits(), 0x55, fromPart.bytes());
    BitBlt(fromWhole.dc(), 0, 0, w, h, whole_->dc(), from.left, from.top, SRCCOPY);
    BitBlt(fromPart.dc(), 0, 0, w, h, part_, from.left, from.top, SRCCOPY);
    // The platform may batch drawing: the bits are read after GdiFlush.
    GdiFlush();
    int inked = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const bool inside = x + from.left >= kWindow.left && x + from.left < kWindow.right &&
                            y + from.top >= kWindow.top && y + from.top < kWindow.bottom;
        const std::uint8_t* want = fromWhole.Pixel(x, y);
        const std::uint8_t zero[3] = {0, 0, 0};
        ASSERT_EQ(std::memcmp(fromPart.Pixel(x, y), inside ? want : zero, 3), 0) << x << "," << y;
        inked += inside && !Is(fromWhole, x, y, 0xFF) && !Is(fromWhole, x, y, 0x00) ? 1 : 0;
      }
    }
    EXPECT_GT(inked, 100);
  }

  static constexpr RECT kWindow{120, 90, 320, 250};
  const std::vector<POINT> texts_{{-40, 200}, {100, 180}, {150, 120}, {290, 260}};
  HDC screen_ = nullptr;
  HFONT font_ = nullptr;
  std::unique_ptr<wmark::test::DibSection> whole_;
  HBITMAP partBitmap_ = nullptr;
  HDC part_ = nullptr;
  HGDIOBJ previous_ = nullptr;
};

TEST_F(TextInAClippedWindow, EveryReadOfTheWindowIsTheWholeBitmaps) {
  struct Read {
    const char* what;
    bool fill;
    RECT from;
  };
  const Read reads[] = {
      {"the window itself, filled first", true, kWindow},
      {"the window itself, never filled: zero under the text", false, kWindow},
      {"a rectangle larger than the window", true, RECT{100, 60, 360, 280}},
      {"a part of the window", true, RECT{150, 100, 260, 200}},
  };
  for (const Read& read : reads) {
    SCOPED_TRACE(read.what);
    TearDown();
    SetUp();
    Draw(read.fill, texts_);
    ExpectCopyOfWindow(read.from);
  }
}

TEST_F(TextInAClippedWindow, DrawingAfterACopyAddsToWhatWasCopied) {
  Draw(true, texts_);
  ExpectCopyOfWindow(kWindow);
  Draw(false, {POINT{200, 200}, POINT{130, 160}});
  ExpectCopyOfWindow(kWindow);
  ExpectCopyOfWindow(RECT{0, 0, 400, 300});
  // A part read stores the window's pixels; drawing then goes onto them.
  ExpectCopyOfWindow(RECT{150, 100, 260, 200});
  Draw(false, {POINT{180, 140}});
  ExpectCopyOfWindow(kWindow);
}

TEST_F(TextInAClippedWindow, CopiesAndDrawingOnTheDestinationLandInTheirOrder) {
  // The window's copies may be drawn by helper threads: overlapping ones,
  // and drawing on the destination between them, still land in call order.
  Draw(true, texts_);
  const int w = kWindow.right - kWindow.left, h = kWindow.bottom - kWindow.top;
  wmark::test::DibSection fromWhole(320, 260), fromPart(320, 260);
  for (auto [to, from] : {std::pair{fromWhole.dc(), whole_->dc()}, std::pair{fromPart.dc(), part_}}) {
    BitBlt(to, 0, 0, w, h, from, kWindow.left, kWindow.top, SRCCOPY);
    BitBlt(to, 30, 20, w, h, from, kWindow.left, kWindow.top, SRCCOPY);
    PatBlt(to, 50, 50, 40, 40, BLACKNESS);
    BitBlt(to, 100, 90, w, h, from, kWindow.left, kWindow.top, SRCCOPY);
    PatBlt(to, 150, 100, 60, 60, BLACKNESS);
  }
  GdiFlush();
  EXPECT_EQ(std::memcmp(fromWhole.bits(), fromPart.bits(), fromWhole.bytes()), 0);
  EXPECT_TRUE(Is(fromPart, 170, 120, 0x00));
  EXPECT_TRUE(Is(fromPart, 60, 60, 0x00));
}

TEST_F(TextInAClippedWindow, MoreCallsThanASectionRecordsAreDrawnAllTheSame) {
  // A tiled pattern in a tiny font: the section stops recording its drawing
  // partway and stores its pixels.
  std::vector<POINT> many;
  for (int i = 0; i < 1500; ++i) many.push_back(POINT{(i * 37) % 460 - 60, (i * 53) % 360 - 30});
  Draw(true, many);
  ExpectCopyOfWindow(kWindow);
}

}  // namespace
