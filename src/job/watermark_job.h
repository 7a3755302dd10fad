// The WatermarkJob record: 3456 bytes of settings, read from the job file as
// raw bytes and used in place. Integers are little-endian, strings UTF-16LE.
//
// Every field the system reads is declared once in WATERMARK_JOB_FIELDS; the
// accessors, the layout test and the companion tools' field names all come
// from that table. Bytes outside it are opaque: never read, never written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

constexpr std::size_t kWatermarkJobSize = 3456;

struct WatermarkJob {
  BYTE bytes[kWatermarkJobSize];
};

// ------------------------------------------------------------------ field table
// X(name, offset, type, count, meaning)
//   type: U8, I8, U16, I16, U32, I32, PAIR16 (two 16-bit values, x then y),
//         PAIR32 (two signed 32-bit values), UTF16 (count code units)
#define WATERMARK_JOB_FIELDS(X)                                                                        \
  X(orientation, 1468, U8, 1, "page orientation code; 1 and 3 quarter-turn the page")                 \
  X(resolution, 1480, I32, 1, "device resolution in pixels per inch")                                 \
  X(scalingMode, 1504, I8, 1, "above 1 (as a signed byte) scales the anchor and the tiled area")      \
  X(extentPair1, 1988, PAIR16, 1, "extent pair 1, x then y; only swapped")                            \
  X(pageWidth, 1992, I16, 1, "page width in pixels")                                                  \
  X(pageHeight, 1994, I16, 1, "page height in pixels")                                                \
  X(extentPair3, 1996, PAIR16, 1, "extent pair 3, x then y; only swapped")                            \
  X(canvasWidth, 2000, I16, 1, "output width in pixels before rounding up to a multiple of 4")        \
  X(canvasHeight, 2002, I16, 1, "output height in pixels")                                            \
  X(extentPair5, 2004, PAIR16, 1, "extent pair 5, x then y; only swapped")                            \
  X(extentPair6, 2008, PAIR16, 1, "extent pair 6, x then y; only swapped")                            \
  X(scalePercent, 2020, U32, 1, "scale in percent when scalingMode is above 1")                       \
  X(fontSize, 2096, U16, 1, "font size in points")                                                    \
  X(angle, 2098, I16, 1, "text rotation in whole degrees, counter-clockwise")                         \
  X(textColor, 2100, U32, 1, "COLORREF 0x00BBGGRR of the text and the frame pens")                    \
  X(offsetX, 2104, I32, 1, "anchor offset from the page centre in points, positive right")            \
  X(offsetY, 2108, I32, 1, "anchor offset from the page centre in points, positive down")             \
  X(text, 2112, UTF16, 64, "the watermark text, up to the first NUL")                                 \
  X(faceName, 2240, UTF16, 128, "font face name, up to the first NUL, cut to 31 units")               \
  X(fontWeight, 2496, I32, 1, "font weight, copied to lfWeight")                                      \
  X(italic, 2500, U8, 1, "copied to lfItalic")                                                        \
  X(charSet, 2501, U8, 1, "copied to lfCharSet")                                                      \
  X(placement, 2572, I16, 1, "0-2 top, 3 anchor, 4-6 bottom, 7 tiled; others as 3")                   \
  X(frameStyle, 2574, I16, 1, "1 circle, 2 box, 3 double box; others none")                           \
  X(textOrigin, 2624, PAIR16, 1, "working storage: the single text's reference point")                \
  X(rowStep, 2760, PAIR32, 1, "working storage: the step from one row of copies to the next")         \
  X(tileStep, 2768, PAIR32, 1, "working storage: the step from one copy to the next in a row")

enum class JobFieldType { U8, I8, U16, I16, U32, I32, PAIR16, PAIR32, UTF16 };

struct JobField {
  const char* name;
  std::size_t offset;
  JobFieldType type;
  std::size_t count;
  const char* meaning;
};

