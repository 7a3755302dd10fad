// Watermark rendering: the render pass, the layout pass, the frame and edge
// placement, the tiled pattern and the output bitmap file.
//
// Plain procedures over the WatermarkJob record. Results travel in the
// record's working storage (textOrigin, tileStep, rowStep) and in the pixels;
// nothing is returned.
//
// Units: canvas pixels, origin at the top-left pixel, x right, y down; points
// are 1/72 inch; angles whole degrees counter-clockwise; colours COLORREF.
#pragma once

#include <cstdint>

#include "job/watermark_job.h"
#include "platform/platform.h"

// cos(k degrees) to six decimals for k = 0..180.
extern const double DegreeCosineTable[181];

// The table cosine of a whole number of degrees, -360..360.
double DegreeCosine(int degrees);

// Renders one job into the output file at outputPath (a NUL-terminated
// UTF-16 path). On return the record holds its stored values again, except
// its working storage.
void RenderWatermark(WatermarkJob* job, LPCWSTR outputPath);

// The layout pass: computes textOrigin and tileStep (and rowStep for the
// tiled placement) into the record and draws the frame into dc.
void LayoutWatermark(WatermarkJob* job, HDC dc, int textWidth);

// A quad: four corners in a fixed order (see frame_placement.cpp).
struct Quad {
  POINT corner[4];
};

// Draws the closed outline of one quad with its own 5-pixel pen.
void DrawFrameQuad(HDC dc, const WatermarkJob* job, const Quad* quad);

// Draws the tiled pattern onto the canvas held by memoryDC, in place of the
// single text.
void DrawTiledPattern(WatermarkJob* job, HDC memoryDC, HDC screenDC, HFONT font,
                      const BITMAPINFOHEADER* canvasHeader, const WCHAR* text, int textLength);

// ----------------------------------------------------------- what was computed
// A person debugging a job wants to see the values the layout pass worked
// with, which live only inside it. When a trace is set, the passes fill it in
// as they go; nothing reads it back.
struct LayoutTrace {
  int textWidth;
  int textLength;
  int fontHeightPx;
  int angle;
  double cosA;
  double sinA;
  std::int32_t textRunX;
  std::int32_t textRunY;
  POINT anchor;
  POINT textOriginBeforeShift;
  int frameStyle;
  Quad frameQuad;
  bool hasInnerQuad;
  Quad innerQuad;
  POINT edgeShift;
  bool canvasMade;
  int quadrant;     // tiled placement only: 1..4
  long long copies;  // tiled placement only: TextOutW calls of both sweeps
  bool patternMade;
  POINT coverExtent;  // tiled placement only: the W x H the sweeps cover
  // When set before the render, the sweeps draw every copy they place, also
  // those that cannot reach into the pattern bitmap: the output is the same,
  // only slower, which is how the shorter walk is held against the full one.
  bool everyCopy;
  // When set, called once with the memory context while the job's font is
  // selected in it, right after the text is measured: the font the mapper
  // chose is known only to that context.
  void (*fontSelected)(HDC dc, void* context);
  void* fontSelectedContext;
};

// Sets (or, with nullptr, clears) the trace that the next render fills.
void SetLayoutTrace(LayoutTrace* trace);
LayoutTrace* CurrentLayoutTrace();
