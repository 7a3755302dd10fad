// The sweeps of the tiled pattern as plain records, and which of the copies
// they place can reach a window of the pattern bitmap. Pure arithmetic: no
// drawing context, no font; the tiled pattern draws what these visit.
//
// Units: pattern-bitmap pixels, x right, y down; every position is a signed
// 32-bit value as the sweeps compute it.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// A strict bound on one coordinate: the coordinate must stay below (or
// above) the value. `none` bounds nothing.
struct Bound {
  enum Sense { none, below, above } sense = none;
  std::int32_t value = 0;
};

// One sweep of rows: whether it runs, its first row start, the move from
// one row start to the next, the row condition on the row start and the
// copy condition on the copy position.
struct Sweep {
  bool runs = false;
  POINT firstRowStart{};
  POINT rowMove{};
  Bound rowX;
  Bound rowY;
  Bound copyX;
  Bound copyY;
};

// A quadrant's two sweeps, drawn first then second, and the move from one
// copy of a row to the next.
struct QuadrantSweeps {
  POINT copyMove{};
  Sweep first;
  Sweep second;
};

// The absolute tile and row steps.
struct TileSteps {
  std::int32_t tx = 0;
  std::int32_t ty = 0;
  std::int32_t rx = 0;
  std::int32_t ry = 0;
};

// The quadrant of the angle: 0..179 is 1 below 90 and 2 from 90 on; below
// -90 and exactly 180 is 3; every other angle is 4.
int Quadrant(int angle);

// The sweeps of a quadrant over the cover extent coverWidth x coverHeight.
QuadrantSweeps SweepsOfQuadrant(int quadrant, TileSteps steps, std::int32_t coverWidth, std::int32_t coverHeight);

// The copy origins, both ends included, from which a copy can reach a window.
struct OriginBox {
  long long x0 = 0;
  long long y0 = 0;
  long long x1 = 0;
  long long y1 = 0;
};

// Called once per copy, in the order the sweep places them.
using CopyVisitor = void (*)(POINT at, void* context);

// Every copy the sweep places, as the sweep rule walks them; a row whose
// copy position would not move ends after its first copy, and a move that
// would leave the 32-bit range ends its row or the sweep. Returns the count.
long long VisitEveryCopy(const Sweep* sweep, POINT copyMove, CopyVisitor visit, void* context);

// The same copies, restricted to those whose origin lies in the box, found
// by division instead of walking: the rows and the copies of a row are
// arithmetic sequences. Returns the count.
long long VisitCopiesInBox(const Sweep* sweep, POINT copyMove, const OriginBox* box, CopyVisitor visit,
                           void* context);
