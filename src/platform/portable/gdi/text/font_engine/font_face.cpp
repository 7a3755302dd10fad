// Realised fonts over FreeType (see font_face.h).
//
// The loading calls are those whose output matched the platform bit for bit:
// FT_Set_Pixel_Sizes(0, ppem); advances from FT_LOAD_DEFAULT with no
// transform, (advance.x + 32) >> 6; glyph images from FT_LOAD_DEFAULT |
// FT_LOAD_NO_BITMAP under the rotation [cos -sin; sin cos] in 16.16
// (FT_Vector_Unit of the angle), or no transform at all for escapement 0, rendered
// with FT_RENDER_MODE_NORMAL. Unhinted or light-hinted glyphs do not match.
// Two-level glyphs (NONANTIALIASED_QUALITY, or the sizes where the face's
// `gasp` table has no grey) are the outlines loaded with FT_LOAD_TARGET_MONO
// and rasterised in two levels into the box of whole pixels around them;
// level two-level text steps by the advances of that load.
#include "platform/portable/gdi/text/font_engine/font_face.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H
#include FT_OUTLINE_H
#include FT_TRIGONOMETRY_H
#include FT_GLYPH_H

#include <algorithm>
#include <array>
#include <cmath>
#include <compare>
#include <deque>
#include <map>
#include <numbers>
#include <string>

#include "platform/integer_division.h"
#include "platform/portable/gdi/text/font_engine/font_families.h"

namespace wmark::portable {
namespace {

// The largest em size FreeType renders without its raster limits getting in
// the way; far above any page-sized text.
constexpr int kMaxPpem = 16384;

// A face drawn bolder than its file (a bold request for a face without a
// bold): its outlines grow by a 24th of the em on each axis, FreeType's own
// emboldening strength, and each advance by one pixel, as measured.
constexpr FT_Pos kEmboldenedAdvance26_6 = 64;
// A face slanted beyond its file (an italic request for a face without an
// italic): x += y / 4, as measured; its advances stay.
constexpr FT_Fixed kSlantShear16_16 = 0x4000;

// The platform's default character-cell height, for lfHeight 0.
constexpr LONG kDefaultHeight = 16;

class FreeTypeLibrary {
 public:
  FreeTypeLibrary() {
    if (FT_Init_FreeType(&library_) != 0) library_ = nullptr;
  }
  ~FreeTypeLibrary() {
    if (library_) FT_Done_FreeType(library_);
  }
  FreeTypeLibrary(const FreeTypeLibrary&) = delete;
  FreeTypeLibrary& operator=(const FreeTypeLibrary&) = delete;

  [[nodiscard]] FT_Library Get() const { return library_; }

  // One library for the process. Faces hold a reference, so the library
  // outlives every face however static destruction is ordered.
  static std::shared_ptr<FreeTypeLibrary> Shared() {
    static const std::shared_ptr<FreeTypeLibrary> shared = std::make_shared<FreeTypeLibrary>();
    return shared;
  }

 private:
  FT_Library library_ = nullptr;
};

}  // namespace

// ---------------------------------------------------------------- the face
class FreeTypeFace {
 public:
  FreeTypeFace(std::shared_ptr<FreeTypeLibrary> library, FT_Face face)
      : library_(std::move(library)), face_(face) {}
  ~FreeTypeFace() { FT_Done_Face(face_); }
  FreeTypeFace(const FreeTypeFace&) = delete;
  FreeTypeFace& operator=(const FreeTypeFace&) = delete;

  static std::unique_ptr<FreeTypeFace> Open(const std::string& file, int index) {
    std::shared_ptr<FreeTypeLibrary> library = FreeTypeLibrary::Shared();
    if (!library->Get()) return nullptr;
    FT_Face face = nullptr;
    if (FT_New_Face(library->Get(), file.c_str(), index, &face) != 0) return nullptr;
    return std::make_unique<FreeTypeFace>(std::move(library), face);
  }

  [[nodiscard]] FT_Face Get() const { return face_; }

