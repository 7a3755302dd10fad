// The face the layer realises for a face name, a weight and italic, against
// the table measured on the platform (tests/windows/probes/weight_faces.c,
// docs/platform-behaviour.md): faces grouped by their name table's family,
// bold from weight 551 on, and the styles a family lacks made by emboldening
// or slanting the closest face.
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/portable/public/font_inspection.h"

namespace {

// The file names of every installed font, as fontconfig lists them.
std::set<std::string> InstalledFiles() {
  std::set<std::string> files;
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) return files;
  FcPattern* all = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
  FcFontSet* fonts = FcFontList(config, all, objects);
  for (int i = 0; fonts && i < fonts->nfont; ++i) {
    FcChar8* file = nullptr;
    if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) != FcResultMatch || !file) continue;
    const std::string path = reinterpret_cast<const char*>(file);
    files.insert(path.substr(path.find_last_of('/') + 1));
  }
  if (fonts) FcFontSetDestroy(fonts);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(all);
  FcConfigDestroy(config);
  return files;
}

struct Realised {
  std::string file;  // without its folder
  std::u16string faceName;
  bool emboldened = false;
  bool slanted = false;
  TEXTMETRICW metrics{};
};

Realised Realise(const std::u16string& face, LONG weight, bool italic) {
  LOGFONTW lf{};
  lf.lfHeight = -40;
  lf.lfWeight = weight;
  lf.lfItalic = italic ? 1 : 0;
  lf.lfOutPrecision = OUT_TT_PRECIS;
  lf.lfClipPrecision = CLIP_STROKE_PRECIS;
  std::copy_n(face.begin(), std::min<std::size_t>(face.size(), LF_FACESIZE - 1), lf.lfFaceName);
  HDC dc = CreateCompatibleDC(nullptr);
  HFONT font = CreateFontIndirectW(&lf);
  HGDIOBJ old = SelectObject(dc, font);
  Realised realised;
  wmark::portable::SelectedFontInfo info;
  if (wmark::portable::GetSelectedFontInfo(dc, &info)) {
    realised.file = info.file.substr(info.file.find_last_of('/') + 1);
    realised.emboldened = info.emboldened;
    realised.slanted = info.slanted;
  }
  std::array<WCHAR, LF_FACESIZE> name{};
  if (GetTextFaceW(dc, static_cast<int>(name.size()), name.data()) > 0) realised.faceName = name.data();
  GetTextMetricsW(dc, &realised.metrics);
  SelectObject(dc, old);
  DeleteObject(font);
  DeleteDC(dc);
  return realised;
}

std::string Utf8Of(const std::u16string& text) { return std::string(text.begin(), text.end()); }  // ASCII names

