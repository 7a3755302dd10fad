// Shaping over HarfBuzz (see text_shaping.h).
//
// HarfBuzz reads the face's own file, not FreeType's loaded face: that face
// carries the escapement's transform, and the shaper must see the text
// unturned. Positions come in 26.6 at the font's em size; they are rounded
// to whole pixels, since the plain text path places glyphs at whole-pixel
// pens too.
#include "platform/portable/gdi/text/font_engine/text_shaping.h"

#include <hb-ot.h>
#include <hb.h>

#include <cmath>
#include <memory>

#include "platform/portable/gdi/text/font_engine/font_mapper.h"
#include "platform/portable/gdi/text/font_engine/shaping_libraries.h"

namespace wmark::portable {

// ------------------------------------------------------------ the face
class ShapingFont {
 public:
  explicit ShapingFont(const RealizedFont& font) {
    const HarfBuzzFunctions& hb = HarfBuzz();
    hb_blob_t* blob = hb.hb_blob_create_from_file_or_fail(font.face.file.c_str());
    if (!blob) return;
    hb_face_t* face = hb.hb_face_create(blob, static_cast<unsigned>(font.face.index));
    hb.hb_blob_destroy(blob);
    font_ = hb.hb_font_create(face);
    hb.hb_face_destroy(face);
    hb.hb_ot_font_set_funcs(font_);
    const int scale26_6 = font.ppem * 64;
    hb.hb_font_set_scale(font_, scale26_6, scale26_6);
    hb.hb_font_set_ppem(font_, static_cast<unsigned>(font.ppem), static_cast<unsigned>(font.ppem));
  }
  ~ShapingFont() { HarfBuzz().hb_font_destroy(font_); }
  ShapingFont(const ShapingFont&) = delete;
  ShapingFont& operator=(const ShapingFont&) = delete;

  // The face's font, or nullptr when its file could not be read.
  [[nodiscard]] hb_font_t* Get() const { return font_; }

 private:
  hb_font_t* font_ = nullptr;
};

void ShapingFontDeleter::operator()(ShapingFont* font) const { delete font; }

namespace {

struct BufferDeleter {
  void operator()(hb_buffer_t* buffer) const { HarfBuzz().hb_buffer_destroy(buffer); }
};

hb_font_t* ShaperFontOf(RealizedFont& font) {
  if (!font.shaping) font.shaping.reset(new ShapingFont(font));
  return font.shaping->Get();
}

// 26.6 to whole pixels, halves away from zero.
int PixelsOf(hb_position_t value26_6) {
  const int magnitude = (std::abs(value26_6) + 32) >> 6;
  return value26_6 < 0 ? -magnitude : magnitude;
}

}  // namespace

// ------------------------------------------------------------- shaping
std::vector<ShapedGlyph> ShapeRun(RealizedFont& font, const std::vector<char32_t>& characters, bool rightToLeft,
                                  std::uint32_t script) {
  const HarfBuzzFunctions& hb = HarfBuzz();
  std::vector<ShapedGlyph> glyphs;
  hb_font_t* shaper = ShaperFontOf(font);
  std::unique_ptr<hb_buffer_t, BufferDeleter> buffer{hb.hb_buffer_create()};
  if (!shaper || !hb.hb_buffer_allocation_successful(buffer.get()) || characters.empty()) return glyphs;

  static_assert(sizeof(char32_t) == sizeof(std::uint32_t));
  hb.hb_buffer_add_utf32(buffer.get(), reinterpret_cast<const std::uint32_t*>(characters.data()),
                         static_cast<int>(characters.size()), 0, static_cast<int>(characters.size()));
  hb.hb_buffer_set_direction(buffer.get(), rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  if (script != 0) hb.hb_buffer_set_script(buffer.get(), static_cast<hb_script_t>(script));
  // The language is the request's character set's, never the process's
  // locale: the same job draws the same glyphs everywhere.
  const char* language = LanguageForCharset(font.request.lfCharSet);
  hb.hb_buffer_set_language(buffer.get(), hb.hb_language_from_string(language ? language : "und", -1));
  hb.hb_buffer_guess_segment_properties(buffer.get());
  // The face's default features for the script: the scripts that come here
  // are not drawn right without them.
  hb.hb_shape(shaper, buffer.get(), nullptr, 0);

  unsigned count = 0;
  const hb_glyph_info_t* infos = hb.hb_buffer_get_glyph_infos(buffer.get(), &count);
  const hb_glyph_position_t* positions = hb.hb_buffer_get_glyph_positions(buffer.get(), &count);
  glyphs.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    ShapedGlyph glyph;
    glyph.glyphIndex = infos[i].codepoint;
    glyph.cluster = infos[i].cluster;
    if (positions[i].x_advance != 0) {
      const hb_position_t nominal26_6 = hb.hb_font_get_glyph_h_advance(shaper, infos[i].codepoint);
      glyph.advancePx = font.GlyphAdvancePx(glyph.glyphIndex) + PixelsOf(positions[i].x_advance - nominal26_6);
    }
    glyph.offsetXPx = PixelsOf(positions[i].x_offset);
    glyph.offsetYPx = -PixelsOf(positions[i].y_offset);  // HarfBuzz's y runs up
    glyphs.push_back(glyph);
  }
  return glyphs;
}

// ------------------------------------------------------------- scripts
std::uint32_t ScriptOf(char32_t code) {
  const HarfBuzzFunctions& hb = HarfBuzz();
  return static_cast<std::uint32_t>(hb.hb_unicode_script(hb.hb_unicode_funcs_get_default(), code));
}

bool IsCommonScript(std::uint32_t script) { return script == HB_SCRIPT_COMMON || script == HB_SCRIPT_UNKNOWN; }

bool IsInheritedScript(std::uint32_t script) { return script == HB_SCRIPT_INHERITED; }

bool IsPlainScript(std::uint32_t script) {
  switch (static_cast<hb_script_t>(script)) {
    case HB_SCRIPT_COMMON:
    case HB_SCRIPT_INHERITED:
    case HB_SCRIPT_UNKNOWN:
    case HB_SCRIPT_LATIN:
    case HB_SCRIPT_GREEK:
    case HB_SCRIPT_CYRILLIC:
    case HB_SCRIPT_ARMENIAN:
    case HB_SCRIPT_GEORGIAN:
    case HB_SCRIPT_HAN:
    case HB_SCRIPT_HIRAGANA:
    case HB_SCRIPT_KATAKANA:
    case HB_SCRIPT_HANGUL:
    case HB_SCRIPT_BOPOMOFO:
      return true;
    default:
      return false;
  }
}

}  // namespace wmark::portable
