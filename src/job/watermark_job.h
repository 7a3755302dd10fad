// The WatermarkJob record: 3456 bytes of settings, read from the job file as
// raw bytes and used in place. Integers are little-endian, strings UTF-16LE.
//
// Every field the system reads is declared once in WATERMARK_JOB_FIELDS; the
// accessors, the layout test and the companion tools' field names all come
// from that table. Bytes outside it are opaque: never read, never written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "job/little_endian.h"
#include "platform/platform.h"

constexpr std::size_t kWatermarkJobSize = 3456;

struct WatermarkJob {
  BYTE bytes[kWatermarkJobSize];
};

// ------------------------------------------------------------------ field table
// X(name, Accessor, offset, type, count, meaning)
//   name:     the field's name, as the tools and the layout test spell it;
//   Accessor: the stem of its typed accessors (JobAccessor, SetJobAccessor);
//   type:     U8, I8, U16, I16, U32, I32, PAIR16 (two 16-bit values, x then y),
//             PAIR32 (two signed 32-bit values), UTF16 (count code units)
#define WATERMARK_JOB_FIELDS(X)                                                                               \
  X(orientation, Orientation, 1468, U8, 1, "page orientation code; 1 and 3 quarter-turn the page")            \
  X(resolution, Resolution, 1480, I32, 1, "device resolution in pixels per inch")                             \
  X(scalingMode, ScalingMode, 1504, I8, 1, "above 1 (as a signed byte) scales the anchor and the tiled area") \
  X(extentPair1, ExtentPair1, 1988, PAIR16, 1, "extent pair 1, x then y; only swapped")                       \
  X(pageWidth, PageWidth, 1992, I16, 1, "page width in pixels")                                               \
  X(pageHeight, PageHeight, 1994, I16, 1, "page height in pixels")                                            \
  X(extentPair3, ExtentPair3, 1996, PAIR16, 1, "extent pair 3, x then y; only swapped")                       \
  X(canvasWidth, CanvasWidth, 2000, I16, 1, "output width in pixels before rounding up to a multiple of 4")   \
  X(canvasHeight, CanvasHeight, 2002, I16, 1, "output height in pixels")                                      \
  X(extentPair5, ExtentPair5, 2004, PAIR16, 1, "extent pair 5, x then y; only swapped")                       \
  X(extentPair6, ExtentPair6, 2008, PAIR16, 1, "extent pair 6, x then y; only swapped")                       \
  X(scalePercent, ScalePercent, 2020, U32, 1, "scale in percent when scalingMode is above 1")                 \
  X(fontSize, FontSize, 2096, U16, 1, "font size in points")                                                  \
  X(angle, StoredAngle, 2098, I16, 1, "text rotation in whole degrees, counter-clockwise")                    \
  X(textColor, TextColor, 2100, U32, 1, "COLORREF 0x00BBGGRR of the text and the frame pens")                 \
  X(offsetX, OffsetX, 2104, I32, 1, "anchor offset from the page centre in points, positive right")           \
  X(offsetY, OffsetY, 2108, I32, 1, "anchor offset from the page centre in points, positive down")            \
  X(text, Text, 2112, UTF16, 64, "the watermark text, up to the first NUL")                                   \
  X(faceName, FaceName, 2240, UTF16, 128, "font face name, up to the first NUL, cut to 31 units")             \
  X(fontWeight, FontWeight, 2496, I32, 1, "font weight, copied to lfWeight")                                  \
  X(italic, Italic, 2500, U8, 1, "copied to lfItalic")                                                        \
  X(charSet, CharSet, 2501, U8, 1, "copied to lfCharSet")                                                     \
  X(placement, Placement, 2572, I16, 1, "0-2 top, 3 anchor, 4-6 bottom, 7 tiled; others as 3")                \
  X(frameStyle, FrameStyle, 2574, I16, 1, "1 circle, 2 box, 3 double box; others none")                       \
  X(textOrigin, TextOrigin, 2624, PAIR16, 1, "working storage: the single text's reference point")            \
  X(rowStep, RowStep, 2760, PAIR32, 1, "working storage: the step from one row of copies to the next")        \
  X(tileStep, TileStep, 2768, PAIR32, 1, "working storage: the step from one copy to the next in a row")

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

