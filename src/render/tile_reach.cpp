// The quadrant table of the tiled pattern, and the walk of its sweeps: every
// copy, or only the copies whose origin lies in a box.
#include "render/tile_reach.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "render/exact_arithmetic.h"

namespace {

bool Holds(Bound bound, long long v) {
  switch (bound.sense) {
    case Bound::below: return v < bound.value;
    case Bound::above: return v > bound.value;
    case Bound::none: break;
  }
  return true;
}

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

constexpr long long kEveryIndex = std::numeric_limits<long long>::max();

// How many of the positions s, s + d, s + 2d, ... keep within the bound
// before the first that does not; kEveryIndex when none ever leaves it.
long long LeadingWithin(long long s, long long d, Bound::Sense sense, long long value) {
  switch (sense) {
    case Bound::below:
      if (s >= value) return 0;
      return d <= 0 ? kEveryIndex : (value - s + d - 1) / d;
    case Bound::above:
      if (s <= value) return 0;
      return d >= 0 ? kEveryIndex : (s - value - d - 1) / -d;
    case Bound::none: break;
  }
  return kEveryIndex;
}

// A walk ends where its next position would leave the 32-bit range.
long long LeadingRepresentable(long long s, long long d) {
  return std::min(LeadingWithin(s, d, Bound::below, std::numeric_limits<std::int32_t>::max() + 1LL),
                  LeadingWithin(s, d, Bound::above, std::numeric_limits<std::int32_t>::min() - 1LL));
}

// Positions placed by a walk from (sx, sy) by (dx, dy) while both bounds hold.
long long WalkLength(long long sx, long long sy, long long dx, long long dy, Bound bx, Bound by) {
  return std::min({LeadingWithin(sx, dx, bx.sense, bx.value), LeadingWithin(sy, dy, by.sense, by.value),
                   LeadingRepresentable(sx, dx), LeadingRepresentable(sy, dy)});
}

// The indices n whose position s + n*d lies in lo..hi, both ends included;
// empty when first > last.
struct IndexRange {
  long long first;
  long long last;
};

IndexRange IndicesWithin(long long s, long long d, long long lo, long long hi) {
  if (d == 0) return s >= lo && s <= hi ? IndexRange{0, kEveryIndex} : IndexRange{0, -1};
  if (d > 0) return IndexRange{CeilDiv(lo - s, d), FloorDiv(hi - s, d)};
  return IndexRange{CeilDiv(s - hi, -d), FloorDiv(s - lo, -d)};
}

// The rows of a sweep that can hold a copy with its origin in the box.
IndexRange RowsNearBox(const Sweep* sweep, POINT copyMove, const OriginBox* box, long long rows) {
  const long long sx = sweep->firstRowStart.x, sy = sweep->firstRowStart.y;
  const long long rx = sweep->rowMove.x, ry = sweep->rowMove.y;
  const long long mx = copyMove.x, my = copyMove.y;
  IndexRange nearby{0, rows - 1};
  const long long cross = rx * my - ry * mx;
  if (cross != 0) {
    // Row j and copy k lie at start + j*rowMove + k*copyMove; the rows that
    // reach the box lie between the rows through its corners.
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (long long cx : {box->x0, box->x1}) {
      for (long long cy : {box->y0, box->y1}) {
        const double j = (static_cast<double>(cx - sx) * static_cast<double>(my) -
                          static_cast<double>(cy - sy) * static_cast<double>(mx)) /
                         static_cast<double>(cross);
        lo = std::min(lo, j);
        hi = std::max(hi, j);
      }
    }
    // The products are rounded to doubles: widen by more than they can be off.
    const double slack = 2.0 + 1e-9 * std::max(std::abs(lo), std::abs(hi));
    const double last = static_cast<double>(rows - 1);
    nearby.first = static_cast<long long>(std::clamp(std::floor(lo - slack), 0.0, last + 1.0));
    nearby.last = static_cast<long long>(std::clamp(std::ceil(hi + slack), -1.0, last));
  } else if (mx == 0 && my == 0) {
    // Copies that never move: each row is its first copy alone.
    const IndexRange alongX = IndicesWithin(sx, rx, box->x0, box->x1);
    const IndexRange alongY = IndicesWithin(sy, ry, box->y0, box->y1);
    nearby.first = std::max({nearby.first, alongX.first, alongY.first});
    nearby.last = std::min({nearby.last, alongX.last, alongY.last});
  }
  // Otherwise the rows follow the copies' own line, and each row is looked at.
  return nearby;
}

constexpr Bound kNoBound{Bound::none, 0};

// The quadrants, in the order of their numbers: where the first row of each
// sweep starts, how rows and copies move, and the strict bounds that end
// them. The covered area runs from (0, 0) to (W + tx, H + ty); each quadrant
// starts at the corner from which its text runs into that area.
QuadrantSweeps QuadrantOne(TileSteps s, std::int32_t W, std::int32_t right, std::int32_t bottom) {
  return QuadrantSweeps{
      .copyMove = {s.tx, Neg32(s.ty)},
      .first = {.runs = s.ry != 0,
                .firstRowStart = {0, bottom},
                .rowMove = {Neg32(s.rx), Neg32(s.ry)},
                .rowX = kNoBound,
                .rowY = {Bound::above, 0},
                .copyX = {Bound::below, right},
                .copyY = {Bound::above, 0}},
      // Rows that go on past the top are bounded by x alone; if their copies
      // move along y only, they end where y leaves the area.
      .second = {.runs = s.rx != 0,
                 .firstRowStart = {s.rx, Add32(bottom, s.ry)},
                 .rowMove = {s.rx, s.ry},
                 .rowX = {Bound::below, W},
                 .rowY = kNoBound,
                 .copyX = {Bound::below, right},
                 .copyY = s.tx == 0 ? Bound{Bound::above, 0} : kNoBound},
  };
}

QuadrantSweeps QuadrantTwo(TileSteps s, std::int32_t right, std::int32_t bottom) {
  return QuadrantSweeps{
      .copyMove = {Neg32(s.tx), Neg32(s.ty)},
      .first = {.runs = s.ry != 0,
                .firstRowStart = {right, bottom},
                .rowMove = {s.rx, Neg32(s.ry)},
                .rowX = kNoBound,
                .rowY = {Bound::above, 0},
                .copyX = {Bound::above, 0},
                .copyY = {Bound::above, 0}},
      .second = {.runs = s.rx != 0,
                 .firstRowStart = {Sub32(right, s.rx), Add32(bottom, s.ry)},
                 .rowMove = {Neg32(s.rx), s.ry},
                 .rowX = {Bound::above, 0},
                 .rowY = kNoBound,
                 .copyX = {Bound::above, 0},
                 .copyY = {Bound::above, 0}},
  };
}

QuadrantSweeps QuadrantThree(TileSteps s, std::int32_t right, std::int32_t bottom) {
  return QuadrantSweeps{
      .copyMove = {Neg32(s.tx), s.ty},
      .first = {.runs = s.ry != 0,
                .firstRowStart = {right, 0},
                .rowMove = {s.rx, s.ry},
                .rowX = kNoBound,
                .rowY = {Bound::below, bottom},
                .copyX = {Bound::above, 0},
                .copyY = {Bound::below, bottom}},
      // Rows that go on past the bottom are bounded by x alone; if their
      // copies move along y only, they end where y leaves the area.
      .second = {.runs = s.rx != 0,
                 .firstRowStart = {Sub32(right, s.rx), Neg32(s.ry)},
                 .rowMove = {Neg32(s.rx), Neg32(s.ry)},
                 .rowX = {Bound::above, 0},
                 .rowY = kNoBound,
                 .copyX = {Bound::above, 0},
                 .copyY = s.tx == 0 ? Bound{Bound::below, bottom} : kNoBound},
  };
}

QuadrantSweeps QuadrantFour(TileSteps s, std::int32_t W, std::int32_t H, std::int32_t right, std::int32_t bottom) {
  return QuadrantSweeps{
      .copyMove = {s.tx, s.ty},
      .first = {.runs = s.ry != 0,
                .firstRowStart = {0, 0},
                .rowMove = {Neg32(s.rx), s.ry},
                .rowX = kNoBound,
                .rowY = {Bound::below, H},
                .copyX = {Bound::below, right},
                .copyY = {Bound::below, bottom}},
      .second = {.runs = s.rx != 0,
                 .firstRowStart = {s.rx, Neg32(s.ry)},
                 .rowMove = {s.rx, Neg32(s.ry)},
                 .rowX = {Bound::below, W},
                 .rowY = kNoBound,
                 .copyX = {Bound::below, right},
                 .copyY = {Bound::below, bottom}},
  };
}

}  // namespace

