// The job writer: the default job, and the stores of the string fields and
// the extent pairs.
#include "job/job_writer.h"

WatermarkJob DefaultJob() {
  WatermarkJob job{};
  SetJobOrientation(&job, 0);
  SetJobResolution(&job, 300);
  SetJobScalingMode(&job, 0);
  SetPage(&job, 2480, 3508);
  SetCanvas(&job, 2480, 3508);
  SetJobScalePercent(&job, 100);
  SetJobFontSize(&job, 36);
  SetJobStoredAngle(&job, 0);
  SetJobTextColor(&job, 0x00306090);  // R 0x90, G 0x60, B 0x30
  SetText(&job, u"Fq7");
  SetFaceName(&job, u"Liberation Sans");
  SetJobFontWeight(&job, 400);
  SetJobPlacement(&job, kPlacementAnchor);
  SetJobFrameStyle(&job, kFrameNone);
  return job;
}

void StoreJobString(WatermarkJob* job, std::size_t offset, std::size_t capacity, const WCHAR* units,
                    std::size_t count) {
  for (std::size_t i = 0; i < capacity; ++i) {
    SetJobU16(job, offset + 2 * i, i < count ? static_cast<std::uint16_t>(units[i]) : 0);
  }
}

void SetText(WatermarkJob* job, const std::u16string& text) {
  StoreJobString(job, kJob_text, kJobTextUnits, reinterpret_cast<const WCHAR*>(text.data()), text.size());
}

void SetFaceName(WatermarkJob* job, const std::u16string& face) {
  StoreJobString(job, kJob_faceName, kJobFaceNameUnits, reinterpret_cast<const WCHAR*>(face.data()), face.size());
}

void SetCanvas(WatermarkJob* job, int width, int height) {
  SetJobCanvasWidth(job, static_cast<std::int16_t>(width));
  SetJobCanvasHeight(job, static_cast<std::int16_t>(height));
}

void SetPage(WatermarkJob* job, int width, int height) {
  SetJobPageWidth(job, static_cast<std::int16_t>(width));
  SetJobPageHeight(job, static_cast<std::int16_t>(height));
}
