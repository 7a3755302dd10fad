// The colour store of the layer's one pixel format: a COLORREF (0x00BBGGRR)
// becomes the bytes B, G, R of a 24-bit pixel, and a solid run stores those
// three bytes into each pixel of a row. The shapes' span sink and the glyph
// compositor both write solid colour through these.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "platform/portable/win32_subset.h"

namespace wmark::portable {

// A pixel's bytes in surface order: blue, green, red.
using PixelBgr = std::array<std::uint8_t, 3>;

[[nodiscard]] constexpr PixelBgr BgrOf(COLORREF color) {
  return {static_cast<std::uint8_t>((color >> 16) & 0xFFu), static_cast<std::uint8_t>((color >> 8) & 0xFFu),
          static_cast<std::uint8_t>(color & 0xFFu)};
}

// `count` pixels from `pixel` on, each set to `bgr`.
inline void StoreSolidRun(std::uint8_t* pixel, int count, const PixelBgr& bgr) {
  const std::uint8_t blue = bgr[0], green = bgr[1], red = bgr[2];
  if (count >= 8) {
    // Four pixels to a store of twelve bytes.
    const std::uint8_t four[12] = {blue, green, red, blue, green, red, blue, green, red, blue, green, red};
    for (; count >= 4; count -= 4, pixel += 12) std::memcpy(pixel, four, sizeof four);
  }
  for (int c = 0; c < count; ++c, pixel += 3) {
    pixel[0] = blue;
    pixel[1] = green;
    pixel[2] = red;
  }
}

}  // namespace wmark::portable
