// Fonts and text: CreateFontIndirectW, GetTextExtentPoint32W, TextOutW,
// GetTextMetricsW, GetTextFaceW and the font-inspection extensions.
//
// A font object keeps its LOGFONTW; the realised font (face, size, metrics,
// glyphs) is made on its first use in a context and cached with the object.
// Strings are UTF-16; a surrogate pair is one character. A string of the
// first face's own characters in plain scripts is measured and drawn
// character by character; any other goes through the line layout
// (text_runs.h: fallback faces, bidirectional order, shaping), and both
// measuring and drawing use the same layout.
//
// Known differences from the platform's text output, all outside what wmark
// draws: OPAQUE mode draws like TRANSPARENT (no background box), TA_UPDATECP
// is not tracked, and underline, strike-out and lfWidth are not applied.
#include <algorithm>
#include <optional>
#include <string>

#include "platform/portable/gdi/call_log.h"
#include "platform/portable/gdi/gdi_objects.h"
#include "platform/portable/gdi/recorded_drawing.h"
#include "platform/portable/gdi/text/font_engine/font_face.h"
#include "platform/portable/gdi/text/font_engine/string_image.h"
#include "platform/portable/gdi/text/font_engine/text_raster.h"
#include "platform/portable/gdi/text/font_engine/text_runs.h"
#include "platform/portable/public/font_inspection.h"
#include "platform/portable/gdi/text/text_output.h"
#include "platform/portable/public/utf16.h"

using namespace wmark::portable;

namespace {

RealizedFont* FontOf(const DeviceContext& dc) {
  FontObject* font = dc.font;
  if (!font) return nullptr;
  if (!font->realized) font->realized = RealizeFont(font->logFont);
  return font->realized.get();
}

// Calls f(code point) for each character of a UTF-16 string of `count` units.
template <class F>
void ForEachCharacter(LPCWSTR text, int count, F&& f) {
  const std::size_t units = count > 0 ? static_cast<std::size_t>(count) : 0;
  for (std::size_t i = 0; i < units;) {
    const Utf16Character character = Utf16CharacterAt(text, units, i);
    f(character.code);
    i += character.units;
  }
}

std::int64_t ExtentPx(RealizedFont& font, LPCWSTR text, int count) {
  std::int64_t extent = 0;
  ForEachCharacter(text, count, [&](char32_t code) { extent += font.AdvancePx(code); });
  return extent;
}

std::int64_t MeasuredExtentPx(const FontObject& object, LPCWSTR text, int count) {
  RealizedFont& font = *object.realized;
  if (IsPlainText(font, text, count)) return ExtentPx(font, text, count);
  return LayoutText(object.realized, text, count)->extentPx;
}

LONG ClampToLong(std::int64_t value) {
  constexpr std::int64_t kMax = 0x7FFFFFFF;
  return static_cast<LONG>(value > kMax ? kMax : value < -kMax ? -kMax : value);
}

// The string drawn last, and its image from its second drawing on: a tiled
// pattern draws one string in one font over and over, and a single text
// never pays for an image. Process-wide, on the thread that makes the
// layer's calls: PaintText sets it, and so does RepeatedStringCopies, when a
// recorded band's copies become batches. The image is
// shared with the batches that blend it (batched_drawing.h), which hold it
// while a later string takes its place here.
struct RepeatedString {
  std::weak_ptr<RealizedFont> font;  // never mistaken for a later font at the same address
  std::u16string text;
  UINT align = 0;
  bool imaged = false;
  std::shared_ptr<const StringImage> image;
};

RepeatedString gRepeatedString;

bool IsLastString(const std::shared_ptr<RealizedFont>& font, LPCWSTR text, int count, UINT align) {
  const RepeatedString& last = gRepeatedString;
  const bool sameFont = !last.font.owner_before(font) && !font.owner_before(last.font) && !last.font.expired();
  return sameFont && last.align == align && last.text.size() == static_cast<std::size_t>(count) &&
         std::equal(last.text.begin(), last.text.end(), text);
}

// The repeated string's image: made at the string's second drawing in a
// row (`now`: at once); nullptr at its first, or for a string not worth an
// image.
const StringImage* RepeatedImage(const std::shared_ptr<RealizedFont>& font, LPCWSTR text, int count, UINT align,
                                 bool now) {
  RepeatedString& last = gRepeatedString;
  if (!IsLastString(font, text, count, align)) {
    last.font = font;
    last.text.assign(text, static_cast<std::size_t>(count));
    last.align = align;
    last.imaged = false;
    last.image.reset();
    if (!now) return nullptr;
  }
  if (!last.imaged) {
    const std::shared_ptr<const TextLayout> layout = LayoutText(font, text, count);
    if (!StringImageFits(*layout)) return nullptr;
    last.image = std::make_shared<const StringImage>(MakeStringImage(*font, *layout));
    last.imaged = true;
  }
  return last.image.get();
}

}  // namespace