// Bytes that one field occupies.
constexpr std::size_t JobFieldBytes(JobFieldType type, std::size_t count) {
  switch (type) {
    case JobFieldType::U8:
    case JobFieldType::I8: return 1;
    case JobFieldType::U16:
    case JobFieldType::I16: return 2;
    case JobFieldType::U32:
    case JobFieldType::I32:
    case JobFieldType::PAIR16: return 4;
    case JobFieldType::PAIR32: return 8;
    case JobFieldType::UTF16: return 2 * count;
  }
  return 0;
}

#define WMARK_JOB_FIELD_ENTRY(name, offset, type, count, meaning) \
  JobField{#name, offset, JobFieldType::type, count, meaning},
inline constexpr JobField kJobFields[] = {WATERMARK_JOB_FIELDS(WMARK_JOB_FIELD_ENTRY)};
#undef WMARK_JOB_FIELD_ENTRY

#define WMARK_JOB_FIELD_OFFSET(name, offset, type, count, meaning) constexpr std::size_t kJob_##name = offset;
WATERMARK_JOB_FIELDS(WMARK_JOB_FIELD_OFFSET)
#undef WMARK_JOB_FIELD_OFFSET

constexpr std::size_t kJobTextUnits = 64;
constexpr std::size_t kJobFaceNameUnits = 128;
constexpr int kFaceNameMaxUnits = LF_FACESIZE - 1;  // 31 units and the NUL

// --------------------------------------------------------- little-endian loads
inline std::uint8_t JobU8(const WatermarkJob* job, std::size_t offset) { return job->bytes[offset]; }
inline std::int8_t JobI8(const WatermarkJob* job, std::size_t offset) {
  return static_cast<std::int8_t>(job->bytes[offset]);
}
inline std::uint16_t JobU16(const WatermarkJob* job, std::size_t offset) {
  return static_cast<std::uint16_t>(job->bytes[offset] | (job->bytes[offset + 1] << 8));
}
inline std::int16_t JobI16(const WatermarkJob* job, std::size_t offset) {
  return static_cast<std::int16_t>(JobU16(job, offset));
}
inline std::uint32_t JobU32(const WatermarkJob* job, std::size_t offset) {
  return static_cast<std::uint32_t>(job->bytes[offset]) | (static_cast<std::uint32_t>(job->bytes[offset + 1]) << 8) |
         (static_cast<std::uint32_t>(job->bytes[offset + 2]) << 16) |
         (static_cast<std::uint32_t>(job->bytes[offset + 3]) << 24);
}
inline std::int32_t JobI32(const WatermarkJob* job, std::size_t offset) {
  return static_cast<std::int32_t>(JobU32(job, offset));
}
inline void SetJobU16(WatermarkJob* job, std::size_t offset, std::uint16_t value) {
  job->bytes[offset] = static_cast<BYTE>(value & 0xFF);
  job->bytes[offset + 1] = static_cast<BYTE>(value >> 8);
}
inline void SetJobI16(WatermarkJob* job, std::size_t offset, std::int16_t value) {
  SetJobU16(job, offset, static_cast<std::uint16_t>(value));
}
inline void SetJobU32(WatermarkJob* job, std::size_t offset, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) job->bytes[offset + i] = static_cast<BYTE>((value >> (8 * i)) & 0xFF);
}
inline void SetJobI32(WatermarkJob* job, std::size_t offset, std::int32_t value) {
  SetJobU32(job, offset, static_cast<std::uint32_t>(value));
}