int Quadrant(int angle) {
  if (angle >= 0 && angle < 180) return angle < 90 ? 1 : 2;
  if (angle < -90 || angle == 180) return 3;
  return 4;
}

QuadrantSweeps SweepsOfQuadrant(int quadrant, TileSteps steps, std::int32_t coverWidth, std::int32_t coverHeight) {
  const std::int32_t right = Add32(coverWidth, steps.tx);
  const std::int32_t bottom = Add32(coverHeight, steps.ty);
  switch (quadrant) {
    case 1: return QuadrantOne(steps, coverWidth, right, bottom);
    case 2: return QuadrantTwo(steps, right, bottom);
    case 3: return QuadrantThree(steps, right, bottom);
    default: return QuadrantFour(steps, coverWidth, coverHeight, right, bottom);
  }
}

long long VisitEveryCopy(const Sweep* sweep, POINT copyMove, CopyVisitor visit, void* context) {
  long long copies = 0;
  if (!sweep->runs) return copies;
  const bool copiesAdvance = copyMove.x != 0 || copyMove.y != 0;
  POINT start = sweep->firstRowStart;
  while (Holds(sweep->rowX, start.x) && Holds(sweep->rowY, start.y)) {
    POINT at = start;
    while (Holds(sweep->copyX, at.x) && Holds(sweep->copyY, at.y)) {
      visit(at, context);
      ++copies;
      if (!copiesAdvance) break;
      if (!MoveWithin(&at.x, copyMove.x) || !MoveWithin(&at.y, copyMove.y)) break;
    }
    if (!MoveWithin(&start.x, sweep->rowMove.x) || !MoveWithin(&start.y, sweep->rowMove.y)) break;
  }
  return copies;
}

