// What a render computed, for a person debugging a job: the values the
// layout pass and the tiled pattern worked with, which live only inside
// them. When a trace is set the passes fill it in as they go; nothing in the
// render reads it back.
//
// Apart from it, a few controls that change how a render goes without
// changing its output: drawing every copy of a tiled pattern, and a hook on
// the font the mapper chose.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "render/frame_quad.h"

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
  int quadrant;      // tiled placement only: 1..4
  long long copies;  // tiled placement only: TextOutW calls of both sweeps
  bool patternMade;
  POINT coverExtent;  // tiled placement only: the W x H the sweeps cover
};

struct LayoutControls {
  // The sweeps draw every copy they place, also those that cannot reach the
  // canvas: the output is the same, only slower, which is how the shorter
  // walk is held against the full one.
  bool everyCopy;
  // Called once with the memory context while the job's font is selected in
  // it, right after the text is measured: the font the mapper chose is known
  // only to that context.
  void (*fontSelected)(HDC dc, void* context);
  void* fontSelectedContext;
};

// The trace and the controls of the renders in this scope (either may be
// null); on leaving it, those that were set before.
struct ScopedLayoutTrace {
  explicit ScopedLayoutTrace(LayoutTrace* trace, const LayoutControls* controls = nullptr);
  ~ScopedLayoutTrace();
  ScopedLayoutTrace(const ScopedLayoutTrace&) = delete;
  ScopedLayoutTrace& operator=(const ScopedLayoutTrace&) = delete;

 private:
  LayoutTrace* previousTrace_;
  const LayoutControls* previousControls_;
};

// What the render in progress fills in and follows; null when nothing is set.
LayoutTrace* CurrentLayoutTrace();
const LayoutControls* CurrentLayoutControls();
