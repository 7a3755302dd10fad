// The scan converter behind pens and brushes (see scan_convert.h).
//
// Every figure is a set of parts (thin segments, the dots and segment pieces
// of a wide pen, the rows of an ellipse) that each know the columns they
// cover on a given row. One sweep walks the visible rows, asks the parts that
// reach each row, and merges their columns into spans. Nothing is sampled pixel by pixel over
// a bounding box.
#include "platform/portable/gdi/scan_convert.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "platform/integer_division.h"
#include "platform/portable/gdi/call_log.h"

namespace wmark::portable {
namespace {

// Exact products of two coordinate differences (each up to 2^33) for the thin
// line rule; the compilers the portable build supports all provide it.
__extension__ typedef __int128 Int128;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// ----------------------------------------------------------------- row spans
struct RowRange {
  int first = 0;
  int last = -1;
  [[nodiscard]] bool Empty() const { return first > last; }
};

// The rows whose centres lie in [top, bottom], inside the clip box.
RowRange CentreRows(double top, double bottom, ClipBox clip) {
  if (!(top <= bottom) || bottom < 0.0 || top > clip.heightPx - 1.0) return {};
  return {static_cast<int>(std::ceil(std::max(top, 0.0))),
          static_cast<int>(std::floor(std::min(bottom, clip.heightPx - 1.0)))};
}

// Gathers the column runs that a figure's parts cover on one row, then hands
// them to the sink sorted and merged, so that no pixel is sent twice.
//
// With the call log on, each figure's work is logged when it is done:
// "Swept ROWS RUNS", the rows it asked for and the column runs its parts
// offered (clipped ones too), so that a test sees that a figure far outside
// the bitmap costs what its visible part costs.
class RowSpans {
 public:
  RowSpans(ClipBox clip, SpanSink& sink) : clip_(clip), sink_(sink) {}
  RowSpans(const RowSpans&) = delete;
  RowSpans& operator=(const RowSpans&) = delete;
  ~RowSpans() {
    if (rowsAsked_ > 0 || runsOffered_ > 0) LogCall("Swept", rowsAsked_, runsOffered_);
  }

  // Columns first .. last; both are whole numbers (or infinite), clipped here
  // before they become integers.
  void AddColumns(double first, double last) {
    ++runsOffered_;
    if (!(first <= last)) return;  // also refuses NaN
    first = std::max(first, 0.0);
    last = std::min(last, clip_.widthPx - 1.0);
    if (first > last) return;
    runs_.push_back({static_cast<int>(first), static_cast<int>(last)});
  }
  // The columns whose centres lie in [lo, hi].
  void AddCentres(double lo, double hi) { AddColumns(std::ceil(lo), std::floor(hi)); }

  void Emit(int y) {
    ++rowsAsked_;
    if (runs_.empty()) return;
    std::sort(runs_.begin(), runs_.end(), [](const Run& a, const Run& b) { return a.first < b.first; });
    Run current = runs_.front();
    for (const Run& run : runs_) {
      if (run.first <= current.last + 1) {
        current.last = std::max(current.last, run.last);
      } else {
        sink_.Span(y, current.first, current.last - current.first + 1);
        current = run;
      }
    }
    sink_.Span(y, current.first, current.last - current.first + 1);
    runs_.clear();
  }