TEST(FontFamilies, EachWeightRealisesTheFaceThePlatformRealises) {
  // One line per face name, italic and range of weights, as measured at
  // weights 0 to 1000 in steps of 100 (and every weight from -10 to 1010
  // for the edge at 551, upright; 500, 549, 550, 551 and 600 for the
  // mapped names).
  struct Row {
    std::u16string face;
    LONG fromWeight, toWeight;
    bool italic;
    std::string file;
    bool emboldened, slanted;
    std::u16string reported;  // GetTextFaceW
  };
  const Row rows[] = {
      {u"DejaVu Sans", 0, 500, false, "DejaVuSans.ttf", false, false, u"DejaVu Sans"},
      {u"DejaVu Sans", 0, 500, true, "DejaVuSans-Oblique.ttf", false, false, u"DejaVu Sans"},
      {u"DejaVu Sans", 600, 1000, false, "DejaVuSans-Bold.ttf", false, false, u"DejaVu Sans"},
      {u"DejaVu Sans", 600, 1000, true, "DejaVuSans-BoldOblique.ttf", false, false, u"DejaVu Sans"},
      {u"DejaVu Sans", -10, 550, false, "DejaVuSans.ttf", false, false, u"DejaVu Sans"},
      {u"DejaVu Sans", 551, 551, false, "DejaVuSans-Bold.ttf", false, false, u"DejaVu Sans"},
      {u"DejaVu Serif", 0, 500, false, "DejaVuSerif.ttf", false, false, u"DejaVu Serif"},
      {u"DejaVu Serif", 0, 500, true, "DejaVuSerif-Italic.ttf", false, false, u"DejaVu Serif"},
      {u"DejaVu Serif", 600, 1000, false, "DejaVuSerif-Bold.ttf", false, false, u"DejaVu Serif"},
      {u"DejaVu Serif", 600, 1000, true, "DejaVuSerif-BoldItalic.ttf", false, false, u"DejaVu Serif"},
      {u"DejaVu Sans Light", 0, 500, false, "DejaVuSans-ExtraLight.ttf", false, false, u"DejaVu Sans Light"},
      {u"DejaVu Sans Light", 0, 500, true, "DejaVuSans-ExtraLight.ttf", false, true, u"DejaVu Sans Light"},
      {u"DejaVu Sans Light", 600, 1000, false, "DejaVuSans-ExtraLight.ttf", true, false, u"DejaVu Sans Light"},
      {u"DejaVu Sans Light", 600, 1000, true, "DejaVuSans-ExtraLight.ttf", true, true, u"DejaVu Sans Light"},
      {u"DejaVu Sans Light", 550, 550, false, "DejaVuSans-ExtraLight.ttf", false, false, u"DejaVu Sans Light"},
      {u"DejaVu Sans Light", 551, 551, false, "DejaVuSans-ExtraLight.ttf", true, false, u"DejaVu Sans Light"},
      {u"DejaVu Sans Condensed", 0, 500, false, "DejaVuSansCondensed.ttf", false, false, u"DejaVu Sans Condensed"},
      {u"DejaVu Sans Condensed", 0, 500, true, "DejaVuSansCondensed-Oblique.ttf", false, false,
       u"DejaVu Sans Condensed"},
      {u"DejaVu Sans Condensed", 600, 1000, false, "DejaVuSansCondensed-Bold.ttf", false, false,
       u"DejaVu Sans Condensed"},
      {u"DejaVu Sans Condensed", 600, 1000, true, "DejaVuSansCondensed-BoldOblique.ttf", false, false,
       u"DejaVu Sans Condensed"},
      {u"DejaVu Serif Condensed", 0, 500, false, "DejaVuSerifCondensed.ttf", false, false, u"DejaVu Serif Condensed"},
      {u"DejaVu Serif Condensed", 0, 500, true, "DejaVuSerifCondensed-Italic.ttf", false, false,
       u"DejaVu Serif Condensed"},
      {u"DejaVu Serif Condensed", 600, 1000, false, "DejaVuSerifCondensed-Bold.ttf", false, false,
       u"DejaVu Serif Condensed"},
      {u"DejaVu Serif Condensed", 600, 1000, true, "DejaVuSerifCondensed-BoldItalic.ttf", false, false,
       u"DejaVu Serif Condensed"},
      // Full names pick their one face, whatever the weight; the name's
      // case does not matter.
      {u"DejaVu Sans ExtraLight", 0, 500, true, "DejaVuSans-ExtraLight.ttf", false, true, u"DejaVu Sans Light"},
      {u"DejaVu Sans ExtraLight", 600, 1000, false, "DejaVuSans-ExtraLight.ttf", true, false, u"DejaVu Sans Light"},
      {u"DejaVu Sans Bold", 0, 1000, false, "DejaVuSans-Bold.ttf", false, false, u"DejaVu Sans"},
      {u"DejaVu Sans Bold", 0, 1000, true, "DejaVuSans-Bold.ttf", false, true, u"DejaVu Sans"},
      {u"DejaVu Sans Oblique", 600, 1000, false, "DejaVuSans-Oblique.ttf", true, false, u"DejaVu Sans"},
      {u"DejaVu Serif Bold Italic", 0, 1000, false, "DejaVuSerif-BoldItalic.ttf", false, false, u"DejaVu Serif"},
      // Names no face bears, mapped by the font configuration to another
      // family: that family's faces, by the same rule.
      {u"Arial", 500, 550, false, "LiberationSans-Regular.ttf", false, false, u"Liberation Sans"},
      {u"Arial", 549, 550, true, "LiberationSans-Italic.ttf", false, false, u"Liberation Sans"},
      {u"Arial", 551, 600, false, "LiberationSans-Bold.ttf", false, false, u"Liberation Sans"},
      {u"Arial", 551, 600, true, "LiberationSans-BoldItalic.ttf", false, false, u"Liberation Sans"},
      {u"Times New Roman", 500, 550, false, "LiberationSerif-Regular.ttf", false, false, u"Liberation Serif"},
      {u"Times New Roman", 549, 550, true, "LiberationSerif-Italic.ttf", false, false, u"Liberation Serif"},
      {u"Times New Roman", 551, 600, false, "LiberationSerif-Bold.ttf", false, false, u"Liberation Serif"},
      {u"Times New Roman", 551, 600, true, "LiberationSerif-BoldItalic.ttf", false, false, u"Liberation Serif"},
      {u"Courier New", 500, 550, false, "LiberationMono-Regular.ttf", false, false, u"Liberation Mono"},
      {u"Courier New", 549, 550, true, "LiberationMono-Italic.ttf", false, false, u"Liberation Mono"},
      {u"Courier New", 551, 600, false, "LiberationMono-Bold.ttf", false, false, u"Liberation Mono"},
      {u"Courier New", 551, 600, true, "LiberationMono-BoldItalic.ttf", false, false, u"Liberation Mono"},
      {u"dejavu sans light", 600, 1000, true, "DejaVuSans-ExtraLight.ttf", true, true, u"DejaVu Sans Light"},
      {u"DEJAVU SERIF", 600, 1000, true, "DejaVuSerif-BoldItalic.ttf", false, false, u"DejaVu Serif"},
  };
  const std::set<std::string> installed = InstalledFiles();
  std::set<std::string> missing;
  for (const Row& row : rows) {
    if (!installed.contains(row.file)) {
      missing.insert(row.file);
      continue;
    }
    // Every 100 of the range, and its last weight.
    std::vector<LONG> weights;
    for (LONG weight = row.fromWeight; weight < row.toWeight; weight += 100) weights.push_back(weight);
    weights.push_back(row.toWeight);
    for (LONG weight : weights) {
      SCOPED_TRACE(Utf8Of(row.face) + " weight " + std::to_string(weight) + (row.italic ? " italic" : ""));
      const Realised got = Realise(row.face, weight, row.italic);
      EXPECT_EQ(got.file, row.file);
      EXPECT_EQ(got.emboldened, row.emboldened);
      EXPECT_EQ(got.slanted, row.slanted);
      EXPECT_EQ(Utf8Of(got.faceName), Utf8Of(row.reported));
      // A made style reports itself as the face's own.
      if (row.emboldened) {
        EXPECT_EQ(got.metrics.tmWeight, FW_BOLD);
      }
      if (row.slanted) {
        EXPECT_EQ(got.metrics.tmItalic, 255);
      }
    }
  }
  if (!missing.empty()) {
    std::string list;
    for (const std::string& file : missing) list += " " + file;
    GTEST_SKIP() << "rows of faces not installed skipped (fonts-liberation2, fonts-dejavu-core and fonts-dejavu-extra have them):"
                 << list;
  }
}

}  // namespace
