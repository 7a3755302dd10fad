// Frames and edge placement: the quads of the worked examples, the shifts of
// every placement, what is drawn (through the call log) and the ink of a
// drawn frame on the canvas.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "platform/portable/gdi/call_log.h"
#include "render/layout_trace.h"
#include "render/render_watermark.h"
#include "support/call_log.h"
#include "support/job_fixture.h"

namespace {

using wmark::test::CallsNamed;

// Four x, y pairs laid flat so that a case can list them in one brace, in the order of
// Quad::corner.
struct Corners {
  int v[8];
};

std::string Describe(const Quad& q) {
  std::ostringstream s;
  for (const POINT& p : q.corner) s << "(" << p.x << "," << p.y << ") ";
  return s.str();
}
// Prints the same form as the Quad overload, so the actual and expected corners line up in a
// failure message.
std::string Describe(const Corners& c) {
  std::ostringstream s;
  for (int i = 0; i < 8; i += 2) s << "(" << c.v[i] << "," << c.v[i + 1] << ") ";
  return s.str();
}

// 36 pt at 300 dpi (150 px), text width 400, anchor (1200, 1650), canvas 2400 x 3300.
class FrameLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    dc_ = CreateCompatibleDC(nullptr);
  }
  // The log switch is not tied to the fixture, so it is turned off here lest later tests in the
  // process run with it on.
  void TearDown() override {
    wmark::portable::EnableCallLog(false);
    DeleteDC(dc_);
  }
  // Starts from a fresh job and an empty trace, because LayoutWatermark leaves its results in both
  // and the tests call this in loops. Afterwards job_ holds the final text origin, trace_ the
  // quads and the shift, and the returned lines the drawing calls. canvasWidth moves only the
  // canvas edge; the page stays 2400 wide.
  std::vector<std::string> Layout(int angle, int frameStyle, int placement, int textWidth = 400,
                                  int canvasWidth = 2400) {
    job_ = wmark::test::DefaultJob();
    wmark::test::SetPage(&job_, 2400, 3300);
    wmark::test::SetCanvas(&job_, canvasWidth, 3300);
    SetJobI16(&job_, kJob_angle, static_cast<std::int16_t>(angle));
    SetJobI16(&job_, kJob_frameStyle, static_cast<std::int16_t>(frameStyle));
    SetJobI16(&job_, kJob_placement, static_cast<std::int16_t>(placement));
    trace_ = LayoutTrace{};
    wmark::portable::EnableCallLog(true);
    LayoutWatermark(&job_, dc_, textWidth);
    return wmark::portable::TakeCallLog();
  }
  // Corner order counts: a circle's quad lists opposite corners of its bounding square first, so
  // the same square listed clockwise would not match.
  static bool Same(const Quad& q, const Corners& c) {
    for (int i = 0; i < 4; ++i) {
      if (q.corner[i].x != c.v[2 * i] || q.corner[i].y != c.v[2 * i + 1]) return false;
    }
    return true;
  }
  HDC dc_ = nullptr;
  WatermarkJob job_{};
  LayoutTrace trace_{};
  // Takes the address of trace_, so it must be declared after it, to be built later and destroyed
  // first. Layout assigns to trace_ in place, which keeps that address good.
  const ScopedLayoutTrace traced_{&trace_};
};