// ------------------------------------------------------------------ accessors
inline std::uint8_t JobOrientation(const WatermarkJob* job) { return JobU8(job, kJob_orientation); }
inline std::int32_t JobResolution(const WatermarkJob* job) { return JobI32(job, kJob_resolution); }
inline std::int8_t JobScalingMode(const WatermarkJob* job) { return JobI8(job, kJob_scalingMode); }
inline std::int16_t JobPageWidth(const WatermarkJob* job) { return JobI16(job, kJob_pageWidth); }
inline std::int16_t JobPageHeight(const WatermarkJob* job) { return JobI16(job, kJob_pageHeight); }
inline std::int16_t JobCanvasWidth(const WatermarkJob* job) { return JobI16(job, kJob_canvasWidth); }
inline std::int16_t JobCanvasHeight(const WatermarkJob* job) { return JobI16(job, kJob_canvasHeight); }
inline std::uint32_t JobScalePercent(const WatermarkJob* job) { return JobU32(job, kJob_scalePercent); }
inline std::uint16_t JobFontSize(const WatermarkJob* job) { return JobU16(job, kJob_fontSize); }
inline std::int16_t JobStoredAngle(const WatermarkJob* job) { return JobI16(job, kJob_angle); }
inline COLORREF JobTextColor(const WatermarkJob* job) { return JobU32(job, kJob_textColor); }
inline std::int32_t JobOffsetX(const WatermarkJob* job) { return JobI32(job, kJob_offsetX); }
inline std::int32_t JobOffsetY(const WatermarkJob* job) { return JobI32(job, kJob_offsetY); }
inline std::int32_t JobFontWeight(const WatermarkJob* job) { return JobI32(job, kJob_fontWeight); }
inline std::uint8_t JobItalic(const WatermarkJob* job) { return JobU8(job, kJob_italic); }
inline std::uint8_t JobCharSet(const WatermarkJob* job) { return JobU8(job, kJob_charSet); }
inline std::int16_t JobPlacement(const WatermarkJob* job) { return JobI16(job, kJob_placement); }
inline std::int16_t JobFrameStyle(const WatermarkJob* job) { return JobI16(job, kJob_frameStyle); }

// Working storage (WatermarkLayout).
inline std::int16_t JobTextOriginX(const WatermarkJob* job) { return JobI16(job, kJob_textOrigin); }
inline std::int16_t JobTextOriginY(const WatermarkJob* job) { return JobI16(job, kJob_textOrigin + 2); }
inline void SetJobTextOrigin(WatermarkJob* job, std::int16_t x, std::int16_t y) {
  SetJobI16(job, kJob_textOrigin, x);
  SetJobI16(job, kJob_textOrigin + 2, y);
}
inline std::int32_t JobTileStepX(const WatermarkJob* job) { return JobI32(job, kJob_tileStep); }
inline std::int32_t JobTileStepY(const WatermarkJob* job) { return JobI32(job, kJob_tileStep + 4); }
inline std::int32_t JobRowStepX(const WatermarkJob* job) { return JobI32(job, kJob_rowStep); }
inline std::int32_t JobRowStepY(const WatermarkJob* job) { return JobI32(job, kJob_rowStep + 4); }

// ---------------------------------------------------------------- string rules
// The text: the units before the first NUL among the 64, or all 64.
// Returns the unit count; the units themselves are copied to `units` (which
// must hold 64) because the record stores them little-endian, not as WCHARs.
int JobText(const WatermarkJob* job, WCHAR* units);

// The face name: the units before the first NUL, at most 31, written to
// `faceName` followed by a NUL (LF_FACESIZE units).
void JobFaceName(const WatermarkJob* job, WCHAR* faceName);

// Stores `count` units into the string field at `offset` (capacity units),
// NUL-filling the rest; units beyond the capacity are not stored. For the
// programs that write job records: the render only reads them.
void StoreJobString(WatermarkJob* job, std::size_t offset, std::size_t capacity, const WCHAR* units,
                    std::size_t count);

// The watermark's angle in degrees, reduced by whole turns into -180..180.
// The record keeps its stored value.
int JobAngle(const WatermarkJob* job);

// Exchanges the x and y members of the six extent pairs for a quarter-turned
// page (orientation 1 or 3); any other orientation leaves them. Its own
// inverse.
void SwapQuarterTurnExtents(WatermarkJob* job);
