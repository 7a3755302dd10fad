// A string's glyphs drawn once, stored as coverage relative to the reference
// point, and blended as one image wherever the same string is drawn again.
//
// A tiled pattern draws one string hundreds of thousands of times; drawing
// it glyph by glyph costs a pen computation, a lookup and a clip per glyph
// per copy, which for small fonts is most of the work. The image holds the
// same pixels in the same order: TextOutW blends glyph after glyph, so a
// pixel that two glyphs of the string cover is blended with the first one's
// level, then the second one's. The image keeps those levels in layers
// (layer k holds each pixel's k-th level) and blends layer after layer,
// which applies the same levels to every pixel in the same order.
//
// Units: pixels, y down; offsets from the baseline origin of the first
// glyph, since where that origin lies for a reference point depends on the
// reference point itself (text_raster.h, BaselineOrigin).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/portable/gdi/text/font_engine/font_face.h"
#include "platform/portable/gdi/text/font_engine/text_raster.h"
#include "platform/portable/gdi/text/font_engine/text_runs.h"

namespace wmark::portable {

struct StringImage {
  struct Span {
    int row = 0;    // from the image's top row
    int begin = 0;  // first column, from the image's left column
    int end = 0;    // one past the last
    bool solid = false;
    std::uint32_t levelsAt = 0;  // a blended span's levels: levels[levelsAt + column - begin]
  };
  int offsetX = 0;  // from the baseline origin to the left column
  int offsetY = 0;  // from the baseline origin to the top row
  std::int64_t extentPx = 0;  // the string's extent, which TA_CENTER and TA_RIGHT step back by
  int widthPx = 0;
  int heightPx = 0;
  std::vector<Span> spans;  // layer after layer; within a layer, row by row, left to right
  // Where each layer's spans end in `spans`: a surface that holds a few rows
  // of the image (a band of a tiled pattern) is reached by a search in each
  // layer instead of a look at every span.
  std::vector<std::uint32_t> layerEnds;
  std::vector<std::uint8_t> levels;
};

// The image of a laid-out string as TextOutW draws it with this font (the
// line's first face).
[[nodiscard]] StringImage MakeStringImage(RealizedFont& font, const TextLayout& layout);

// Blends the image with its baseline origin at `origin` (BaselineOrigin of
// the reference point, the alignment and image.extentPx), clipped to the
// surface. An image wholly outside costs a few comparisons.
void CompositeStringImage(const Surface& surface, const StringImage& image, const PenPosition& origin,
                          const BlendTable& table);

// The same for many copies whose baseline origins lie at one height on the
// surface (a row of a tiled pattern's copies): the image's spans within the
// surface's rows, found once, then each copy clipped by its columns alone.
struct ImageRows {
  std::int64_t top = 0;  // the image's top row on the surface
  struct Spans {
    std::uint32_t begin, end;  // of image.spans
  };
  std::vector<Spans> layers;  // each layer's spans within the rows, in the order they are blended
};
void FindImageRows(const Surface& surface, const StringImage& image, std::int64_t originY, ImageRows* rows);
void CompositeStringImageAt(const Surface& surface, const StringImage& image, const ImageRows& rows,
                            std::int64_t originX, const BlendTable& table);

// Whether a string is worth an image: its glyphs are of a size whose
// rendering costs no more than drawing them would.
[[nodiscard]] bool StringImageFits(const TextLayout& layout);

}  // namespace wmark::portable