 private:
  struct Run {
    int first;
    int last;
  };
  ClipBox clip_;
  SpanSink& sink_;
  std::vector<Run> runs_;
  std::int64_t rowsAsked_ = 0;
  std::int64_t runsOffered_ = 0;
};

// Walks the visible rows in order. Parts are sorted by their first row and
// held in an active list while they last, so a row only asks the parts that
// reach it.
template <class Part>
void SweepRows(std::vector<Part>& parts, ClipBox clip, SpanSink& sink) {
  std::erase_if(parts, [](const Part& part) { return part.rows.Empty(); });
  if (parts.empty()) return;
  std::sort(parts.begin(), parts.end(),
            [](const Part& a, const Part& b) { return a.rows.first < b.rows.first; });
  int lastRow = 0;
  for (const Part& part : parts) lastRow = std::max(lastRow, part.rows.last);

  RowSpans spans(clip, sink);
  std::vector<const Part*> active;
  std::size_t next = 0;
  for (int y = parts.front().rows.first; y <= lastRow; ++y) {
    if (active.empty() && next < parts.size()) y = std::max(y, parts[next].rows.first);
    while (next < parts.size() && parts[next].rows.first <= y) active.push_back(&parts[next++]);
    std::erase_if(active, [y](const Part* part) { return part->rows.last < y; });
    for (const Part* part : active) part->AddRow(y, spans);
    spans.Emit(y);
  }
}

// -------------------------------------------------------------- thin segments
// One pixel per step along the major axis, the pixel nearest the line, with
// exact integer rounding (a tie goes to the larger minor coordinate). The
// segment is stored in one direction only, so A-B and B-A give the same pixels.
struct ThinSegment {
  std::int64_t x0, y0, x1, y1;
  bool xMajor;
  RowRange rows;

