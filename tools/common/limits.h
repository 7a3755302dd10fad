// The limits the tools check before they start work, taken from the record
// they fill: a canvas extent is a signed 16-bit field, so no canvas is wider
// or taller than that field holds.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "job/watermark_job.h"

namespace wmark::job_tool {

// The largest value a field of the record's table can hold.
[[nodiscard]] constexpr std::int64_t JobFieldMost(std::string_view name) {
  for (const JobField& field : kJobFields) {
    if (name != field.name) continue;
    switch (field.type) {
      case JobFieldType::U8: return std::numeric_limits<std::uint8_t>::max();
      case JobFieldType::I8: return std::numeric_limits<std::int8_t>::max();
      case JobFieldType::U16: return std::numeric_limits<std::uint16_t>::max();
      case JobFieldType::I16:
      case JobFieldType::PAIR16: return std::numeric_limits<std::int16_t>::max();
      case JobFieldType::U32: return std::numeric_limits<std::uint32_t>::max();
      case JobFieldType::I32:
      case JobFieldType::PAIR32: return std::numeric_limits<std::int32_t>::max();
      case JobFieldType::UTF16: return static_cast<std::int64_t>(field.count);
    }
  }
  return 0;
}

// The side of the largest canvas a record holds, in pixels.
inline constexpr int kCanvasMostPx = static_cast<int>(JobFieldMost("canvasWidth"));
static_assert(kCanvasMostPx == JobFieldMost("canvasHeight"));

// Refuses, before any of it is made, work that needs `neededBytes` of memory
// when this process can have less now: a FileError "SUBJECT takes about N
// MiB, and this process can have about M MiB now".
void RequireMemory(std::uint64_t neededBytes, const std::string& subject);

// The bytes of memory this process can have now for work of that kind: what
// RequireMemory measures against.
[[nodiscard]] std::uint64_t MemoryForWork();

// The bytes of wmark's output bitmap of a canvas: rows of 24-bit pixels
// padded to 4 bytes.
[[nodiscard]] constexpr std::uint64_t OutputBitmapBytes(std::uint64_t widthPx, std::uint64_t heightPx) {
  return (widthPx * 3 + 3) / 4 * 4 * heightPx;
}

}  // namespace wmark::job_tool
