// DrawTiledPattern: rows of copies of the text on a pattern bitmap of its
// own, larger than the canvas by a margin on the left and at the top, whose
// canvas-sized window at the lower right is copied onto the canvas.
//
// Only that window ever reaches the canvas, and a margin can be far larger
// than the canvas (a tile step of a huge text), so the pattern is drawn
// through a clip rectangle that lets drawing touch the window alone, and one
// band of the window's rows at a time: each band is a fresh pattern bitmap,
// clipped to the band, made white, drawn on by every copy that can reach the
// band and copied onto the canvas. The copies keep the pattern's own
// coordinates, where the platform rounds a turned text's position, and a
// band receives the copies that reach it in the order of the sweeps; every
// pixel is therefore blended by the same copies in the same order as on one
// whole pattern bitmap.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/exact_arithmetic.h"
#include "render/layout_trace.h"
#include "render/render_watermark.h"
#include "render/tile_reach.h"

namespace {

// The pixels of one band: a megabyte, small beside a canvas, and within the
// reach of a core's own cache, where the band is made white, drawn on and
// read for its copy onto the canvas; measured on A4 at 300 dpi, a megabyte
// drew the pattern fastest.
//
// A copy is drawn in every band its ink box meets, so a band of fewer rows
// than its copies' ink boxes draws each copy several times over. For the
// text of a page that costs nothing worth a taller band: a few copies a
// band. Small text on a wide canvas is another matter: a megabyte is then
// ten rows against an ink box of a hundred and forty, one copy a pixel, and
// most of the work is the same copies drawn again. Where the copies a band
// draws again (those whose ink box reaches over its edge) would cost more
// than the band's own pixels, a copy costing about kCopyPixels pixels of a
// band, the band is kInkBoxesABand ink boxes high instead, as long as it
// stays a small part of the canvas (at most 1 / kCanvasPartsABand of its
// rows): then each copy is drawn in a band and a fraction more.
constexpr std::int64_t kBandBytes = std::int64_t{1} << 20;
constexpr std::int64_t kCopyPixels = 64;
constexpr std::int64_t kInkBoxesABand = 8;
constexpr std::int64_t kCanvasPartsABand = 16;

// Where a copy's ink can lie, from its origin: within the text cell turned
// by the angle about the origin (the cell is the measured width by the cell
// height), widened on every side by what glyphs may overhang the cell (a
// slant, marks above the ascent): less than the cell height or the widest
// character, whichever is more. Nothing is known when the text cannot be
// measured.
struct InkReach {
  long long left, top, right, bottom;  // from the copy's origin, both ends included
};

bool CopyReach(HDC dc, const WCHAR* text, int textLength, int angle, InkReach* reach) {
  SIZE extent{};
  TEXTMETRICW metrics{};
  if (!GetTextExtentPoint32W(dc, text, textLength, &extent) || !GetTextMetricsW(dc, &metrics)) {
    return false;
  }
  auto magnitude = [](LONG v) { return v < 0 ? -static_cast<double>(v) : static_cast<double>(v); };
  const double width = magnitude(extent.cx);
  const double height = std::max(magnitude(extent.cy), magnitude(metrics.tmHeight));
  // Along the text (cos, -sin) on the page, down the cell (sin, cos).
  const double cosA = DegreeCosine(angle % 360);
  const double sinA = DegreeCosine(90 - angle % 360);
  const double xs[4] = {0.0, width * cosA, height * sinA, width * cosA + height * sinA};
  const double ys[4] = {0.0, -width * sinA, height * cosA, height * cosA - width * sinA};
  const double margin = std::max(height, magnitude(metrics.tmMaxCharWidth)) + magnitude(metrics.tmOverhang) + 64.0;
  reach->left = static_cast<long long>(std::floor(*std::min_element(xs, xs + 4) - margin));
  reach->right = static_cast<long long>(std::ceil(*std::max_element(xs, xs + 4) + margin));
  reach->top = static_cast<long long>(std::floor(*std::min_element(ys, ys + 4) - margin));
  reach->bottom = static_cast<long long>(std::ceil(*std::max_element(ys, ys + 4) + margin));
  return true;
}

// The rows of one band of a window of this extent, for copies placed by
// these steps whose ink lies within `reach` of their origins (null: unknown,
// every copy reaches every band).
std::int32_t BandRows(std::int32_t windowWidth, std::int32_t windowHeight, const TileSteps& steps,
                      const InkReach* reach) {
  const std::int64_t rowBytes = std::max<std::int64_t>(1, std::int64_t{windowWidth} * 3);
  std::int64_t rows = std::max<std::int64_t>(1, kBandBytes / rowBytes);
  // The pixels of the canvas for each copy of a sweep: the area of the cell
  // that its tile and row steps span (in doubles: the steps' products can
  // leave 64 bits). Steps that span no area (a tiny text at 45 degrees
  // steps (1, 1) along its rows and from row to row) still place about a
  // copy a pixel, as dense as a pattern gets: they count as one pixel.
  const double cellArea = std::max(
      1.0, std::abs(static_cast<double>(steps.tx) * steps.ry - static_cast<double>(steps.ty) * steps.rx));
  if (reach) {
    const std::int64_t inkRows = reach->bottom - reach->top + 1;
    // Per column of the band: the copies drawn again beside its rows.
    if (static_cast<double>(inkRows) * kCopyPixels > static_cast<double>(rows) * cellArea) {
      rows = std::max(rows, std::min(kInkBoxesABand * inkRows, std::int64_t{windowHeight} / kCanvasPartsABand));
    }
  }
  return static_cast<std::int32_t>(rows);
}

struct CopyDrawing {
  HDC patternDC;
  const WCHAR* text;
  int textLength;
};

void DrawCopy(POINT at, void* context) {
  const auto* drawing = static_cast<const CopyDrawing*>(context);
  TextOutW(drawing->patternDC, at.x, at.y, drawing->text, drawing->textLength);
}

// The cover extent: the page, scaled like the anchor when asked for.
POINT CoverExtent(const WatermarkJob* job) {
  std::int32_t coverWidth = JobPageWidth(job);
  std::int32_t coverHeight = JobPageHeight(job);
  if (JobScalingMode(job) > 1) {
    const std::uint32_t scalePercent = JobScalePercent(job);
    coverWidth = static_cast<std::int32_t>(static_cast<std::uint32_t>(coverWidth) * scalePercent / 100u);
    coverHeight = static_cast<std::int32_t>(static_cast<std::uint32_t>(coverHeight) * scalePercent / 100u);
  }
  return POINT{coverWidth, coverHeight};
}

}  // namespace

