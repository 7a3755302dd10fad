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

// Draws the tiled pattern onto the canvas held by memoryDC, in place of the
// single text.
void DrawTiledPattern(WatermarkJob* job, HDC memoryDC, HDC screenDC, HFONT font,
                      const BITMAPINFOHEADER* canvasHeader, const WCHAR* text, int textLength);
