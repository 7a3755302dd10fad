// The record's layout, its two string rules, the angle reduction and the
// quarter-turn swap.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "job/watermark_job.h"
#include "support/job_fixture.h"

namespace {

TEST(WatermarkJobLayout, FieldsLieInsideTheRecordWithoutOverlapAndAligned) {
  // One flag per byte of the record, shared by all fields, so an overlap is found whatever the
  // order of the table.
  std::vector<bool> used(kWatermarkJobSize, false);
  for (const JobField& field : kJobFields) {
    const std::size_t size = JobFieldBytes(field.type, field.count);
    // This has to stop the test rather than merely record a failure: the loop below indexes `used`
    // up to this end, and a field past the record would write outside the vector.
    ASSERT_LE(field.offset + size, kWatermarkJobSize) << field.name;
    // A pair is aligned to one of its halves, not to its whole size: 4 for PAIR32, and 2 for
    // PAIR16, which falls to the last case.
    const std::size_t unit = field.type == JobFieldType::U8 || field.type == JobFieldType::I8 ? 1
                             : field.type == JobFieldType::U32 || field.type == JobFieldType::I32 ||
                                     field.type == JobFieldType::PAIR32
                                 ? 4
                                 : 2;
    EXPECT_EQ(field.offset % unit, 0u) << field.name;
    for (std::size_t i = field.offset; i < field.offset + size; ++i) {
      EXPECT_FALSE(used[i]) << field.name << " overlaps at " << i;
      used[i] = true;
    }
  }
  // The working storage is the 20 bytes the job file never influences.
  EXPECT_EQ(JobFieldBytes(JobFieldType::PAIR16, 1) + 2 * JobFieldBytes(JobFieldType::PAIR32, 1), 20u);
}

TEST(WatermarkJobStrings, TextEndsAtFirstNulOrAfterSixtyFourUnits) {
  WatermarkJob job = wmark::test::DefaultJob();
  WCHAR units[kJobTextUnits];
  wmark::test::SetText(&job, u"Draft");
  EXPECT_EQ(JobText(&job, units), 5);
  EXPECT_EQ(units[4], u't');

  // No NUL in the 64 units: all 64 are the text; the face name that follows
  // is not part of it.
  std::u16string full(64, u'x');
  // The last unit differs from the rest, so a copy that stops one unit early is noticed.
  full[63] = u'Z';
  wmark::test::SetText(&job, full);
  wmark::test::SetFaceName(&job, u"Liberation Sans");
  EXPECT_EQ(JobText(&job, units), 64);
  EXPECT_EQ(units[63], u'Z');
}

TEST(WatermarkJobStrings, FaceNameIsCutToThirtyOneUnitsAndTerminated) {
  WatermarkJob job = wmark::test::DefaultJob();
  WCHAR face[LF_FACESIZE];
  // Filled with a non-zero unit so that a terminator JobFaceName fails to write cannot be supplied
  // by chance by the uninitialised array.
  std::fill(std::begin(face), std::end(face), u'?');
  wmark::test::SetFaceName(&job, std::u16string(40, u'a'));
  JobFaceName(&job, face);
  EXPECT_EQ(std::u16string(face), std::u16string(31, u'a'));

  wmark::test::SetFaceName(&job, u"Liberation Serif");
  // The buffer still holds 31 units of the longer name, so this 16-unit name compares equal only
  // if its own NUL is written behind it.
  JobFaceName(&job, face);
  EXPECT_EQ(std::u16string(face), u"Liberation Serif");
}

TEST(WatermarkJobAngle, ReducesByWholeTurnsAndKeepsTheStoredValue) {
  struct Case {
    std::int16_t stored;
    int reduced;
  };
  // Both 180 and -180 stay as they are; beyond them whole turns are taken off towards zero: 181 -
  // 360 = -179, 32767 - 91 * 360 = 7 and -32768 + 91 * 360 = -8.
  const Case cases[] = {{0, 0},       {180, 180},   {-180, -180}, {181, -179}, {200, -160},
                        {540, 180},   {-181, 179},  {-270, 90},   {360, 0},    {32767, 7},
                        {-32768, -8}, {90, 90},     {-90, -90}};
  for (const Case& c : cases) {
    WatermarkJob job = wmark::test::DefaultJob();
    SetJobI16(&job, kJob_angle, c.stored);
    EXPECT_EQ(JobAngle(&job), c.reduced) << c.stored;
    // Read after JobAngle, so a reduction written back into the record would show here.
    EXPECT_EQ(JobStoredAngle(&job), c.stored);
  }
}

TEST(SwapQuarterTurnExtents, SwapsAllSixPairsForOrientationOneAndThreeOnly) {
  for (int orientation : {0, 1, 2, 3, 255}) {
    WatermarkJob job = wmark::test::DefaultJob();
    job.bytes[kJob_orientation] = static_cast<BYTE>(orientation);
    // The 24 bytes all differ, so a half moved to the wrong pair or with its bytes reversed is
    // seen: 10 11 12 13 must become 12 13 10 11.
    for (std::size_t i = 0; i < 24; ++i) job.bytes[kJob_extentPair1 + i] = static_cast<BYTE>(0x10 + i);
    const WatermarkJob stored = job;
    SwapQuarterTurnExtents(&job);
    const bool swaps = orientation == 1 || orientation == 3;
    for (std::size_t pair = kJob_extentPair1; pair <= kJob_extentPair6; pair += 4) {
      EXPECT_EQ(JobU16(&job, pair), JobU16(&stored, swaps ? pair + 2 : pair)) << orientation;
      EXPECT_EQ(JobU16(&job, pair + 2), JobU16(&stored, swaps ? pair : pair + 2)) << orientation;
    }
    // The swap is its own inverse and leaves no mark that it has run, so a second call puts the
    // extents back; comparing the whole record also catches a stray write outside the pairs.
    SwapQuarterTurnExtents(&job);
    EXPECT_TRUE(std::equal(std::begin(job.bytes), std::end(job.bytes), std::begin(stored.bytes)));
  }
}

}  // namespace
