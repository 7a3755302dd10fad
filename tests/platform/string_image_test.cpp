// A string drawn again is blended from its kept image (string_image.h); the
// pixels must be those of drawing it glyph by glyph: overlapping glyphs
// blended one after another, over any background, clipped at every edge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

// A memory context with its own 24-bit section over a background in which
// every channel varies, so that blends over darker, lighter and equal bytes
// all occur.
class Surface {
 public:
  Surface(int width, int height) : width_(width), height_(height) {
    dc_ = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bits_ = static_cast<std::uint8_t*>(bits);
    previousBitmap_ = SelectObject(dc_, bitmap_);
    const int stride = (width * 3 + 3) & ~3;
    bytes_ = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        std::uint8_t* p = bits_ + static_cast<std::ptrdiff_t>(y) * stride + 3 * x;
        p[0] = static_cast<std::uint8_t>(x * 7);
        p[1] = static_cast<std::uint8_t>(y * 5);
        p[2] = static_cast<std::uint8_t>((x + y) * 3);
      }
    }
    SetBkMode(dc_, TRANSPARENT);
    SetTextColor(dc_, 0x00306090);
  }
  ~Surface() {
    if (previousFont_) SelectObject(dc_, previousFont_);
    SelectObject(dc_, previousBitmap_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  void Select(HFONT font) {
    HGDIOBJ previous = SelectObject(dc_, font);
    if (!previousFont_) previousFont_ = previous;
  }
  void Text(int x, int y, const std::u16string& text, UINT align) {
    SetTextAlign(dc_, align);
    EXPECT_TRUE(TextOutW(dc_, x, y, text.c_str(), static_cast<int>(text.size())));
  }
  [[nodiscard]] bool SamePixels(const Surface& other) const {
    return bytes_ == other.bytes_ && std::memcmp(bits_, other.bits_, bytes_) == 0;
  }
  [[nodiscard]] int width() const { return width_; }
  [[nodiscard]] int height() const { return height_; }

 private:
  int width_, height_;
  std::size_t bytes_ = 0;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ previousBitmap_ = nullptr;
  HGDIOBJ previousFont_ = nullptr;
  std::uint8_t* bits_ = nullptr;
};

HFONT MakeFont(LONG height, LONG escapement, LONG weight, BYTE italic, BYTE quality) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfEscapement = escapement;
  lf.lfWeight = weight;
  lf.lfItalic = italic;
  lf.lfOutPrecision = OUT_TT_PRECIS;
  lf.lfClipPrecision = CLIP_STROKE_PRECIS;
  lf.lfQuality = quality;
  const std::u16string face = u"Liberation Sans";
  std::copy(face.begin(), face.end(), lf.lfFaceName);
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