  // A face drawn bolder or slanted beyond its file (LoadOutline).
  void SetEmboldened(bool emboldened) { emboldened_ = emboldened; }
  void SetSlanted(bool slanted) { slanted_ = slanted; }

  bool SetSize(int ppem) { return FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(ppem)) == 0; }

  // The glyphs turn by FreeType's own unit vector of the angle (16.16
  // degrees, truncated from tenths), not by the rounded double cosine and
  // sine: the two differ by one unit at 34 of the 360 whole degrees (123
  // degrees among them), and the unit vector is what moves the platform's
  // coverage there.
  void SetRotation(int escapementTenths) {
    rotated_ = escapementTenths != 0;
    FT_Vector unit{};
    FT_Vector_Unit(&unit, static_cast<FT_Angle>((static_cast<FT_Long>(escapementTenths) << 16) / 10));
    rotation_ = FT_Matrix{unit.x, -unit.y, unit.y, unit.x};
  }

  [[nodiscard]] std::uint32_t IndexOf(char32_t code) const { return FT_Get_Char_Index(face_, code); }

  // The hinted advance, rounded to whole pixels: of the grey-level load,
  // or with `mono` of the two-level one, whose hinting can move it a pixel.
  [[nodiscard]] int AdvancePx(std::uint32_t glyphIndex, bool mono = false) {
    FT_Set_Transform(face_, nullptr, nullptr);
    if (FT_Load_Glyph(face_, glyphIndex, mono ? FT_LOAD_TARGET_MONO : FT_LOAD_DEFAULT) != 0) return 0;
    const FT_Pos advance26_6 = face_->glyph->advance.x + (emboldened_ ? kEmboldenedAdvance26_6 : 0);
    return static_cast<int>((advance26_6 + 32) >> 6);
  }

