/*
 * Sets up and tears down a 24-bit bitmap selected into a memory context.
 */
#include "support/dib_section.h"

namespace wmark::test {

BITMAPINFO Header24(int widthPx, int heightPx) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = widthPx;
  info.bmiHeader.biHeight = heightPx;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

// Rows are padded to four bytes: width 5 needs 15 bytes, so the stride is (15 + 3) & ~3 = 16.
DibSection::DibSection(int widthPx, int heightPx)
    : width_(widthPx), height_(heightPx), stride_((widthPx * 3 + 3) & ~3) {
  dc_ = CreateCompatibleDC(nullptr);
  BITMAPINFO info = Header24(widthPx, heightPx);
  void* bits = nullptr;
  bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  bits_ = static_cast<std::uint8_t*>(bits);
  oldBitmap_ = SelectObject(dc_, bitmap_);
}

DibSection::~DibSection() {
  // GDI cannot delete a bitmap while it is selected, so the old one goes back first.
  SelectObject(dc_, oldBitmap_);
  DeleteObject(bitmap_);
  DeleteDC(dc_);
}

}  // namespace wmark::test
