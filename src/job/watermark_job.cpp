// The string rules, the angle reduction and the quarter-turn swap of the
// WatermarkJob record.
#include "job/watermark_job.h"

int JobText(const WatermarkJob* job, WCHAR* units) {
  int length = 0;
  // The text ends at the first NUL or after 64 units; the face name that
  // follows it in the record is never part of it.
  while (length < static_cast<int>(kJobTextUnits)) {
    const std::uint16_t unit = JobU16(job, kJob_text + 2 * static_cast<std::size_t>(length));
    if (unit == 0) break;
    units[length] = static_cast<WCHAR>(unit);
    ++length;
  }
  return length;
}

void JobFaceName(const WatermarkJob* job, WCHAR* faceName) {
  int length = 0;
  while (length < kFaceNameMaxUnits) {
    const std::uint16_t unit = JobU16(job, kJob_faceName + 2 * static_cast<std::size_t>(length));
    if (unit == 0) break;
    faceName[length] = static_cast<WCHAR>(unit);
    ++length;
  }
  faceName[length] = 0;
}

int JobAngle(const WatermarkJob* job) {
  // A whole turn leaves the direction of the text unchanged; reducing keeps
  // every cosine lookup inside its table and every angle in one quadrant.
  int angle = JobStoredAngle(job);
  while (angle > 180) angle -= 360;
  while (angle < -180) angle += 360;
  return angle;
}

void SwapQuarterTurnExtents(WatermarkJob* job) {
  const std::uint8_t orientation = JobOrientation(job);
  if (orientation != 1 && orientation != 3) return;
  for (std::size_t pair = kJob_extentPair1; pair <= kJob_extentPair6; pair += 4) {
    const std::uint16_t x = JobU16(job, pair);
    const std::uint16_t y = JobU16(job, pair + 2);
    SetJobU16(job, pair, y);
    SetJobU16(job, pair + 2, x);
  }
}
