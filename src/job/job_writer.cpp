// The job writer: the default job, and the stores of the string fields and
// the extent pairs.
#include "job/job_writer.h"

// Numbers go through the record's typed setters, while both string fields share one bounded store
// that rewrites the whole field. The default job starts zeroed, so whatever it leaves unset, such
// as the anchor offsets and italic, stays 0.
WatermarkJob DefaultJob() {
  WatermarkJob job{};
  SetJobOrientation(&job, 0);
  SetJobResolution(&job, kDefaultJobResolution);
  SetJobScalingMode(&job, 0);
  SetPage(&job, kDefaultJobPageWidth, kDefaultJobPageHeight);
  SetCanvas(&job, kDefaultJobPageWidth, kDefaultJobPageHeight);
  SetJobScalePercent(&job, 100);
  SetJobFontSize(&job, kDefaultJobFontSize);
  SetJobStoredAngle(&job, 0);
  SetJobTextColor(&job, kDefaultJobTextColor);
  SetText(&job, kDefaultJobText);
  SetFaceName(&job, kDefaultJobFaceName);
  SetJobFontWeight(&job, kDefaultJobFontWeight);
  SetJobPlacement(&job, kPlacementAnchor);
  SetJobFrameStyle(&job, kFrameNone);
  return job;
}

void StoreJobString(WatermarkJob* job, std::size_t offset, std::size_t capacity, const WCHAR* units,
                    std::size_t count) {
  // Running to the capacity, not the count, clears leftovers of a longer string: "Fq7" stores 3
  // units, then 61 zeros. A text of 64 units or more leaves no NUL, which JobText allows for.
  for (std::size_t i = 0; i < capacity; ++i) {
    SetJobU16(job, offset + 2 * i, i < count ? static_cast<std::uint16_t>(units[i]) : 0);
  }
}

void SetText(WatermarkJob* job, const std::u16string& text) {
  StoreJobString(job, kJob_text, kJobTextUnits, reinterpret_cast<const WCHAR*>(text.data()), text.size());
}

void SetFaceName(WatermarkJob* job, const std::u16string& face) {
  // All 128 units can be stored, but JobFaceName reads back at most 31.
  StoreJobString(job, kJob_faceName, kJobFaceNameUnits, reinterpret_cast<const WCHAR*>(face.data()), face.size());
}

void SetCanvas(WatermarkJob* job, int width, int height) {
  // Values above 32767 read back negative: 40000 becomes -25536.
  SetJobCanvasWidth(job, static_cast<std::int16_t>(width));
  SetJobCanvasHeight(job, static_cast<std::int16_t>(height));
}

void SetPage(WatermarkJob* job, int width, int height) {
  SetJobPageWidth(job, static_cast<std::int16_t>(width));
  SetJobPageHeight(job, static_cast<std::int16_t>(height));
}
