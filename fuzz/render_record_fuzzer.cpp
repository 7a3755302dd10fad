// Renders any 3456-byte record in this process, as wmark would after reading
// it: the input is the record's first bytes, the rest is zero.
//
// What it changes to keep each run small is in record_limits.h. Everything
// else, the page and so the cover extent of a tiled pattern included, is as
// the input says. Large canvases are exercised by the process tests instead.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "fuzz/record_limits.h"
#include "job/job_writer.h"
#include "platform/portable/public/extensions.h"
#include "platform/portable/public/posix_entry.h"
#include "render/render_watermark.h"

namespace {

std::u16string OutputPath() {
  static const std::u16string path = [] {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("wmark-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return wmark::portable::Utf16FromPathBytes((dir / "out.dib").string());
  }();
  return path;
}

}  // namespace

// The font configuration is loaded once per process, on first use; that
// happens here, so that no record is charged with it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  wmark::portable::SetBitmapByteCeiling(wmark::fuzz::kBitmapCeilingBytes);
  WatermarkJob job{};
  SetJobI16(&job, kJob_canvasWidth, 8);
  SetJobI16(&job, kJob_canvasHeight, 8);
  SetJobU16(&job, kJob_fontSize, 12);
  SetJobI32(&job, kJob_resolution, 72);
  StoreJobString(&job, kJob_text, 64, u"Aa", 2);
  const std::u16string path = OutputPath();
  RenderWatermark(&job, reinterpret_cast<LPCWSTR>(path.c_str()));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  WatermarkJob job{};
  std::memcpy(job.bytes, data, size < sizeof job.bytes ? size : sizeof job.bytes);
  wmark::fuzz::FoldCanvasExtents(&job);
  const std::u16string path = OutputPath();
  RenderWatermark(&job, reinterpret_cast<LPCWSTR>(path.c_str()));
  return 0;
}