#define WMARK_JOB_FIELD_ENTRY(name, Accessor, offset, type, count, meaning) \
  JobField{#name, offset, JobFieldType::type, count, meaning},
inline constexpr JobField kJobFields[] = {WATERMARK_JOB_FIELDS(WMARK_JOB_FIELD_ENTRY)};
#undef WMARK_JOB_FIELD_ENTRY

#define WMARK_JOB_FIELD_OFFSET(name, Accessor, offset, type, count, meaning) constexpr std::size_t kJob_##name = offset;
WATERMARK_JOB_FIELDS(WMARK_JOB_FIELD_OFFSET)
#undef WMARK_JOB_FIELD_OFFSET

constexpr std::size_t kJobTextUnits = 64;
constexpr std::size_t kJobFaceNameUnits = 128;
constexpr int kFaceNameMaxUnits = LF_FACESIZE - 1;  // 31 units and the NUL

// ------------------------------------------------------------------ named codes
// The codes of `placement` and `frameStyle`, beside the names the companion
// tools give them. X(Code, value, name); the values run from 0 in order, so a
// name list is indexed by its code.
#define WATERMARK_JOB_PLACEMENTS(X)   \
  X(TopLeft, 0, "top-left")           \
  X(TopCenter, 1, "top-center")       \
  X(TopRight, 2, "top-right")         \
  X(Anchor, 3, "anchor")              \
  X(BottomLeft, 4, "bottom-left")     \
  X(BottomCenter, 5, "bottom-center") \
  X(BottomRight, 6, "bottom-right")   \
  X(Tiled, 7, "tiled")

#define WATERMARK_JOB_FRAME_STYLES(X) \
  X(None, 0, "none")                  \
  X(Circle, 1, "circle")              \
  X(Box, 2, "box")                    \
  X(DoubleBox, 3, "double-box")

// Placements 0 to 2 and 4 to 6 push the frame against a canvas edge; 7 draws
// the tiled pattern; any other value, negative ones included, is the anchor.
#define WMARK_JOB_PLACEMENT_CODE(Code, value, name) kPlacement##Code = value,
enum JobPlacementCode : std::int16_t { WATERMARK_JOB_PLACEMENTS(WMARK_JOB_PLACEMENT_CODE) };
#undef WMARK_JOB_PLACEMENT_CODE

// Any value other than 1 to 3, 0 included, draws no frame.
#define WMARK_JOB_FRAME_STYLE_CODE(Code, value, name) kFrame##Code = value,
enum JobFrameStyleCode : std::int16_t { WATERMARK_JOB_FRAME_STYLES(WMARK_JOB_FRAME_STYLE_CODE) };
#undef WMARK_JOB_FRAME_STYLE_CODE

#define WMARK_JOB_CODE_NAME(Code, value, name) std::string_view{name},
inline constexpr std::string_view kPlacementNames[] = {WATERMARK_JOB_PLACEMENTS(WMARK_JOB_CODE_NAME)};
inline constexpr std::string_view kFrameStyleNames[] = {WATERMARK_JOB_FRAME_STYLES(WMARK_JOB_CODE_NAME)};
#undef WMARK_JOB_CODE_NAME
static_assert(std::size(kPlacementNames) == kPlacementTiled + 1, "placement names are indexed by code");
static_assert(std::size(kFrameStyleNames) == kFrameDoubleBox + 1, "frame style names are indexed by code");

// ------------------------------------------------- loads and stores by offset
// Little-endian, for the string fields and the programs that walk the table.
inline std::uint8_t JobU8(const WatermarkJob* job, std::size_t offset) { return job->bytes[offset]; }
inline std::int8_t JobI8(const WatermarkJob* job, std::size_t offset) {
  return static_cast<std::int8_t>(job->bytes[offset]);
}
inline std::uint16_t JobU16(const WatermarkJob* job, std::size_t offset) { return LoadLE16(job->bytes + offset); }
inline std::int16_t JobI16(const WatermarkJob* job, std::size_t offset) {
  return static_cast<std::int16_t>(JobU16(job, offset));
}
inline std::uint32_t JobU32(const WatermarkJob* job, std::size_t offset) { return LoadLE32(job->bytes + offset); }
inline std::int32_t JobI32(const WatermarkJob* job, std::size_t offset) {
  return static_cast<std::int32_t>(JobU32(job, offset));
}
inline void SetJobU8(WatermarkJob* job, std::size_t offset, std::uint8_t value) { job->bytes[offset] = value; }
inline void SetJobI8(WatermarkJob* job, std::size_t offset, std::int8_t value) {
  job->bytes[offset] = static_cast<BYTE>(value);
}
inline void SetJobU16(WatermarkJob* job, std::size_t offset, std::uint16_t value) {
  StoreLE16(job->bytes + offset, value);
}
inline void SetJobI16(WatermarkJob* job, std::size_t offset, std::int16_t value) {
  SetJobU16(job, offset, static_cast<std::uint16_t>(value));
}
inline void SetJobU32(WatermarkJob* job, std::size_t offset, std::uint32_t value) {
  StoreLE32(job->bytes + offset, value);
}
inline void SetJobI32(WatermarkJob* job, std::size_t offset, std::int32_t value) {
  SetJobU32(job, offset, static_cast<std::uint32_t>(value));
}

// ------------------------------------------------------------------ accessors
// Made from the field table: each scalar field has JobAccessor(job) and
// SetJobAccessor(job, value) of its own type; each pair JobAccessorX(job),
// JobAccessorY(job) and SetJobAccessor(job, x, y). The string fields are read
// only through the string rules below.
#define WMARK_JOB_SCALAR_ACCESSORS(Accessor, offset, Value, Width)                                       \
  inline Value Job##Accessor(const WatermarkJob* job) { return Job##Width(job, offset); }                \
  inline void SetJob##Accessor(WatermarkJob* job, Value value) { SetJob##Width(job, offset, value); }
#define WMARK_JOB_PAIR_ACCESSORS(Accessor, offset, Value, Width)                                         \
  inline Value Job##Accessor##X(const WatermarkJob* job) { return Job##Width(job, offset); }             \
  inline Value Job##Accessor##Y(const WatermarkJob* job) { return Job##Width(job, offset + sizeof(Value)); } \
  inline void SetJob##Accessor(WatermarkJob* job, Value x, Value y) {                                    \
    SetJob##Width(job, offset, x);                                                                       \
    SetJob##Width(job, offset + sizeof(Value), y);                                                       \
  }