  void AddRow(int y, RowSpans& spans) const {
    const Int128 dx = x1 - x0;
    const Int128 dy = y1 - y0;
    if (!xMajor) {
      // Steep: exactly one pixel on each row, x0 + round(j * dx / dy).
      const Int128 j = y - y0;
      const Int128 x = x0 + FloorDiv(2 * j * dx + dy, 2 * dy);
      spans.AddColumns(static_cast<double>(x), static_cast<double>(x));
      return;
    }
    if (dy == 0) {
      spans.AddColumns(static_cast<double>(x0), static_cast<double>(x1));
      return;
    }
    // Column x0 + i lies on row y0 + k when (2k - 1) dx <= 2 i dy < (2k + 1) dx.
    const Int128 k = y - y0;
    Int128 lo;
    Int128 hi;
    if (dy > 0) {
      lo = CeilDiv((2 * k - 1) * dx, 2 * dy);
      hi = CeilDiv((2 * k + 1) * dx, 2 * dy) - 1;
    } else {
      lo = FloorDiv((2 * k + 1) * dx, 2 * dy) + 1;
      hi = FloorDiv((2 * k - 1) * dx, 2 * dy);
    }
    lo = std::max<Int128>(lo, 0);
    hi = std::min<Int128>(hi, dx);
    if (lo <= hi) spans.AddColumns(static_cast<double>(x0 + lo), static_cast<double>(x0 + hi));
  }
};

ThinSegment MakeThinSegment(std::int64_t ax, std::int64_t ay, std::int64_t bx, std::int64_t by, ClipBox clip) {
  const std::int64_t dx = bx - ax;
  const std::int64_t dy = by - ay;
  const bool xMajor = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
  if ((xMajor && dx < 0) || (!xMajor && dy < 0)) {
    std::swap(ax, bx);
    std::swap(ay, by);
  }
  ThinSegment segment{ax, ay, bx, by, xMajor, {}};
  const double left = static_cast<double>(std::min(ax, bx));
  const double right = static_cast<double>(std::max(ax, bx));
  if (right >= 0.0 && left <= clip.widthPx - 1.0) {
    segment.rows = CentreRows(static_cast<double>(std::min(ay, by)), static_cast<double>(std::max(ay, by)), clip);
  }
  return segment;
}

// ----------------------------------------------------------- polygon rows
// Polygons are filled by the alternate rule, sampled at pixel centres: an edge
// owns its upper end and not its lower one, and a crossing at x covers the
// columns from ceil(x) on. Exact in integers.

// Where edge A-B crosses row y: ceil(ax + (y - ay)(bx - ax) / (by - ay)).
template <class Vertex>
bool EdgeCrossing(const Vertex& a, const Vertex& b, std::int64_t y, std::int64_t& column) {
  const std::int64_t ay = a.y, by = b.y;
  if (!((ay <= y && y < by) || (by <= y && y < ay))) return false;
  const std::int64_t down = y - ay, across = std::int64_t{b.x} - a.x, height = by - ay;
  // Both factors below 2^31 (every figure on a bitmap): the product fits 64
  // bits, and a 128-bit division is many times slower.
  constexpr std::int64_t kSmall = std::int64_t{1} << 31;
  if (down > -kSmall && down < kSmall && across > -kSmall && across < kSmall) {
    column = a.x + CeilDiv(down * across, height);
  } else {
    column = static_cast<std::int64_t>(a.x + CeilDiv(Int128{down} * across, Int128{height}));
  }
  return true;
}

// Sorted crossings pair up into runs of columns.
void AddCrossingRuns(std::span<std::int64_t> crossings, RowSpans& spans) {
  std::sort(crossings.begin(), crossings.end());
  for (std::size_t i = 0; i + 1 < crossings.size(); i += 2) {
    spans.AddColumns(static_cast<double>(crossings[i]), static_cast<double>(crossings[i + 1]) - 1.0);
  }
}

// ------------------------------------------------------------------- ellipses
// The thin path of Ellipse(box): through the centres of the columns left and
// right - 1 and of the rows top and bottom - 1.
struct EllipsePath {
  double cx, cy, a, b;
};

EllipsePath PathOf(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom) {
  const auto l = static_cast<double>(left), t = static_cast<double>(top), r = static_cast<double>(right),
             b = static_cast<double>(bottom);
  return {(l + r - 1.0) / 2.0, (t + b - 1.0) / 2.0, (r - l - 1.0) / 2.0, (b - t - 1.0) / 2.0};
}
EllipsePath PathOf(const RECT& box) { return PathOf(box.left, box.top, box.right, box.bottom); }

// Half the width of the ellipse path at height t (|t| <= b) from its centre.
double HalfWidthAt(const EllipsePath& p, double t) { return p.a * std::sqrt(p.b * p.b - t * t) / p.b; }

// A thin circle takes, in every column, the pixel nearest the curve above and
// below the centre, and in every row the pixel nearest it left and right; a
// tie goes toward the centre, which keeps the figure symmetric and inside the
// box (this is what the platform's walk below gives for a circle; an ellipse
// too large to walk is drawn the same way). Where the curve is flat the row pixels repeat the column ones and where
// it is steep the other way round, so the union is one pixel per step and
// never leaves a gap. Worked out here row by row: `add(first, last)` gets
// runs of whole-numbered columns, which may overlap.
template <class Add>
void ThinEllipseRow(const EllipsePath& p, std::int64_t y, Add add) {
  const double e = static_cast<double>(y) - p.cy;
  // The columns whose upper (v = -e) or lower (v = e) pixel falls on this
  // row: curve height h(dx) with v - 1/2 < h <= v + 1/2, so that
  // HalfWidthAt(v + 1/2) <= |dx| < HalfWidthAt(v - 1/2).
  for (const double v : {-e, e}) {
    const double nearEdge = v + 0.5;
    const double farEdge = v - 0.5;
    if (nearEdge < 0.0 || farEdge >= p.b) continue;
    const double lo = nearEdge >= p.b ? 0.0 : HalfWidthAt(p, nearEdge);
    const double hiOpen = farEdge < 0.0 ? kInfinity : HalfWidthAt(p, farEdge);
    add(std::ceil(p.cx + lo), std::min(std::floor(p.cx + p.a), std::ceil(p.cx + hiOpen) - 1.0));
    add(std::max(std::ceil(p.cx - p.a), std::floor(p.cx - hiOpen) + 1.0), std::floor(p.cx - lo));
  }
  const double k = HalfWidthAt(p, e);
  const double right = std::ceil(p.cx + k - 0.5);
  const double left = std::floor(p.cx - k + 0.5);
  add(right, right);
  add(left, left);
}

// The thin outline of an ellipse that is not a circle, as the platform walks
// it: from the ends of the middle row (or rows) toward the top and bottom,
// one pixel per step, mirrored into the four quadrants, each step taken by
// the sign of an integer error term (a step down when twice the error is at
// most the row term, a step inward when it is at least the column term).
// The walk ends when the columns meet, so a narrow ellipse may stop short of
// its box's top and bottom rows. `visit(x, y)` may see a pixel twice. Boxes
// at least 3 pixels wide and high; the cost is one step per pixel, so it
// serves boxes up to kWalkedSpanPx across and high together.
constexpr std::int64_t kWalkedSpanPx = std::int64_t{1} << 21;

bool WalksThinOutline(const RECT& box) {
  const std::int64_t width = std::int64_t{box.right} - box.left;
  const std::int64_t height = std::int64_t{box.bottom} - box.top;
  return width != height && width >= 3 && height >= 3 && width + height <= kWalkedSpanPx;
}

template <class Visit>
void WalkThinEllipse(const RECT& box, Visit visit) {
  std::int64_t x0 = box.left, x1 = std::int64_t{box.right} - 1;
  const Int128 a = x1 - x0, b = std::int64_t{box.bottom} - 1 - box.top, odd = b & 1;
  Int128 columnTerm = 4 * (1 - a) * b * b;
  Int128 rowTerm = 4 * (odd + 1) * a * a;
  Int128 error = columnTerm + rowTerm + odd * a * a;
  std::int64_t y0 = box.top + static_cast<std::int64_t>((b + 1) / 2);
  std::int64_t y1 = y0 - static_cast<std::int64_t>(odd);
  const Int128 columnStep = 8 * b * b, rowStep = 8 * a * a;
  do {
    visit(x1, y0);
    visit(x0, y0);
    visit(x0, y1);
    visit(x1, y1);
    const Int128 twice = 2 * error;
    if (twice <= rowTerm) {
      ++y0;
      --y1;
      rowTerm += rowStep;
      error += rowTerm;
    }
    if (twice >= columnTerm) {
      ++x0;
      --x1;
      columnTerm += columnStep;
      error += columnTerm;
    }
  } while (x0 <= x1);
}

// The pixels of a walked outline that lie in the given columns and rows,
// each once, by row and then column.
std::vector<std::pair<std::int64_t, std::int64_t>> WalkedPixels(const RECT& box, std::int64_t left,
                                                                std::int64_t right, std::int64_t top,
                                                                std::int64_t bottom) {
  std::vector<std::pair<std::int64_t, std::int64_t>> pixels;  // (y, x)
  if (box.right - 1 < left || box.left > right || box.bottom - 1 < top || box.top > bottom) return pixels;
  WalkThinEllipse(box, [&](std::int64_t x, std::int64_t y) {
    if (x >= left && x <= right && y >= top && y <= bottom) pixels.emplace_back(y, x);
  });
  std::sort(pixels.begin(), pixels.end());
  pixels.erase(std::unique(pixels.begin(), pixels.end()), pixels.end());
  return pixels;
}

// ---------------------------------------------------------------- wide pens
// The platform builds a wide pen's figure from pieces, all painted in the
// pen colour: a round dot at every point of the path and a four-sided piece
// along every segment between two points. Each piece is scan-converted on its
// own and the sweep merges them, so overlaps cost nothing.

// The dot of a w-pixel pen: the filled thin ellipse of the w x w box whose
// top-left pixel is (-floor(w/2), -floor(w/2)) from the point. Its rows are
// worked out once per figure (for any width a figure can use on a bitmap;
// wider pens work each row out as it is asked for).
class PenDot {
 public:
  explicit PenDot(int penWidthPx)
      : above_(penWidthPx / 2),
        below_(penWidthPx / 2 + penWidthPx % 2 - 1),  // floor((w + 1) / 2) - 1 without overflow
        path_(PathOf(-std::int64_t{above_}, -std::int64_t{above_}, std::int64_t{below_} + 1,
                     std::int64_t{below_} + 1)) {
    constexpr int kTabledWidthPx = 4096;
    if (penWidthPx <= kTabledWidthPx) {
      for (int dy = -above_; dy <= below_; ++dy) table_.push_back(Work(dy));
    }
  }
  [[nodiscard]] int Above() const { return above_; }
  [[nodiscard]] int Below() const { return below_; }

