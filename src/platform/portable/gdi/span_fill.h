// Span sinks: where scan-converted figures end up.
//
// A scan converter hands every figure to a sink as horizontal runs of pixels
// (row y, first column x, length in pixels), already clipped to the surface.
// Pens and brushes paint one solid colour with no anti-aliasing, so the one
// sink that touches pixels stores that colour straight into the 24-bit rows;
// tests record the runs instead and need no bitmap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/portable/gdi/gdi_objects.h"
#include "platform/portable/gdi/pixel_bgr.h"

namespace wmark::portable {

class SpanSink {
 public:
  SpanSink() = default;
  SpanSink(const SpanSink&) = delete;
  SpanSink& operator=(const SpanSink&) = delete;
  virtual ~SpanSink() = default;

  // Pixels x .. x + lengthPx - 1 of row y; lengthPx > 0 and the run lies
  // inside the clip box the converter was given.
  virtual void Span(int y, int x, int lengthPx) = 0;
};

// Stores a COLORREF (0x00BBGGRR) as the bytes B, G, R of each pixel.
class SolidSpanWriter final : public SpanSink {
 public:
  SolidSpanWriter(const Surface& surface, COLORREF color) : surface_(surface), bgr_(BgrOf(color)) {}

  void Span(int y, int x, int lengthPx) override {
    StoreSolidRun(surface_.Row(y) + static_cast<std::ptrdiff_t>(x) * 3, lengthPx, bgr_);
  }

 private:
  Surface surface_;
  PixelBgr bgr_;
};

}  // namespace wmark::portable
