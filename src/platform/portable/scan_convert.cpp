// The scan converter behind pens and brushes (see scan_convert.h).
//
// Every figure is a set of parts (thin segments, pen capsules, a pen ring,
// the rows of an ellipse) that each know the columns they cover on a given
// row. One sweep walks the visible rows, asks the parts that reach each row,
// and merges their columns into spans. Nothing is sampled pixel by pixel over
// a bounding box.
#include "platform/portable/scan_convert.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

#include "platform/integer_division.h"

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
class RowSpans {
 public:
  RowSpans(ClipBox clip, SpanSink& sink) : clip_(clip), sink_(sink) {}

  // Columns first .. last; both are whole numbers (or infinite), clipped here
  // before they become integers.
  void AddColumns(double first, double last) {
    if (!(first <= last)) return;  // also refuses NaN
    first = std::max(first, 0.0);
    last = std::min(last, clip_.widthPx - 1.0);
    if (first > last) return;
    runs_.push_back({static_cast<int>(first), static_cast<int>(last)});
  }
  // The columns whose centres lie in [lo, hi].
  void AddCentres(double lo, double hi) { AddColumns(std::ceil(lo), std::floor(hi)); }

  void Emit(int y) {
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
};

// Walks the visible rows in order. Parts are sorted by their first row and
// kept in an active list while they last, so a row only asks the parts that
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

// ------------------------------------------------------------------ pen parts
// A straight piece of a wide pen: the segment A-B swept by a disc. It is
// convex, so each row meets it in one interval: the union of what the row
// cuts from the two end discs and from the band between them.
struct Capsule {
  double ax, ay, bx, by, radius;
  RowRange rows;

  void AddRow(int y, RowSpans& spans) const {
    double lo = kInfinity;
    double hi = -kInfinity;
    const auto take = [&](double from, double to) {
      lo = std::min(lo, from);
      hi = std::max(hi, to);
    };
    const double r2 = radius * radius;
    for (const auto& [px, py] : {std::pair{ax, ay}, std::pair{bx, by}}) {
      const double e = y - py;
      const double s = r2 - e * e;
      if (s >= 0.0) {
        const double h = std::sqrt(s);
        take(px - h, px + h);
      }
    }
    const double dx = bx - ax;
    const double dy = by - ay;
    const double length2 = dx * dx + dy * dy;
    const double e = y - ay;
    if (length2 > 0.0) {
      if (dy == 0.0) {
        if (e * e <= r2) take(std::min(ax, bx), std::max(ax, bx));
      } else {
        // With u = x - ax: across the band |dx e - dy u| <= r |AB|, along it
        // 0 <= dx u + dy e <= |AB|^2.
        const double reach = radius * std::sqrt(length2);
        double u0 = (dx * e - reach) / dy;
        double u1 = (dx * e + reach) / dy;
        if (u0 > u1) std::swap(u0, u1);
        bool along = true;
        if (dx == 0.0) {
          along = dy > 0.0 ? (e >= 0.0 && e <= dy) : (e <= 0.0 && e >= dy);
        } else {
          double p0 = -dy * e / dx;
          double p1 = (length2 - dy * e) / dx;
          if (p0 > p1) std::swap(p0, p1);
          u0 = std::max(u0, p0);
          u1 = std::min(u1, p1);
        }
        if (along && u0 <= u1) take(ax + u0, ax + u1);
      }
    }
    if (lo <= hi) spans.AddCentres(lo, hi);
  }
};

void AddCapsule(std::vector<Capsule>& parts, double ax, double ay, double bx, double by, double radius,
                ClipBox clip) {
  if (std::max(ax, bx) + radius < 0.0 || std::min(ax, bx) - radius > clip.widthPx - 1.0) return;
  const RowRange rows = CentreRows(std::min(ay, by) - radius, std::max(ay, by) + radius, clip);
  if (!rows.Empty()) parts.push_back({ax, ay, bx, by, radius, rows});
}

// A wide pen on a circle: the centres whose distance d from the circle's
// centre has inner <= d <= outer. With inner <= 0 there is no hole.
struct Ring {
  double cx, cy, outer, inner;
  RowRange rows;