  // The columns, relative to the point, on row dy (-Above() <= dy <= Below()).
  [[nodiscard]] std::pair<double, double> Columns(std::int64_t dy) const {
    if (!table_.empty()) return table_[static_cast<std::size_t>(dy + above_)];
    return Work(dy);
  }

 private:
  [[nodiscard]] std::pair<double, double> Work(std::int64_t dy) const {
    double first = kInfinity;
    double last = -kInfinity;
    ThinEllipseRow(path_, dy, [&](double from, double to) {
      if (from > to) return;
      first = std::min(first, from);
      last = std::max(last, to);
    });
    return {first, last};
  }

  int above_;
  int below_;
  EllipsePath path_;
  std::vector<std::pair<double, double>> table_;
};

struct Corner {
  std::int64_t x, y;
};

// One piece of a wide pen: the dots of a run of points along one row or down
// one column (corners 0 and 1 are its first and last point, a single dot when
// they are equal), or the four-sided piece of a segment (scan-converted as a
// polygon).
struct PenPiece {
  const PenDot* dot = nullptr;  // null for a segment piece
  std::array<Corner, 4> corners{};
  RowRange rows;

  void AddRow(int y, RowSpans& spans) const {
    if (dot) {
      // Along a row each row of the dot just grows by the run's length. Down
      // a column, row y meets the dots y - last.y to y - first.y rows away;
      // every dot row holds the middle column and the rows grow toward the
      // middle, so the widest of them is the one nearest the middle.
      const Corner& from = corners[0];
      const Corner& to = corners[1];
      const std::int64_t nearest = std::clamp<std::int64_t>(0, std::max<std::int64_t>(y - to.y, -dot->Above()),
                                                            std::min<std::int64_t>(y - from.y, dot->Below()));
      const auto [first, last] = dot->Columns(nearest);
      spans.AddColumns(static_cast<double>(from.x) + first, static_cast<double>(to.x) + last);
      return;
    }
    std::array<std::int64_t, 4> crossings{};
    std::size_t count = 0;
    for (std::size_t i = 0; i < corners.size(); ++i) {
      if (EdgeCrossing(corners[i], corners[(i + 1) % corners.size()], y, crossings[count])) ++count;
    }
    AddCrossingRuns(std::span(crossings.data(), count), spans);
  }
};

// Rows first .. last, as far as they lie in the clip box.
RowRange ClippedRows(std::int64_t first, std::int64_t last, ClipBox clip) {
  first = std::max<std::int64_t>(first, 0);
  last = std::min<std::int64_t>(last, clip.heightPx - 1);
  if (first > last) return {};
  return {static_cast<int>(first), static_cast<int>(last)};
}

class WidePen {
 public:
  WidePen(int penWidthPx, ClipBox clip) : width_(penWidthPx), dot_(penWidthPx), clip_(clip) {}