void DrawTiledPattern(WatermarkJob* job, HDC memoryDC, HDC screenDC, HFONT font,
                      const BITMAPINFOHEADER* canvasHeader, const WCHAR* text, int textLength) {
  LayoutTrace* trace = CurrentLayoutTrace();
  const LayoutControls* controls = CurrentLayoutControls();

  // 1. Absolute steps, written back into the record in this order.
  const std::size_t stepOffsets[4] = {kJob_tileStep, kJob_tileStep + 4, kJob_rowStep, kJob_rowStep + 4};
  for (std::size_t offset : stepOffsets) {
    const std::int32_t step = JobI32(job, offset);
    if (step < 0) SetJobI32(job, offset, Neg32(step));
  }
  const TileSteps steps{JobTileStepX(job), JobTileStepY(job), JobRowStepX(job), JobRowStepY(job)};
  const std::int32_t tx = steps.tx;
  const std::int32_t ty = steps.ty;

  // 2. The pattern's header: the canvas's, wider by tx rounded up to a
  //    multiple of 4 and higher by ty.
  BITMAPINFO patternInfo{};
  BITMAPINFOHEADER& patternHeader = patternInfo.bmiHeader;
  std::memcpy(&patternHeader, canvasHeader, sizeof(BITMAPINFOHEADER));
  patternHeader.biWidth = Add32(canvasHeader->biWidth, Mul32(Div32(Add32(tx, 3), 4), 4));
  patternHeader.biHeight = Add32(canvasHeader->biHeight, ty);
  patternHeader.biSizeImage =
      static_cast<DWORD>(Mul32(Mul32(patternHeader.biWidth, patternHeader.biHeight), 3));

  // 3. The quadrant's sweeps over the cover extent.
  const POINT cover = CoverExtent(job);
  const int quadrant = Quadrant(JobAngle(job));
  const QuadrantSweeps sweeps = SweepsOfQuadrant(quadrant, steps, cover.x, cover.y);
  if (trace) {
    trace->coverExtent = cover;
    trace->quadrant = quadrant;
    trace->copies = 0;
  }

  // 4. Band after band of the window, which lies at (tx, ty) in the pattern
  //    and is the canvas's size. A non-positive extent is no bitmap: it is
  //    never asked for (a negative height would mean a top-down bitmap).
  const std::int32_t windowWidth = canvasHeader->biWidth;
  const std::int32_t windowHeight = canvasHeader->biHeight;
  // Where a copy's ink can lie, measured in the render's own context, which
  // holds the same font.
  InkReach reach{};
  const bool culled =
      !(controls && controls->everyCopy) && CopyReach(memoryDC, text, textLength, JobAngle(job), &reach);
  const std::int32_t bandRows = BandRows(windowWidth, windowHeight, steps, culled ? &reach : nullptr);
  bool patternMade = false;
  for (std::int32_t bandTop = 0; bandTop == 0 || bandTop < windowHeight; bandTop += bandRows) {
    const std::int32_t bandEnd = std::min(windowHeight, bandTop + bandRows);
    // The pixels are reached only through the pattern's drawing context,
    // and only within its clip rectangle: their address is not asked for.
    HBITMAP patternBitmap = nullptr;
    if (patternHeader.biWidth > 0 && patternHeader.biHeight > 0) {
      patternBitmap = CreateDIBSection(screenDC, &patternInfo, DIB_RGB_COLORS, nullptr, nullptr, 0);
    }
    patternMade = patternBitmap != nullptr;
    if (!patternMade) break;

    // Its own drawing context, with the render's font and text settings,
    // whose drawing reaches this band of the window alone.
    HDC patternDC = CreateCompatibleDC(screenDC);
    HGDIOBJ previousFont = SelectObject(patternDC, font);
    HGDIOBJ previousBitmap = SelectObject(patternDC, patternBitmap);
    SetBkMode(patternDC, TRANSPARENT);
    SetTextAlign(patternDC, 0);
    SetTextColor(patternDC, JobTextColor(job));
    const std::int32_t top = Add32(ty, bandTop);
    const std::int32_t bottom = Add32(ty, bandEnd);
    IntersectClipRect(patternDC, tx, top, Add32(tx, windowWidth), bottom);
    // Where the pattern's pixels are made only as drawing reaches them, this
    // is where they are made, and where a pattern too large for the machine
    // fails.
    patternMade = PatBlt(patternDC, tx, top, windowWidth, bandEnd - bandTop, WHITENESS) != FALSE;

    // The quadrant's two sweeps: only the copies that can reach the band,
    // unless every copy is asked for.
    CopyDrawing drawing{patternDC, text, textLength};
    long long copies = 0;
    if (patternMade && !culled) {
      copies += VisitEveryCopy(&sweeps.first, sweeps.copyMove, DrawCopy, &drawing);
      copies += VisitEveryCopy(&sweeps.second, sweeps.copyMove, DrawCopy, &drawing);
    } else if (patternMade) {
      // A copy reaches the band when its ink box meets it.
      const OriginBox box{tx - reach.right, top - reach.bottom, tx + windowWidth - 1LL - reach.left,
                          bottom - 1LL - reach.top};
      copies += VisitCopiesInBox(&sweeps.first, sweeps.copyMove, &box, DrawCopy, &drawing);
      copies += VisitCopiesInBox(&sweeps.second, sweeps.copyMove, &box, DrawCopy, &drawing);
    }
    if (trace) trace->copies += copies;

    // The band replaces its rows of the canvas.
    if (patternMade) BitBlt(memoryDC, 0, bandTop, windowWidth, bandEnd - bandTop, patternDC, tx, top, SRCCOPY);

    SelectObject(patternDC, previousFont);
    SelectObject(patternDC, previousBitmap);
    DeleteDC(patternDC);
    DeleteObject(patternBitmap);
    if (!patternMade) break;
  }
  // Nothing of the pattern reaches the canvas, which is white.
  if (!patternMade) PatBlt(memoryDC, 0, 0, windowWidth, windowHeight, WHITENESS);
  if (trace) trace->patternMade = patternMade;
}
