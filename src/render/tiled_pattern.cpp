// The tiled pattern: the tile step (every job), the row step (the tiled
// placement), and DrawTiledPattern, which draws rows of copies of the text
// onto a bitmap of its own, larger than the canvas by a margin on the left
// and at the top, and copies the canvas-sized window at its lower right onto
// the canvas.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "render/exact_arithmetic.h"
#include "render/layout_steps.h"

namespace {

// A strict bound on one coordinate: the coordinate must stay below (or
// above) the value. `none` bounds nothing.
struct Bound {
  enum Sense { none, below, above } sense;
  std::int32_t value;
};

constexpr Bound Unbounded() { return Bound{Bound::none, 0}; }

bool Holds(Bound bound, LONG v) {
  switch (bound.sense) {
    case Bound::below: return v < bound.value;
    case Bound::above: return v > bound.value;
    case Bound::none: break;
  }
  return true;
}

// One sweep of rows, as the quadrant table gives it.
struct Sweep {
  bool runs;
  POINT firstRowStart;
  POINT rowMove;  // from one row start to the next
  Bound rowX;     // the row condition, on the row start
  Bound rowY;
  Bound copyX;  // the copy condition, on the copy position
  Bound copyY;
};

// A move that would leave the 32-bit range ends the row or the sweep instead
// of wrapping around to its start again.
bool MoveWithin(LONG* v, LONG delta) {
  const long long moved = static_cast<long long>(*v) + delta;
  if (moved < std::numeric_limits<std::int32_t>::min() || moved > std::numeric_limits<std::int32_t>::max()) {
    return false;
  }
  *v = static_cast<LONG>(moved);
  return true;
}

// Every copy the sweep places, one after another, as the sweep rule walks
// them. Kept for drawing every copy when a trace asks for it.
long long DrawEveryCopy(HDC patternDC, const Sweep* sweep, POINT copyMove, const WCHAR* text, int textLength) {
  long long copies = 0;
  if (!sweep->runs) return copies;
  // A copy position that would not move draws its first copy and ends the row.
  const bool copiesAdvance = copyMove.x != 0 || copyMove.y != 0;
  POINT start = sweep->firstRowStart;
  while (Holds(sweep->rowX, start.x) && Holds(sweep->rowY, start.y)) {
    POINT at = start;
    while (Holds(sweep->copyX, at.x) && Holds(sweep->copyY, at.y)) {
      TextOutW(patternDC, at.x, at.y, text, textLength);
      ++copies;
      if (!copiesAdvance) break;
      if (!MoveWithin(&at.x, copyMove.x) || !MoveWithin(&at.y, copyMove.y)) break;
    }
    if (!MoveWithin(&start.x, sweep->rowMove.x) || !MoveWithin(&start.y, sweep->rowMove.y)) break;
  }
  return copies;
}

// ------------------------------------------------------- only what can be seen
// A scaled cover extent can be tens of millions of pixels across, and the
// sweeps then place far more copies than could ever be drawn, nearly all of
// them outside the pattern bitmap where they leave no mark. The rows and the
// copies of a row are arithmetic sequences, so the copies whose text can
// reach into the bitmap are found by division, and only those are drawn, in
// the order the sweep places them.

constexpr long long kEveryIndex = std::numeric_limits<long long>::max();

// How many of the positions s, s + d, s + 2d, ... keep within the bound
// before the first that does not; kEveryIndex when none ever leaves it.
long long LeadingWithin(long long s, long long d, Bound::Sense sense, long long value) {
  switch (sense) {
    case Bound::below:
      if (s >= value) return 0;
      return d <= 0 ? kEveryIndex : (value - s + d - 1) / d;
    case Bound::above:
      if (s <= value) return 0;
      return d >= 0 ? kEveryIndex : (s - value - d - 1) / -d;
    case Bound::none: break;
  }
  return kEveryIndex;
}

// A walk ends where its next position would leave the 32-bit range.
long long LeadingRepresentable(long long s, long long d) {
  return std::min(LeadingWithin(s, d, Bound::below, std::numeric_limits<std::int32_t>::max() + 1LL),
                  LeadingWithin(s, d, Bound::above, std::numeric_limits<std::int32_t>::min() - 1LL));
}

// Positions placed by a walk from (sx, sy) by (dx, dy) while both bounds hold.
long long WalkLength(long long sx, long long sy, long long dx, long long dy, Bound bx, Bound by) {
  return std::min({LeadingWithin(sx, dx, bx.sense, bx.value), LeadingWithin(sy, dy, by.sense, by.value),
                   LeadingRepresentable(sx, dx), LeadingRepresentable(sy, dy)});
}

long long FloorDiv(long long a, long long b) { return a >= 0 ? a / b : -((b - 1 - a) / b); }  // b > 0
long long CeilDiv(long long a, long long b) { return -FloorDiv(-a, b); }

// The indices n whose position s + n*d lies in lo..hi, both ends included;
// empty when first > last.
struct IndexRange {
  long long first;
  long long last;
};

IndexRange IndicesWithin(long long s, long long d, long long lo, long long hi) {
  if (d == 0) return s >= lo && s <= hi ? IndexRange{0, kEveryIndex} : IndexRange{0, -1};
  if (d > 0) return IndexRange{CeilDiv(lo - s, d), FloorDiv(hi - s, d)};
  return IndexRange{CeilDiv(s - hi, -d), FloorDiv(s - lo, -d)};
}

// The copy origins, both ends included, from which a copy's text can reach
// into the pattern bitmap.
struct OriginBox {
  long long x0, y0, x1, y1;
};

// How far from its origin a copy's ink can lie: the cell's diagonal is
// shorter than its width and height together, and glyphs overhang the cell
// (a slant, marks above the ascent) by less than the cell height or the
// widest character. Nothing is known when the text cannot be measured.
bool CopyReach(HDC patternDC, const WCHAR* text, int textLength, long long* reach) {
  SIZE extent{};
  TEXTMETRICW metrics{};
  if (!GetTextExtentPoint32W(patternDC, text, textLength, &extent) || !GetTextMetricsW(patternDC, &metrics)) {
    return false;
  }
  auto magnitude = [](LONG v) { return v < 0 ? -static_cast<long long>(v) : static_cast<long long>(v); };
  *reach = magnitude(extent.cx) + magnitude(extent.cy) + 2 * magnitude(metrics.tmHeight) +
           2 * magnitude(metrics.tmMaxCharWidth) + magnitude(metrics.tmOverhang) + 64;
  return true;
}

// The rows of a sweep that can hold a copy with its origin in the box.
IndexRange RowsNearBox(const Sweep* sweep, POINT copyMove, const OriginBox* box, long long rows) {
  const long long sx = sweep->firstRowStart.x, sy = sweep->firstRowStart.y;
  const long long rx = sweep->rowMove.x, ry = sweep->rowMove.y;
  const long long mx = copyMove.x, my = copyMove.y;
  IndexRange near{0, rows - 1};
  const long long cross = rx * my - ry * mx;
  if (cross != 0) {
    // Row j and copy k lie at start + j*rowMove + k*copyMove; the rows that
    // reach the box lie between the rows through its corners.
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (long long cx : {box->x0, box->x1}) {
      for (long long cy : {box->y0, box->y1}) {
        const double j = (static_cast<double>(cx - sx) * static_cast<double>(my) -
                          static_cast<double>(cy - sy) * static_cast<double>(mx)) /
                         static_cast<double>(cross);
        lo = std::min(lo, j);
        hi = std::max(hi, j);
      }
    }
    // The products are rounded to doubles: widen by more than they can be off.
    const double slack = 2.0 + 1e-9 * std::max(std::abs(lo), std::abs(hi));
    const double last = static_cast<double>(rows - 1);
    near.first = static_cast<long long>(std::clamp(std::floor(lo - slack), 0.0, last + 1.0));
    near.last = static_cast<long long>(std::clamp(std::ceil(hi + slack), -1.0, last));
  } else if (mx == 0 && my == 0) {
    // Copies that never move: each row is its first copy alone.
    const IndexRange alongX = IndicesWithin(sx, rx, box->x0, box->x1);
    const IndexRange alongY = IndicesWithin(sy, ry, box->y0, box->y1);
    near.first = std::max({near.first, alongX.first, alongY.first});
    near.last = std::min({near.last, alongX.last, alongY.last});
  }
  // Otherwise the rows follow the copies' own line, and each row is looked at.
  return near;
}

long long DrawVisibleCopies(HDC patternDC, const Sweep* sweep, POINT copyMove, const OriginBox* box,
                            const WCHAR* text, int textLength) {
  long long copies = 0;
  if (!sweep->runs) return copies;
  const long long sx = sweep->firstRowStart.x, sy = sweep->firstRowStart.y;
  const long long rx = sweep->rowMove.x, ry = sweep->rowMove.y;
  const long long mx = copyMove.x, my = copyMove.y;
  const bool copiesAdvance = mx != 0 || my != 0;
  // A running sweep always moves its rows, so the 32-bit range ends them.
  const long long rows = WalkLength(sx, sy, rx, ry, sweep->rowX, sweep->rowY);
  const IndexRange near = RowsNearBox(sweep, copyMove, box, rows);
  for (long long j = near.first; j <= near.last; ++j) {
    const long long startX = sx + j * rx;
    const long long startY = sy + j * ry;
    long long placed = 0;
    if (copiesAdvance) {
      placed = WalkLength(startX, startY, mx, my, sweep->copyX, sweep->copyY);
    } else {
      placed = Holds(sweep->copyX, static_cast<LONG>(startX)) && Holds(sweep->copyY, static_cast<LONG>(startY));
    }
    const IndexRange alongX = IndicesWithin(startX, mx, box->x0, box->x1);
    const IndexRange alongY = IndicesWithin(startY, my, box->y0, box->y1);
    const long long first = std::max({0LL, alongX.first, alongY.first});
    const long long last = std::min({placed - 1, alongX.last, alongY.last});
    for (long long k = first; k <= last; ++k) {
      TextOutW(patternDC, static_cast<int>(startX + k * mx), static_cast<int>(startY + k * my), text, textLength);
      ++copies;
    }
  }
  return copies;
}

// The quadrant of the angle, tested in this order: 0..179 is I below 90 and
// II above; below -90 and exactly 180 is III; the rest is IV.
int Quadrant(int angle) {
  if (angle >= 0 && angle < 180) return angle < 90 ? 1 : 2;
  if (angle < -90 || angle == 180) return 3;
  return 4;
}

}  // namespace

