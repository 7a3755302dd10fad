// Drawing text into a surface: where each glyph of a string goes, and how its
// coverage levels blend the text colour into 24-bit B, G, R rows.
//
// Units: pixels, y down; positions in 64-bit so that any int reference point
// plus any offset stays exact; escapement angle theta counter-clockwise.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "platform/portable/gdi/gdi_objects.h"
#include "platform/portable/gdi/pixel_bgr.h"
#include "platform/portable/gdi/text/font_engine/font_face.h"

namespace wmark::portable {

// ------------------------------------------------------------------ blending
// One channel of the platform's anti-aliased blend: destination byte `dest`,
// text-colour byte `text`, coverage level 0..16 (16 = fully covered, which
// gives exactly `text`; levels 0 and 1 leave `dest`).
[[nodiscard]] std::uint8_t BlendChannel(std::uint8_t dest, std::uint8_t text, int level);

// Every blend result for one text colour: entry [level][channel][dest], the
// channels in surface order B, G, R.
struct BlendTable {
  COLORREF color = 0;
  PixelBgr solid{};  // the colour itself, B, G, R: full coverage
  std::array<std::uint8_t, 17 * 3 * 256> entries{};
  [[nodiscard]] const std::uint8_t* ForLevel(int level) const { return entries.data() + level * 3 * 256; }
};

// The table for a colour. The last one made is cached, since a run of text
// calls almost always shares one colour.
[[nodiscard]] const BlendTable& BlendTableFor(COLORREF color);

// ----------------------------------------------------------------- placement
struct PenPosition {
  std::int64_t x = 0;
  std::int64_t y = 0;
};

// The baseline origin of the first glyph for a reference point, the string's
// extent and SetTextAlign flags: the cell's top (TA_TOP), baseline or bottom
// is turned with the text about the reference point and the sum truncated
// toward zero (so text left of or above the surface moves a pixel toward
// it), then TA_CENTER / TA_RIGHT steps back along the baseline.
[[nodiscard]] PenPosition BaselineOrigin(const RealizedFont& font, std::int64_t x, std::int64_t y, UINT align,
                                         std::int64_t extentPx);

// The same in two steps, for many reference points of one string: what the
// font, the alignment and the extent give (the turned rise, the step back),
// then the origin of each point. Reads no font, so any thread may place
// points with it.
//
// The cell's top (or bottom) turned about the reference point lands where
// the platform truncates the sum of the reference coordinate and the turned
// offset toward zero, in double precision: left of or above the surface the
// text moves a pixel toward it, and an offset a rounding error short of a
// whole number (120 * sin(30 deg) is 59.999...) stays short of it near 0
// but is swallowed by the sum far from it, as measured.
struct BaselineShift {
  double riseX = 0.0, riseY = 0.0;  // added to the reference point, the sums truncated
  std::int64_t backX = 0, backY = 0;  // added after
  [[nodiscard]] PenPosition OriginOf(std::int64_t x, std::int64_t y) const { return PenPosition{XOf(x), YOf(y)}; }
  [[nodiscard]] std::int64_t XOf(std::int64_t x) const {
    return static_cast<std::int64_t>(std::trunc(static_cast<double>(x) + riseX)) + backX;
  }
  [[nodiscard]] std::int64_t YOf(std::int64_t y) const {
    return static_cast<std::int64_t>(std::trunc(static_cast<double>(y) + riseY)) + backY;
  }
};
[[nodiscard]] BaselineShift BaselineShiftOf(const RealizedFont& font, UINT align, std::int64_t extentPx);

// The pen of a glyph whose preceding advances sum to advancePx: the platform
// truncates the rotated step toward zero on each axis.
[[nodiscard]] PenPosition PenAt(const RealizedFont& font, const PenPosition& origin, std::int64_t advancePx);

// Whether anything within reachPx of the pen, on either axis, is on the surface.
[[nodiscard]] bool NearSurface(const Surface& surface, const PenPosition& pen, int reachPx);

// ---------------------------------------------------------------- composite
// The rows and columns of an image of width x height whose first pixel lies
// at (left, top) on the surface that land on it; empty when none do.
struct SurfaceWindow {
  int firstRow = 0;
  int endRow = 0;
  int clipBegin = 0;  // columns of the image
  int clipEnd = 0;
  [[nodiscard]] bool Empty() const { return firstRow >= endRow || clipBegin >= clipEnd; }
};

[[nodiscard]] inline SurfaceWindow WindowOnSurface(const Surface& surface, std::int64_t left, std::int64_t top,
                                                   int width, int height) {
  if (left >= surface.widthPx || top >= surface.heightPx || left + width <= 0 || top + height <= 0) return {};
  return SurfaceWindow{static_cast<int>(std::max<std::int64_t>(0, -top)),
                       static_cast<int>(std::min<std::int64_t>(height, surface.heightPx - top)),
                       static_cast<int>(std::max<std::int64_t>(0, -left)),
                       static_cast<int>(std::min<std::int64_t>(width, surface.widthPx - left))};
}

// One run of `count` pixels from `pixel` on: fully covered, the text colour
// itself (StoreSolidRun with the table's solid colour); otherwise each
// pixel's level blended over what is there.
inline void BlendLevels(std::uint8_t* pixel, const std::uint8_t* levels, int count, const BlendTable& table) {
  for (int c = 0; c < count; ++c, pixel += 3) {
    const std::uint8_t* blend = table.ForLevel(levels[c]);
    pixel[0] = blend[pixel[0]];
    pixel[1] = blend[256 + pixel[1]];
    pixel[2] = blend[512 + pixel[2]];
  }
}

// Blends one glyph into the surface at a pen position, clipped to the
// surface. A glyph wholly outside costs a few comparisons, however far away.
void CompositeGlyph(const Surface& surface, const GlyphImage& glyph, const PenPosition& pen, const BlendTable& table);

}  // namespace wmark::portable
