// wmark_layout_probe: what one render measured and computed, for comparing
// the Windows build with the portable one job by job.
//
//   wmark_layout_probe JOB...
//
// Renders each job file in this process with a layout trace set and prints
// one JSON object per job on stdout: the measured text extent, the realised
// font's metrics and face, and the layout values (anchor, text origin, frame
// quads, edge shift, steps). The bitmap is aimed at a directory that does not
// exist, so nothing is written. A job file that cannot be opened or is
// shorter than a record prints {"job": ..., "error": "unreadable"}.
//
// Built into both trees from the same source; the windows tests run the
// .exe under Wine and the native one directly, and compare the lines.
#include <cstdio>
#include <string>
#include <vector>

#include "job/watermark_job.h"
#include "render/layout_trace.h"
#include "render/render_watermark.h"

namespace {

std::string Narrow(const WCHAR* units) {
  std::string out;
  for (; *units; ++units) {
    const auto unit = static_cast<unsigned>(*units);
    out += unit < 0x80 && unit >= 0x20 && unit != '"' && unit != '\\' ? static_cast<char>(unit) : '?';
  }
  return out;
}

// A path as a JSON string body: Windows paths are full of backslashes.
std::string JsonEscaped(const char* text) {
  std::string out;
  for (; *text; ++text) {
    if (*text == '"' || *text == '\\') out += '\\';
    out += *text;
  }
  return out;
}

// Paths reach the probe as plain ASCII (Wine's Z: paths of the test tree).
std::vector<WCHAR> Widen(const std::string& path) {
  std::vector<WCHAR> out(path.begin(), path.end());
  out.push_back(0);
  return out;
}

// Reads a record the way the entry does: one ReadFile of a record's size,
// the count of bytes read deciding.
bool ReadJob(const char* path, WatermarkJob* job) {
  const std::vector<WCHAR> widePath = Widen(path);
  HANDLE file = CreateFileW(widePath.data(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD bytesRead = 0;
  ReadFile(file, job->bytes, kWatermarkJobSize, &bytesRead, nullptr);
  CloseHandle(file);
  return bytesRead == kWatermarkJobSize;
}

void PrintQuad(const char* name, const Quad& quad) {
  std::printf(", \"%s\": [", name);
  for (int i = 0; i < 4; ++i) {
    std::printf("%s[%ld, %ld]", i ? ", " : "", static_cast<long>(quad.corner[i].x), static_cast<long>(quad.corner[i].y));
  }
  std::printf("]");
}

// The render's own font, read in its own context while it is selected there
// (the trace's font hook); the extent is measured again there, so that
// "extentAgrees" checks the hook against what the render measured.
struct FontFacts {
  const WatermarkJob* job = nullptr;
  SIZE extent{0, 0};
  TEXTMETRICW metrics{};
  WCHAR face[LF_FACESIZE]{};
};

void ReadSelectedFont(HDC dc, void* context) {
  auto* facts = static_cast<FontFacts*>(context);
  WCHAR text[kJobTextUnits];
  const int length = JobText(facts->job, text);
  if (!GetTextExtentPoint32W(dc, text, length, &facts->extent)) facts->extent = SIZE{0, 0};
  GetTextMetricsW(dc, &facts->metrics);
  GetTextFaceW(dc, LF_FACESIZE, facts->face);
}

void ProbeJob(const char* path) {
  WatermarkJob job{};
  if (!ReadJob(path, &job)) {
    std::printf("{\"job\": \"%s\", \"error\": \"unreadable\"}\n", JsonEscaped(path).c_str());
    return;
  }

  FontFacts font;
  font.job = &job;
  LayoutTrace trace{};
  const LayoutControls controls{.everyCopy = false, .fontSelected = ReadSelectedFont, .fontSelectedContext = &font};
  {
    const ScopedLayoutTrace scope(&trace, &controls);
    const std::vector<WCHAR> nowhere = Widen(std::string(path) + ".absent/out.bmp");
    RenderWatermark(&job, nowhere.data());
  }

  std::printf("{\"job\": \"%s\", \"textWidth\": %d, \"textLength\": %d, \"cellHeight\": %ld", JsonEscaped(path).c_str(), trace.textWidth,
              trace.textLength, static_cast<long>(font.extent.cy));
  std::printf(", \"extentAgrees\": %s", font.extent.cx == trace.textWidth ? "true" : "false");
  std::printf(", \"tmHeight\": %ld, \"tmAscent\": %ld, \"tmDescent\": %ld, \"face\": \"%s\"",
              static_cast<long>(font.metrics.tmHeight), static_cast<long>(font.metrics.tmAscent),
              static_cast<long>(font.metrics.tmDescent), Narrow(font.face).c_str());
  std::printf(", \"fontHeightPx\": %d, \"angle\": %d, \"anchor\": [%ld, %ld]", trace.fontHeightPx, trace.angle,
              static_cast<long>(trace.anchor.x), static_cast<long>(trace.anchor.y));
  std::printf(", \"textOrigin\": [%d, %d]", JobTextOriginX(&job), JobTextOriginY(&job));
  std::printf(", \"frameStyle\": %d", trace.frameStyle);
  PrintQuad("frameQuad", trace.frameQuad);
  if (trace.hasInnerQuad) PrintQuad("innerQuad", trace.innerQuad);
  std::printf(", \"edgeShift\": [%ld, %ld]", static_cast<long>(trace.edgeShift.x),
              static_cast<long>(trace.edgeShift.y));
  std::printf(", \"tileStep\": [%ld, %ld], \"rowStep\": [%ld, %ld]", static_cast<long>(JobTileStepX(&job)),
              static_cast<long>(JobTileStepY(&job)), static_cast<long>(JobRowStepX(&job)),
              static_cast<long>(JobRowStepY(&job)));
  std::printf(", \"copies\": %lld}\n", trace.copies);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) ProbeJob(argv[i]);
  std::fflush(stdout);
  return 0;
}