void StoreTileStep(WatermarkJob* job, const LayoutValues* values) {
  // A tenth longer than the run: an integer product by 11, then a division
  // by 10 that truncates toward zero.
  SetJobI32(job, kJob_tileStep, Div32(Mul32(values->textRunX, 11), 10));
  SetJobI32(job, kJob_tileStep + 4, Div32(Mul32(values->textRunY, 11), 10));
}

void StoreRowStep(WatermarkJob* job, const LayoutValues* values) {
  // One font height at right angles to the text: x from the sine, y from the
  // cosine.
  const double fh = static_cast<double>(values->fontHeightPx);
  SetJobI32(job, kJob_rowStep, TruncToInt32(fh * values->sinA));
  SetJobI32(job, kJob_rowStep + 4, TruncToInt32(fh * values->cosA));
}

void DrawTiledPattern(WatermarkJob* job, HDC memoryDC, HDC screenDC, HFONT font,
                      const BITMAPINFOHEADER* canvasHeader, const WCHAR* text, int textLength) {
  LayoutTrace* trace = CurrentLayoutTrace();

  // 1. Absolute steps, written back into the record in this order.
  const std::size_t stepOffsets[4] = {kJob_tileStep, kJob_tileStep + 4, kJob_rowStep, kJob_rowStep + 4};
  for (std::size_t offset : stepOffsets) {
    const std::int32_t step = JobI32(job, offset);
    if (step < 0) SetJobI32(job, offset, Neg32(step));
  }
  const std::int32_t tx = JobTileStepX(job);
  const std::int32_t ty = JobTileStepY(job);
  const std::int32_t rx = JobRowStepX(job);
  const std::int32_t ry = JobRowStepY(job);

  // 2. The pattern's header: the canvas's, wider by tx rounded up to a
  //    multiple of 4 and higher by ty.
  BITMAPINFO patternInfo{};
  BITMAPINFOHEADER& patternHeader = patternInfo.bmiHeader;
  std::memcpy(&patternHeader, canvasHeader, sizeof(BITMAPINFOHEADER));
  patternHeader.biWidth = Add32(canvasHeader->biWidth, Mul32(Div32(Add32(tx, 3), 4), 4));
  patternHeader.biHeight = Add32(canvasHeader->biHeight, ty);
  patternHeader.biSizeImage =
      static_cast<DWORD>(Mul32(Mul32(patternHeader.biWidth, patternHeader.biHeight), 3));

  // 3. The pattern bitmap. A non-positive extent is no bitmap: it is never
  //    asked for (a negative height would mean a top-down bitmap).
  BYTE* patternPixels = nullptr;
  HBITMAP patternBitmap = nullptr;
  if (patternHeader.biWidth > 0 && patternHeader.biHeight > 0) {
    patternBitmap = CreateDIBSection(screenDC, &patternInfo, DIB_RGB_COLORS,
                                     reinterpret_cast<void**>(&patternPixels), nullptr, 0);
  }
  if (trace) trace->patternMade = patternBitmap != nullptr;
  if (!patternBitmap) return;

  // 4. White.
  std::memset(patternPixels, 0xFF, patternHeader.biSizeImage);

  // 5.-7. Its own drawing context, with the render's font and text settings.
  HDC patternDC = CreateCompatibleDC(screenDC);
  HGDIOBJ previousFont = SelectObject(patternDC, font);
  HGDIOBJ previousBitmap = SelectObject(patternDC, patternBitmap);
  SetBkMode(patternDC, TRANSPARENT);
  SetTextAlign(patternDC, 0);
  SetTextColor(patternDC, JobTextColor(job));

  // 8. The cover extent: the page, scaled like the anchor when asked for.
  std::int32_t coverWidth = JobPageWidth(job);
  std::int32_t coverHeight = JobPageHeight(job);
  if (JobScalingMode(job) > 1) {
    const std::uint32_t scalePercent = JobScalePercent(job);
    coverWidth = static_cast<std::int32_t>(static_cast<std::uint32_t>(coverWidth) * scalePercent / 100u);
    coverHeight = static_cast<std::int32_t>(static_cast<std::uint32_t>(coverHeight) * scalePercent / 100u);
  }

  // 9. The quadrant's two sweeps. The covered area runs from (0, 0) to
  //    (W + tx, H + ty); each quadrant starts at the corner from which its
  //    text runs into that area.
  const std::int32_t W = coverWidth;
  const std::int32_t H = coverHeight;
  const std::int32_t right = Add32(W, tx);
  const std::int32_t bottom = Add32(H, ty);
  const int quadrant = Quadrant(JobAngle(job));
  const Bound none = Unbounded();
  Sweep first{};
  Sweep second{};
  POINT copyMove{};
  switch (quadrant) {
    case 1:
      copyMove = POINT{tx, Neg32(ty)};
      first = Sweep{ry != 0, {0, bottom}, {Neg32(rx), Neg32(ry)}, none, {Bound::above, 0},
                    {Bound::below, right}, {Bound::above, 0}};
      // Rows that go on past the top are bounded by x alone; if their copies
      // move along y only, they end where y leaves the area.
      second = Sweep{rx != 0, {rx, Add32(bottom, ry)}, {rx, ry}, {Bound::below, W}, none,
                     {Bound::below, right}, tx == 0 ? Bound{Bound::above, 0} : none};
      break;
    case 2:
      copyMove = POINT{Neg32(tx), Neg32(ty)};
      first = Sweep{ry != 0, {right, bottom}, {rx, Neg32(ry)}, none, {Bound::above, 0},
                    {Bound::above, 0}, {Bound::above, 0}};
      second = Sweep{rx != 0, {Sub32(right, rx), Add32(bottom, ry)}, {Neg32(rx), ry}, {Bound::above, 0}, none,
                     {Bound::above, 0}, {Bound::above, 0}};
      break;
    case 3:
      copyMove = POINT{Neg32(tx), ty};
      first = Sweep{ry != 0, {right, 0}, {rx, ry}, none, {Bound::below, bottom},
                    {Bound::above, 0}, {Bound::below, bottom}};
      // Rows that go on past the bottom are bounded by x alone; if their
      // copies move along y only, they end where y leaves the area.
      second = Sweep{rx != 0, {Sub32(right, rx), Neg32(ry)}, {Neg32(rx), Neg32(ry)}, {Bound::above, 0}, none,
                     {Bound::above, 0}, tx == 0 ? Bound{Bound::below, bottom} : none};
      break;
    default:
      copyMove = POINT{tx, ty};
      first = Sweep{ry != 0, {0, 0}, {Neg32(rx), ry}, none, {Bound::below, H},
                    {Bound::below, right}, {Bound::below, bottom}};
      second = Sweep{rx != 0, {rx, Neg32(ry)}, {rx, Neg32(ry)}, {Bound::below, W}, none,
                     {Bound::below, right}, {Bound::below, bottom}};
      break;
  }
  long long copies = 0;
  OriginBox box{};
  long long reach = 0;
  if ((trace && trace->everyCopy) || !CopyReach(patternDC, text, textLength, &reach)) {
    copies += DrawEveryCopy(patternDC, &first, copyMove, text, textLength);
    copies += DrawEveryCopy(patternDC, &second, copyMove, text, textLength);
  } else {
    box = OriginBox{-reach, -reach, patternHeader.biWidth - 1LL + reach, patternHeader.biHeight - 1LL + reach};
    copies += DrawVisibleCopies(patternDC, &first, copyMove, &box, text, textLength);
    copies += DrawVisibleCopies(patternDC, &second, copyMove, &box, text, textLength);
  }
  if (trace) {
    trace->coverExtent = POINT{W, H};
    trace->quadrant = quadrant;
    trace->copies = copies;
  }

  // 10. The canvas-sized window from (tx, ty) replaces every canvas pixel.
  BitBlt(memoryDC, 0, 0, canvasHeader->biWidth, canvasHeader->biHeight, patternDC, tx, ty, SRCCOPY);

  // 11. Release.
  SelectObject(patternDC, previousFont);
  SelectObject(patternDC, previousBitmap);
  DeleteDC(patternDC);
  DeleteObject(patternBitmap);
}
