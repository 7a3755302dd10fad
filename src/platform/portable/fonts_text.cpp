// Fonts and text: CreateFontIndirectW, GetTextExtentPoint32W, TextOutW,
// GetTextMetricsW, GetTextFaceW and the font-inspection extension.
//
// A font object keeps its LOGFONTW; the realised font (face, size, metrics,
// glyphs) is made on its first use in a context and kept with the object.
// Strings are UTF-16; a surrogate pair is one character.
//
// Known differences from the platform's text output, all outside what wmark
// draws: OPAQUE mode draws like TRANSPARENT (no background box), TA_UPDATECP
// is not tracked, and underline, strike-out and lfWidth are not applied.
#include <algorithm>
#include <string>

#include "platform/portable/extensions.h"
#include "platform/portable/font_face.h"
#include "platform/portable/gdi_objects.h"
#include "platform/portable/string_image.h"
#include "platform/portable/text_raster.h"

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
  for (int i = 0; i < count; ++i) {
    const char32_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      f(0x10000 + ((unit - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00));
      ++i;
    } else {
      f(unit);
    }
  }
}

std::int64_t ExtentPx(RealizedFont& font, LPCWSTR text, int count) {
  std::int64_t extent = 0;
  ForEachCharacter(text, count, [&](char32_t code) { extent += font.AdvancePx(code); });
  return extent;
}

LONG ClampToLong(std::int64_t value) {
  constexpr std::int64_t kMax = 0x7FFFFFFF;
  return static_cast<LONG>(value > kMax ? kMax : value < -kMax ? -kMax : value);
}

// The string drawn last, and its image from its second drawing on: a tiled
// pattern draws one string in one font over and over, and a single text
// never pays for an image.
struct RepeatedString {
  std::weak_ptr<RealizedFont> font;  // never mistaken for a later font at the same address
  std::u16string text;
  UINT align = 0;
  bool imaged = false;
  StringImage image;
};

const StringImage* RepeatedImage(const std::shared_ptr<RealizedFont>& font, LPCWSTR text, int count, UINT align) {
  static RepeatedString last;
  const bool sameFont = !last.font.owner_before(font) && !font.owner_before(last.font) && !last.font.expired();
  const bool same = sameFont && last.align == align && last.text.size() == static_cast<std::size_t>(count) &&
                    std::equal(last.text.begin(), last.text.end(), text);
  if (!same) {
    last.font = font;
    last.text.assign(text, static_cast<std::size_t>(count));
    last.align = align;
    last.imaged = false;
    last.image = StringImage{};
    return nullptr;
  }
  if (!last.imaged) {
    if (!StringImageFits(*font)) return nullptr;
    std::vector<char32_t> characters;
    ForEachCharacter(text, count, [&](char32_t code) { characters.push_back(code); });
    last.image = MakeStringImage(*font, characters, align);
    last.imaged = true;
  }
  return &last.image;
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
  *psizl = SIZE{ClampToLong(ExtentPx(*font, lpString, c)), font->metrics.tmHeight};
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
BOOL WINAPI TextOutW(HDC hdc, int x, int y, LPCWSTR lpString, int c) {
  DeviceContext* dc = LookupDC(hdc);
  if (!dc || c < 0 || (c > 0 && !lpString)) return FALSE;
  if (CallLogEnabled()) {
    LogCall("TextOutW " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(c));
  }
  RealizedFont* font = FontOf(*dc);
  if (!font) return FALSE;
  const Surface surface = dc->Target();
  if (c == 0 || surface.Empty()) return TRUE;

  const UINT align = dc->textAlign;
  const BlendTable& table = BlendTableFor(dc->textColor);
  if (const StringImage* image = RepeatedImage(dc->font->realized, lpString, c, align)) {
    CompositeStringImage(surface, *image, x, y, table);
    return TRUE;
  }
  const bool fromLeft = (align & TA_CENTER) == 0;  // TA_LEFT needs no extent
  const std::int64_t extent = fromLeft ? 0 : ExtentPx(*font, lpString, c);
  const PenPosition origin = BaselineOrigin(*font, x, y, align, extent);
  // Glyphs are blended one after another, so where they overlap the later
  // one blends over the earlier, as on the platform.
  std::int64_t advanced = 0;
  ForEachCharacter(lpString, c, [&](char32_t code) {
    const PenPosition pen = PenAt(*font, origin, advanced);
    if (!NearSurface(surface, pen, font->inkReachPx)) {
      // Off the surface: nothing to render.
    } else if (font->DrawsGlyphsInPart()) {
      CompositeGlyph(surface, font->GlyphRows(code, -pen.y, surface.heightPx), pen, table);
    } else {
      CompositeGlyph(surface, font->Glyph(code), pen, table);
    }
    advanced += font->AdvancePx(code);
  });
  return TRUE;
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
  return true;
}