// ---------------------------------------------------------------- creation
HFONT WINAPI CreateFontIndirectW(const LOGFONTW* lplf) {
  if (!lplf) return nullptr;
  auto font = std::make_unique<FontObject>();
  font->logFont = *lplf;
  return static_cast<HFONT>(RegisterObject(std::move(font)));
}

// ------------------------------------------------------------- measuring
BOOL WINAPI GetTextExtentPoint32W(HDC hdc, LPCWSTR lpString, int c, LPSIZE psizl) {
  DeviceContext* dc = LookupDC(hdc);
  if (!dc || c < 0 || !psizl || (c > 0 && !lpString)) return FALSE;
  RealizedFont* font = FontOf(*dc);
  if (!font) return FALSE;
  // The platform reports no height for an empty string.
  if (c == 0) {
    *psizl = SIZE{0, 0};
    return TRUE;
  }
  *psizl = SIZE{ClampToLong(MeasuredExtentPx(*dc->font, lpString, c)), font->metrics.tmHeight};
  return TRUE;
}

BOOL WINAPI GetTextMetricsW(HDC hdc, LPTEXTMETRICW lptm) {
  DeviceContext* dc = LookupDC(hdc);
  if (!dc || !lptm) return FALSE;
  RealizedFont* font = FontOf(*dc);
  if (!font) return FALSE;
  *lptm = font->metrics;
  return TRUE;
}

int WINAPI GetTextFaceW(HDC hdc, int c, LPWSTR lpName) {
  DeviceContext* dc = LookupDC(hdc);
  if (!dc) return 0;
  RealizedFont* font = FontOf(*dc);
  if (!font) return 0;
  const std::u16string& name = font->face.familyName;
  const int withNul = static_cast<int>(name.size()) + 1;
  if (!lpName) return withNul;
  if (c <= 0) return 0;
  const int copied = std::min(withNul, c) - 1;
  name.copy(lpName, static_cast<std::size_t>(copied));
  lpName[copied] = 0;
  return copied + 1;
}

// ---------------------------------------------------------------- drawing
namespace {
// A glyph at its pen: the cached image, or, for a font whose glyphs are too
// large to cache, the part that lands on the surface. The rasteriser's
// coverage of a pixel depends on where the box it renders ends below: where
// the surface is a window of its bitmap (a band of a tiled pattern), the
// part reaches down to the bitmap's bottom as it would on the whole bitmap,
// so that the window's pixels are the whole bitmap's, and the rows below the
// window are rendered and left.
void CompositeLineGlyph(const Surface& surface, std::int64_t bitmapHeightPx, const LineGlyph& glyph,
                        const PenPosition& pen, const BlendTable& table) {
  if (glyph.font->DrawsGlyphsInPart()) {
    CompositeGlyph(surface, glyph.Part(-pen.x, -pen.y, surface.widthPx, bitmapHeightPx - surface.originY), pen,
                   table);
  } else {
    CompositeGlyph(surface, glyph.Image(), pen, table);
  }
}
}  // namespace

std::optional<wmark::portable::StringCopies> wmark::portable::RepeatedStringCopies(const TextDrawing& text,
                                                                                  bool makeImage) {
  const auto count = static_cast<int>(text.text.size());
  const TextStyle& style = text.style;
  if (!style.font || count == 0) return std::nullopt;
  if (makeImage) {
    if (!RepeatedImage(style.font, text.text.data(), count, style.align, true)) return std::nullopt;
  } else if (!IsLastString(style.font, text.text.data(), count, style.align) || !gRepeatedString.imaged ||
             !gRepeatedString.image) {
    return std::nullopt;
  }
  // One table a colour, shared by the batches of that colour.
  static std::shared_ptr<const BlendTable> table;
  if (!table || table->color != style.color) table = std::make_shared<const BlendTable>(BlendTableFor(style.color));
  return StringCopies{gRepeatedString.image, table};
}

wmark::portable::BaselineShift wmark::portable::ImagePlacement(const TextDrawing& text, const StringImage& image) {
  const bool fromLeft = (text.style.align & TA_CENTER) == 0;
  return BaselineShiftOf(*text.style.font, text.style.align, fromLeft ? 0 : image.extentPx);
}

