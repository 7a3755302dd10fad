// Writes what run.sh measures, for every workload (or the ones named):
//   DIR/NAME.job   the job record;
//   DIR/NAME.mvg   ImageMagick's closest equivalent of the render, as one
//                  draw script: the frame wmark draws, then every text copy
//                  at the position wmark's own computation gives it;
//   DIR/manifest.tsv  one line per workload (columns in kManifestColumns).
//
//   bench_prepare DIR [NAME...]
//
// The positions come from wmark itself: the job is rendered in this process
// with the portable layer's call log on, and the logged TextOutW, Polygon,
// Ellipse, CreatePen and BitBlt calls are translated. A TextOutW position is
// the top-left of the text cell with the text turned about it; ImageMagick
// places the baseline origin of text in the current (turned) frame, so each
// copy is drawn at the position turned back into the text's frame, one
// ascent lower. Copies of the tiled pattern are drawn into the pattern
// bitmap and reach the canvas through the BitBlt of its window, so their
// positions are moved by that window's origin. The font is the file
// fontconfig resolved for the face, at the em size the font mapper chose
// (ImageMagick at 72 dpi: one point is one pixel).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/portable/gdi/call_log.h"
#include "platform/portable/public/font_inspection.h"
#include "platform/portable/public/posix_entry.h"
#include "render/render_watermark.h"
#include "workloads.h"

