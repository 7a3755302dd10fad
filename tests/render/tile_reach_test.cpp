// The sweeps of each quadrant and the copies that can reach a box, without
// a drawing context: the walk by division visits exactly the copies of the
// full walk whose origin lies in the box, in the same order.
#include <gtest/gtest.h>

#include <vector>

#include "render/tile_reach.h"
#include "support/call_log.h"

namespace {

void Collect(POINT at, void* context) { static_cast<std::vector<POINT>*>(context)->push_back(at); }

std::vector<POINT> Every(const QuadrantSweeps& s) {
  std::vector<POINT> copies;
  VisitEveryCopy(&s.first, s.copyMove, Collect, &copies);
  VisitEveryCopy(&s.second, s.copyMove, Collect, &copies);
  return copies;
}

std::vector<POINT> InBox(const QuadrantSweeps& s, const OriginBox& box) {
  std::vector<POINT> copies;
  VisitCopiesInBox(&s.first, s.copyMove, &box, Collect, &copies);
  VisitCopiesInBox(&s.second, s.copyMove, &box, Collect, &copies);
  return copies;
}

TEST(TileReach, QuadrantsAndTheirBorders) {
  struct Case {
    int angle;
    int quadrant;
  };
  const Case cases[] = {{0, 1},   {89, 1},   {90, 2},   {179, 2},   {180, 3},  {-1, 4},
                        {-90, 4}, {-91, 3},  {-180, 3}, {181, 4},   {360, 4},  {-181, 3}};
  for (const Case& c : cases) EXPECT_EQ(Quadrant(c.angle), c.quadrant) << c.angle;
}

TEST(TileReach, FortyFiveDegreesOnASmallPage) {
  // Tile step (77, 77), row step (14, 14), W x H = 300 x 200: the first sweep
  // starts at the lower-left corner of the covered area, the second one row
  // step beyond it and bounded by x alone.
  const QuadrantSweeps s = SweepsOfQuadrant(1, TileSteps{77, 77, 14, 14}, 300, 200);
  const std::vector<POINT> copies = Every(s);
  ASSERT_EQ(copies.size(), 119u);
  EXPECT_EQ(copies.front(), (POINT{0, 277}));
  EXPECT_EQ(copies.back(), (POINT{371, 494}));
  EXPECT_EQ(s.second.firstRowStart, (POINT{14, 291}));
}

TEST(TileReach, CopiesInABoxAreThoseOfTheFullWalkInOrder) {
  struct Case {
    const char* what;
    int quadrant;
    TileSteps steps;
    OriginBox box;
  };
  const OriginBox middle{150, 80, 420, 260};
  const Case cases[] = {
      {"I diagonal", 1, {77, 77, 14, 14}, middle},
      {"II diagonal", 2, {77, 77, 14, 14}, middle},
      {"III diagonal", 3, {77, 77, 14, 14}, middle},
      {"IV diagonal", 4, {77, 77, 14, 14}, middle},
      {"I steep", 1, {5, 90, 40, 3}, middle},
      {"IV shallow", 4, {95, 2, 2, 31}, middle},
      {"I along x", 1, {88, 0, 0, 15}, middle},
      {"II along y", 2, {0, 88, 15, 0}, middle},
      // Copies that move along y only: the second sweeps of I and III end
      // where y leaves the covered area.
      {"I tx 0", 1, {0, 44, 15, 3}, middle},
      {"III tx 0", 3, {0, 44, 15, 3}, middle},
      // Copies that never move: each row is its first copy.
      {"IV still", 4, {0, 0, 15, 9}, {-200, -200, 200, 200}},
      // Boxes over an edge of the covered area, wholly outside it, and a
      // single origin.
      {"I over the corner", 1, {77, 77, 14, 14}, {-300, -300, 40, 30}},
      {"III outside", 3, {77, 77, 14, 14}, {5000, 5000, 6000, 6000}},
      {"II one origin", 2, {77, 77, 14, 14}, {300, 200, 300, 200}},
  };
  for (const Case& c : cases) {
    const QuadrantSweeps s = SweepsOfQuadrant(c.quadrant, c.steps, 300, 200);
    std::vector<POINT> expected;
    for (const POINT& p : Every(s)) {
      if (p.x >= c.box.x0 && p.x <= c.box.x1 && p.y >= c.box.y0 && p.y <= c.box.y1) expected.push_back(p);
    }
    EXPECT_EQ(InBox(s, c.box), expected) << c.what;
  }
}

TEST(TileReach, AVastCoverCostsTheBox) {
  // A cover of 21 million pixels each way places about 10^11 copies; the
  // walk by division visits the few that lie in a canvas-sized box.
  const QuadrantSweeps s = SweepsOfQuadrant(1, TileSteps{33, 19, 3, 5}, 21474181, 21474181);
  const OriginBox box{10000000, 10000000, 10000400, 10000300};
  const std::vector<POINT> copies = InBox(s, box);
  ASSERT_FALSE(copies.empty());
  EXPECT_LT(copies.size(), 20000u);
  for (const POINT& p : copies) {
    EXPECT_TRUE(p.x >= box.x0 && p.x <= box.x1 && p.y >= box.y0 && p.y <= box.y1) << p.x << "," << p.y;
  }
}

}  // namespace
