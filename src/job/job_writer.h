// Writing WatermarkJob records, for the programs that make jobs: the
// companion tool, the benchmarks, the tests and the fuzzer. The render only
// reads a record (and its working storage); nothing here is part of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "job/watermark_job.h"

// The job that the tests and the benchmarks start from and change a field or
// two of: an A4 page at 300 dpi (2480 x 3508 pixels) whose canvas is the page,
// unscaled and unturned; "Fq7" in 36 pt Liberation Sans regular, upright, in a
// colour with distinct R, G and B (0x90, 0x60, 0x30), at the anchor, no frame.
WatermarkJob DefaultJob();

// Its settings by name, for the programs that build on them.
constexpr std::int32_t kDefaultJobResolution = 300;
constexpr int kDefaultJobPageWidth = 2480;  // A4 (210 x 297 mm) at 300 dpi
constexpr int kDefaultJobPageHeight = 3508;
constexpr std::uint16_t kDefaultJobFontSize = 36;
constexpr std::int32_t kDefaultJobFontWeight = 400;
constexpr COLORREF kDefaultJobTextColor = 0x00306090;  // R 0x90, G 0x60, B 0x30
inline constexpr char16_t kDefaultJobText[] = u"Fq7";
inline constexpr char16_t kDefaultJobFaceName[] = u"Liberation Sans";

// Stores `count` units into the string field at `offset` (capacity units),
// NUL-filling the rest; units beyond the capacity are not stored.
void StoreJobString(WatermarkJob* job, std::size_t offset, std::size_t capacity, const WCHAR* units,
                    std::size_t count);

// The string fields whole, by the same rule.
void SetText(WatermarkJob* job, const std::u16string& text);
void SetFaceName(WatermarkJob* job, const std::u16string& face);

// An extent pair, each member kept to its low 16 bits.
void SetCanvas(WatermarkJob* job, int width, int height);
void SetPage(WatermarkJob* job, int width, int height);