  // Grey levels are FreeType's own rendering. Two levels are the outline
  // rasterised into the box of whole pixels around it: FreeType's own
  // two-level rendering cuts its box to the pixels whose centres the outline's
  // box holds, and so loses the column or row that its dropout control sets
  // beside a thin stem, which the platform draws.
  [[nodiscard]] GlyphImage Render(std::uint32_t glyphIndex, bool mono) {
    if (mono) {
      constexpr std::int64_t kWhole = std::int64_t{1} << 40;
      return RenderPart(glyphIndex, true, -kWhole, -kWhole, 2 * kWhole, 2 * kWhole);
    }
    if (!LoadOutline(glyphIndex, mono)) return {};
    if (FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_NORMAL) != 0) return {};
    const FT_GlyphSlotRec& slot = *face_->glyph;
    return Quantize(slot.bitmap, slot.bitmap_left, slot.bitmap_top);
  }

  // Only the pixels of the glyph within the box of columns left..left +
  // width and rows top..top + height (from the pen, y down). The outline
  // moves by whole pixels, so the pixel grid is the whole glyph's; where the
  // box cuts through a grey glyph, the rasteriser's coverage of a few pixels
  // comes out one level apart from its whole-glyph answer.
  [[nodiscard]] GlyphImage RenderPart(std::uint32_t glyphIndex, bool mono, std::int64_t left, std::int64_t top,
                                      std::int64_t width, std::int64_t height) {
    if (!LoadOutline(glyphIndex, mono)) return {};
    FT_GlyphSlot slot = face_->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return {};
    FT_Outline& outline = slot->outline;
    FT_BBox box{};
    FT_Outline_Get_CBox(&outline, &box);
    // The glyph's pixels, y down from the pen, cut to the box asked for.
    const std::int64_t x0 = std::max<std::int64_t>(left, box.xMin >> 6);
    const std::int64_t x1 = std::min<std::int64_t>(left + width, (box.xMax + 63) >> 6);
    const std::int64_t y0 = std::max<std::int64_t>(top, -((box.yMax + 63) >> 6));
    const std::int64_t y1 = std::min<std::int64_t>(top + height, -(box.yMin >> 6));
    if (x0 >= x1 || y0 >= y1) return {};
    const auto columns = static_cast<unsigned>(x1 - x0);
    const auto rows = static_cast<unsigned>(y1 - y0);
    const unsigned pitch = mono ? (columns + 7) / 8 : columns;
    std::vector<unsigned char> pixels(static_cast<std::size_t>(pitch) * rows);
    FT_Bitmap target{};
    target.width = columns;
    target.rows = rows;
    target.pitch = static_cast<int>(pitch);
    target.buffer = pixels.data();
    target.num_grays = mono ? 2 : 256;
    target.pixel_mode = mono ? FT_PIXEL_MODE_MONO : FT_PIXEL_MODE_GRAY;
    // The target's lower-left corner is the outline's origin.
    FT_Outline_Translate(&outline, static_cast<FT_Pos>(-x0 * 64), static_cast<FT_Pos>(y1 * 64));
    if (FT_Outline_Get_Bitmap(library_->Get(), &outline, &target) != 0) return {};
    return Quantize(target, static_cast<int>(x0), static_cast<int>(-y0));
  }

 private:
  // The glyph's hinted outline at this size and escapement, in the slot.
  // A face drawn bolder or slanted beyond its file is loaded unturned,
  // emboldened, then slanted and turned: emboldening a turned outline, or
  // slanting and turning in two steps, misses the platform's pixels.
  bool LoadOutline(std::uint32_t glyphIndex, bool mono) {
    const bool synthetic = emboldened_ || slanted_;
    FT_Set_Transform(face_, rotated_ && !synthetic ? &rotation_ : nullptr, nullptr);
    const FT_Int32 flags = (mono ? FT_LOAD_TARGET_MONO : FT_LOAD_DEFAULT) | FT_LOAD_NO_BITMAP;
    if (FT_Load_Glyph(face_, glyphIndex, flags) != 0) return false;
    if (synthetic && face_->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
      FT_Outline& outline = face_->glyph->outline;
      if (emboldened_) {
        const FT_Pos strength = FT_MulFix(face_->units_per_EM, face_->size->metrics.y_scale) / 24;
        FT_Outline_EmboldenXY(&outline, strength, strength);
      }
      // Slanted by the shear first, then turned, in one matrix (two
      // transforms round the outline twice and miss the platform's pixels).
      FT_Matrix m{0x10000, slanted_ ? kSlantShear16_16 : 0, 0, 0x10000};
      if (rotated_) FT_Matrix_Multiply(&rotation_, &m);
      FT_Outline_Transform(&outline, &m);
    }
    return true;
  }

  // The platform's level of one pixel of a rendered bitmap row: 8-bit coverage
  // v becomes (v - 1) / 15, and levels 0 and 1 are never drawn. Looked up:
  // the large glyphs of a single watermark are a million pixels.
  static constexpr std::array<std::uint8_t, 256> kGreyLevels = [] {
    std::array<std::uint8_t, 256> levels{};
    for (int coverage = 1; coverage < 256; ++coverage) {
      const int level = (coverage - 1) / 15;
      levels[static_cast<std::size_t>(coverage)] = static_cast<std::uint8_t>(level <= 1 ? 0 : level);
    }
    return levels;
  }();
  static int LevelAt(const unsigned char* row, int column, bool mono) {
    if (mono) return ((row[column >> 3] >> (7 - (column & 7))) & 1) ? 16 : 0;
    return kGreyLevels[row[column]];
  }

  // A rendered bitmap whose top-left pixel lies bitmapLeft right of and
  // bitmapTop above the pen.
  static GlyphImage Quantize(const FT_Bitmap& bitmap, int bitmapLeft, int bitmapTop) {
    const int width = static_cast<int>(bitmap.width);
    const int rows = static_cast<int>(bitmap.rows);
    const bool mono = bitmap.pixel_mode == FT_PIXEL_MODE_MONO;
    if (width <= 0 || rows <= 0 || !bitmap.buffer || (!mono && bitmap.pixel_mode != FT_PIXEL_MODE_GRAY)) {
      return {};
    }
    // A positive pitch runs down from the first byte; a negative one up to it.
    const std::ptrdiff_t pitch = bitmap.pitch;
    const unsigned char* top = pitch >= 0 ? bitmap.buffer : bitmap.buffer - pitch * (rows - 1);
    auto rowAt = [&](int r) { return top + pitch * r; };

    // The box of the pixels that will be drawn.
    int firstRow = rows, lastRow = -1, firstCol = width, lastCol = -1;
    for (int r = 0; r < rows; ++r) {
      const unsigned char* in = rowAt(r);
      int c0 = 0, c1 = width - 1;
      while (c0 < width && LevelAt(in, c0, mono) == 0) ++c0;
      if (c0 == width) continue;
      while (LevelAt(in, c1, mono) == 0) --c1;
      firstRow = std::min(firstRow, r);
      lastRow = r;
      firstCol = std::min(firstCol, c0);
      lastCol = std::max(lastCol, c1);
    }
    GlyphImage image;
    if (lastRow < 0) return image;
    image.offsetX = bitmapLeft + firstCol;
    image.offsetY = -bitmapTop + firstRow;
    image.widthPx = lastCol - firstCol + 1;
    image.heightPx = lastRow - firstRow + 1;
    image.levels.resize(static_cast<std::size_t>(image.widthPx) * static_cast<std::size_t>(image.heightPx));
    image.rowRuns.reserve(static_cast<std::size_t>(image.heightPx) + 1);
    for (int r = 0; r < image.heightPx; ++r) {
      const unsigned char* in = rowAt(firstRow + r);
      std::uint8_t* out = image.levels.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(image.widthPx);
      for (int c = 0; c < image.widthPx; ++c) out[c] = static_cast<std::uint8_t>(LevelAt(in, firstCol + c, mono));
      image.rowRuns.push_back(static_cast<std::uint32_t>(image.runs.size()));
      for (int c = 0; c < image.widthPx;) {
        if (out[c] == 0) {
          ++c;
          continue;
        }
        const bool solid = out[c] == 16;
        const int begin = c;
        while (c < image.widthPx && out[c] != 0 && (out[c] == 16) == solid) ++c;
        image.runs.push_back(GlyphImage::Run{begin, c, solid});
      }
    }
    image.rowRuns.push_back(static_cast<std::uint32_t>(image.runs.size()));
    return image;
  }

  std::shared_ptr<FreeTypeLibrary> library_;  // declared first: released last
  FT_Face face_ = nullptr;
  bool rotated_ = false;
  bool emboldened_ = false;
  bool slanted_ = false;
  FT_Matrix rotation_{0x10000, 0, 0, 0x10000};
};