// The box is the text's 400 x 150 widened by 18 on every side: 436 x 186 around (1200, 1650),
// hence 982 to 1418 and 1557 to 1743. The double box's outer quad lies 15 further out, and the
// circle's square has the box's width as its side. Edge placements leave 10 pixels to the canvas
// edge: at placement 0 the shift is 10 - 982 = -972 across and 10 - 1557 = -1547 down. A turned
// quad is shifted by its outermost corners, so at 30 degrees x moves by 10 - 965 = -955.
TEST_F(FrameLayout, QuadsOfTheWorkedExamples) {
  struct Case {
    int angle, frameStyle, placement, textWidth;
    Corners frame;
    int shiftX, shiftY;
    // Last and with a default, so only the rows about the right edge need to name it.
    int canvasWidth = 2400;
  };
  const Case cases[] = {
      {0, 2, 3, 400, {982, 1557, 1418, 1557, 1418, 1743, 982, 1743}, 0, 0},
      {0, 3, 3, 400, {967, 1542, 1433, 1542, 1433, 1758, 967, 1758}, 0, 0},
      {0, 1, 3, 400, {982, 1432, 1418, 1868, 1418, 1432, 982, 1868}, 0, 0},
      {0, 2, 0, 400, {10, 10, 446, 10, 446, 196, 10, 196}, -972, -1547},
      {0, 0, 0, 400, {10, 10, 446, 10, 446, 196, 10, 196}, -972, -1547},
      {0, 3, 0, 400, {10, 10, 476, 10, 476, 226, 10, 226}, -957, -1532},
      {0, 1, 0, 400, {10, 10, 446, 446, 446, 10, 10, 446}, -972, -1422},
      {0, 2, 1, 400, {982, 10, 1418, 10, 1418, 196, 982, 196}, 0, -1547},
      {0, 2, 2, 400, {1954, 10, 2390, 10, 2390, 196, 1954, 196}, 972, -1547},
      {0, 2, 4, 400, {10, 3104, 446, 3104, 446, 3290, 10, 3290}, -972, 1547},
      {0, 2, 5, 400, {982, 3104, 1418, 3104, 1418, 3290, 982, 3290}, 0, 1547},
      {0, 2, 6, 400, {1954, 3104, 2390, 3104, 2390, 3290, 1954, 3290}, 972, 1547},
      {30, 2, 3, 400, {965, 1678, 1343, 1460, 1435, 1622, 1057, 1840}, 0, 0},
      {30, 3, 3, 400, {946, 1673, 1348, 1441, 1454, 1627, 1052, 1859}, 0, 0},
      {30, 2, 0, 400, {10, 228, 388, 10, 480, 172, 102, 390}, -955, -1450},
      // Truncation toward minus infinity would give other corners here.
      {135, 2, 3, 400, {1288, 1870, 980, 1562, 1112, 1430, 1420, 1738}, 0, 0},
      {0, 2, 3, 0, {1182, 1557, 1218, 1557, 1218, 1743, 1182, 1743}, 0, 0},
      {0, 3, 3, 0, {1167, 1542, 1233, 1542, 1233, 1758, 1167, 1758}, 0, 0},
      {0, 1, 3, 0, {1182, 1632, 1218, 1668, 1218, 1632, 1182, 1668}, 0, 0},
      // The circle does not turn with the text.
      {30, 1, 3, 400, {982, 1432, 1418, 1868, 1418, 1432, 982, 1868}, 0, 0},
      // The right edge is canvasWidth, not the row width it rounds up to.
      {0, 2, 2, 400, {1952, 10, 2388, 10, 2388, 196, 1952, 196}, 970, -1547, 2398},
      {0, 2, 6, 400, {1952, 3104, 2388, 3104, 2388, 3290, 1952, 3290}, 970, 1547, 2398},
  };
  for (const Case& c : cases) {
    Layout(c.angle, c.frameStyle, c.placement, c.textWidth, c.canvasWidth);
    std::ostringstream describe;
    describe << "angle " << c.angle << " style " << c.frameStyle << " placement " << c.placement << " width "
             << c.textWidth;
    const std::string what = describe.str();
    EXPECT_TRUE(Same(trace_.frameQuad, c.frame)) << what << ": " << Describe(trace_.frameQuad) << "expected "
                                                 << Describe(c.frame);
    EXPECT_EQ(trace_.edgeShift.x, c.shiftX) << what;
    EXPECT_EQ(trace_.edgeShift.y, c.shiftY) << what;
    // The job stores its origin in 16 bits, so the sum is narrowed the same way before comparing.
    EXPECT_EQ(JobTextOriginX(&job_), static_cast<std::int16_t>(trace_.textOriginBeforeShift.x + c.shiftX)) << what;
    EXPECT_EQ(JobTextOriginY(&job_), static_cast<std::int16_t>(trace_.textOriginBeforeShift.y + c.shiftY)) << what;
  }
}

// The shift comes from the outer box, which lands 10 from the edges; the inner one follows by the
// same amount and so starts at 10 + 15 = 25. The order of the two polygons is part of what is
// checked.
TEST_F(FrameLayout, DoubleBoxDrawsTheInnerBoxFirstAndShiftsItToo) {
  const std::vector<std::string> log = Layout(0, 3, 0);
  EXPECT_TRUE(Same(trace_.innerQuad, Corners{{25, 25, 461, 25, 461, 211, 25, 211}})) << Describe(trace_.innerQuad);
  const std::vector<std::string> polygons = CallsNamed(log, "Polygon");
  ASSERT_EQ(polygons.size(), 2u);
  EXPECT_EQ(polygons[0], "Polygon 25,25 461,25 461,211 25,211");
  EXPECT_EQ(polygons[1], "Polygon 10,10 476,10 476,226 10,226");
  EXPECT_EQ(CallsNamed(log, "CreatePen 0 5").size(), 2u);
}

