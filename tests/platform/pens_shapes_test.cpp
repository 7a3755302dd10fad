// Pens, brushes, Ellipse and Polygon: the figures the platform was measured to
// draw, clipping far outside the bitmap, and the scan converter against a
// brute-force point-sampling reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/portable/call_log.h"
#include "platform/portable/scan_convert.h"
#include "support/dib_section.h"

namespace {

using wmark::portable::ClipBox;
using wmark::portable::EnableCallLog;
using wmark::portable::TakeCallLog;
using wmark::portable::SpanSink;
using Rgb = std::array<std::uint8_t, 3>;  // as stored: B, G, R

template <class... Parts>
std::string Text(const Parts&... parts) {
  std::ostringstream out;
  (out << ... << parts);
  return out.str();
}

// Distinct R, G and B so that a swapped channel shows.
constexpr COLORREF kPenColor = 0x00C08040;
constexpr COLORREF kBrushColor = 0x00306090;
constexpr Rgb kPenBytes{0xC0, 0x80, 0x40};
constexpr Rgb kBrushBytes{0x30, 0x60, 0x90};
constexpr Rgb kWhite{0xFF, 0xFF, 0xFF};
constexpr std::uint8_t kPadding = 0x5A;
constexpr int kMin = std::numeric_limits<int>::min();
constexpr int kMax = std::numeric_limits<int>::max();

// ------------------------------------------------------------------ fixtures
// A white 24-bit DIB section selected into a memory context, its row padding
// set to a marker that no drawing may touch.
class Canvas {
 public:
  Canvas(int widthPx, int heightPx) : section_(widthPx, heightPx) {
    for (int row = 0; row < heightPx; ++row) {
      std::uint8_t* stored = section_.bits() + static_cast<std::ptrdiff_t>(row) * section_.stride();
      std::memset(stored, 0xFF, static_cast<std::size_t>(widthPx) * 3);
      std::memset(stored + widthPx * 3, kPadding, static_cast<std::size_t>(section_.stride() - widthPx * 3));
    }
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  [[nodiscard]] HDC Dc() const { return section_.dc(); }
  [[nodiscard]] int Width() const { return section_.width(); }
  [[nodiscard]] int Height() const { return section_.height(); }

  // Draws with a new pen and brush selected for this call only; returns what
  // the shape call returned.
  BOOL Draw(int penStyle, int penWidthPx, UINT brushStyle, const std::function<BOOL(HDC)>& shape) {
    HPEN pen = CreatePen(penStyle, penWidthPx, kPenColor);
    const LOGBRUSH logBrush{brushStyle, kBrushColor, 0};
    HBRUSH brush = CreateBrushIndirect(&logBrush);
    HDC dc = section_.dc();
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    const BOOL result = shape(dc);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);
    return result;
  }

  // y counts down from the top row; the section stores its rows bottom-up.
  [[nodiscard]] Rgb At(int x, int y) const {
    const std::uint8_t* p = section_.Pixel(x, y);
    return {p[0], p[1], p[2]};
  }
  [[nodiscard]] bool Ink(int x, int y) const { return At(x, y) == kPenBytes; }
  [[nodiscard]] bool PaddingIntact() const {
    for (int row = 0; row < Height(); ++row) {
      for (int i = Width() * 3; i < section_.stride(); ++i) {
        if (section_.bits()[static_cast<std::ptrdiff_t>(row) * section_.stride() + i] != kPadding) return false;
      }
    }
    return true;
  }
  // Every colour that appears.
  [[nodiscard]] std::set<Rgb> Colours() const {
    std::set<Rgb> colours;
    for (int y = 0; y < Height(); ++y) {
      for (int x = 0; x < Width(); ++x) colours.insert(At(x, y));
    }
    return colours;
  }

