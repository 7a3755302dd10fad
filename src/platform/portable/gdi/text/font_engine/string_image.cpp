// String images (see string_image.h).
#include "platform/portable/gdi/text/font_engine/string_image.h"

#include <algorithm>
#include <limits>

namespace wmark::portable {
namespace {

// Coverage level of a fully covered pixel: its blend gives the text colour
// whatever lies beneath, so it is drawn as the colour itself.
constexpr std::uint8_t kSolidLevel = 16;

// Glyphs that reach this far from their pen are large enough that rendering
// all of a string's glyphs up front, some of which may never land on the
// surface, could cost more than it saves.
constexpr int kMaxImageReachPx = 1024;

struct PlacedGlyph {
  const GlyphImage* glyph;
  std::int64_t left;  // from the reference point
  std::int64_t top;
};

// A glyph's run of pixels in one row of the image: columns from the image's
// left, and the run's levels from its first column on.
struct RowRun {
  int begin = 0;
  int end = 0;
  bool solid = false;
  const std::uint8_t* levels = nullptr;
};

// Whether runs of one row cover no pixel twice and every level of their
// blended runs is one a span keeps as it is (2 to 15); sorts them by column.
// Such a row is all in the first layer, its spans the runs themselves.
bool OneLayer(std::vector<RowRun>& runs) {
  const auto byColumn = [](const RowRun& a, const RowRun& b) { return a.begin < b.begin; };
  if (!std::is_sorted(runs.begin(), runs.end(), byColumn)) std::sort(runs.begin(), runs.end(), byColumn);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (i > 0 && runs[i].begin < runs[i - 1].end) return false;
    if (runs[i].solid) continue;
    for (int c = 0; c < runs[i].end - runs[i].begin; ++c) {
      const std::uint8_t level = runs[i].levels[c];
      if (level <= 1 || level >= kSolidLevel) return false;
    }
  }
  return true;
}

// One row of the image being built: each column's levels in the order the
// glyphs reach it (layer k is the k-th), then cut into spans per layer.
class RowLayers {
 public:
  explicit RowLayers(int widthPx) : depth_(static_cast<std::size_t>(widthPx), 0), widthPx_(widthPx) {}

  void Add(int column, std::uint8_t level) {
    const std::size_t at = static_cast<std::size_t>(column);
    const std::size_t layer = depth_[at]++;
    if (layer == layers_.size()) AddLayer();
    layers_[layer][at] = level;
    first_ = std::min(first_, column);
    last_ = std::max(last_, column);
  }

  // Cuts the row's layers into spans of one kind and clears the row.
  void Close(int row) {
    if (first_ > last_) return;
    for (std::size_t layer = 0; layer < layers_.size(); ++layer) {
      std::vector<std::uint8_t>& levels = layers_[layer];
      int c = first_;
      while (c <= last_) {
        const std::uint8_t level = levels[static_cast<std::size_t>(c)];
        if (level == 0) {
          ++c;
          continue;
        }
        const bool solid = level == kSolidLevel;
        StringImage::Span span;
        span.row = row;
        span.begin = c;
        span.solid = solid;
        span.levelsAt = static_cast<std::uint32_t>(levels_[layer].size());
        while (c <= last_) {
          const std::uint8_t next = levels[static_cast<std::size_t>(c)];
          if (next == 0 || (next == kSolidLevel) != solid) break;
          if (!solid) levels_[layer].push_back(next);
          levels[static_cast<std::size_t>(c)] = 0;
          ++c;
        }
        span.end = c;
        spans_[layer].push_back(span);
      }
    }
    std::fill(depth_.begin() + first_, depth_.begin() + last_ + 1, std::uint32_t{0});
    first_ = std::numeric_limits<int>::max();
    last_ = std::numeric_limits<int>::min();
  }

  // A row whose runs OneLayer passed: its spans are the runs, joined where
  // two of a kind touch, as Close would cut them.
  void AddOneLayer(int row, const std::vector<RowRun>& runs) {
    if (layers_.empty()) AddLayer();
    std::vector<StringImage::Span>& spans = spans_[0];
    std::vector<std::uint8_t>& levels = levels_[0];
    for (const RowRun& run : runs) {
      StringImage::Span* last = spans.empty() ? nullptr : &spans.back();
      if (last && last->row == row && last->end == run.begin && last->solid == run.solid) {
        last->end = run.end;
      } else {
        const auto levelsAt = static_cast<std::uint32_t>(levels.size());
        spans.push_back(StringImage::Span{row, run.begin, run.end, run.solid, levelsAt});
      }
      if (!run.solid) levels.insert(levels.end(), run.levels, run.levels + (run.end - run.begin));
    }
  }