// ------------------------------------------------------------- size rules
LONG ScaleRounded(long value, int ppem, long unitsPerEm) {
  if (unitsPerEm <= 0) return 0;
  const std::int64_t scaled = static_cast<std::int64_t>(value) * ppem;
  return static_cast<LONG>(FloorDiv(2 * scaled + unitsPerEm, 2 * static_cast<std::int64_t>(unitsPerEm)));
}

int PpemForHeight(LONG lfHeight, long cellUnits, long unitsPerEm) {
  const std::int64_t height = lfHeight == 0 ? kDefaultHeight : lfHeight;
  std::int64_t ppem = 0;
  if (height < 0) {
    ppem = -height;
  } else if (cellUnits > 0 && unitsPerEm > 0) {
    // round(p * S / U) <= h  <=>  2pS + U < 2U(h + 1)  <=>  p <= (2Uh + U - 1) / 2S.
    const std::int64_t u = unitsPerEm;
    ppem = (2 * u * height + u - 1) / (2 * static_cast<std::int64_t>(cellUnits));
  } else {
    ppem = height;
  }
  return static_cast<int>(std::clamp<std::int64_t>(ppem, 1, kMaxPpem));
}

bool GaspDrawsTwoLevels(const std::vector<std::uint8_t>& gasp, int ppem) {
  auto word = [&gasp](std::size_t at) { return static_cast<unsigned>(gasp[at] << 8 | gasp[at + 1]); };
  constexpr unsigned kDoGray = 0x0002;
  if (gasp.size() < 4 || word(0) > 1) return false;
  const std::size_t ranges = std::min<std::size_t>(word(2), (gasp.size() - 4) / 4);
  if (ranges == 0) return false;
  std::size_t chosen = ranges - 1;
  for (std::size_t i = 0; i < ranges; ++i) {
    if (static_cast<int>(word(4 + 4 * i)) >= ppem) {
      chosen = i;
      break;
    }
  }
  return (word(4 + 4 * chosen + 2) & kDoGray) == 0;
}

