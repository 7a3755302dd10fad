// The font floor: what any renderer that follows the live font configuration
// must do in every run, then the honest floor's write. Nothing is kept
// between runs, so every run loads the configuration and the font list,
// matches the job's face, opens the face's file and draws a glyph:
//
//   font_floor FACE PPEM CHARACTER OUT BYTES
//
// FACE is the family the job asks for (UTF-8), matched regular and upright
// as fontconfig matches any request (the configuration's substitutions and
// its defaults applied); PPEM the em size in pixels; CHARACTER the code
// point of the glyph rendered (the first of the job's text). Then BYTES of
// 0xFF are written to OUT as the honest floor writes them (floor --in-place:
// wmark's memory advice, one write over the old file, cut where it was
// longer).
//
// It is linked to the system's shared fontconfig and FreeType, as a
// distribution's package of a renderer is. It frees nothing at the end: the
// process's exit does that for both.
//
// Exit code 0 when the glyph was rendered and the file written whole, 1
// otherwise.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "floor_write.h"

namespace {

int Fail(const char* what) {
  std::fprintf(stderr, "font_floor: %s\n", what);
  return 1;
}

long ParsePositive(const char* text) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 0);
  if (errno != 0 || end == text || *end != '\0' || value <= 0) return 0;
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: font_floor FACE PPEM CHARACTER OUT BYTES\n");
    return 1;
  }
  const char* face = argv[1];
  const long ppem = ParsePositive(argv[2]);
  const long character = ParsePositive(argv[3]);
  const char* out = argv[4];
  const std::size_t bytes = wmark::bench::ParseBytes(argv[5]);
  if (ppem == 0 || ppem > 0xFFFF || character == 0 || character > 0x10FFFF || bytes == 0) {
    return Fail("PPEM, CHARACTER and BYTES must be positive integers in range");
  }

  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) return Fail("no font configuration");
  FcPattern* request = FcPatternCreate();
  if (!request) return Fail("out of memory");
  FcPatternAddString(request, FC_FAMILY, reinterpret_cast<const FcChar8*>(face));
  FcPatternAddInteger(request, FC_WEIGHT, FC_WEIGHT_REGULAR);
  FcPatternAddInteger(request, FC_SLANT, FC_SLANT_ROMAN);
  if (!FcConfigSubstitute(config, request, FcMatchPattern)) return Fail("out of memory");
  FcDefaultSubstitute(request);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(config, request, &result);
  FcChar8* file = nullptr;
  int index = 0;
  if (!match || result != FcResultMatch || FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch) {
    return Fail("no font for the face");
  }
  if (FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch) index = 0;

  FT_Library library = nullptr;
  FT_Face opened = nullptr;
  if (FT_Init_FreeType(&library) != 0) return Fail("FreeType did not start");
  if (FT_New_Face(library, reinterpret_cast<const char*>(file), index, &opened) != 0) {
    return Fail("the matched font did not open");
  }
  if (FT_Set_Pixel_Sizes(opened, 0, static_cast<FT_UInt>(ppem)) != 0 ||
      FT_Load_Char(opened, static_cast<FT_ULong>(character), FT_LOAD_RENDER) != 0 ||
      opened->glyph->format != FT_GLYPH_FORMAT_BITMAP) {
    return Fail("the glyph was not rendered");
  }

  return wmark::bench::WriteWhite(wmark::bench::Floor::InPlace, out, bytes) ? 0 : 1;
}
