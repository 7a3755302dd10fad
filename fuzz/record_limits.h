// What the record fuzzer changes in a record and in the layer to keep each
// run small; the suite replays the records it found the same way.
//
// - the canvas extents are folded into -512..512 (sign kept): below a
//   megabyte of canvas pixels;
// - bitmaps above 256 MiB are refused, as the machine's own limit would
//   refuse them on a smaller machine: a tiled pattern, wider and higher than
//   the canvas by a tile step, can still be asked for at many gigabytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "job/watermark_job.h"

namespace wmark::fuzz {

constexpr std::uint64_t kBitmapCeilingBytes = std::uint64_t{256} << 20;

inline void FoldCanvasExtents(WatermarkJob* job) {
  constexpr std::int16_t kFold = 513;
  for (std::size_t offset : {kJob_canvasWidth, kJob_canvasHeight}) {
    SetJobI16(job, offset, static_cast<std::int16_t>(JobI16(job, offset) % kFold));
  }
}

}  // namespace wmark::fuzz