int NormalizedEscapement(LONG lfEscapement) {
  const LONG e = lfEscapement % 3600;
  return static_cast<int>(e < 0 ? e + 3600 : e);
}

namespace {

// The family bits of tmPitchAndFamily, from the PANOSE classification.
BYTE FamilyFromPanose(const TT_OS2* os2) {
  constexpr BYTE kRoman = 0x10, kSwiss = 0x20, kModern = 0x30, kScript = 0x40, kDecorative = 0x50;
  if (!os2) return kSwiss;
  const FT_Byte* panose = os2->panose;
  switch (panose[0]) {
    case 2:  // Latin text
      if (panose[3] == 9) return kModern;                     // monospaced proportion
      if (panose[1] >= 11 && panose[1] <= 15) return kSwiss;  // sans-serif styles
      if (panose[1] == 0 || panose[1] == 1) return kSwiss;    // any / no fit
      return kRoman;
    case 3: return kScript;
    case 4: return kDecorative;
    default: return kSwiss;
  }
}

TEXTMETRICW MetricsFor(FT_Face face, int ppem, const MatchedFace& matched, const LOGFONTW& logFont) {
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  if (os2 && os2->version == 0xFFFFu) os2 = nullptr;  // FreeType's mark for a missing table
  const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
  const long units = face->units_per_EM;
  const long winAscent = os2 ? static_cast<long>(os2->usWinAscent) : face->ascender;
  const long winDescent = os2 ? static_cast<long>(os2->usWinDescent) : -face->descender;
  const long cell = winAscent + winDescent;
  const long lineUnits = hhea ? hhea->Ascender - hhea->Descender + hhea->Line_Gap : face->height;

  TEXTMETRICW tm{};
  tm.tmAscent = ScaleRounded(winAscent, ppem, units);
  tm.tmDescent = ScaleRounded(winDescent, ppem, units);
  tm.tmHeight = tm.tmAscent + tm.tmDescent;
  // Rounded from font units, so not always tmHeight - ppem.
  tm.tmInternalLeading = ScaleRounded(cell - units, ppem, units);
  tm.tmExternalLeading = ScaleRounded(std::max(0L, lineUnits - cell), ppem, units);
  tm.tmAveCharWidth = ScaleRounded(os2 ? os2->xAvgCharWidth : 0, ppem, units);
  tm.tmMaxCharWidth = ScaleRounded(face->bbox.xMax - face->bbox.xMin, ppem, units);
  tm.tmWeight = os2 ? os2->usWeightClass : (face->style_flags & FT_STYLE_FLAG_BOLD ? FW_BOLD : FW_NORMAL);
  tm.tmOverhang = 0;
  tm.tmDigitizedAspectX = 96;
  tm.tmDigitizedAspectY = 96;
  tm.tmFirstChar = static_cast<WCHAR>(os2 ? os2->usFirstCharIndex : 0x20);
  tm.tmLastChar = static_cast<WCHAR>(os2 ? os2->usLastCharIndex : 0xFFFD);
  tm.tmDefaultChar = static_cast<WCHAR>(os2 && os2->version >= 2 ? os2->usDefaultChar : 0);
  tm.tmBreakChar = static_cast<WCHAR>(os2 && os2->version >= 2 ? os2->usBreakChar : 0x20);
  tm.tmItalic = (face->style_flags & FT_STYLE_FLAG_ITALIC) ? 255 : 0;
  tm.tmUnderlined = logFont.lfUnderline ? 255 : 0;
  tm.tmStruckOut = logFont.lfStrikeOut ? 255 : 0;
  // The low bit set means variable pitch; vector and TrueType outlines.
  constexpr BYTE kVariablePitch = 0x01, kVector = 0x02, kTrueType = 0x04;
  const bool fixed = FT_IS_FIXED_WIDTH(face);
  tm.tmPitchAndFamily = static_cast<BYTE>((fixed ? 0 : kVariablePitch) | kVector |
                                          (FT_IS_SFNT(face) ? kTrueType : 0) | FamilyFromPanose(os2));
  tm.tmCharSet = matched.charSet;
  return tm;
}

long CellUnits(FT_Face face) {
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  if (os2 && os2->version != 0xFFFFu) return static_cast<long>(os2->usWinAscent) + os2->usWinDescent;
  return face->ascender - face->descender;
}

// The farthest corner of the font's box, in pixels, with room for hinting and
// at least two em sizes in case the box in the file is too small.
int InkReachPx(FT_Face face, int ppem) {
  const double xs[2] = {static_cast<double>(face->bbox.xMin), static_cast<double>(face->bbox.xMax)};
  const double ys[2] = {static_cast<double>(face->bbox.yMin), static_cast<double>(face->bbox.yMax)};
  double corner = 0.0;
  for (double x : xs) {
    for (double y : ys) corner = std::max(corner, std::hypot(x, y));
  }
  const double fromBox = corner * ppem / static_cast<double>(face->units_per_EM);
  return static_cast<int>(std::ceil(std::max(fromBox, 2.0 * ppem))) + ppem / 8 + 2;
}

std::vector<std::uint8_t> GaspTable(FT_Face face) {
  FT_ULong length = 0;
  if (!FT_IS_SFNT(face) || FT_Load_Sfnt_Table(face, TTAG_gasp, 0, nullptr, &length) != 0) return {};
  std::vector<std::uint8_t> table(length);
  if (length == 0 || FT_Load_Sfnt_Table(face, TTAG_gasp, 0, table.data(), &length) != 0) return {};
  return table;
}

// Whether the request asks for a style the face's file does not have, which
// the platform then makes from it: bolder (from weight 551 on, where it takes
// a family's bold face) or slanted.
bool Emboldened(FT_Face face, const LOGFONTW& logFont) {
  return AsksForBold(logFont.lfWeight) && !(face->style_flags & FT_STYLE_FLAG_BOLD);
}

bool Slanted(FT_Face face, const LOGFONTW& logFont) {
  return logFont.lfItalic != 0 && !(face->style_flags & FT_STYLE_FLAG_ITALIC);
}

// Whether glyphs of this face are drawn with two levels at this size though
// grey was asked for. A face the platform emboldens or slants itself keeps
// the grey levels.
bool TwoLevelsBySize(FT_Face face, int ppem, const LOGFONTW& logFont) {
  if (Emboldened(face, logFont) || Slanted(face, logFont)) return false;
  return GaspDrawsTwoLevels(GaspTable(face), ppem);
}

// ------------------------------------------------------ sharing realised fonts
struct RealizeKey {
  std::u16string faceName;
  LONG height = 0;
  LONG weight = 0;
  bool italic = false;
  BYTE charSet = 0;
  LONG escapement = 0;  // as asked for: a turn more or less is not the same font (RealizedFont::sinTheta)
  bool mono = false;
  auto operator<=>(const RealizeKey&) const = default;
};

RealizeKey KeyOf(const LOGFONTW& logFont) {
  RealizeKey key;
  for (int i = 0; i < LF_FACESIZE && logFont.lfFaceName[i] != 0; ++i) key.faceName.push_back(logFont.lfFaceName[i]);
  key.height = logFont.lfHeight == 0 ? kDefaultHeight : logFont.lfHeight;
  key.weight = logFont.lfWeight <= 0 ? FW_NORMAL : logFont.lfWeight;
  key.italic = logFont.lfItalic != 0;
  key.charSet = logFont.lfCharSet;
  key.escapement = logFont.lfEscapement;
  key.mono = logFont.lfQuality == NONANTIALIASED_QUALITY;
  return key;
}

std::shared_ptr<RealizedFont> LoadFace(MatchedFace matched, const LOGFONTW& logFont, const RealizeKey& key) {
  std::unique_ptr<FreeTypeFace> loaded = FreeTypeFace::Open(matched.file, matched.index);
  if (!loaded) return nullptr;
  FT_Face face = loaded->Get();
  if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) return nullptr;
  const int ppem = PpemForHeight(logFont.lfHeight, CellUnits(face), face->units_per_EM);
  if (!loaded->SetSize(ppem)) return nullptr;
  TEXTMETRICW metrics = MetricsFor(face, ppem, matched, logFont);
  const int reach = InkReachPx(face, ppem);
  const bool mono = key.mono || TwoLevelsBySize(face, ppem, logFont);
  const bool emboldened = Emboldened(face, logFont);
  const bool slanted = Slanted(face, logFont);
  // A style the platform makes is reported as the face's own.
  if (emboldened) metrics.tmWeight = FW_BOLD;
  if (slanted) metrics.tmItalic = 255;
  loaded->SetEmboldened(emboldened);
  loaded->SetSlanted(slanted);
  auto font = std::make_shared<RealizedFont>(std::move(matched), std::move(loaded), logFont, ppem,
                                             NormalizedEscapement(logFont.lfEscapement), mono);
  font->emboldened = emboldened;
  font->slanted = slanted;
  font->metrics = metrics;
  font->inkReachPx = reach;
  return font;
}