namespace {

using wmark::bench::Workload;

constexpr const char* kManifestColumns =
    "name\tfile_bytes\tcanvas_width\tcanvas_height\tcopies\tpattern_bytes\tfont_file\tppem\tdescription";

struct FontFacts {
  std::string file;
  int ppem = 0;
  int ascentPx = 0;
};

// The font the render makes from the record, resolved the same way.
FontFacts FontOf(WatermarkJob job) {
  LOGFONTW logFont{};
  logFont.lfHeight = JobFontSize(&job) * JobResolution(&job) / 72;
  logFont.lfEscapement = JobAngle(&job) * 10;
  logFont.lfWeight = JobFontWeight(&job);
  logFont.lfItalic = JobItalic(&job);
  logFont.lfCharSet = JobCharSet(&job);
  logFont.lfOutPrecision = OUT_TT_PRECIS;
  logFont.lfClipPrecision = CLIP_STROKE_PRECIS;
  logFont.lfQuality = DEFAULT_QUALITY;
  logFont.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
  JobFaceName(&job, logFont.lfFaceName);
  FontFacts facts;
  HDC dc = CreateCompatibleDC(nullptr);
  HFONT font = CreateFontIndirectW(&logFont);
  HGDIOBJ previous = SelectObject(dc, font);
  wmark::portable::SelectedFontInfo info;
  if (wmark::portable::GetSelectedFontInfo(dc, &info)) {
    facts.file = info.file;
    facts.ppem = info.ppem;
  }
  TEXTMETRICW metrics{};
  if (GetTextMetricsW(dc, &metrics)) facts.ascentPx = metrics.tmAscent;
  SelectObject(dc, previous);
  DeleteObject(font);
  DeleteDC(dc);
  return facts;
}

std::string Utf8(const WatermarkJob& job) {
  WCHAR units[kJobTextUnits];
  const int n = JobText(&job, units);
  std::string out;
  for (int i = 0; i < n; ++i) {
    const char32_t c = units[i];  // the workloads' texts are in the basic plane
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string Quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

std::string Colour(COLORREF c) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
  return buffer;
}

std::vector<std::string> Fields(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> fields;
  for (std::string f; in >> f;) fields.push_back(f);
  return fields;
}

struct Translation {
  std::string mvg;
  long long copies = 0;
  std::uint64_t patternBytes = 0;
};

Translation Translate(const std::vector<std::string>& log, const Workload& w, const FontFacts& font) {
  const COLORREF colour = JobTextColor(&w.job);
  const double a = JobAngle(&w.job) * std::numbers::pi / 180.0;
  const double c = std::cos(a), s = std::sin(a);
  const std::string text = Quoted(Utf8(w.job));

  // The window of the pattern bitmap that the tiled pattern's BitBlt calls
  // copy (band by band, each from its own place in the window to the same
  // place on the canvas); the copies were drawn in the pattern's coordinates.
  long shiftX = 0, shiftY = 0;
  int dibSections = 0;
  Translation t;
  for (const std::string& line : log) {
    const std::vector<std::string> f = Fields(line);
    if (f.size() == 7 && f[0] == "BitBlt") {
      shiftX = std::stol(f[5]) - std::stol(f[1]);
      shiftY = std::stol(f[6]) - std::stol(f[2]);
    } else if (f.size() == 3 && f[0] == "CreateDIBSection" && ++dibSections == 2) {
      t.patternBytes = std::stoull(f[1]) * std::stoull(f[2]) * 3;
    }
  }

  std::ostringstream frame, copies;
  std::string pen = "stroke-width 1";
  // A copy that reaches several bands is drawn in each; ImageMagick draws it once.
  std::set<std::pair<std::string, std::string>> drawn;
  for (const std::string& line : log) {
    const std::vector<std::string> f = Fields(line);
    if (f.empty()) continue;
    if (f[0] == "CreatePen" && f.size() == 4) {
      pen = "stroke-width " + f[2] + "\nstroke '" + Colour(static_cast<COLORREF>(std::stoul(f[3]))) + "'";
    } else if (f[0] == "Polygon") {
      frame << "push graphic-context\nfill none\n" << pen << "\npolygon";
      for (std::size_t i = 1; i < f.size(); ++i) frame << ' ' << f[i];
      frame << "\npop graphic-context\n";
    } else if (f[0] == "Ellipse" && f.size() == 5) {
      const double l = std::stod(f[1]), top = std::stod(f[2]), r = std::stod(f[3]), b = std::stod(f[4]);
      char buffer[128];
      std::snprintf(buffer, sizeof buffer, "ellipse %.1f,%.1f %.1f,%.1f 0,360", (l + r - 1) / 2, (top + b - 1) / 2,
                    (r - l) / 2, (b - top) / 2);
      frame << "push graphic-context\nfill none\n" << pen << '\n' << buffer << "\npop graphic-context\n";
    } else if (f[0] == "TextOutW" && f.size() >= 3 && drawn.insert({f[1], f[2]}).second) {
      const double x = std::stod(f[1]) - static_cast<double>(shiftX);
      const double y = std::stod(f[2]) - static_cast<double>(shiftY);
      // Into the frame turned by the text's angle (ImageMagick's rotate is
      // clockwise on a y-down page, so the text's angle is negated).
      const double tx = x * c - y * s;
      const double ty = x * s + y * c + font.ascentPx;
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "text %.2f,%.2f ", tx, ty);
      copies << buffer << text << '\n';
      ++t.copies;
    }
  }
  std::ostringstream mvg;
  mvg << frame.str();
  mvg << "push graphic-context\nstroke none\nfill '" << Colour(colour) << "'\nfont " << Quoted(font.file)
      << "\nfont-size " << font.ppem << "\nrotate " << -JobAngle(&w.job) << '\n'
      << copies.str() << "pop graphic-context\n";
  t.mvg = mvg.str();
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: bench_prepare DIR [NAME...]\n";
    return 1;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  const std::vector<std::string> wanted(argv + 2, argv + argc);

  std::ofstream manifest(dir / "manifest.tsv", std::ios::trunc);
  manifest << kManifestColumns << '\n';
  for (const Workload& w : wmark::bench::AllWorkloads()) {
    if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), w.name) == wanted.end()) continue;
    {
      std::ofstream job(dir / (w.name + ".job"), std::ios::binary | std::ios::trunc);
      job.write(reinterpret_cast<const char*>(w.job.bytes), sizeof w.job.bytes);
    }
    const FontFacts font = FontOf(w.job);

    WatermarkJob job = w.job;
    const std::u16string nowhere =
        wmark::portable::Utf16FromPathBytes((dir / "no-such-folder" / "out.dib").string());
    wmark::portable::EnableCallLog(true);
    RenderWatermark(&job, reinterpret_cast<LPCWSTR>(nowhere.c_str()));
    const std::vector<std::string> log = wmark::portable::TakeCallLog();
    wmark::portable::EnableCallLog(false);

    const Translation t = Translate(log, w, font);
    std::ofstream(dir / (w.name + ".mvg"), std::ios::trunc) << t.mvg;
    const wmark::bench::CanvasGeometry g = wmark::bench::CanvasOf(w.job);
    manifest << w.name << '\t' << g.fileBytes << '\t' << g.rowWidthPx << '\t' << g.heightPx << '\t' << t.copies
             << '\t' << t.patternBytes << '\t' << font.file << '\t' << font.ppem << '\t' << w.description << '\n';
    std::cout << w.name << ": " << t.copies << " copies, font " << font.file << " at " << font.ppem << " px\n";
  }
  return manifest ? 0 : 1;
}
