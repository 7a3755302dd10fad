// What the renderer computed for a job: RenderWatermark runs on a copy of
// the record in this process with a LayoutTrace set, and the trace, the
// record's working storage afterwards and the chosen font are reported. No
// value here is computed a second time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "job/watermark_job.h"
#include "platform/portable/public/font_inspection.h"
#include "render/layout_trace.h"
#include "render/render_watermark.h"
#include "record/job_json.h"

namespace wmark::job_tool {

struct Explanation {
  WatermarkJob stored{};    // the record as given
  WatermarkJob rendered{};  // the record after the render: working storage filled in
  LayoutTrace trace{};
  bool fontFound = false;
  portable::SelectedFontInfo font;
  bool metricsFound = false;
  TEXTMETRICW metrics{};
  // The text's runs and the characters no installed font has, as the
  // render's own context lays the text out.
  bool layoutFound = false;
  portable::TextLayoutInfo layout;
  // The output file's header, when one was written.
  bool outputWritten = false;
  std::uintmax_t outputBytes = 0;
  std::int32_t outputWidth = 0;
  std::int32_t outputHeight = 0;
};

// Renders `job` into `outputPath` (which it may leave empty or remove, as
// wmark would) and gathers what the render computed.
[[nodiscard]] Explanation ExplainJob(const WatermarkJob& job, const std::filesystem::path& outputPath);

[[nodiscard]] std::string ExplanationText(const Explanation& explanation);
[[nodiscard]] Json ExplanationJson(const Explanation& explanation);

}  // namespace wmark::job_tool