std::shared_ptr<RealizedFont> Load(const LOGFONTW& logFont, const RealizeKey& key) {
  std::optional<MatchedFace> matched = MatchFace(logFont);
  if (!matched) return nullptr;
  return LoadFace(std::move(*matched), logFont, key);
}

}  // namespace

// ----------------------------------------------------------- realised fonts
RealizedFont::RealizedFont(MatchedFace matched, std::unique_ptr<FreeTypeFace> loaded, const LOGFONTW& logFont,
                           int ppemPx, int escapement, bool monochrome)
    : face(std::move(matched)), request(logFont), ppem(ppemPx), escapementTenths(escapement), mono(monochrome),
      loaded_(std::move(loaded)) {
  // The placement's sine and cosine are of the escapement as asked for, not
  // reduced by whole turns: sin and cos of -120 degrees and of 240 differ in
  // their last bits, on the side that decides where a truncated step of a
  // whole number of half pixels lands, and the platform draws the two apart.
  const double theta = static_cast<double>(logFont.lfEscapement) * std::numbers::pi / 1800.0;
  sinTheta = std::sin(theta);
  cosTheta = std::cos(theta);
  loaded_->SetRotation(escapementTenths);
}

RealizedFont::~RealizedFont() = default;

RealizedFont::Slot& RealizedFont::SlotFor(char32_t code) {
  if (code < latin_.size()) return latin_[code];
  return others_[code];
}