#define WMARK_JOB_ACCESSORS_U8(Accessor, offset) WMARK_JOB_SCALAR_ACCESSORS(Accessor, offset, std::uint8_t, U8)
#define WMARK_JOB_ACCESSORS_I8(Accessor, offset) WMARK_JOB_SCALAR_ACCESSORS(Accessor, offset, std::int8_t, I8)
#define WMARK_JOB_ACCESSORS_U16(Accessor, offset) WMARK_JOB_SCALAR_ACCESSORS(Accessor, offset, std::uint16_t, U16)
#define WMARK_JOB_ACCESSORS_I16(Accessor, offset) WMARK_JOB_SCALAR_ACCESSORS(Accessor, offset, std::int16_t, I16)
#define WMARK_JOB_ACCESSORS_U32(Accessor, offset) WMARK_JOB_SCALAR_ACCESSORS(Accessor, offset, std::uint32_t, U32)
#define WMARK_JOB_ACCESSORS_I32(Accessor, offset) WMARK_JOB_SCALAR_ACCESSORS(Accessor, offset, std::int32_t, I32)
#define WMARK_JOB_ACCESSORS_PAIR16(Accessor, offset) WMARK_JOB_PAIR_ACCESSORS(Accessor, offset, std::int16_t, I16)
#define WMARK_JOB_ACCESSORS_PAIR32(Accessor, offset) WMARK_JOB_PAIR_ACCESSORS(Accessor, offset, std::int32_t, I32)
#define WMARK_JOB_ACCESSORS_UTF16(Accessor, offset)
#define WMARK_JOB_FIELD_ACCESSORS(name, Accessor, offset, type, count, meaning) \
  WMARK_JOB_ACCESSORS_##type(Accessor, offset)
WATERMARK_JOB_FIELDS(WMARK_JOB_FIELD_ACCESSORS)
#undef WMARK_JOB_FIELD_ACCESSORS
#undef WMARK_JOB_ACCESSORS_UTF16
#undef WMARK_JOB_ACCESSORS_PAIR32
#undef WMARK_JOB_ACCESSORS_PAIR16
#undef WMARK_JOB_ACCESSORS_I32
#undef WMARK_JOB_ACCESSORS_U32
#undef WMARK_JOB_ACCESSORS_I16
#undef WMARK_JOB_ACCESSORS_U16
#undef WMARK_JOB_ACCESSORS_I8
#undef WMARK_JOB_ACCESSORS_U8
#undef WMARK_JOB_PAIR_ACCESSORS
#undef WMARK_JOB_SCALAR_ACCESSORS

// ---------------------------------------------------------------- string rules
// The text: the units before the first NUL among the 64, or all 64.
// Returns the unit count; the units themselves are copied to `units` (which
// must hold 64) because the record stores them little-endian, not as WCHARs.
int JobText(const WatermarkJob* job, WCHAR* units);

// The face name: the units before the first NUL, at most 31, written to
// `faceName` followed by a NUL (LF_FACESIZE units).
void JobFaceName(const WatermarkJob* job, WCHAR* faceName);

// The watermark's angle in degrees, reduced by whole turns into -180..180.
// The record keeps its stored value.
int JobAngle(const WatermarkJob* job);

// Exchanges the x and y members of the six extent pairs for a quarter-turned
// page (orientation 1 or 3); any other orientation leaves them. Its own
// inverse.
void SwapQuarterTurnExtents(WatermarkJob* job);