 private:
  wmark::test::DibSection section_;
};

struct Box {
  int x0, x1, y0, y1;  // inclusive
  bool operator==(const Box&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Box& b) {
  return out << "x " << b.x0 << ".." << b.x1 << " y " << b.y0 << ".." << b.y1;
}

Box InkBox(const Canvas& canvas) {
  Box box{kMax, kMin, kMax, kMin};
  for (int y = 0; y < canvas.Height(); ++y) {
    for (int x = 0; x < canvas.Width(); ++x) {
      if (!canvas.Ink(x, y)) continue;
      box = {std::min(box.x0, x), std::max(box.x1, x), std::min(box.y0, y), std::max(box.y1, y)};
    }
  }
  return box;
}

using Runs = std::vector<std::pair<int, int>>;

// Runs of ink along row `line` (or along column `line`).
Runs InkRuns(const Canvas& canvas, int line, bool alongColumn) {
  Runs runs;
  const int length = alongColumn ? canvas.Height() : canvas.Width();
  for (int i = 0; i < length; ++i) {
    if (!(alongColumn ? canvas.Ink(line, i) : canvas.Ink(i, line))) continue;
    if (!runs.empty() && runs.back().second == i - 1) {
      runs.back().second = i;
    } else {
      runs.emplace_back(i, i);
    }
  }
  return runs;
}

// A figure: an Ellipse box, or Polygon vertices when `polygon` is not empty.
struct Figure {
  RECT ellipse{};
  std::vector<POINT> polygon;

