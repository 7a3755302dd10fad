// The clip rectangle of a context, and bitmap sections whose pixel address
// was not asked for: stored only where drawing reaches, zero elsewhere, and
// the same pixels within the clip as a section stored whole.
#include <gtest/gtest.h>

#include <cstring>

#include "support/dib_section.h"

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

TEST(ClipWindow, TextInAClippedWindowIsTheWholeBitmapsText) {
  // Turned text, some of it over the window's edges and at negative
  // coordinates, drawn on a section stored whole and on one stored only in
  // a window: the window's pixels are the same.
  HDC screen = GetDC(nullptr);
  LOGFONTW lf{};
  lf.lfHeight = 40;
  lf.lfEscapement = 300;
  std::memcpy(lf.lfFaceName, u"Liberation Sans", sizeof(u"Liberation Sans"));
  HFONT font = CreateFontIndirectW(&lf);
  const BITMAPINFO info = wmark::test::Header24(400, 300);
  const RECT window{120, 90, 320, 250};
  wmark::test::DibSection whole(400, 300);
  HBITMAP partBitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, nullptr, nullptr, 0);
  HDC part = CreateCompatibleDC(screen);
  HGDIOBJ previous = SelectObject(part, partBitmap);
  IntersectClipRect(part, window.left, window.top, window.right, window.bottom);
  for (HDC dc : {whole.dc(), part}) {
    PatBlt(dc, 0, 0, 400, 300, WHITENESS);
    SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, 0x00306090);
    for (POINT at : {POINT{-40, 200}, POINT{100, 180}, POINT{150, 120}, POINT{290, 260}}) {
      TextOutW(dc, at.x, at.y, u"Wgj\u00c9 tiled", 10);
    }
  }
  const int w = window.right - window.left, h = window.bottom - window.top;
  wmark::test::DibSection fromWhole(w, h), fromPart(w, h);
  BitBlt(fromWhole.dc(), 0, 0, w, h, whole.dc(), window.left, window.top, SRCCOPY);
  BitBlt(fromPart.dc(), 0, 0, w, h, part, window.left, window.top, SRCCOPY);
  EXPECT_EQ(std::memcmp(fromWhole.bits(), fromPart.bits(), fromWhole.bytes()), 0);
  int inked = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) inked += Is(fromWhole, x, y, 0xFF) ? 0 : 1;
  }
  EXPECT_GT(inked, 500);

  for (HDC dc : {whole.dc(), part}) SelectObject(dc, GetStockObject(SYSTEM_FONT));
  SelectObject(part, previous);
  DeleteDC(part);
  DeleteObject(partBitmap);
  DeleteObject(font);
  ReleaseDC(nullptr, screen);
}

}  // namespace