TEST_F(FrameLayout, EachStyleDrawsItsFigureWithItsPen) {
  struct Case {
    int frameStyle;
    int placement;
    std::vector<std::string> drawn;  // the pen and figure calls, in order
  };
  // The colour goes into the stream in decimal, as 3170448, because the expected line must equal
  // the logged one character for character.
  auto pen = [](int width) {
    std::ostringstream call;
    call << "CreatePen 0 " << width << " " << 0x00306090;  // PS_SOLID in the text colour
    return call.str();
  };
  const Case cases[] = {
      {1, 3, {pen(17), "Ellipse 982 1432 1418 1868"}},
      {2, 3, {pen(5), "Polygon 982,1557 1418,1557 1418,1743 982,1743"}},
      {0, 3, {}},
      {4, 3, {}},   // unknown styles draw nothing
      {-1, 0, {}},  // ... and still position the text by the rectangle
      {2, 8, {pen(5), "Polygon 982,1557 1418,1557 1418,1743 982,1743"}},  // as placement 3
      {2, -1, {pen(5), "Polygon 982,1557 1418,1557 1418,1743 982,1743"}},
      {1, 7, {}},  // the tiled placement draws no frame
      {3, 7, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> drawn;
    for (const std::string& line : Layout(0, c.frameStyle, c.placement)) {
      // rfind with position 0 is a test for a prefix. Other logged calls are left out, so only
      // pens and figures are compared, in the order they were made.
      if (line.rfind("CreatePen", 0) == 0 || line.rfind("Ellipse", 0) == 0 || line.rfind("Polygon", 0) == 0) {
        drawn.push_back(line);
      }
    }
    EXPECT_EQ(drawn, c.drawn) << "style " << c.frameStyle << " placement " << c.placement;
    // Neither the tiled placement nor one outside the known range may move the text, even where a
    // frame is drawn.
    if (c.placement == 7 || c.placement == 8 || c.placement == -1) {
      EXPECT_EQ(trace_.edgeShift.x, 0);
      EXPECT_EQ(trace_.edgeShift.y, 0);
    }
  }
  // Style -1 at placement 0 moved the text like the box does.
  Layout(0, -1, 0);
  // The origin before the shift is (1000, 1550), and the box's shift of (-972, -1547) takes it to
  // (28, 3).
  EXPECT_EQ(JobTextOriginX(&job_), 28);
  EXPECT_EQ(JobTextOriginY(&job_), 3);
}

// With no text, the frame is the only ink on the canvas, so the bounds of all pixels that are not
// white are the bounds of the frame.
TEST(FrameInk, BoxInkReachesHalfThePenBeyondTheQuad) {
  WatermarkJob job = wmark::test::DefaultJob();
  wmark::test::SetPage(&job, 2400, 3300);
  wmark::test::SetCanvas(&job, 2400, 3300);
  wmark::test::SetText(&job, u"");
  SetJobI16(&job, kJob_frameStyle, 2);
  const wmark::test::Bitmap bitmap = wmark::test::RenderInProcess(&job);
  // The bounds start inside out, so the first inked pixel sets all four; a blank bitmap would
  // leave them so and fail the checks below.
  int left = bitmap.width, right = -1, top = bitmap.height, bottom = -1;
  for (int y = 0; y < bitmap.height; ++y) {
    for (int x = 0; x < bitmap.width; ++x) {
      if (bitmap.IsWhite(x, y)) continue;
      const std::uint8_t* p = bitmap.At(x, y);
      // The bytes run blue, green, red, while 0x00306090 holds blue in its high byte, so both name
      // one colour. An exact match also rules out blended edge pixels.
      EXPECT_TRUE(p[0] == 0x30 && p[1] == 0x60 && p[2] == 0x90) << "pen pixels are exactly the pen colour";
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  // The empty text's box (1182, 1557)-(1218, 1743), widened by 2 pixels.
  EXPECT_EQ(left, 1180);
  // The pen is 5 wide and centred on the outline, so it covers 2 pixels on either side: 1218 + 2 =
  // 1220 here, and 1182 - 2 = 1180 on the left.
  EXPECT_EQ(right, 1220);
  EXPECT_EQ(top, 1555);
  EXPECT_EQ(bottom, 1745);
  EXPECT_TRUE(bitmap.IsWhite(1200, 1650)) << "the hollow brush leaves the inside white";
}

}  // namespace