  void AddDot(Corner at) { AddDots(at, at); }

  // The dots of the points from `first` to `last`, one row or one column,
  // first.x <= last.x and first.y <= last.y.
  void AddDots(Corner first, Corner last) {
    if (last.x + dot_.Above() < 0 || first.x - dot_.Above() > clip_.widthPx - 1) return;
    const RowRange rows = ClippedRows(first.y - dot_.Above(), last.y + dot_.Below(), clip_);
    if (!rows.Empty()) pieces_.push_back({&dot_, {first, last}, rows});
  }

  // The piece of the segment A-B. An axis-aligned segment is a plain band w
  // pixels across whose top (or left) lies w/2 before the path. Otherwise the
  // ends move at right angles to the segment by the pen's extent across it,
  // floor(w |dy| / length) + 1 pixels in x and floor(w |dx| / length) + 1 in
  // y, split into halves; the side toward +x takes the larger half of each.
  void AddSegment(std::int64_t ax, std::int64_t ay, std::int64_t bx, std::int64_t by) {
    const std::int64_t dx = bx - ax;
    const std::int64_t dy = by - ay;
    if (dx == 0 && dy == 0) return;
    std::array<Corner, 4> c;
    if (dy == 0) {
      const std::int64_t top = ay - width_ / 2, lo = std::min(ax, bx), hi = std::max(ax, bx) + 1;
      c = {Corner{lo, top}, Corner{hi, top}, Corner{hi, top + width_}, Corner{lo, top + width_}};
    } else if (dx == 0) {
      const std::int64_t left = ax - width_ / 2, lo = std::min(ay, by), hi = std::max(ay, by) + 1;
      c = {Corner{left, lo}, Corner{left + width_, lo}, Corner{left + width_, hi}, Corner{left, hi}};
    } else {
      const auto fdx = static_cast<double>(dx), fdy = static_cast<double>(dy);
      const double length = std::sqrt(fdx * fdx + fdy * fdy);
      const auto acrossX = static_cast<std::int64_t>(std::floor(width_ * std::abs(fdy) / length)) + 1;
      const auto acrossY = static_cast<std::int64_t>(std::floor(width_ * std::abs(fdx) / length)) + 1;
      // The perpendicular (-dy, dx) or its opposite, whichever points to +x.
      const std::int64_t signY = (dy < 0) == (dx > 0) ? 1 : -1;
      const Corner wide{acrossX - acrossX / 2, signY * (acrossY - acrossY / 2)};
      const Corner narrow{-(acrossX / 2), -signY * (acrossY / 2)};
      c = {Corner{ax + wide.x, ay + wide.y}, Corner{bx + wide.x, by + wide.y}, Corner{bx + narrow.x, by + narrow.y},
           Corner{ax + narrow.x, ay + narrow.y}};
    }
    std::int64_t left = c[0].x, right = c[0].x, top = c[0].y, bottom = c[0].y;
    for (const Corner& corner : c) {
      left = std::min(left, corner.x);
      right = std::max(right, corner.x);
      top = std::min(top, corner.y);
      bottom = std::max(bottom, corner.y);
    }
    if (right - 1 < 0 || left > clip_.widthPx - 1) return;
    const RowRange rows = ClippedRows(top, bottom - 1, clip_);
    if (!rows.Empty()) pieces_.push_back({nullptr, c, rows});
  }

