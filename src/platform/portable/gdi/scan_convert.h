// Scan conversion of pen outlines and brush interiors into spans.
//
// Units and conventions:
//   - pixels, y down; geometry is in pixel-index coordinates, so pixel (x, y)
//     is sampled at the point (x, y), its centre;
//   - a thin (cosmetic) outline is one pixel per step along its major
//     direction: a segment's through the pixels nearest the path, an
//     ellipse's as the platform walks it (see scan_convert.cpp);
//   - a wide pen of w pixels is built as the platform builds it: the union
//     of a dot at every point of the path (the filled thin ellipse of a
//     w x w box whose top-left pixel is floor(w/2) up and left of the point)
//     and a four-sided piece along every segment (see scan_convert.cpp). An
//     Ellipse's path is its thin outline, one point per pixel. Ends and joins
//     are therefore round, and on an axis the thin pixel p widens to
//     p - floor(w/2) .. p + ceil(w/2) - 1; slanted edges are up to a pixel
//     thicker than w;
//   - an Ellipse box is the platform's: right and bottom exclusive.
//
// Every figure goes to the sink as runs clipped to the clip box, each pixel at
// most once per call. Device coordinates may lie anywhere in the 32-bit range:
// arithmetic runs in 64-bit integers, 128-bit products or doubles, and only
// rows inside the clip box are visited, so a figure far outside costs no more
// than one inside; a wide ellipse's outline is walked only where its pieces
// can reach the clip box.
#pragma once

#include <span>

#include "platform/portable/gdi/span_fill.h"
#include "platform/portable/win32_subset.h"

namespace wmark::portable {

// The pixels a figure may reach: columns 0 .. widthPx - 1, rows 0 .. heightPx - 1.
struct ClipBox {
  int widthPx = 0;
  int heightPx = 0;
};

// Closed polygons: the last vertex joins the first. Every vertex is ink.
void StrokeThinPolygon(std::span<const POINT> vertices, ClipBox clip, SpanSink& sink);
void StrokeWidePolygon(std::span<const POINT> vertices, int penWidthPx, ClipBox clip, SpanSink& sink);
// Alternate (even-odd) rule, sampled at pixel centres; the left and top edges
// belong to the interior, the right and bottom ones do not.
void FillPolygon(std::span<const POINT> vertices, ClipBox clip, SpanSink& sink);

// `box` has left < right and top < bottom. The thin outline lies in the
// columns left .. right - 1 and the rows top .. bottom - 1 (a narrow one may
// stop short of its top and bottom rows; a one-pixel box has none).
void StrokeThinEllipse(const RECT& box, ClipBox clip, SpanSink& sink);
void StrokeWideEllipse(const RECT& box, int penWidthPx, ClipBox clip, SpanSink& sink);
void FillEllipse(const RECT& box, ClipBox clip, SpanSink& sink);

}  // namespace wmark::portable