void wmark::portable::PaintText(const Surface& surface, const TextDrawing& text, int x, int y) {
  const TextStyle& style = text.style;
  RealizedFont* font = style.font.get();
  const LPCWSTR lpString = text.text.data();
  const auto c = static_cast<int>(text.text.size());
  if (!font || c == 0 || surface.Empty()) return;
  const UINT align = style.align;
  const BlendTable& table = BlendTableFor(style.color);
  const bool fromLeft = (align & TA_CENTER) == 0;  // TA_LEFT needs no extent
  // Glyphs are placed in device coordinates and land on the surface, which
  // may be a window of the bitmap, only when they are blended.
  const std::int64_t bitmapHeightPx = style.bitmapHeightPx;
  auto onSurface = [&surface](const PenPosition& pen) {
    return PenPosition{pen.x - surface.originX, pen.y - surface.originY};
  };
  if (const StringImage* image = RepeatedImage(style.font, lpString, c, align, false)) {
    CompositeStringImage(surface, *image, onSurface(BaselineOrigin(*font, x, y, align, fromLeft ? 0 : image->extentPx)),
                         table);
    return;
  }
  // Glyphs are blended one after another, so where they overlap the later
  // one blends over the earlier, as on the platform.
  std::int64_t advanced = 0;
  if (IsPlainText(*font, lpString, c)) {
    const std::int64_t extent = fromLeft ? 0 : ExtentPx(*font, lpString, c);
    const PenPosition origin = BaselineOrigin(*font, x, y, align, extent);
    ForEachCharacter(lpString, c, [&](char32_t code) {
      const PenPosition pen = onSurface(PenAt(*font, origin, advanced));
      if (NearSurface(surface, pen, font->inkReachPx)) {
        CompositeLineGlyph(surface, bitmapHeightPx, LineGlyph{font, code}, pen, table);
      }
      advanced += font->PenAdvancePx(code);
    });
    return;
  }
  const std::shared_ptr<const TextLayout> layout = LayoutText(style.font, lpString, c);
  const PenPosition origin = BaselineOrigin(*font, x, y, align, fromLeft ? 0 : layout->extentPx);
  for (const LineGlyph& glyph : layout->glyphs) {
    const PenPosition pen = onSurface(GlyphPen(*font, origin, advanced, glyph));
    if (NearSurface(surface, pen, layout->inkReachPx)) CompositeLineGlyph(surface, bitmapHeightPx, glyph, pen, table);
    advanced += glyph.penAdvancePx;
  }
}

namespace {
[[gnu::noinline]] BOOL DrawTextOut(DeviceContext* dc, int x, int y, LPCWSTR lpString, int c) {
  if (!dc || c < 0 || (c > 0 && !lpString)) return FALSE;
  LogCall("TextOutW", x, y, c);
  if (!FontOf(*dc)) return FALSE;
  if (c == 0) return TRUE;
  const TextDrawing text{TextStyle{dc->font->realized, dc->textAlign, dc->textColor, BitmapExtent(dc->bitmap).bottom},
                         std::u16string_view(lpString, static_cast<std::size_t>(c))};
  // A section stored on demand records the drawing until its pixels are read.
  if (RecordText(*dc, text, x, y) == Recording::Recorded) return TRUE;
  PaintText(dc->Target(), text, x, y);
  return TRUE;
}
}  // namespace

BOOL WINAPI TextOutW(HDC hdc, int x, int y, LPCWSTR lpString, int c) {
  DeviceContext* dc = LookupDC(hdc);
  // The copies of a tiled pattern: the previous call again, at another
  // point, added to the record in a few steps (unless the calls are logged).
  if (dc && c > 0 && lpString && !CallLogEnabled() && dc->font && dc->font->realized &&
      RecordRepeatedText(*dc, lpString, static_cast<std::size_t>(c), x, y)) {
    return TRUE;
  }
  return DrawTextOut(dc, x, y, lpString, c);
}

// -------------------------------------------------------------- extension
bool wmark::portable::GetSelectedFontInfo(HDC dc, SelectedFontInfo* info) {
  DeviceContext* context = LookupDC(dc);
  if (!context || !info) return false;
  RealizedFont* font = FontOf(*context);
  if (!font) return false;
  info->family = font->face.family;
  info->style = font->face.style;
  info->file = font->face.file;
  info->ppem = font->ppem;
  info->emboldened = font->emboldened;
  info->slanted = font->slanted;
  return true;
}

bool wmark::portable::GetTextLayoutInfo(HDC dc, LPCWSTR text, int count, TextLayoutInfo* info) {
  DeviceContext* context = LookupDC(dc);
  if (!context || !info || count < 0 || (count > 0 && !text)) return false;
  if (!FontOf(*context)) return false;
  const std::shared_ptr<const TextLayout> layout = LayoutText(context->font->realized, text, count);
  *info = TextLayoutInfo{};
  for (const LineRun& run : layout->runs) {
    info->runs.push_back(TextRunInfo{run.characters, run.font->face.family, run.font->face.style, run.font->face.file,
                                     run.rightToLeft, run.shaped, run.missing});
  }
  for (const MissingCharacter& missing : layout->missing) {
    info->missing.push_back(MissingCharacterInfo{missing.code, missing.unpaired});
  }
  info->extentPx = ClampToLong(layout->extentPx);
  return true;
}