  void Paint(SpanSink& sink) { SweepRows(pieces_, clip_, sink); }

  // How far outside the clip box a point of the path can still put ink on it.
  [[nodiscard]] std::int64_t Reach() const { return std::int64_t{width_} + 2; }

 private:
  int width_;
  PenDot dot_;
  ClipBox clip_;
  std::vector<PenPiece> pieces_;
};

// The thin outline of an ellipse as the closed path a wide pen widens: one
// point per outline pixel, in order around the centre, limited to the pixels
// within `reach` of the clip box (an outline far larger than the bitmap is
// never walked in full). Pairs of neighbouring pixels are its segments.
void WidenThinEllipse(const RECT& box, ClipBox clip, WidePen& pen) {
  const std::int64_t reach = pen.Reach();
  const std::int64_t windowLeft = -reach, windowRight = clip.widthPx - 1 + reach;
  const std::int64_t windowTop = -reach, windowBottom = clip.heightPx - 1 + reach;
  const EllipsePath p = PathOf(box);
  std::vector<Corner> pixels;
  const auto addRun = [&](std::int64_t y, double first, double last) {
    first = std::max(first, static_cast<double>(windowLeft));
    last = std::min(last, static_cast<double>(windowRight));
    for (auto x = static_cast<std::int64_t>(first); static_cast<double>(x) <= last; ++x) pixels.push_back({x, y});
  };
  const bool straight = p.a == 0.0 || p.b == 0.0;
  if (WalksThinOutline(box)) {
    for (const auto& [y, x] : WalkedPixels(box, windowLeft, windowRight, windowTop, windowBottom)) {
      pixels.push_back({x, y});
    }
  } else {
    const std::int64_t top = std::max<std::int64_t>(box.top, windowTop);
    const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{box.bottom} - 1, windowBottom);
    std::vector<std::pair<double, double>> runs;
    for (std::int64_t y = top; y <= bottom; ++y) {
      if (straight) {
        // A box one pixel wide or high: the outline is a straight run.
        if (p.b == 0.0) addRun(y, box.left, static_cast<double>(box.right) - 1.0);
        else addRun(y, box.left, box.left);
        continue;
      }
      runs.clear();
      ThinEllipseRow(p, y, [&](double first, double last) {
        if (first <= last) runs.emplace_back(first, last);
      });
      std::sort(runs.begin(), runs.end());
      double coveredTo = -kInfinity;
      for (auto [first, last] : runs) {
        first = std::max(first, coveredTo + 1.0);
        if (first <= last) addRun(y, first, last);
        coveredTo = std::max(coveredTo, last);
      }
    }
  }
  // The outline's points walked, for the call log: those near the bitmap only.
  LogCall("Walked", static_cast<std::int64_t>(pixels.size()));
  if (!straight) {
    // In order around the centre, as the outline is walked.
    std::vector<std::pair<double, std::size_t>> order(pixels.size());
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      order[i] = {std::atan2(static_cast<double>(pixels[i].y) - p.cy, static_cast<double>(pixels[i].x) - p.cx), i};
    }
    std::sort(order.begin(), order.end());
    std::vector<Corner> walked(pixels.size());
    for (std::size_t i = 0; i < order.size(); ++i) walked[i] = pixels[order[i].second];
    pixels = std::move(walked);
  }
  // The dots, a run of points along one row or down one column at a time.
  std::size_t runStart = 0;
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const bool last = i + 1 == pixels.size();
    if (!last) {
      const Corner& start = pixels[runStart];
      const Corner& here = pixels[i];
      const Corner& next = pixels[i + 1];
      const std::int64_t stepX = next.x - here.x, stepY = next.y - here.y;
      const bool axisStep = std::abs(stepX) + std::abs(stepY) == 1;
      // A run keeps the direction of its first step.
      const bool sameWay = i == runStart || (stepX == here.x - pixels[i - 1].x && stepY == here.y - pixels[i - 1].y);
      if (axisStep && sameWay && (start.x == next.x || start.y == next.y)) continue;
    }
    const Corner& a = pixels[runStart];
    const Corner& b = pixels[i];
    pen.AddDots({std::min(a.x, b.x), std::min(a.y, b.y)}, {std::max(a.x, b.x), std::max(a.y, b.y)});
    runStart = i + 1;
  }
  for (std::size_t i = 0; pixels.size() >= 2 && i < pixels.size(); ++i) {
    const Corner& a = pixels[i];
    const Corner& b = pixels[(i + 1) % pixels.size()];
    // Only neighbours are consecutive points of the outline; a gap is where
    // the walk left the neighbourhood of the bitmap. The band of a step along
    // an axis lies inside the two dots (each dot's middle column and row span
    // the pen's width), so only diagonal steps add a piece of their own.
    if (std::abs(b.x - a.x) == 1 && std::abs(b.y - a.y) == 1) pen.AddSegment(a.x, a.y, b.x, b.y);
  }
}

}  // namespace

