// A memory drawing context with a 24-bit DIB section of its own selected:
// the canvas that the portable layer's drawing tests draw on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace wmark::test {

// The header of a 24-bit bottom-up section of the given size.
BITMAPINFO Header24(int widthPx, int heightPx);

class DibSection {
 public:
  DibSection(int widthPx, int heightPx);
  ~DibSection();
  DibSection(const DibSection&) = delete;
  DibSection& operator=(const DibSection&) = delete;

  [[nodiscard]] HDC dc() const { return dc_; }
  [[nodiscard]] int width() const { return width_; }
  [[nodiscard]] int height() const { return height_; }
  [[nodiscard]] int stride() const { return stride_; }  // bytes from one stored row to the next
  [[nodiscard]] std::uint8_t* bits() const { return bits_; }
  [[nodiscard]] std::size_t bytes() const {
    return static_cast<std::size_t>(stride_) * static_cast<std::size_t>(height_);
  }
  // Pixel (x, y), y down; the section stores its rows bottom-up.
  [[nodiscard]] std::uint8_t* Pixel(int x, int y) const {
    return bits_ + static_cast<std::ptrdiff_t>(height_ - 1 - y) * stride_ + 3 * x;
  }

 private:
  int width_;
  int height_;
  int stride_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ oldBitmap_ = nullptr;
  std::uint8_t* bits_ = nullptr;
};

}  // namespace wmark::test
