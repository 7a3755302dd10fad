// The frame outline and the edge placement: the hollow brush, the frame
// quads (the circle's square, the rectangle, the double box), the shift that
// pushes the frame quad and the text against the canvas edges, and the
// drawing of the frame.
//
// Corner order of a quad:
//   rectangle, in the text's own frame: 0 above the text before its first
//     character, 1 above after its last, 2 below after its last, 3 below
//     before its first (at angle 0: top-left, top-right, bottom-right,
//     bottom-left);
//   the circle's square, always axis-aligned: 0 top-left, 1 bottom-right,
//     2 top-right, 3 bottom-left; corners 0 and 1 bound the circle.
#include <algorithm>

#include "render/exact_arithmetic.h"
#include "render/layout_steps.h"
#include "render/layout_trace.h"

namespace {

constexpr int kCirclePenWidth = 17;
constexpr int kBoxPenWidth = 5;

// Corners 2 and 3 are corners 0 and 1 reflected through the anchor, so every
// quad is symmetric about the anchor in whole pixels.
void ReflectThroughAnchor(Quad* quad, POINT anchor) {
  const std::int32_t twiceX = Mul32(2, anchor.x);
  const std::int32_t twiceY = Mul32(2, anchor.y);
  quad->corner[2] = POINT{Sub32(twiceX, quad->corner[0].x), Sub32(twiceY, quad->corner[0].y)};
  quad->corner[3] = POINT{Sub32(twiceX, quad->corner[1].x), Sub32(twiceY, quad->corner[1].y)};
}

void BuildCircleSquare(const LayoutValues* v, Quad* quad) {
  const std::int32_t circleRadius = Div32(Add32(v->textWidth, Div32(v->fontHeightPx, 4)), 2);
  const POINT a = v->anchor;
  quad->corner[0] = POINT{Sub32(a.x, circleRadius), Sub32(a.y, circleRadius)};
  quad->corner[1] = POINT{Add32(a.x, circleRadius), Add32(a.y, circleRadius)};
  quad->corner[2] = POINT{Add32(a.x, circleRadius), Sub32(a.y, circleRadius)};
  quad->corner[3] = POINT{Sub32(a.x, circleRadius), Add32(a.y, circleRadius)};
}

// The rectangle turned with the text: half the run plus an eighth of the
// font height beyond the anchor along the text, five eighths across it. Each
// offset is its own double expression, left to right, truncated toward zero.
void BuildRectangle(const LayoutValues* v, Quad* quad) {
  const double fh = static_cast<double>(v->fontHeightPx);
  const std::int32_t acrossX = TruncToInt32(v->sinA * 5.0 * fh * 0.125);
  const std::int32_t acrossY = TruncToInt32(v->cosA * 5.0 * fh * 0.125);
  const std::int32_t overhangX = TruncToInt32(fh * v->cosA * 0.125);
  const std::int32_t overhangY = TruncToInt32(fh * v->sinA * 0.125);
  const POINT a = v->anchor;
  quad->corner[0] = POINT{Sub32(Sub32(Sub32(a.x, v->halfRunX), acrossX), overhangX),
                          Add32(Sub32(Add32(a.y, v->halfRunY), acrossY), overhangY)};
  quad->corner[1] = POINT{Add32(Sub32(Add32(a.x, v->halfRunX), acrossX), overhangX),
                          Sub32(Sub32(Sub32(a.y, v->halfRunY), acrossY), overhangY)};
  ReflectThroughAnchor(quad, a);
}

// The outer box of the double box: each side about a tenth of the font
// height outside the rectangle's.
void BuildOuterBox(const LayoutValues* v, const Quad* inner, Quad* outer) {
  const double fh = static_cast<double>(v->fontHeightPx);
  const std::int32_t boxGapCos = TruncToInt32(fh * v->cosA / 10.0);
  const std::int32_t boxGapSin = TruncToInt32(fh * v->sinA / 10.0);
  outer->corner[0] = POINT{Sub32(Sub32(inner->corner[0].x, boxGapSin), boxGapCos),
                           Sub32(Add32(inner->corner[0].y, boxGapSin), boxGapCos)};
  outer->corner[1] = POINT{Sub32(Add32(inner->corner[1].x, boxGapCos), boxGapSin),
                           Sub32(Sub32(inner->corner[1].y, boxGapSin), boxGapCos)};
  ReflectThroughAnchor(outer, v->anchor);
}

void ShiftQuad(Quad* quad, std::int32_t dx, std::int32_t dy) {
  for (POINT& corner : quad->corner) {
    corner.x = Add32(corner.x, dx);
    corner.y = Add32(corner.y, dy);
  }
}

bool IsEdgePlacement(int placement) {
  return placement >= kPlacementTopLeft && placement <= kPlacementBottomRight && placement != kPlacementAnchor;
}

// The closed outline of one quad with its own 5-pixel pen.
void DrawFrameQuad(HDC dc, const WatermarkJob* job, const Quad* quad) {
  HPEN pen = CreatePen(PS_SOLID, kBoxPenWidth, JobTextColor(job));
  HGDIOBJ previousPen = SelectObject(dc, pen);
  Polygon(dc, quad->corner, 4);
  SelectObject(dc, previousPen);
  DeleteObject(pen);
}

}  // namespace