  // The layers one after another, each span's levels moved along with it.
  void MoveInto(StringImage* image) {
    for (std::size_t layer = 0; layer < spans_.size(); ++layer) {
      const auto base = static_cast<std::uint32_t>(image->levels.size());
      image->levels.insert(image->levels.end(), levels_[layer].begin(), levels_[layer].end());
      for (StringImage::Span span : spans_[layer]) {
        span.levelsAt += base;
        image->spans.push_back(span);
      }
      image->layerEnds.push_back(static_cast<std::uint32_t>(image->spans.size()));
    }
  }

 private:
  void AddLayer() {
    layers_.emplace_back(static_cast<std::size_t>(widthPx_), 0);
    spans_.emplace_back();
    levels_.emplace_back();
  }

  std::vector<std::uint32_t> depth_;  // levels so far per column of this row
  std::vector<std::vector<std::uint8_t>> layers_;
  std::vector<std::vector<StringImage::Span>> spans_;
  std::vector<std::vector<std::uint8_t>> levels_;
  int widthPx_;
  int first_ = std::numeric_limits<int>::max();
  int last_ = std::numeric_limits<int>::min();
};

// The index of a layer's first span (the layer holds spans layerBegin to
// layerEnd, sorted by row) on `row` or below it.
std::size_t FirstSpanFrom(const StringImage& image, std::size_t layerBegin, std::uint32_t layerEnd, int row) {
  const auto first = std::lower_bound(image.spans.begin() + static_cast<std::ptrdiff_t>(layerBegin),
                                      image.spans.begin() + layerEnd, row,
                                      [](const StringImage::Span& span, int r) { return span.row < r; });
  return static_cast<std::size_t>(first - image.spans.begin());
}

}  // namespace

bool StringImageFits(const TextLayout& layout) { return layout.inkReachPx <= kMaxImageReachPx; }

StringImage MakeStringImage(RealizedFont& font, const TextLayout& layout) {
  // The placement of TextOutW from a baseline origin at (0, 0): every
  // offset from it is the same wherever the origin lies.
  const PenPosition origin{0, 0};

  std::vector<PlacedGlyph> placed;
  std::int64_t minX = std::numeric_limits<std::int64_t>::max(), minY = minX;
  std::int64_t maxX = std::numeric_limits<std::int64_t>::min(), maxY = maxX;
  std::int64_t advanced = 0;
  for (const LineGlyph& line : layout.glyphs) {
    const PenPosition pen = GlyphPen(font, origin, advanced, line);
    const GlyphImage& glyph = line.Image();
    if (!glyph.Blank()) {
      PlacedGlyph p{&glyph, pen.x + glyph.offsetX, pen.y + glyph.offsetY};
      placed.push_back(p);
      minX = std::min(minX, p.left);
      minY = std::min(minY, p.top);
      maxX = std::max(maxX, p.left + glyph.widthPx);
      maxY = std::max(maxY, p.top + glyph.heightPx);
    }
    advanced += line.penAdvancePx;
  }

  StringImage image;
  image.extentPx = layout.extentPx;
  if (placed.empty()) return image;
  image.offsetX = static_cast<int>(minX);
  image.offsetY = static_cast<int>(minY);
  image.widthPx = static_cast<int>(maxX - minX);
  image.heightPx = static_cast<int>(maxY - minY);

  RowLayers row(image.widthPx);
  std::vector<RowRun> runs;
  std::vector<RowRun> byColumn;
  for (int y = 0; y < image.heightPx; ++y) {
    runs.clear();
    for (const PlacedGlyph& p : placed) {
      const GlyphImage& glyph = *p.glyph;
      const auto r = static_cast<int>(minY + y - p.top);
      if (r < 0 || r >= glyph.heightPx) continue;
      const auto column0 = static_cast<int>(p.left - minX);
      const std::uint8_t* levels = glyph.Row(r);
      for (std::uint32_t i = glyph.rowRuns[static_cast<std::size_t>(r)];
           i < glyph.rowRuns[static_cast<std::size_t>(r) + 1]; ++i) {
        const GlyphImage::Run& run = glyph.runs[i];
        runs.push_back(RowRun{column0 + run.begin, column0 + run.end, run.solid, levels + run.begin});
      }
    }
    // Most rows of most strings: glyphs side by side, no pixel reached twice.
    byColumn = runs;
    if (OneLayer(byColumn)) {
      row.AddOneLayer(y, byColumn);
      continue;
    }
    // Glyphs blend one after another: each pixel's levels in glyph order.
    for (const RowRun& run : runs) {
      for (int c = run.begin; c < run.end; ++c) {
        const std::uint8_t level = run.solid ? kSolidLevel : run.levels[c - run.begin];
        // Levels 0 and 1 leave the pixel alone: no step of its own.
        if (level > 1) row.Add(c, level);
      }
    }
    row.Close(y);
  }
  row.MoveInto(&image);
  return image;
}

