// Pens, brushes, Ellipse and Polygon: the figures the platform was measured to
// draw, clipping far outside the bitmap, and the scan converter against a
// brute-force point-sampling reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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
#include "platform/portable/gdi/call_log.h"
#include "platform/portable/gdi/scan_convert.h"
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

// Slanted pieces as the platform draws them: a slanted edge is up to a pixel
// thicker than the pen, the extra on the side toward +x, and a 17-pixel ring
// is thicker away from the axes. Rows of single segments (a two-point
// polygon) and of a circle, measured on the platform.
TEST(PensAndShapes, SlantedPiecesAreAsMeasured) {
  struct Case {
    const char* name;
    Figure figure;
    int penWidthPx;
    int row;
    Runs runs;
  };
  const Figure up30 = PolygonFigure({{300, 300}, {473, 200}});
  const Figure up45 = PolygonFigure({{300, 300}, {441, 159}});
  const Figure diagonalStep = PolygonFigure({{300, 300}, {301, 301}});
  const Figure circle = EllipseFigure(82, 82, 518, 518);
  const std::vector<Case> cases = {
      {"30 degrees, w5, mid-edge", up30, 5, 290, {{313, 324}}},
      {"30 degrees, w5, through the end", up30, 5, 300, {{298, 307}}},
      {"45 degrees, w2", up45, 2, 290, {{308, 311}}},
      {"45 degrees, w2, through the end", up45, 2, 300, {{299, 301}}},
      {"45 degrees, w17, mid-edge", up45, 17, 290, {{298, 323}}},
      {"45 degrees, w17, through the end", up45, 17, 300, {{292, 313}}},
      {"45 degrees, w17, below the end", up45, 17, 305, {{294, 308}}},
      {"one diagonal step, w17", diagonalStep, 17, 300, {{292, 309}}},
      {"circle w17, row 90", circle, 17, 90, {{215, 384}}},
      {"circle w17, row 130", circle, 17, 130, {{150, 178}, {422, 450}}},
      {"circle w17, row 160", circle, 17, 160, {{122, 145}, {455, 478}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas canvas(600, 600);
    ASSERT_TRUE(canvas.Draw(PS_SOLID, c.penWidthPx, BS_HOLLOW, c.figure));
    EXPECT_EQ(InkRuns(canvas, c.row, false), c.runs);
  }
}

// Thin outlines of ellipses that are not circles, every row, as measured on
// the platform: corner pixels left out where the slope passes 45 degrees, and
// narrow ones that stop short of their box's ends.
TEST(PensAndShapes, ThinEllipsesAreAsMeasured) {
  struct Case {
    RECT box;
    std::vector<Runs> rows;  // from the box's top row down
  };
  const Runs sides4{{10, 10}, {13, 13}}, sides3{{10, 10}, {12, 12}}, sides5{{10, 10}, {14, 14}};
  const Runs inner5{{11, 11}, {13, 13}};
  const std::vector<Case> cases = {
      {{10, 10, 14, 26}, {{}, {{11, 12}}, {{11, 12}}, sides4, sides4, sides4, sides4, sides4, sides4, sides4, sides4,
                          sides4, sides4, {{11, 12}}, {{11, 12}}, {}}},
      {{10, 10, 17, 15}, {{{12, 14}}, {{10, 11}, {15, 16}}, {{10, 10}, {16, 16}}, {{10, 11}, {15, 16}}, {{12, 14}}}},
      {{10, 10, 13, 25}, {{}, {}, {{11, 11}}, sides3, sides3, sides3, sides3, sides3, sides3, sides3, sides3, sides3,
                          {{11, 11}}, {}, {}}},
      {{10, 10, 22, 15}, {{{13, 18}}, {{11, 12}, {19, 20}}, {{10, 10}, {21, 21}}, {{11, 12}, {19, 20}}, {{13, 18}}}},
      {{10, 10, 15, 22}, {{{12, 12}}, inner5, inner5, sides5, sides5, sides5, sides5, sides5, sides5, inner5, inner5,
                          {{12, 12}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Text("box ", c.box.left, ",", c.box.top, " ", c.box.right, ",", c.box.bottom));
    Canvas canvas(40, 40);
    ASSERT_TRUE(canvas.Draw(PS_SOLID, 1, BS_HOLLOW, EllipseFigure(c.box.left, c.box.top, c.box.right, c.box.bottom)));
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      EXPECT_EQ(InkRuns(canvas, c.box.top + static_cast<int>(i), false), c.rows[i]) << "row " << i;
    }
    EXPECT_EQ(InkRuns(canvas, c.box.top - 1, false), Runs{});
    EXPECT_EQ(InkRuns(canvas, c.box.bottom, false), Runs{});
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
  // Huge circles whose rightmost point or top lies on the canvas: only the
  // outline near the bitmap is walked, and that must be all that reaches it.
  const Figure hugeRight = EllipseFigure(-400000 + 30, 18 - 200000, 30, 18 + 200000);
  const Figure hugerTop = EllipseFigure(30 - 22000000, 12, 30 + 22000000, 12 + 44000000);
  const std::vector<Case> cases = {
      {"circle over the top-left corner", circle, 17, circle, 150},
      {"circle of radius 200,000 over the canvas", hugeRight, 17, hugeRight, 150},
      {"circle of radius 22 million over the canvas", hugerTop, 17, hugerTop, 40},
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
// work of the visible part only, as the call log counts it.
TEST(PensAndShapes, FarOutsideCoordinatesAreClippedAndCostTheVisiblePartOnly) {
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
      {"circle whose top crosses the canvas", EllipseFigure(-1000000000, 10, 1000000000, 2000000010), 17,
       {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}},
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
    EnableCallLog(true);
    ASSERT_TRUE(canvas.Draw(PS_SOLID, c.penWidthPx, BS_HOLLOW, c.figure));
    const std::vector<std::string> log = TakeCallLog();
    EnableCallLog(false);
    // The work the call log reports: rows asked and column runs offered by
    // each figure's sweep, and the outline points a wide pen walked. A figure
    // walked or swept in full would count in the millions.
    const std::int64_t reach = std::int64_t{c.penWidthPx} + 2;
    for (const std::string& line : log) {
      std::istringstream fields(line);
      std::string name;
      std::int64_t first = 0, second = 0;
      fields >> name >> first >> second;
      if (name == "Swept") {
        EXPECT_LE(first, canvas.Height()) << line;
        EXPECT_LE(second, 8 * canvas.Height()) << line;
      } else if (name == "Walked") {
        EXPECT_LE(first, 2 * (canvas.Width() + canvas.Height() + 4 * reach)) << line;
      }
    }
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

// An ellipse that is not a circle, at least 3 pixels wide and high: the
// platform's walk, step by step. The error e of the next diagonal step
// decides: a step toward the top and bottom when 2e <= dy, a step inward
// when 2e >= dx, until the columns meet.
std::set<std::pair<std::int64_t, std::int64_t>> WalkedEllipsePixels(const RECT& box) {
  std::set<std::pair<std::int64_t, std::int64_t>> pixels;
  std::int64_t left = box.left, right = box.right - 1;
  const std::int64_t a = right - left, b = box.bottom - 1 - box.top, odd = b % 2;
  std::int64_t dx = 4 * (1 - a) * b * b, dy = 4 * (odd + 1) * a * a, e = dx + dy + odd * a * a;
  std::int64_t lower = box.top + (b + 1) / 2, upper = lower - odd;
  while (left <= right) {
    for (const std::int64_t x : {left, right}) {
      pixels.insert({x, lower});
      pixels.insert({x, upper});
    }
    const std::int64_t twice = 2 * e;
    if (twice <= dy) {
      ++lower;
      --upper;
      dy += 8 * a * a;
      e += dy;
    }
    if (twice >= dx) {
      ++left;
      --right;
      dx += 8 * b * b;
      e += dx;
    }
  }
  return pixels;
}

// Circles: in every column the pixel nearest the curve above and below the
// centre, in every row the one nearest it left and right; ties toward the
// centre. Unclipped, as a set of pixels.
std::set<std::pair<std::int64_t, std::int64_t>> ThinEllipsePixels(const RECT& box) {
  if (box.right - box.left != box.bottom - box.top && box.right - box.left >= 3 && box.bottom - box.top >= 3) {
    return WalkedEllipsePixels(box);
  }
  std::set<std::pair<std::int64_t, std::int64_t>> pixels;
  const double cx = (box.left + box.right - 1) / 2.0, cy = (box.top + box.bottom - 1) / 2.0;
  const double a = (box.right - box.left - 1) / 2.0, b = (box.bottom - box.top - 1) / 2.0;
  if (a == 0 || b == 0) {
    for (int y = box.top; y < box.bottom; ++y) {
      for (int x = box.left; x < box.right; ++x) pixels.insert({x, y});
    }
    return pixels;
  }
  for (int x = box.left; x < box.right; ++x) {
    const double h = b * std::sqrt(a * a - (x - cx) * (x - cx)) / a;
    pixels.insert({x, static_cast<std::int64_t>(std::floor(cy - h + 0.5))});
    pixels.insert({x, static_cast<std::int64_t>(std::ceil(cy + h - 0.5))});
  }
  for (int y = box.top; y < box.bottom; ++y) {
    const double k = a * std::sqrt(b * b - (y - cy) * (y - cy)) / b;
    pixels.insert({static_cast<std::int64_t>(std::floor(cx - k + 0.5)), y});
    pixels.insert({static_cast<std::int64_t>(std::ceil(cx + k - 0.5)), y});
  }
  return pixels;
}

Mask ReferenceThinEllipse(const RECT& box, ClipBox clip) {
  Mask mask(clip.widthPx, clip.heightPx);
  if (box.right - box.left == 1 && box.bottom - box.top == 1) return mask;  // measured: nothing drawn
  for (const auto& [x, y] : ThinEllipsePixels(box)) Plot(mask, x, y);
  return mask;
}

// A wide pen's figure, piece by piece, each piece sampled at every pixel
// centre of the clip box: a dot (the filled thin ellipse of the w x w box at
// -floor(w/2) from the point) at every point of the path, and along every
// segment its four-sided piece filled by the alternate rule.
struct PointI {
  std::int64_t x, y;
};

void SampleDot(Mask& mask, PointI at, int w) {
  const int up = w / 2;
  const RECT box{static_cast<LONG>(at.x - up), static_cast<LONG>(at.y - up), static_cast<LONG>(at.x - up + w),
                 static_cast<LONG>(at.y - up + w)};
  const auto outline = ThinEllipsePixels(box);
  for (int y = 0; y < mask.height; ++y) {
    for (int x = 0; x < mask.width; ++x) {
      // Inside the filled outline: outline pixels on this row at or left of x
      // and at or right of it.
      bool left = false, right = false;
      for (const auto& [ox, oy] : outline) {
        if (oy != y) continue;
        left = left || ox <= x;
        right = right || ox >= x;
      }
      if (left && right) mask.at(x, y) = 1;
    }
  }
}

void SampleQuad(Mask& mask, const std::array<PointI, 4>& corners) {
  for (int y = 0; y < mask.height; ++y) {
    for (int x = 0; x < mask.width; ++x) {
      int crossings = 0;
      for (std::size_t i = 0; i < 4; ++i) {
        const PointI a = corners[i], b = corners[(i + 1) % 4];
        if (!((a.y <= y && y < b.y) || (b.y <= y && y < a.y))) continue;
        const std::int64_t lhs = (y - a.y) * (b.x - a.x), rhs = (x - a.x) * (b.y - a.y);
        if (b.y > a.y ? lhs <= rhs : lhs >= rhs) ++crossings;
      }
      if (crossings % 2 == 1) mask.at(x, y) = 1;
    }
  }
}

// The segment piece: a band w pixels across starting w/2 before an
// axis-aligned path; a slanted one's ends moved by floor(w |dy| / length) + 1
// across in x and floor(w |dx| / length) + 1 in y, the larger halves toward +x.
void SampleSegment(Mask& mask, PointI a, PointI b, int w) {
  const std::int64_t dx = b.x - a.x, dy = b.y - a.y;
  if (dx == 0 && dy == 0) return;
  if (dy == 0) {
    const std::int64_t lo = std::min(a.x, b.x), hi = std::max(a.x, b.x) + 1, top = a.y - w / 2;
    return SampleQuad(mask, {PointI{lo, top}, PointI{hi, top}, PointI{hi, top + w}, PointI{lo, top + w}});
  }
  if (dx == 0) {
    const std::int64_t lo = std::min(a.y, b.y), hi = std::max(a.y, b.y) + 1, left = a.x - w / 2;
    return SampleQuad(mask, {PointI{left, lo}, PointI{left + w, lo}, PointI{left + w, hi}, PointI{left, hi}});
  }
  const double length = std::sqrt(static_cast<double>(dx * dx + dy * dy));
  const auto tx = static_cast<std::int64_t>(std::floor(w * std::abs(static_cast<double>(dy)) / length)) + 1;
  const auto ty = static_cast<std::int64_t>(std::floor(w * std::abs(static_cast<double>(dx)) / length)) + 1;
  // Toward +x the perpendicular goes up when the segment climbs to the right.
  const std::int64_t sy = (dx > 0) == (dy < 0) ? 1 : -1;
  const PointI wide{tx - tx / 2, sy * (ty - ty / 2)}, narrow{-(tx / 2), -sy * (ty / 2)};
  SampleQuad(mask, {PointI{a.x + wide.x, a.y + wide.y}, PointI{b.x + wide.x, b.y + wide.y},
                    PointI{b.x + narrow.x, b.y + narrow.y}, PointI{a.x + narrow.x, a.y + narrow.y}});
}

Mask ReferenceWidePolygon(const std::vector<POINT>& polygon, int w, ClipBox clip) {
  Mask mask(clip.widthPx, clip.heightPx);
  for (std::size_t i = 0; i < polygon.size(); ++i) {
    const POINT a = polygon[i], b = polygon[(i + 1) % polygon.size()];
    SampleDot(mask, {a.x, a.y}, w);
    SampleSegment(mask, {a.x, a.y}, {b.x, b.y}, w);
  }
  return mask;
}

// The thin outline walked around its centre, joined from each pixel to the
// next one where they touch.
Mask ReferenceWideEllipse(const RECT& box, int w, ClipBox clip) {
  const double cx = (box.left + box.right - 1) / 2.0, cy = (box.top + box.bottom - 1) / 2.0;
  std::vector<PointI> walk;
  for (const auto& [x, y] : ThinEllipsePixels(box)) walk.push_back({x, y});
  const bool straight = box.right - box.left == 1 || box.bottom - box.top == 1;
  if (!straight) {
    const auto angle = [&](PointI p) { return std::atan2(static_cast<double>(p.y) - cy, static_cast<double>(p.x) - cx); };
    std::sort(walk.begin(), walk.end(), [&](PointI p, PointI q) { return angle(p) < angle(q); });
  }
  Mask mask(clip.widthPx, clip.heightPx);
  for (std::size_t i = 0; i < walk.size(); ++i) {
    SampleDot(mask, walk[i], w);
    const PointI next = walk[(i + 1) % walk.size()];
    if (walk.size() > 1 && std::abs(next.x - walk[i].x) <= 1 && std::abs(next.y - walk[i].y) <= 1) {
      SampleSegment(mask, walk[i], next, w);
    }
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

// Each piece alone against the reference: a segment (a two-point polygon: a
// dot at each end and the piece between) in the directions and steps that
// decide the piece's rounding and split, and a dot (a one-pixel box).
TEST(ScanConverter, PenPiecesAgreeWithPointSampling) {
  const ClipBox clip{48, 48};
  struct Case {
    const char* name;
    POINT to;  // from (24, 24)
  };
  const std::vector<Case> segments = {
      {"right", {44, 24}},         {"down", {24, 44}},           {"left", {4, 24}},
      {"up", {24, 4}},             {"15 degrees", {43, 19}},     {"30 degrees up", {41, 14}},
      {"45 degrees up", {38, 10}}, {"60 degrees up", {34, 7}},   {"75 degrees down", {29, 43}},
      {"3-4-5, exact", {40, 36}},  {"120 degrees", {14, 7}},    {"225 degrees", {10, 38}},
      {"diagonal step", {25, 25}}, {"diagonal step up", {25, 23}}, {"knight step", {26, 25}},
  };
  for (const int w : {2, 3, 4, 5, 16, 17}) {
    for (const Case& c : segments) {
      SCOPED_TRACE(Text("w=", w, ", ", c.name));
      const std::vector<POINT> segment{{24, 24}, c.to};
      RecordingSink pen(clip);
      wmark::portable::StrokeWidePolygon(segment, w, clip, pen);
      ASSERT_EQ(pen.faults, 0);
      EXPECT_EQ(Difference(pen.mask, ReferenceWidePolygon(segment, w, clip)), "");
    }
    SCOPED_TRACE(Text("w=", w, ", dot"));
    RecordingSink dot(clip);
    wmark::portable::StrokeWideEllipse({24, 24, 25, 25}, w, clip, dot);
    EXPECT_EQ(Difference(dot.mask, ReferenceWideEllipse({24, 24, 25, 25}, w, clip)), "");
  }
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
  // the thin pen and with any pen, each at a random place.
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
  for (int round = 0; round < 60; ++round) {
    const int left = pick(-12, 36), top = pick(-12, 28);
    ellipses.push_back({{left, top, left + pick(1, 36), top + pick(1, 36)}, pickWidth()});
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
    ASSERT_EQ(Difference(pen.mask, w == 1 ? ReferenceThinEllipse(box, clip) : ReferenceWideEllipse(box, w, clip)), "");
  }
}

}  // namespace