std::uint32_t RealizedFont::IndexOf(Slot& slot, char32_t code) {
  if (!slot.hasIndex) {
    slot.glyphIndex = loaded_->IndexOf(code);
    slot.hasIndex = true;
  }
  return slot.glyphIndex;
}

int RealizedFont::AdvancePx(char32_t code) {
  Slot& slot = SlotFor(code);
  if (!slot.hasAdvance) {
    slot.advancePx = loaded_->AdvancePx(IndexOf(slot, code));
    slot.hasAdvance = true;
  }
  return slot.advancePx;
}

int RealizedFont::PenAdvancePx(char32_t code) {
  if (!TwoLevelPenSteps()) return AdvancePx(code);
  Slot& slot = SlotFor(code);
  if (!slot.hasPenAdvance) {
    slot.penAdvancePx = loaded_->AdvancePx(IndexOf(slot, code), true);
    slot.hasPenAdvance = true;
  }
  return slot.penAdvancePx;
}

const GlyphImage& RealizedFont::Glyph(char32_t code) {
  Slot& slot = SlotFor(code);
  if (!slot.hasImage) {
    slot.image = loaded_->Render(IndexOf(slot, code), mono);
    slot.hasImage = true;
  }
  return slot.image;
}

bool RealizedFont::Covers(char32_t code) { return IndexOf(SlotFor(code), code) != 0; }