HGDIOBJ SelectHollowBrush(HDC dc, HBRUSH* hollowBrush) {
  LOGBRUSH logBrush{};
  logBrush.lbStyle = BS_HOLLOW;
  logBrush.lbColor = 0;
  logBrush.lbHatch = 0;
  *hollowBrush = CreateBrushIndirect(&logBrush);
  return SelectObject(dc, *hollowBrush);
}

void BuildFrameQuads(const WatermarkJob* job, const LayoutValues* values, Quad* frameQuad, Quad* innerQuad) {
  const int frameStyle = JobFrameStyle(job);
  if (frameStyle == kFrameCircle) {
    BuildCircleSquare(values, frameQuad);
  } else if (frameStyle == kFrameDoubleBox) {
    BuildRectangle(values, innerQuad);
    BuildOuterBox(values, innerQuad, frameQuad);
  } else {
    BuildRectangle(values, frameQuad);
  }
}

void PlaceAtEdge(WatermarkJob* job, Quad* frameQuad, Quad* innerQuad) {
  const int placement = JobPlacement(job);
  std::int32_t edgeShiftX = 0;
  std::int32_t edgeShiftY = 0;
  if (IsEdgePlacement(placement)) {
    std::int32_t minX = frameQuad->corner[0].x, maxX = minX;
    std::int32_t minY = frameQuad->corner[0].y, maxY = minY;
    for (const POINT& corner : frameQuad->corner) {
      minX = std::min<std::int32_t>(minX, corner.x);
      maxX = std::max<std::int32_t>(maxX, corner.x);
      minY = std::min<std::int32_t>(minY, corner.y);
      maxY = std::max<std::int32_t>(maxY, corner.y);
    }
    const std::int32_t canvasWidth = JobCanvasWidth(job);
    const std::int32_t canvasHeight = JobCanvasHeight(job);
    if (placement <= kPlacementTopRight) {
      edgeShiftY = Sub32(edgeMargin, minY);
    } else {
      edgeShiftY = Sub32(Sub32(canvasHeight, maxY), edgeMargin);
    }
    if (placement == kPlacementTopLeft || placement == kPlacementBottomLeft) {
      edgeShiftX = Sub32(edgeMargin, minX);
    } else if (placement == kPlacementTopRight || placement == kPlacementBottomRight) {
      edgeShiftX = Sub32(Sub32(canvasWidth, maxX), edgeMargin);
    }
    // The text keeps its place in the frame: it moves by the same shift, in
    // the 16-bit arithmetic of its storage.
    SetJobTextOrigin(job, Lo16(Add32(JobTextOriginX(job), edgeShiftX)), Lo16(Add32(JobTextOriginY(job), edgeShiftY)));
    ShiftQuad(frameQuad, edgeShiftX, edgeShiftY);
    if (JobFrameStyle(job) == kFrameDoubleBox) ShiftQuad(innerQuad, edgeShiftX, edgeShiftY);
  }
  if (LayoutTrace* trace = CurrentLayoutTrace()) {
    trace->frameStyle = JobFrameStyle(job);
    trace->frameQuad = *frameQuad;
    trace->hasInnerQuad = JobFrameStyle(job) == kFrameDoubleBox;
    trace->innerQuad = *innerQuad;
    trace->edgeShift = POINT{edgeShiftX, edgeShiftY};
  }
}

void DrawFrame(HDC dc, const WatermarkJob* job, const Quad* frameQuad, const Quad* innerQuad) {
  switch (JobFrameStyle(job)) {
    case kFrameCircle: {
      HPEN pen = CreatePen(PS_SOLID, kCirclePenWidth, JobTextColor(job));
      HGDIOBJ previousPen = SelectObject(dc, pen);
      Ellipse(dc, frameQuad->corner[0].x, frameQuad->corner[0].y, frameQuad->corner[1].x, frameQuad->corner[1].y);
      SelectObject(dc, previousPen);
      DeleteObject(pen);
      break;
    }
    case kFrameBox:
      DrawFrameQuad(dc, job, frameQuad);
      break;
    case kFrameDoubleBox:
      // Inner box first, outer box second, each with its own pen.
      DrawFrameQuad(dc, job, innerQuad);
      DrawFrameQuad(dc, job, frameQuad);
      break;
    default:
      break;
  }
}

void ReleaseHollowBrush(HDC dc, HGDIOBJ previousBrush, HBRUSH hollowBrush) {
  SelectObject(dc, previousBrush);
  DeleteObject(hollowBrush);
}
