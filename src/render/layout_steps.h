// The steps of the layout pass that live in their own files, and the values
// of the pass that they share. Only the render files include this.
#pragma once

#include <cstdint>

#include "render/frame_quad.h"
#include "render/render_watermark.h"

// Values of one layout pass, computed in its first steps and read by the
// frame, edge-placement, tile-step and row-step steps.
struct LayoutValues {
  int textWidth;
  std::int32_t fontHeightPx;
  double cosA;
  double sinA;
  std::int32_t textRunX;
  std::int32_t textRunY;
  std::int32_t halfRunX;
  std::int32_t halfRunY;
  POINT anchor;
};

// The font height in pixels, as the font is asked for: fontSize x
// resolution / 72, the 32-bit product first, then the signed division.
std::int32_t FontHeightPx(const WatermarkJob* job);

// The margin between an edge placement's frame quad and the canvas edges.
constexpr std::int32_t edgeMargin = 10;

// Frame and edge placement (frame_placement.cpp).
HGDIOBJ SelectHollowBrush(HDC dc, HBRUSH* hollowBrush);
void BuildFrameQuads(const WatermarkJob* job, const LayoutValues* values, Quad* frameQuad, Quad* innerQuad);
void PlaceAtEdge(WatermarkJob* job, Quad* frameQuad, Quad* innerQuad);
void DrawFrame(HDC dc, const WatermarkJob* job, const Quad* frameQuad, const Quad* innerQuad);
void ReleaseHollowBrush(HDC dc, HGDIOBJ previousBrush, HBRUSH hollowBrush);