int RealizedFont::GlyphAdvancePx(std::uint32_t glyphIndex) {
  Slot& slot = byIndex_[glyphIndex];
  if (!slot.hasAdvance) {
    slot.advancePx = loaded_->AdvancePx(glyphIndex);
    slot.hasAdvance = true;
  }
  return slot.advancePx;
}

int RealizedFont::GlyphPenAdvancePx(std::uint32_t glyphIndex) {
  if (!TwoLevelPenSteps()) return GlyphAdvancePx(glyphIndex);
  Slot& slot = byIndex_[glyphIndex];
  if (!slot.hasPenAdvance) {
    slot.penAdvancePx = loaded_->AdvancePx(glyphIndex, true);
    slot.hasPenAdvance = true;
  }
  return slot.penAdvancePx;
}

const GlyphImage& RealizedFont::GlyphByIndex(std::uint32_t glyphIndex) {
  Slot& slot = byIndex_[glyphIndex];
  if (!slot.hasImage) {
    slot.image = loaded_->Render(glyphIndex, mono);
    slot.hasImage = true;
  }
  return slot.image;
}

std::shared_ptr<RealizedFont> RealizedFont::Fallback(const MatchedFace& other) {
  if (other.file == face.file && other.index == face.index) return nullptr;
  for (const std::shared_ptr<RealizedFont>& font : fallbacks_) {
    if (font->face.file == other.file && font->face.index == other.index) return font;
  }
  std::shared_ptr<RealizedFont> font = LoadFace(other, request, KeyOf(request));
  if (!font) return nullptr;
  // A linked face draws with the levels of the face the request realised,
  // two or grey, whatever its own gasp table says, as measured; nothing of
  // it is rendered yet.
  font->mono = mono;
  fallbacks_.push_back(font);
  return font;
}

GlyphImage RealizedFont::GlyphPart(char32_t code, std::int64_t left, std::int64_t top, std::int64_t width,
                                   std::int64_t height) {
  return loaded_->RenderPart(IndexOf(SlotFor(code), code), mono, left, top, width, height);
}

GlyphImage RealizedFont::GlyphPartByIndex(std::uint32_t glyphIndex, std::int64_t left, std::int64_t top,
                                          std::int64_t width, std::int64_t height) {
  return loaded_->RenderPart(glyphIndex, mono, left, top, width, height);
}

std::shared_ptr<RealizedFont> RealizeFont(const LOGFONTW& logFont) {
  // Live fonts by request, and the last few used, cached so that a font made
  // again for the next page finds its glyphs already rendered.
  static std::map<RealizeKey, std::weak_ptr<RealizedFont>> live;
  static std::deque<std::shared_ptr<RealizedFont>> recent;
  constexpr std::size_t kRecent = 8;

  const RealizeKey key = KeyOf(logFont);
  auto it = live.find(key);
  std::shared_ptr<RealizedFont> font = it != live.end() ? it->second.lock() : nullptr;
  if (!font) {
    font = Load(logFont, key);
    if (!font) return nullptr;
    live[key] = font;
  }
  if (std::find(recent.begin(), recent.end(), font) == recent.end()) {
    recent.push_back(font);
    if (recent.size() > kRecent) recent.pop_front();
  }
  std::erase_if(live, [](const auto& entry) { return entry.second.expired(); });
  return font;
}

}  // namespace wmark::portable