// ------------------------------------------------------------------- polygons
void StrokeThinPolygon(std::span<const POINT> vertices, ClipBox clip, SpanSink& sink) {
  std::vector<ThinSegment> parts;
  parts.reserve(vertices.size());
  for (std::size_t i = 0; i < vertices.size(); ++i) {
    const POINT& a = vertices[i];
    const POINT& b = vertices[(i + 1) % vertices.size()];
    parts.push_back(MakeThinSegment(a.x, a.y, b.x, b.y, clip));
  }
  SweepRows(parts, clip, sink);
}

void StrokeWidePolygon(std::span<const POINT> vertices, int penWidthPx, ClipBox clip, SpanSink& sink) {
  WidePen pen(penWidthPx, clip);
  for (std::size_t i = 0; i < vertices.size(); ++i) {
    const POINT& a = vertices[i];
    const POINT& b = vertices[(i + 1) % vertices.size()];
    pen.AddDot({a.x, a.y});
    pen.AddSegment(a.x, a.y, b.x, b.y);
  }
  pen.Paint(sink);
}

void FillPolygon(std::span<const POINT> vertices, ClipBox clip, SpanSink& sink) {
  if (vertices.size() < 3) return;
  std::int64_t top = vertices[0].y;
  std::int64_t bottom = vertices[0].y;
  for (const POINT& v : vertices) {
    top = std::min<std::int64_t>(top, v.y);
    bottom = std::max<std::int64_t>(bottom, v.y);
  }
  const RowRange rows = ClippedRows(top, bottom - 1, clip);
  RowSpans spans(clip, sink);
  std::vector<std::int64_t> crossings;
  for (int y = rows.first; y <= rows.last; ++y) {
    crossings.clear();
    for (std::size_t i = 0; i < vertices.size(); ++i) {
      std::int64_t column = 0;
      if (EdgeCrossing(vertices[i], vertices[(i + 1) % vertices.size()], y, column)) crossings.push_back(column);
    }
    AddCrossingRuns(crossings, spans);
    spans.Emit(y);
  }
}

