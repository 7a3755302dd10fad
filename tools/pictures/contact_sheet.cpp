#include "pictures/contact_sheet.h"

#include <algorithm>
#include <cstdint>

#include "common/render_job.h"
#include "record/job_json.h"
#include "common/text_units.h"
#include "common/tool_files.h"

namespace wmark::job_tool {
namespace {

constexpr int kGapPx = 12;
constexpr int kCaptionPx = 28;
constexpr int kCaptionGapPx = 2;
constexpr std::uint8_t kBackground = 0xC8;  // white pages stand out on grey

// A top-down B, G, R canvas of its own.
struct Sheet {
  int width;
  int height;
  std::vector<std::uint8_t> bgr;
  std::uint8_t* At(int x, int y) {
    return bgr.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
  }
  [[nodiscard]] PixelView View() const {
    return PixelView{width, height, static_cast<std::ptrdiff_t>(width) * 3, bgr.data()};
  }
};

// Shrinks by averaging every source pixel that falls into each target pixel
// (box filtering), which keeps thin strokes visible as grey.
void DrawShrunk(const PixelView& source, Sheet* sheet, int left, int top, int width, int height) {
  for (int y = 0; y < height; ++y) {
    const int y0 = static_cast<int>(static_cast<std::int64_t>(y) * source.height / height);
    const int y1 = std::max(y0 + 1, static_cast<int>(static_cast<std::int64_t>(y + 1) * source.height / height));
    for (int x = 0; x < width; ++x) {
      const int x0 = static_cast<int>(static_cast<std::int64_t>(x) * source.width / width);
      const int x1 = std::max(x0 + 1, static_cast<int>(static_cast<std::int64_t>(x + 1) * source.width / width));
      std::uint64_t sum[3] = {0, 0, 0};
      for (int sy = y0; sy < y1; ++sy) {
        const std::uint8_t* row = source.Row(sy);
        for (int sx = x0; sx < x1; ++sx) {
          for (int c = 0; c < 3; ++c) sum[c] += row[sx * 3 + c];
        }
      }
      const auto count = static_cast<std::uint64_t>(y1 - y0) * static_cast<std::uint64_t>(x1 - x0);
      std::uint8_t* out = sheet->At(left + x, top + y);
      for (int c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>((sum[c] + count / 2) / count);
    }
  }
}

// The caption, drawn by the renderer on a strip of its own: 10 pt dark grey
// text at 96 dpi, unrotated, centred on a page the size of the strip.
void DrawCaption(const std::string& caption, Sheet* sheet, int left, int top, int width) {
  // The record holds 64 units of text; a longer caption is cut to them.
  std::u16string units = Utf16FromUtf8(caption).value_or(u"?");
  if (units.size() > kJobTextUnits) units.resize(kJobTextUnits);
  Json text = Json::array();
  for (char16_t unit : units) text.push_back(static_cast<unsigned>(unit));
  const Json description = {{"text", text},
                            {"font_size_pt", 10},
                            {"color", "#303030"},
                            {"angle", 0},
                            {"resolution_dpi", 96},
                            {"page_px", {{"width", width}, {"height", kCaptionPx}}}};
  MadeJob made = JobFromJson(description);
  const std::string bytes = RenderedBitmap(made.job, "the caption");
  const DibFile strip = ReadDib(bytes, "the caption");
  // Multiplied onto the sheet: the white canvas vanishes into the
  // background and the ink keeps its anti-aliased edges.
  for (int y = 0; y < kCaptionPx; ++y) {
    const std::uint8_t* row = strip.pixels.Row(y);
    std::uint8_t* out = sheet->At(left, top + y);
    for (int i = 0; i < width * 3; ++i) out[i] = static_cast<std::uint8_t>((out[i] * row[i] + 127) / 255);
  }
}

}  // namespace

std::string ContactSheetPng(const std::vector<SheetEntry>& entries, const SheetLayout& layout) {
  const int columns = std::max(1, std::min(layout.columns, static_cast<int>(entries.size())));
  const int rows = (static_cast<int>(entries.size()) + columns - 1) / columns;
  const int cell = layout.cellPx;
  Sheet sheet{kGapPx + columns * (cell + kGapPx), kGapPx + rows * (cell + kCaptionGapPx + kCaptionPx + kGapPx), {}};
  sheet.bgr.assign(static_cast<std::size_t>(sheet.width) * static_cast<std::size_t>(sheet.height) * 3, kBackground);

  for (std::size_t i = 0; i < entries.size(); ++i) {
    const PixelView& source = entries[i].pixels;
    const int left = kGapPx + static_cast<int>(i % static_cast<std::size_t>(columns)) * (cell + kGapPx);
    const int top =
        kGapPx + static_cast<int>(i / static_cast<std::size_t>(columns)) * (cell + kCaptionGapPx + kCaptionPx + kGapPx);
    // The thumbnail keeps the page's proportions and sits on the caption.
    const bool wide = source.width >= source.height;
    const int width = wide ? cell : std::max(1, static_cast<int>(static_cast<std::int64_t>(cell) * source.width / source.height));
    const int height = wide ? std::max(1, static_cast<int>(static_cast<std::int64_t>(cell) * source.height / source.width)) : cell;
    DrawShrunk(source, &sheet, left + (cell - width) / 2, top + cell - height, width, height);
    DrawCaption(entries[i].caption, &sheet, left, top + cell + kCaptionGapPx, cell);
  }
  return PngFromPixels(sheet.View());
}

}  // namespace wmark::job_tool
