// Pens, brushes and the filled shapes Ellipse and Polygon.
//
// What a pen or brush paints is decided once, when it is created: a pen is no
// pen (PS_NULL), the thin cosmetic pen (width 0 or 1) or a wide solid pen; a
// brush fills or, hollow, leaves the interior alone. A shape paints its
// interior with the brush first and its outline with the pen on top, both in
// one solid colour with no anti-aliasing, clipped to the selected bitmap.
//
// Only the solid and null styles exist here; a dashed, inside-frame, hatched
// or pattern request fails with NULL rather than drawing something else.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/portable/gdi/call_log.h"
#include "platform/portable/gdi/gdi_objects.h"
#include "platform/portable/gdi/scan_convert.h"
#include "platform/portable/gdi/span_fill.h"

using namespace wmark::portable;

namespace {

// A device coordinate on a surface that is a window of its bitmap; one more
// than the 32-bit range away from the window is held at that range's end.
LONG OnSurface(LONG v, int origin) {
  return static_cast<LONG>(std::clamp<long long>(static_cast<long long>(v) - origin, INT32_MIN, INT32_MAX));
}

// Interior first, outline on top, each with the colour of its object.
template <class Fill, class Thin, class Wide>
void PaintFigure(const DeviceContext& dc, const Surface& target, Fill fill, Thin thin, Wide wide) {
  if (target.Empty()) return;
  const ClipBox clip{target.widthPx, target.heightPx};
  if (dc.brush && dc.brush->fills) {
    SolidSpanWriter paint(target, dc.brush->color);
    fill(clip, paint);
  }
  if (!dc.pen) return;
  SolidSpanWriter ink(target, dc.pen->color);
  switch (dc.pen->penKind) {
    case PenKind::None: break;
    case PenKind::Thin: thin(clip, ink); break;
    case PenKind::Wide: wide(clip, dc.pen->widthPx, ink); break;
  }
}

}  // namespace

// ------------------------------------------------------------ pens, brushes
HPEN WINAPI CreatePen(int iStyle, int cWidth, COLORREF color) {
  LogCall("CreatePen", iStyle, cWidth, color);
  if (iStyle != PS_SOLID && iStyle != PS_NULL) return nullptr;
  auto pen = std::make_unique<PenObject>();
  pen->style = iStyle;
  pen->widthPx = cWidth;
  pen->color = color;
  // Width 0 means one pixel whatever the scale; below 2 the pen is the
  // one-pixel cosmetic line, not a one-pixel disc.
  pen->penKind = iStyle == PS_NULL ? PenKind::None : cWidth > 1 ? PenKind::Wide : PenKind::Thin;
  return static_cast<HPEN>(RegisterObject(std::move(pen)));
}

HBRUSH WINAPI CreateBrushIndirect(const LOGBRUSH* plbrush) {
  if (!plbrush) return nullptr;
  LogCall("CreateBrushIndirect", plbrush->lbStyle);
  if (plbrush->lbStyle != BS_SOLID && plbrush->lbStyle != BS_NULL) return nullptr;
  auto brush = std::make_unique<BrushObject>();
  brush->style = plbrush->lbStyle;
  brush->color = plbrush->lbColor;
  brush->fills = plbrush->lbStyle == BS_SOLID;
  return static_cast<HBRUSH>(RegisterObject(std::move(brush)));
}

// -------------------------------------------------------------------- shapes
BOOL WINAPI Ellipse(HDC hdc, int left, int top, int right, int bottom) {
  DeviceContext* dc = LookupDC(hdc);
  if (!dc) return FALSE;
  LogCall("Ellipse", left, top, right, bottom);
  // The box is taken in either order; an empty one draws nothing.
  RECT box{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
  if (box.left == box.right || box.top == box.bottom) return TRUE;
  const Surface target = dc->Target();
  box = RECT{OnSurface(box.left, target.originX), OnSurface(box.top, target.originY),
             OnSurface(box.right, target.originX), OnSurface(box.bottom, target.originY)};
  PaintFigure(
      *dc, target, [&](ClipBox clip, SpanSink& sink) { FillEllipse(box, clip, sink); },
      [&](ClipBox clip, SpanSink& sink) { StrokeThinEllipse(box, clip, sink); },
      [&](ClipBox clip, int widthPx, SpanSink& sink) { StrokeWideEllipse(box, widthPx, clip, sink); });
  return TRUE;
}

BOOL WINAPI Polygon(HDC hdc, const POINT* apt, int cpt) {
  DeviceContext* dc = LookupDC(hdc);
  if (!dc || !apt || cpt < 2) return FALSE;
  std::span<const POINT> vertices(apt, static_cast<std::size_t>(cpt));
  LogCall("Polygon", vertices);
  const Surface target = dc->Target();
  std::vector<POINT> moved;
  if (target.originX != 0 || target.originY != 0) {
    for (const POINT& v : vertices) {
      moved.push_back(POINT{OnSurface(v.x, target.originX), OnSurface(v.y, target.originY)});
    }
    vertices = moved;
  }
  PaintFigure(
      *dc, target, [&](ClipBox clip, SpanSink& sink) { FillPolygon(vertices, clip, sink); },
      [&](ClipBox clip, SpanSink& sink) { StrokeThinPolygon(vertices, clip, sink); },
      [&](ClipBox clip, int widthPx, SpanSink& sink) { StrokeWidePolygon(vertices, widthPx, clip, sink); });
  return TRUE;
}
