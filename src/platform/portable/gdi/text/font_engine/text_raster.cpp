// Text placement and the glyph compositor (see text_raster.h).
#include "platform/portable/gdi/text/font_engine/text_raster.h"

#include <algorithm>
#include <cmath>

namespace wmark::portable {
namespace {

// The platform's blend weights per coverage level.
constexpr std::array<int, 17> kRamp = {0, 77, 104, 124, 140, 154, 167, 178, 189, 199, 208, 217, 225, 233, 240, 248, 255};

// A product of a small length and sin or cos, toward zero, as the platform
// steps along a rotated baseline.
std::int64_t TruncToInt64(double value) { return static_cast<std::int64_t>(std::trunc(value)); }

}  // namespace

// ------------------------------------------------------------------ blending
std::uint8_t BlendChannel(std::uint8_t dest, std::uint8_t text, int level) {
  const int d = dest;
  const int t = text;
  // Equal bytes leave here, which also keeps both divisors below nonzero: d > t implies t < 255,
  // and d < t implies t > 0.
  if (level <= 1 || d == t) return dest;
  if (d > t) {
    // Lightening backgrounds read the ramp from its far end. With t = 0, d = 255 and level 8, hi
    // is 189 and so is the result; at level 16 the ramp gives 0, hi equals t and the result is
    // exactly t.
    const int hi = t + (255 - t) * kRamp[static_cast<std::size_t>(16 - level)] / 255;
    return static_cast<std::uint8_t>(t + (d - t) * (hi - t) / (255 - t));
  }
  // With t = 200, d = 100 and level 8, lo is 200 * 189 / 255 = 148, and the result is 200 - 100 *
  // 52 / 200 = 174.
  const int lo = t * kRamp[static_cast<std::size_t>(level)] / 255;
  return static_cast<std::uint8_t>(t - (t - d) * (t - lo) / t);
}

const BlendTable& BlendTableFor(COLORREF color) {
  // One slot serves all callers: a reference returned earlier shows the new colour's entries once
  // another colour is asked for.
  static BlendTable table = [] {
    BlendTable first;
    first.color = ~COLORREF{0};  // matches no colour: the first call fills it
    return first;
  }();
  if (table.color == color) return table;
  table.color = color;
  const PixelBgr text = BgrOf(color);
  table.solid = text;
  for (int level = 0; level <= 16; ++level) {
    for (std::size_t channel = 0; channel < 3; ++channel) {
      // Must match the indexing in ForLevel and BlendLevels: level 2, channel 1 starts at (2 * 3 +
      // 1) * 256 = 1792.
      std::uint8_t* out = table.entries.data() + (static_cast<std::size_t>(level) * 3 + channel) * 256;
      for (int d = 0; d < 256; ++d) out[d] = BlendChannel(static_cast<std::uint8_t>(d), text[channel], level);
    }
  }
  return table;
}

// ----------------------------------------------------------------- placement
BaselineShift BaselineShiftOf(const RealizedFont& font, UINT align, std::int64_t extentPx) {
  double rise = font.metrics.tmAscent;  // TA_TOP
  // TA_BASELINE contains the TA_BOTTOM bit, and TA_CENTER the TA_RIGHT bit, so the wider mask is
  // compared whole and first.
  if ((align & TA_BASELINE) == TA_BASELINE) {
    rise = 0.0;
  } else if (align & TA_BOTTOM) {
    rise = -static_cast<double>(font.metrics.tmDescent);
  }
  double back = 0.0;  // TA_LEFT
  if ((align & TA_CENTER) == TA_CENTER) {
    back = -static_cast<double>(extentPx) / 2.0;
  } else if (align & TA_RIGHT) {
    back = -static_cast<double>(extentPx);
  }
  // The rise stays fractional because OriginOf truncates it only after adding the reference point;
  // the step back is truncated here, on its own.
  return BaselineShift{rise * font.sinTheta, rise * font.cosTheta, TruncToInt64(back * font.cosTheta),
                       -TruncToInt64(back * font.sinTheta)};
}

PenPosition BaselineOrigin(const RealizedFont& font, std::int64_t x, std::int64_t y, UINT align,
                           std::int64_t extentPx) {
  return BaselineShiftOf(font, align, extentPx).OriginOf(x, y);
}

PenPosition PenAt(const RealizedFont& font, const PenPosition& origin, std::int64_t advancePx) {
  const auto along = static_cast<double>(advancePx);
  // Measured from the origin with the summed advance, so truncation errors don't build up from
  // glyph to glyph.
  return PenPosition{origin.x + TruncToInt64(along * font.cosTheta), origin.y - TruncToInt64(along * font.sinTheta)};
}

bool NearSurface(const Surface& surface, const PenPosition& pen, int reachPx) {
  // With reach 10 and width 100, pen.x passes from -10 to 109.
  return pen.x + reachPx >= 0 && pen.x - reachPx < surface.widthPx && pen.y + reachPx >= 0 &&
         pen.y - reachPx < surface.heightPx;
}

// ---------------------------------------------------------------- composite
void CompositeGlyph(const Surface& surface, const GlyphImage& glyph, const PenPosition& pen, const BlendTable& table) {
  if (glyph.Blank() || surface.Empty()) return;
  const std::int64_t left = pen.x + glyph.offsetX;
  const std::int64_t top = pen.y + glyph.offsetY;
  const SurfaceWindow window = WindowOnSurface(surface, left, top, glyph.widthPx, glyph.heightPx);
  if (window.Empty()) return;
  for (int r = window.firstRow; r < window.endRow; ++r) {
    std::uint8_t* row = surface.Row(static_cast<int>(top + r));
    const std::uint8_t* levels = glyph.Row(r);
    // Row r owns runs rowRuns[r] up to rowRuns[r + 1], so the table needs one entry more than
    // there are rows.
    const std::uint32_t runsEnd = glyph.rowRuns[static_cast<std::size_t>(r) + 1];
    for (std::uint32_t i = glyph.rowRuns[static_cast<std::size_t>(r)]; i < runsEnd; ++i) {
      const GlyphImage::Run run = glyph.runs[i];
      const int begin = std::max(run.begin, window.clipBegin);
      const int end = std::min(run.end, window.clipEnd);
      if (begin >= end) continue;
      // clipBegin is at least -left, so a glyph starting at left = -3 begins with its column 3 at
      // surface column 0.
      std::uint8_t* pixel = row + 3 * (left + begin);
      if (run.solid) {
        StoreSolidRun(pixel, end - begin, table.solid);
      } else {
        BlendLevels(pixel, levels + begin, end - begin, table);
      }
    }
  }
}

}  // namespace wmark::portable
