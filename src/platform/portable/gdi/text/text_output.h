// What TextOutW draws, as the rest of the graphics layer asks for it: a
// string in a context's text settings, painted onto any surface, and the
// string image the copies of a repeated string are blended from
// (fonts_text.cpp).
//
// Units: device pixels, y down; a surface may be a window of its bitmap.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/portable/gdi/gdi_objects.h"
#include "platform/portable/gdi/text/font_engine/string_image.h"
#include "platform/portable/gdi/text/font_engine/text_raster.h"

namespace wmark::portable {

// The context's settings a text is drawn with, on a bitmap of this height
// (the rendering of large glyphs depends on where the bitmap ends below).
struct TextStyle {
  std::shared_ptr<RealizedFont> font;
  UINT align = 0;
  COLORREF color = 0;
  std::int64_t bitmapHeightPx = 0;
  bool operator==(const TextStyle&) const = default;
};

// One TextOutW's drawing: the string and its style.
struct TextDrawing {
  TextStyle style;
  std::u16string_view text;
};

// Paints the text onto a surface, at the reference point (x, y) in device
// coordinates.
void PaintText(const Surface& surface, const TextDrawing& text, int x, int y);

// The image of this text's string and the blend table of its colour, when
// the string is the one TextOutW drew last and its image is made; or, when
// `makeImage` says so, made now: the string becomes the one drawn last, as
// though it had been drawn twice. Drawing its copies then reads nothing a
// later call changes, and a helper thread may blend them
// (batched_drawing.h). Nothing for a string not worth an image.
struct StringCopies {
  std::shared_ptr<const StringImage> image;
  std::shared_ptr<const BlendTable> table;
};
[[nodiscard]] std::optional<StringCopies> RepeatedStringCopies(const TextDrawing& text, bool makeImage);

// Where TextOutW puts the image's baseline origin for a reference point:
// the shift from the point, the same for every point.
[[nodiscard]] BaselineShift ImagePlacement(const TextDrawing& text, const StringImage& image);

}  // namespace wmark::portable