  void AddRow(int y, RowSpans& spans) const {
    const double e = y - cy;
    const double outerSpan = outer * outer - e * e;
    if (outerSpan < 0.0) return;
    const double ho = std::sqrt(outerSpan);
    const double innerSpan = inner > 0.0 ? inner * inner - e * e : -1.0;
    if (innerSpan > 0.0) {
      const double hi = std::sqrt(innerSpan);
      spans.AddCentres(cx - ho, cx - hi);
      spans.AddCentres(cx + hi, cx + ho);
    } else {
      spans.AddCentres(cx - ho, cx + ho);
    }
  }
};

// The disc of a w-pixel pen, and where its centre sits relative to the thin
// path: half a pixel up and left for an even w, so the extra pixel of an even
// pen falls on the left and top.
double PenRadius(int penWidthPx) { return penWidthPx / 2.0; }
double PenShift(int penWidthPx) { return penWidthPx % 2 == 0 ? 0.5 : 0.0; }

// ------------------------------------------------------------------- ellipses
// The thin path of Ellipse(box): through the centres of the columns left and
// right - 1 and of the rows top and bottom - 1.
struct EllipsePath {
  double cx, cy, a, b;
};

EllipsePath PathOf(const RECT& box) {
  const double left = box.left, right = box.right, top = box.top, bottom = box.bottom;
  return {(left + right - 1.0) / 2.0, (top + bottom - 1.0) / 2.0, (right - left - 1.0) / 2.0,
          (bottom - top - 1.0) / 2.0};
}

// Half the width of the ellipse path at height t (|t| <= b) from its centre.
double HalfWidthAt(const EllipsePath& p, double t) { return p.a * std::sqrt(p.b * p.b - t * t) / p.b; }

// A thin ellipse takes, in every column, the pixel nearest the curve above and
// below the centre, and in every row the pixel nearest it left and right; a
// tie goes toward the centre, which keeps the figure symmetric and inside the
// box. Where the curve is flat the row pixels repeat the column ones and where
// it is steep the other way round, so the union is one pixel per step and
// never leaves a gap. Worked out here row by row.
void ThinEllipseRow(const EllipsePath& p, int y, RowSpans& spans) {
  const double e = y - p.cy;
  // The columns whose upper (v = -e) or lower (v = e) pixel falls on this
  // row: curve height h(dx) with v - 1/2 < h <= v + 1/2, so that
  // HalfWidthAt(v + 1/2) <= |dx| < HalfWidthAt(v - 1/2).
  for (const double v : {-e, e}) {
    const double nearEdge = v + 0.5;
    const double farEdge = v - 0.5;
    if (nearEdge < 0.0 || farEdge >= p.b) continue;
    const double lo = nearEdge >= p.b ? 0.0 : HalfWidthAt(p, nearEdge);
    const double hiOpen = farEdge < 0.0 ? kInfinity : HalfWidthAt(p, farEdge);
    spans.AddColumns(std::ceil(p.cx + lo), std::min(std::floor(p.cx + p.a), std::ceil(p.cx + hiOpen) - 1.0));
    spans.AddColumns(std::max(std::ceil(p.cx - p.a), std::floor(p.cx - hiOpen) + 1.0), std::floor(p.cx - lo));
  }
  const double k = HalfWidthAt(p, e);
  const double right = std::ceil(p.cx + k - 0.5);
  const double left = std::floor(p.cx - k + 0.5);
  spans.AddColumns(right, right);
  spans.AddColumns(left, left);
}

// Segments for a wide pen on a non-circular ellipse: chords between points of
// equal angular step, within 1/16 px of the curve. The count is capped at
// 65,536, which keeps that tolerance up to semi-axes of about 50 million
// pixels; beyond, the chords are coarser near the ends of the major axis.
// Only chords that can reach the clip box become parts.
std::vector<Capsule> FlattenedEllipse(const EllipsePath& p, double radius, ClipBox clip) {
  constexpr double kTolerancePx = 1.0 / 16.0;
  constexpr double kMaxChords = 65536.0;
  const double major = std::max({p.a, p.b, 1.0});
  const double step = std::sqrt(8.0 * kTolerancePx / major);
  const double wanted = std::ceil(2.0 * std::numbers::pi / step / 4.0) * 4.0;
  const int chords = static_cast<int>(std::clamp(wanted, 8.0, kMaxChords));
  const auto vertex = [&](int i) {
    // The four axis points exactly, so that the pen's extent is exact there.
    const int quarter = chords / 4;
    if (i % quarter == 0) {
      switch ((i / quarter) % 4) {
        case 0: return std::pair{p.cx + p.a, p.cy};
        case 1: return std::pair{p.cx, p.cy + p.b};
        case 2: return std::pair{p.cx - p.a, p.cy};
        default: return std::pair{p.cx, p.cy - p.b};
      }
    }
    const double phi = 2.0 * std::numbers::pi * i / chords;
    return std::pair{p.cx + p.a * std::cos(phi), p.cy + p.b * std::sin(phi)};
  };
  std::vector<Capsule> parts;
  auto [x0, y0] = vertex(0);
  for (int i = 1; i <= chords; ++i) {
    const auto [x1, y1] = vertex(i);
    AddCapsule(parts, x0, y0, x1, y1, radius, clip);
    x0 = x1;
    y0 = y1;
  }
  return parts;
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
  const double radius = PenRadius(penWidthPx);
  const double shift = PenShift(penWidthPx);
  std::vector<Capsule> parts;
  for (std::size_t i = 0; i < vertices.size(); ++i) {
    const POINT& a = vertices[i];
    const POINT& b = vertices[(i + 1) % vertices.size()];
    AddCapsule(parts, a.x - shift, a.y - shift, b.x - shift, b.y - shift, radius, clip);
  }
  SweepRows(parts, clip, sink);
}

void FillPolygon(std::span<const POINT> vertices, ClipBox clip, SpanSink& sink) {
  if (vertices.size() < 3) return;
  double top = kInfinity;
  double bottom = -kInfinity;
  for (const POINT& v : vertices) {
    top = std::min(top, static_cast<double>(v.y));
    bottom = std::max(bottom, static_cast<double>(v.y));
  }
  const RowRange rows = CentreRows(top, bottom, clip);
  RowSpans spans(clip, sink);
  std::vector<double> crossings;
  for (int y = rows.first; y <= rows.last; ++y) {
    crossings.clear();
    for (std::size_t i = 0; i < vertices.size(); ++i) {
      const POINT& a = vertices[i];
      const POINT& b = vertices[(i + 1) % vertices.size()];
      // An edge owns its upper end and not its lower one, so a vertex row
      // counts each edge through it once.
      if ((a.y <= y && y < b.y) || (b.y <= y && y < a.y)) {
        const double ay = a.y, ax = a.x;
        crossings.push_back(ax + (y - ay) * (static_cast<double>(b.x) - ax) / (static_cast<double>(b.y) - ay));
      }
    }
    std::sort(crossings.begin(), crossings.end());
    for (std::size_t i = 0; i + 1 < crossings.size(); i += 2) {
      spans.AddColumns(std::ceil(crossings[i]), std::ceil(crossings[i + 1]) - 1.0);
    }
    spans.Emit(y);
  }
}

// ------------------------------------------------------------------- ellipses
void StrokeThinEllipse(const RECT& box, ClipBox clip, SpanSink& sink) {
  const EllipsePath p = PathOf(box);
  if (p.a == 0.0 || p.b == 0.0) {
    // A box one pixel wide or high: the outline is a straight run.
    std::vector<ThinSegment> parts{MakeThinSegment(box.left, box.top, std::int64_t{box.right} - 1,
                                                   std::int64_t{box.bottom} - 1, clip)};
    SweepRows(parts, clip, sink);
    return;
  }
  const RowRange rows = CentreRows(p.cy - p.b, p.cy + p.b, clip);
  RowSpans spans(clip, sink);
  for (int y = rows.first; y <= rows.last; ++y) {
    ThinEllipseRow(p, y, spans);
    spans.Emit(y);
  }
}

void StrokeWideEllipse(const RECT& box, int penWidthPx, ClipBox clip, SpanSink& sink) {
  EllipsePath p = PathOf(box);
  const double radius = PenRadius(penWidthPx);
  p.cx -= PenShift(penWidthPx);
  p.cy -= PenShift(penWidthPx);
  if (p.a == p.b) {
    // A circle: the swept disc makes an exact ring.
    std::vector<Ring> parts{{p.cx, p.cy, p.a + radius, p.a - radius,
                             CentreRows(p.cy - p.a - radius, p.cy + p.a + radius, clip)}};
    SweepRows(parts, clip, sink);
    return;
  }
  std::vector<Capsule> parts = FlattenedEllipse(p, radius, clip);
  SweepRows(parts, clip, sink);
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
