// The tiled pattern: the tile step (every job), the row step (the tiled
// placement), and DrawTiledPattern, which draws rows of copies of the text
// onto a bitmap of its own, larger than the canvas by a margin on the left
// and at the top, and copies the canvas-sized window at its lower right onto
// the canvas.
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

long long RunSweep(HDC patternDC, const Sweep* sweep, POINT copyMove, const WCHAR* text, int textLength) {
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
  long long copies = RunSweep(patternDC, &first, copyMove, text, textLength);
  copies += RunSweep(patternDC, &second, copyMove, text, textLength);
  if (trace) {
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