// ------------------------------------------------------------------- ellipses
void StrokeThinEllipse(const RECT& box, ClipBox clip, SpanSink& sink) {
  const EllipsePath p = PathOf(box);
  // The platform draws no thin outline in a one-pixel box (a wide pen still
  // puts its dot there).
  if (p.a == 0.0 && p.b == 0.0) return;
  if (p.a == 0.0 || p.b == 0.0) {
    // A box one pixel wide or high: the outline is a straight run.
    std::vector<ThinSegment> parts{MakeThinSegment(box.left, box.top, std::int64_t{box.right} - 1,
                                                   std::int64_t{box.bottom} - 1, clip)};
    SweepRows(parts, clip, sink);
    return;
  }
  RowSpans spans(clip, sink);
  if (WalksThinOutline(box)) {
    const auto pixels = WalkedPixels(box, 0, clip.widthPx - 1, 0, clip.heightPx - 1);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      const auto [y, x] = pixels[i];
      spans.AddColumns(static_cast<double>(x), static_cast<double>(x));
      if (i + 1 == pixels.size() || pixels[i + 1].first != y) spans.Emit(static_cast<int>(y));
    }
    return;
  }
  // Circles (and ellipses too large to walk) row by row.
  const RowRange rows = CentreRows(p.cy - p.b, p.cy + p.b, clip);
  for (int y = rows.first; y <= rows.last; ++y) {
    ThinEllipseRow(p, y, [&](double first, double last) { spans.AddColumns(first, last); });
    spans.Emit(y);
  }
}

void StrokeWideEllipse(const RECT& box, int penWidthPx, ClipBox clip, SpanSink& sink) {
  WidePen pen(penWidthPx, clip);
  WidenThinEllipse(box, clip, pen);
  pen.Paint(sink);
}

void FillEllipse(const RECT& box, ClipBox clip, SpanSink& sink) {
  const EllipsePath p = PathOf(box);
  if (p.a <= 0.0 || p.b <= 0.0) return;  // a straight run has no inside
  const RowRange rows = CentreRows(p.cy - p.b, p.cy + p.b, clip);
  RowSpans spans(clip, sink);
  for (int y = rows.first; y <= rows.last; ++y) {
    const double half = HalfWidthAt(p, std::min(std::abs(y - p.cy), p.b));
    spans.AddCentres(p.cx - half, p.cx + half);
    spans.Emit(y);
  }
}

}  // namespace wmark::portable