long long VisitCopiesInBox(const Sweep* sweep, POINT copyMove, const OriginBox* box, CopyVisitor visit,
                           void* context) {
  long long copies = 0;
  if (!sweep->runs) return copies;
  const long long sx = sweep->firstRowStart.x, sy = sweep->firstRowStart.y;
  const long long rx = sweep->rowMove.x, ry = sweep->rowMove.y;
  const long long mx = copyMove.x, my = copyMove.y;
  const bool copiesAdvance = mx != 0 || my != 0;
  // A running sweep always moves its rows, so the 32-bit range ends them.
  const long long rows = WalkLength(sx, sy, rx, ry, sweep->rowX, sweep->rowY);
  const IndexRange nearby = RowsNearBox(sweep, copyMove, box, rows);
  for (long long j = nearby.first; j <= nearby.last; ++j) {
    const long long startX = sx + j * rx;
    const long long startY = sy + j * ry;
    long long placed = 0;
    if (copiesAdvance) {
      placed = WalkLength(startX, startY, mx, my, sweep->copyX, sweep->copyY);
    } else {
      placed = Holds(sweep->copyX, startX) && Holds(sweep->copyY, startY) ? 1 : 0;
    }
    const IndexRange alongX = IndicesWithin(startX, mx, box->x0, box->x1);
    const IndexRange alongY = IndicesWithin(startY, my, box->y0, box->y1);
    const long long first = std::max({0LL, alongX.first, alongY.first});
    const long long last = std::min({placed - 1, alongX.last, alongY.last});
    for (long long k = first; k <= last; ++k) {
      visit(POINT{static_cast<LONG>(startX + k * mx), static_cast<LONG>(startY + k * my)}, context);
      ++copies;
    }
  }
  return copies;
}