void CompositeStringImage(const Surface& surface, const StringImage& image, const PenPosition& origin,
                          const BlendTable& table) {
  if (image.spans.empty() || surface.Empty()) return;
  const std::int64_t left = origin.x + image.offsetX;
  const std::int64_t top = origin.y + image.offsetY;
  const SurfaceWindow window = WindowOnSurface(surface, left, top, image.widthPx, image.heightPx);
  if (window.Empty()) return;
  std::size_t layerBegin = 0;
  for (const std::uint32_t layerEnd : image.layerEnds) {
    // The layer's spans from the window's first row to its last.
    const auto count = static_cast<std::size_t>(layerEnd);
    for (std::size_t i = FirstSpanFrom(image, layerBegin, layerEnd, window.firstRow); i < count; ++i) {
      const StringImage::Span& span = image.spans[i];
      if (span.row >= window.endRow) break;
      const int begin = std::max(span.begin, window.clipBegin);
      const int end = std::min(span.end, window.clipEnd);
      if (begin >= end) continue;
      std::uint8_t* pixel = surface.Row(static_cast<int>(top + span.row)) + 3 * (left + begin);
      if (span.solid) {
        StoreSolidRun(pixel, end - begin, table.solid);
      } else {
        BlendLevels(pixel, image.levels.data() + span.levelsAt + (begin - span.begin), end - begin, table);
      }
    }
    layerBegin = layerEnd;
  }
}

void FindImageRows(const Surface& surface, const StringImage& image, std::int64_t originY, ImageRows* rows) {
  rows->layers.clear();
  rows->top = originY + image.offsetY;
  if (image.spans.empty() || surface.Empty()) return;
  // Any column will do: only the rows are clipped here.
  const SurfaceWindow window = WindowOnSurface(surface, 0, rows->top, 1, image.heightPx);
  if (window.Empty()) return;
  std::size_t layerBegin = 0;
  for (const std::uint32_t layerEnd : image.layerEnds) {
    const auto begin = static_cast<std::uint32_t>(FirstSpanFrom(image, layerBegin, layerEnd, window.firstRow));
    std::uint32_t end = begin;
    while (end < layerEnd && image.spans[end].row < window.endRow) ++end;
    if (end > begin) rows->layers.push_back(ImageRows::Spans{begin, end});
    layerBegin = layerEnd;
  }
}

void CompositeStringImageAt(const Surface& surface, const StringImage& image, const ImageRows& rows,
                            std::int64_t originX, const BlendTable& table) {
  const std::int64_t left = originX + image.offsetX;
  if (rows.layers.empty() || left >= surface.widthPx || left + image.widthPx <= 0) return;
  const int clipBegin = static_cast<int>(std::max<std::int64_t>(0, -left));
  const int clipEnd = static_cast<int>(std::min<std::int64_t>(image.widthPx, surface.widthPx - left));
  for (const ImageRows::Spans& layer : rows.layers) {
    for (std::uint32_t i = layer.begin; i < layer.end; ++i) {
      const StringImage::Span& span = image.spans[i];
      const int begin = std::max(span.begin, clipBegin);
      const int end = std::min(span.end, clipEnd);
      if (begin >= end) continue;
      std::uint8_t* pixel = surface.Row(static_cast<int>(rows.top + span.row)) + 3 * (left + begin);
      if (span.solid) {
        StoreSolidRun(pixel, end - begin, table.solid);
      } else {
        BlendLevels(pixel, image.levels.data() + span.levelsAt + (begin - span.begin), end - begin, table);
      }
    }
  }
}

}  // namespace wmark::portable