  BOOL operator()(HDC dc) const {
    if (!polygon.empty()) return Polygon(dc, polygon.data(), static_cast<int>(polygon.size()));
    return Ellipse(dc, ellipse.left, ellipse.top, ellipse.right, ellipse.bottom);
  }
  [[nodiscard]] Figure Moved(int dx, int dy) const {
    Figure moved = *this;
    moved.ellipse = {ellipse.left + dx, ellipse.top + dy, ellipse.right + dx, ellipse.bottom + dy};
    for (POINT& v : moved.polygon) v = {v.x + dx, v.y + dy};
    return moved;
  }
};

Figure EllipseFigure(int l, int t, int r, int b) { return {{l, t, r, b}, {}}; }
Figure PolygonFigure(std::vector<POINT> points) { return {{}, std::move(points)}; }

const std::vector<POINT> kAxisRectangle{{100, 150}, {500, 150}, {500, 450}, {100, 450}};
// The same 400 x 300 rectangle turned by 30 degrees about its centre.
const std::vector<POINT> kTurnedRectangle{{52, 270}, {398, 70}, {548, 330}, {202, 530}};

// ------------------------------------------------- the platform's figures
struct Probe {
  int x, y;
  bool ink;
};

struct MeasuredCase {
  const char* name;
  Figure figure;
  int penWidthPx;
  Box inkBox;
  int bandLine;  // the row through the figure's centre (and, for a circle, the column)
  Runs bands;    // ink along that line; empty when not measured
  std::vector<Probe> probes;
};

TEST(PensAndShapes, DrawTheMeasuredFigures) {
  const std::vector<MeasuredCase> cases = {
      {"ellipse w1", EllipseFigure(82, 82, 518, 518), 1, {82, 517, 82, 517}, 300, {{82, 82}, {517, 517}}, {}},
      {"ellipse w0", EllipseFigure(82, 82, 518, 518), 0, {82, 517, 82, 517}, 300, {{82, 82}, {517, 517}}, {}},
      {"ellipse w5", EllipseFigure(82, 82, 518, 518), 5, {80, 519, 80, 519}, 300, {{80, 84}, {515, 519}}, {}},
      {"ellipse w16", EllipseFigure(82, 82, 518, 518), 16, {74, 524, 74, 524}, 300, {{74, 89}, {509, 524}}, {}},
      {"ellipse w17", EllipseFigure(82, 82, 518, 518), 17, {74, 525, 74, 525}, 300, {{74, 90}, {509, 525}}, {}},
      {"ellipse odd size w17", EllipseFigure(82, 82, 519, 519), 17, {74, 526, 74, 526}, 300,
       {{74, 90}, {510, 526}}, {}},
      {"small ellipse w17", EllipseFigure(100, 100, 130, 130), 17, {92, 137, 92, 137}, 115,
       {{92, 108}, {121, 137}}, {}},
      {"polygon w1", PolygonFigure(kAxisRectangle), 1, {100, 500, 150, 450}, 300, {{100, 100}, {500, 500}},
       {{100, 150, true}, {500, 150, true}, {500, 450, true}, {100, 450, true}, {101, 151, false}}},
      {"polygon w4", PolygonFigure(kAxisRectangle), 4, {98, 501, 148, 451}, 300, {{98, 101}, {498, 501}}, {}},
      {"polygon w5", PolygonFigure(kAxisRectangle), 5, {98, 502, 148, 452}, 300, {{98, 102}, {498, 502}},
       {{98, 148, false}, {99, 148, true}, {98, 149, true}, {502, 452, false}, {501, 452, true}}},
      {"polygon w17", PolygonFigure(kAxisRectangle), 17, {92, 508, 142, 458}, 300, {{92, 108}, {492, 508}},
       {{97, 142, false}, {98, 142, true}, {92, 150, true}}},
      {"turned polygon w1", PolygonFigure(kTurnedRectangle), 1, {52, 548, 70, 530}, 0, {}, {}},
      {"turned polygon w5", PolygonFigure(kTurnedRectangle), 5, {50, 550, 68, 532}, 0, {}, {}},
      {"turned polygon w17", PolygonFigure(kTurnedRectangle), 17, {44, 556, 62, 538}, 0, {}, {}},
  };
  for (const MeasuredCase& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas canvas(600, 600);
    ASSERT_TRUE(canvas.Draw(PS_SOLID, c.penWidthPx, BS_HOLLOW, c.figure));
    EXPECT_EQ(InkBox(canvas), c.inkBox);
    // The pen paints its own colour only, and the hollow brush nothing.
    EXPECT_EQ(canvas.Colours(), (std::set<Rgb>{kWhite, kPenBytes}));
    EXPECT_EQ(canvas.At(300, 300), kWhite);
    if (!c.bands.empty()) {
      EXPECT_EQ(InkRuns(canvas, c.bandLine, false), c.bands);
      if (c.figure.polygon.empty()) {
        EXPECT_EQ(InkRuns(canvas, c.bandLine, true), c.bands);
      }
    }
    for (const Probe& p : c.probes) EXPECT_EQ(canvas.Ink(p.x, p.y), p.ink) << "pixel " << p.x << "," << p.y;
  }
}

// A slanted edge is as thick across as the pen is wide (the measured platform
// adds about a pixel there; that is not copied). Measured on the middle third
// of the edge P-Q, as runs along the minor axis times the major component.
TEST(PensAndShapes, SlantedEdgesAreThePenWidthAcross) {
  struct Case {
    Figure figure;
    POINT p, q;
    int penWidthPx;
  };
  const std::vector<Case> cases = {
      {PolygonFigure(kTurnedRectangle), {52, 270}, {398, 70}, 1},
      {PolygonFigure(kTurnedRectangle), {52, 270}, {398, 70}, 5},
      {PolygonFigure(kTurnedRectangle), {52, 270}, {398, 70}, 17},
      {PolygonFigure({{100, 100}, {400, 400}, {100, 400}}), {100, 100}, {400, 400}, 6},
      {PolygonFigure({{100, 520}, {160, 60}, {500, 560}}), {100, 520}, {160, 60}, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Text("pen width ", c.penWidthPx, ", edge from ", c.p.x, ",", c.p.y));
    Canvas canvas(600, 600);
    ASSERT_TRUE(canvas.Draw(PS_SOLID, c.penWidthPx, BS_HOLLOW, c.figure));
    const double dx = c.q.x - c.p.x, dy = c.q.y - c.p.y;
    const bool xMajor = std::abs(dx) >= std::abs(dy);
    const double majorShare = (xMajor ? std::abs(dx) : std::abs(dy)) / std::hypot(dx, dy);
    const int from = xMajor ? c.p.x : c.p.y;
    const int span = xMajor ? c.q.x - c.p.x : c.q.y - c.p.y;
    for (int step = span / 3; std::abs(step) <= std::abs(2 * span / 3); step += span > 0 ? 1 : -1) {
      const int major = from + step;
      const int minor = static_cast<int>(std::lround((xMajor ? c.p.y + step * dy / dx : c.p.x + step * dx / dy)));
      int run = 0;
      for (const auto& [first, last] : InkRuns(canvas, major, xMajor)) {
        if (first <= minor && minor <= last) run = last - first + 1;
      }
      if (c.penWidthPx == 1) {
        EXPECT_EQ(run, 1) << "one pixel per step at " << major;
      } else {
        EXPECT_NEAR(run * majorShare, c.penWidthPx, 1.0) << "at " << major;
      }
    }
  }
}

TEST(PensAndShapes, BrushesPaintTheInsideAndPensTheOutline) {
  struct Case {
    const char* name;
    int penStyle;
    UINT brushStyle;
    Rgb inside;
    Rgb outline;
    std::set<Rgb> colours;
  };
  const std::vector<Case> cases = {
      {"hollow brush", PS_SOLID, BS_HOLLOW, kWhite, kPenBytes, {kWhite, kPenBytes}},
      {"null brush, same as hollow", PS_SOLID, BS_NULL, kWhite, kPenBytes, {kWhite, kPenBytes}},
      {"solid brush", PS_SOLID, BS_SOLID, kBrushBytes, kPenBytes, {kWhite, kPenBytes, kBrushBytes}},
      {"null pen", PS_NULL, BS_SOLID, kBrushBytes, kBrushBytes, {kWhite, kBrushBytes}},
  };
  // Each figure with a pixel on its thin path, which the 5-pixel pen covers
  // and the fill reaches as well.
  const std::vector<std::pair<Figure, POINT>> figures = {
      {EllipseFigure(10, 8, 71, 41), {40, 9}},
      {PolygonFigure({{10, 8}, {70, 12}, {60, 40}, {14, 30}}), {40, 11}},
  };
  for (const Case& c : cases) {
    for (const auto& [figure, onOutline] : figures) {
      SCOPED_TRACE(std::string(c.name) + (figure.polygon.empty() ? ", ellipse" : ", polygon"));
      Canvas canvas(81, 50);
      ASSERT_TRUE(canvas.Draw(c.penStyle, 5, c.brushStyle, figure));
      EXPECT_EQ(canvas.At(40, 22), c.inside);
      EXPECT_EQ(canvas.At(onOutline.x, onOutline.y), c.outline);
      EXPECT_EQ(canvas.At(0, 0), kWhite);
      EXPECT_EQ(canvas.Colours(), c.colours);
    }
  }
}

// ------------------------------------------------------------------ clipping
// Figures that reach outside the bitmap draw exactly their visible part: the
// same as the reference figure on a canvas larger by `margin` on every side,
// cropped, and never into the row padding. An edge from one end of the
// coordinate range to the other lies on the same line as a short one and
// draws the same pixels.
TEST(PensAndShapes, ClippedFiguresEqualTheCropOfALargerCanvas) {
  struct Case {
    const char* name;
    Figure figure;
    int penWidthPx;
    Figure reference;
    int margin;
  };
  const Figure crossing = PolygonFigure({{-20, -10}, {90, 5}, {40, 60}, {-5, 45}});
  const Figure farDiagonal = PolygonFigure({{kMin, kMin}, {kMax, kMax}, {kMax, kMin}});
  const Figure nearDiagonal = PolygonFigure({{-50, -50}, {200, 200}, {200, -50}});
  const Figure circle = EllipseFigure(-40, -30, 50, 60);
  const std::vector<Case> cases = {
      {"circle over the top-left corner", circle, 17, circle, 150},
      {"thin circle over the top-left corner", circle, 1, circle, 150},
      {"ellipse over the right edge", EllipseFigure(30, 5, 140, 30), 4, EllipseFigure(30, 5, 140, 30), 150},
      {"thin ellipse over the bottom edge", EllipseFigure(5, 20, 50, 90), 0, EllipseFigure(5, 20, 50, 90), 150},
      {"polygon over every edge", crossing, 5, crossing, 150},
      {"thin polygon over every edge", crossing, 1, crossing, 150},
      {"edge from the int extremes", farDiagonal, 5, nearDiagonal, 0},
      {"even pen, edge from the int extremes", farDiagonal, 16, nearDiagonal, 0},
      {"thin edge from the int extremes", farDiagonal, 1, nearDiagonal, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas small(61, 37);
    Canvas large(61 + 2 * c.margin, 37 + 2 * c.margin);
    ASSERT_TRUE(small.Draw(PS_SOLID, c.penWidthPx, BS_HOLLOW, c.figure));
    ASSERT_TRUE(large.Draw(PS_SOLID, c.penWidthPx, BS_HOLLOW, c.reference.Moved(c.margin, c.margin)));
    int differing = 0;
    int ink = 0;
    for (int y = 0; y < small.Height(); ++y) {
      for (int x = 0; x < small.Width(); ++x) {
        if (small.At(x, y) != large.At(x + c.margin, y + c.margin)) ++differing;
        if (small.Ink(x, y)) ++ink;
      }
    }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(ink, 0);
    EXPECT_TRUE(small.PaddingIntact());
  }
}

std::vector<int> AllRows(int heightPx) {
  std::vector<int> rows(static_cast<std::size_t>(heightPx));
  for (int y = 0; y < heightPx; ++y) rows[static_cast<std::size_t>(y)] = y;
  return rows;
}

// Coordinates at the ends of the 32-bit range, far beyond the bitmap or
// wrapped through 16 bits: no overflow, nothing outside the bitmap, and the
// cost of the visible rows only.
TEST(PensAndShapes, FarOutsideCoordinatesAreClippedQuickly) {
  struct Case {
    const char* name;
    Figure figure;
    int penWidthPx;
    std::vector<int> fullRows;  // rows inked across the whole width; all other pixels stay white
  };
  const std::vector<Case> cases = {
      {"polygon at the int extremes", PolygonFigure({{kMin, kMin}, {kMax, kMin}, {kMax, kMax}, {kMin, kMax}}), 5,
       {}},
      {"thin polygon at the int extremes",
       PolygonFigure({{kMin, kMin}, {kMax, kMin}, {kMax, kMax}, {kMin, kMax}}), 1, {}},
      {"circle at the int extremes", EllipseFigure(kMin, kMin, kMax, kMax), 17, {}},
      {"thin circle at the int extremes", EllipseFigure(kMin, kMin, kMax, kMax), 1, {}},
      {"ellipse at the int extremes", EllipseFigure(kMin, -3000, kMax, 3000), 17, {}},
      {"ellipse far away", EllipseFigure(2000000, 2000000, 2600000, 2900000), 17, {}},
      {"thin ellipse far away", EllipseFigure(-2900000, 2000000, -2600000, 2900000), 1, {}},
      {"pen far wider than the canvas", PolygonFigure({{-500, -500}, {-400, -500}, {-400, -400}}), kMax,
       AllRows(37)},
      {"edges wrapped through 16 bits", PolygonFigure({{-32768, 10}, {32767, 10}, {32767, 20}, {-32768, 20}}), 5,
       {8, 9, 10, 11, 12, 18, 19, 20, 21, 22}},
      {"thin edges wrapped through 16 bits",
       PolygonFigure({{-32768, 10}, {32767, 10}, {32767, 20}, {-32768, 20}}), 1, {10, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas canvas(61, 37);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(canvas.Draw(PS_SOLID, c.penWidthPx, BS_HOLLOW, c.figure));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_LT(elapsed, std::chrono::milliseconds(250)) << "should cost the visible rows only";
    EXPECT_TRUE(canvas.PaddingIntact());
    int wrong = 0;
    for (int y = 0; y < canvas.Height(); ++y) {
      const bool full = std::find(c.fullRows.begin(), c.fullRows.end(), y) != c.fullRows.end();
      for (int x = 0; x < canvas.Width(); ++x) {
        if (canvas.At(x, y) != (full ? kPenBytes : kWhite)) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

// ------------------------------------------------------------ the contract
TEST(PensAndShapes, ObjectsAndCallsKeepThePlatformContract) {
  for (HPEN pen : {CreatePen(PS_SOLID, 0, 0), CreatePen(PS_SOLID, 17, 0), CreatePen(PS_NULL, 3, 0)}) {
    EXPECT_NE(pen, nullptr);
    EXPECT_TRUE(DeleteObject(pen));
  }
  EXPECT_EQ(CreatePen(1 /* dashed */, 1, 0), nullptr) << "only solid and null pens exist here";
  EXPECT_EQ(CreateBrushIndirect(nullptr), nullptr);
  const LOGBRUSH hatched{2, 0, 0};
  EXPECT_EQ(CreateBrushIndirect(&hatched), nullptr);

  Canvas canvas(20, 10);
  const POINT points[] = {{1, 1}, {8, 1}, {8, 8}};
  EXPECT_EQ(Ellipse(nullptr, 0, 0, 5, 5), FALSE);
  EXPECT_EQ(Polygon(nullptr, points, 3), FALSE);
  EXPECT_EQ(Polygon(canvas.Dc(), points, 1), FALSE) << "a polygon needs two vertices";
  EXPECT_EQ(Polygon(canvas.Dc(), nullptr, 3), FALSE);
  EXPECT_EQ(Ellipse(canvas.Dc(), 5, 2, 5, 9), TRUE) << "an empty box succeeds and draws nothing";
  EXPECT_EQ(canvas.At(5, 5), kWhite);
  // A new context outlines in black and fills white.
  EXPECT_EQ(Ellipse(canvas.Dc(), 9, 1, 2, 9), TRUE) << "the box may come in either order";
  EXPECT_EQ(canvas.At(2, 5), (Rgb{0, 0, 0}));
}

TEST(PensAndShapes, TheCallLogRecordsObjectsAndShapes) {
  Canvas canvas(40, 30);
  EnableCallLog(true);
  HPEN pen = CreatePen(PS_SOLID, 17, 255);
  const LOGBRUSH hollow{BS_HOLLOW, 0, 0};
  HBRUSH brush = CreateBrushIndirect(&hollow);
  EXPECT_TRUE(Ellipse(canvas.Dc(), 982, 1432, 1418, 1868));
  const POINT points[] = {{982, 1557}, {1418, 1557}, {1418, 1743}, {-982, 1743}};
  EXPECT_TRUE(Polygon(canvas.Dc(), points, 4));
  const std::vector<std::string> expected = {"CreatePen 0 17 255", "CreateBrushIndirect 1",
                                             "Ellipse 982 1432 1418 1868",
                                             "Polygon 982,1557 1418,1557 1418,1743 -982,1743"};
  EXPECT_EQ(TakeCallLog(), expected);
  EnableCallLog(false);
  DeleteObject(pen);
  DeleteObject(brush);
}

// ------------------------------------------- the scan converter, by itself
// A recording sink: every span must lie in the clip box and no pixel may come
// twice.
struct Mask {
  int width, height;
  std::vector<std::uint8_t> on;
  Mask(int w, int h) : width(w), height(h), on(static_cast<std::size_t>(w * h), 0) {}
  std::uint8_t& at(int x, int y) { return on[static_cast<std::size_t>(y * width + x)]; }
};

class RecordingSink final : public SpanSink {
 public:
  explicit RecordingSink(ClipBox clip) : mask(clip.widthPx, clip.heightPx) {}
  void Span(int y, int x, int lengthPx) override {
    if (y < 0 || y >= mask.height || x < 0 || lengthPx <= 0 || lengthPx > mask.width - x) {
      ++faults;
      return;
    }
    for (int i = 0; i < lengthPx; ++i) {
      if (mask.at(x + i, y)) ++faults;
      mask.at(x + i, y) = 1;
    }
  }
  Mask mask;
  int faults = 0;
};

std::int64_t FloorDiv(std::int64_t n, std::int64_t d) {
  const std::int64_t q = n / d;
  return (n % d != 0 && ((n < 0) != (d < 0))) ? q - 1 : q;
}

// The reference definitions, sampled pixel by pixel or walked step by step.
// Wide pens work in doubled coordinates so that every quantity is an integer.
bool WithinWidePen(std::int64_t px, std::int64_t py, const std::vector<POINT>& path, int w) {
  const std::int64_t shift = w % 2 == 0 ? 1 : 0;
  const std::int64_t w2 = std::int64_t{w} * w;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const std::int64_t ax = 2 * path[i].x - shift, ay = 2 * path[i].y - shift;
    const std::int64_t bx = 2 * path[(i + 1) % path.size()].x - shift, by = 2 * path[(i + 1) % path.size()].y - shift;
    const std::int64_t dx = bx - ax, dy = by - ay, ux = px - ax, uy = py - ay;
    const std::int64_t along = ux * dx + uy * dy, length2 = dx * dx + dy * dy;
    bool within;
    if (length2 == 0 || along <= 0) {
      within = ux * ux + uy * uy <= w2;
    } else if (along >= length2) {
      within = (px - bx) * (px - bx) + (py - by) * (py - by) <= w2;
    } else {
      const std::int64_t cross = dx * uy - dy * ux;
      within = cross * cross <= w2 * length2;
    }
    if (within) return true;
  }
  return false;
}

Mask ReferenceWidePolygon(const std::vector<POINT>& path, int w, ClipBox clip) {
  Mask mask(clip.widthPx, clip.heightPx);
  for (int y = 0; y < clip.heightPx; ++y) {
    for (int x = 0; x < clip.widthPx; ++x) mask.at(x, y) = WithinWidePen(2 * x, 2 * y, path, w) ? 1 : 0;
  }
  return mask;
}

void Plot(Mask& mask, std::int64_t x, std::int64_t y) {
  if (x >= 0 && y >= 0 && x < mask.width && y < mask.height) mask.at(static_cast<int>(x), static_cast<int>(y)) = 1;
}

// Each step along the major axis takes the pixel whose centre is nearest the
// line; halfway goes to the larger coordinate.
void WalkThinSegment(Mask& mask, POINT a, POINT b) {
  const std::int64_t dx = std::int64_t{b.x} - a.x, dy = std::int64_t{b.y} - a.y;
  if (std::abs(dx) >= std::abs(dy)) {
    if (dx == 0) return Plot(mask, a.x, a.y);
    for (std::int64_t x = std::min(a.x, b.x); x <= std::max(a.x, b.x); ++x) {
      Plot(mask, x, FloorDiv(2 * a.y * dx + 2 * (x - a.x) * dy + dx, 2 * dx));
    }
  } else {
    for (std::int64_t y = std::min(a.y, b.y); y <= std::max(a.y, b.y); ++y) {
      Plot(mask, FloorDiv(2 * a.x * dy + 2 * (y - a.y) * dx + dy, 2 * dy), y);
    }
  }
}

Mask ReferenceThinPolygon(const std::vector<POINT>& path, ClipBox clip) {
  Mask mask(clip.widthPx, clip.heightPx);
  for (std::size_t i = 0; i < path.size(); ++i) WalkThinSegment(mask, path[i], path[(i + 1) % path.size()]);
  return mask;
}

// Centres inside by the alternate rule: an odd number of edge crossings at or
// left of the centre, each edge owning its upper end.
Mask ReferenceFill(const std::vector<POINT>& path, ClipBox clip) {
  Mask mask(clip.widthPx, clip.heightPx);
  for (int y = 0; y < clip.heightPx; ++y) {
    for (int x = 0; x < clip.widthPx; ++x) {
      int crossings = 0;
      for (std::size_t i = 0; i < path.size(); ++i) {
        const POINT a = path[i], b = path[(i + 1) % path.size()];
        if (!((a.y <= y && y < b.y) || (b.y <= y && y < a.y))) continue;
        // crossing x <= x  <=>  (y - a.y)(b.x - a.x) <= (x - a.x)(b.y - a.y), for b.y > a.y
        const std::int64_t lhs = std::int64_t{y - a.y} * (b.x - a.x), rhs = std::int64_t{x - a.x} * (b.y - a.y);
        if (b.y > a.y ? lhs <= rhs : lhs >= rhs) ++crossings;
      }
      mask.at(x, y) = crossings % 2 == 1 ? 1 : 0;
    }
  }
  return mask;
}

Mask ReferenceWideCircle(const RECT& box, int w, ClipBox clip) {
  const std::int64_t shift = w % 2 == 0 ? 1 : 0;
  const std::int64_t cx = std::int64_t{box.left} + box.right - 1 - shift, cy = std::int64_t{box.top} + box.bottom - 1 - shift;
  const std::int64_t a = std::int64_t{box.right} - box.left - 1;
  Mask mask(clip.widthPx, clip.heightPx);
  for (int y = 0; y < clip.heightPx; ++y) {
    for (int x = 0; x < clip.widthPx; ++x) {
      const std::int64_t d2 = (2 * x - cx) * (2 * x - cx) + (2 * y - cy) * (2 * y - cy);
      const bool insideOuter = d2 <= (a + w) * (a + w);
      const bool outsideInner = a - w <= 0 || d2 >= (a - w) * (a - w);
      mask.at(x, y) = insideOuter && outsideInner ? 1 : 0;
    }
  }
  return mask;
}

// Walked forward: in every column the pixel nearest the curve above and
// below the centre, in every row the one nearest it left and right; ties
// toward the centre.
Mask ReferenceThinEllipse(const RECT& box, ClipBox clip) {
  Mask mask(clip.widthPx, clip.heightPx);
  const double cx = (box.left + box.right - 1) / 2.0, cy = (box.top + box.bottom - 1) / 2.0;
  const double a = (box.right - box.left - 1) / 2.0, b = (box.bottom - box.top - 1) / 2.0;
  if (a == 0 || b == 0) {
    WalkThinSegment(mask, {box.left, box.top}, {box.right - 1, box.bottom - 1});
    return mask;
  }
  for (int x = box.left; x < box.right; ++x) {
    const double h = b * std::sqrt(a * a - (x - cx) * (x - cx)) / a;
    Plot(mask, x, static_cast<std::int64_t>(std::floor(cy - h + 0.5)));
    Plot(mask, x, static_cast<std::int64_t>(std::ceil(cy + h - 0.5)));
  }
  for (int y = box.top; y < box.bottom; ++y) {
    const double k = a * std::sqrt(b * b - (y - cy) * (y - cy)) / b;
    Plot(mask, static_cast<std::int64_t>(std::floor(cx - k + 0.5)), y);
    Plot(mask, static_cast<std::int64_t>(std::ceil(cx + k - 0.5)), y);
  }
  return mask;
}

// "" when equal, else the first differing pixel.
std::string Difference(const Mask& fast, const Mask& reference) {
  for (int y = 0; y < fast.height; ++y) {
    for (int x = 0; x < fast.width; ++x) {
      const auto i = static_cast<std::size_t>(y * fast.width + x);
      if (fast.on[i] != reference.on[i]) {
        return Text("pixel ", x, ",", y, fast.on[i] ? " drawn" : " missing");
      }
    }
  }
  return "";
}

TEST(ScanConverter, AgreesWithPointSamplingOnRandomShapes) {
  const ClipBox clip{40, 30};
  const int widths[] = {1, 2, 3, 4, 5, 6, 7, 10, 17};
  std::mt19937 rng(20240611);
  const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const auto pickWidth = [&] { return widths[pick(0, static_cast<int>(std::size(widths)) - 1)]; };

  for (int round = 0; round < 300; ++round) {
    std::vector<POINT> quad(4);
    for (POINT& v : quad) v = {pick(-8, 48), pick(-8, 38)};
    if (round % 10 == 0) quad[2] = quad[1];  // a repeated vertex
    const int w = pickWidth();
    SCOPED_TRACE(Text("w=", w, " quad ", quad[0].x, ",", quad[0].y, " ", quad[1].x, ",", quad[1].y, " ", quad[2].x,
                      ",", quad[2].y, " ", quad[3].x, ",", quad[3].y));

    RecordingSink pen(clip);
    if (w == 1) {
      wmark::portable::StrokeThinPolygon(quad, clip, pen);
    } else {
      wmark::portable::StrokeWidePolygon(quad, w, clip, pen);
    }
    ASSERT_EQ(pen.faults, 0);
    ASSERT_EQ(Difference(pen.mask, w == 1 ? ReferenceThinPolygon(quad, clip) : ReferenceWidePolygon(quad, w, clip)),
              "");
    RecordingSink fill(clip);
    wmark::portable::FillPolygon(quad, clip, fill);
    ASSERT_EQ(fill.faults, 0);
    ASSERT_EQ(Difference(fill.mask, ReferenceFill(quad, clip)), "");
  }

  // Every circle size with every pen, then ellipses of any proportion with
  // the thin pen, each at a random place.
  std::vector<std::pair<RECT, int>> ellipses;
  for (int size = 1; size <= 36; ++size) {
    for (const int w : widths) {
      const int left = pick(-12, 36), top = pick(-12, 28);
      ellipses.push_back({{left, top, left + size, top + size}, w});
    }
  }
  for (int round = 0; round < 150; ++round) {
    const int left = pick(-12, 36), top = pick(-12, 28);
    ellipses.push_back({{left, top, left + pick(1, 36), top + pick(1, 36)}, 1});
  }
  for (const auto& [box, w] : ellipses) {
    SCOPED_TRACE(Text("w=", w, " box ", box.left, ",", box.top, " ", box.right, ",", box.bottom));
    RecordingSink pen(clip);
    if (w == 1) {
      wmark::portable::StrokeThinEllipse(box, clip, pen);
    } else {
      wmark::portable::StrokeWideEllipse(box, w, clip, pen);
    }
    ASSERT_EQ(pen.faults, 0);
    ASSERT_EQ(Difference(pen.mask, w == 1 ? ReferenceThinEllipse(box, clip) : ReferenceWideCircle(box, w, clip)), "");
  }
}

}  // namespace
