#include "explain/explain_job.h"

#include <algorithm>
#include <fstream>
#include <iomanip>
#include <sstream>

#include "job/little_endian.h"
#include "platform/portable/public/posix_entry.h"
#include "platform/portable/public/utf16.h"
#include "explain/character_names.h"
#include "common/text_units.h"

namespace wmark::job_tool {
namespace {

void InspectSelectedFont(HDC dc, void* context) {
  auto* explanation = static_cast<Explanation*>(context);
  explanation->fontFound = portable::GetSelectedFontInfo(dc, &explanation->font);
  explanation->metricsFound = GetTextMetricsW(dc, &explanation->metrics) != FALSE;
  WCHAR units[kJobTextUnits];
  const int length = JobText(&explanation->stored, units);
  explanation->layoutFound = portable::GetTextLayoutInfo(dc, units, length, &explanation->layout);
}

void ReadOutputHeader(const std::filesystem::path& path, Explanation* explanation) {
  std::error_code error;
  explanation->outputBytes = std::filesystem::file_size(path, error);
  if (error || explanation->outputBytes < 40) {
    explanation->outputBytes = 0;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  unsigned char header[12] = {};
  in.read(reinterpret_cast<char*>(header), sizeof header);
  auto le32 = [&](int at) { return static_cast<std::int32_t>(LoadLE32(header + at)); };
  explanation->outputWritten = static_cast<bool>(in);
  explanation->outputWidth = le32(4);
  explanation->outputHeight = le32(8);
}

std::string Utf8OrUnits(const std::u16string& units) {
  if (std::optional<std::string> utf8 = Utf8FromUtf16(units)) return *utf8;
  std::string out = "units";
  for (char16_t unit : units) {
    out += ' ';
    out += std::to_string(static_cast<unsigned>(unit));
  }
  return out;
}

std::string AskedFace(const WatermarkJob& job) {
  WCHAR face[LF_FACESIZE] = {};
  JobFaceName(&job, face);
  std::u16string units;
  for (const WCHAR* unit = face; *unit; ++unit) units.push_back(static_cast<char16_t>(*unit));
  return Utf8OrUnits(units);
}

std::string Text(const WatermarkJob& job) {
  WCHAR units[kJobTextUnits];
  const int length = JobText(&job, units);
  return Utf8OrUnits(std::u16string(units, units + length));
}

std::string Point(POINT point) { return std::to_string(point.x) + ", " + std::to_string(point.y); }
std::string Pair(std::int64_t x, std::int64_t y) { return std::to_string(x) + ", " + std::to_string(y); }

std::string QuadText(const Quad& quad) {
  std::ostringstream out;
  for (const POINT& corner : quad.corner) out << (&corner == quad.corner ? "(" : " (") << Point(corner) << ')';
  return out.str();
}

Json PointJson(POINT point) { return {{"x", point.x}, {"y", point.y}}; }
Json QuadJson(const Quad& quad) {
  Json corners = Json::array();
  for (const POINT& corner : quad.corner) corners.push_back({corner.x, corner.y});
  return corners;
}

std::string Fixed6(double value) {
  std::ostringstream out;
  out << std::fixed << std::setprecision(6) << value;
  return out.str();
}

std::string Fixed1(double value) {
  std::ostringstream out;
  out << std::fixed << std::setprecision(1) << value;
  return out.str();
}

bool Tiled(const Explanation& e) { return JobPlacement(&e.stored) == kPlacementTiled; }

// A run's characters as UTF-8; a lone surrogate, which UTF-8 cannot carry,
// shows as U+FFFD.
std::string Utf8Of(const std::u32string& characters) {
  std::u16string units;
  for (char32_t code : characters) portable::AppendUtf16(units, portable::IsSurrogate(code) ? char32_t{0xFFFD} : code);
  return Utf8FromUtf16(units).value_or("?");
}

// A run of white space alone goes through the shaper with its neighbours'
// script, but there is nothing in it to shape.
bool Shaped(const portable::TextRunInfo& run) {
  const bool blank = std::all_of(run.characters.begin(), run.characters.end(), [](char32_t c) {
    return c == U' ' || c == U'\t' || c == 0x00A0 || c == 0x3000 || (c >= 0x2000 && c <= 0x200A);
  });
  return run.shaped && !blank;
}

// "left to right, shaped, in DejaVu Sans Book (/usr/.../DejaVuSans.ttf)".
std::string RunText(const portable::TextRunInfo& run) {
  std::string out = run.rightToLeft ? "right to left" : "left to right";
  if (Shaped(run)) out += ", shaped";
  const std::string face = run.family + ' ' + run.style + " (" + run.file + ")";
  out += run.missing ? ", in no installed font: drawn as the missing glyph of " + face : ", in " + face;
  return out;
}

std::string MissingName(const portable::MissingCharacterInfo& character) {
  if (character.unpaired) return "(unpaired surrogate)";
  return CharacterName(character.code);
}

}  // namespace

Explanation ExplainJob(const WatermarkJob& job, const std::filesystem::path& outputPath) {
  Explanation explanation;
  explanation.stored = job;
  explanation.rendered = job;
  const LayoutControls controls{.everyCopy = false,
                                 .fontSelected = InspectSelectedFont,
                                 .fontSelectedContext = &explanation};
  const std::u16string path = portable::Utf16FromPathBytes(outputPath.string());
  {
    const ScopedLayoutTrace scope(&explanation.trace, &controls);
    RenderWatermark(&explanation.rendered, reinterpret_cast<LPCWSTR>(path.c_str()));
  }
  ReadOutputHeader(outputPath, &explanation);
  return explanation;
}

std::string ExplanationText(const Explanation& e) {
  const LayoutTrace& t = e.trace;
  const WatermarkJob& job = e.stored;
  const WatermarkJob& after = e.rendered;
  const Json names = DescriptionFromJob(job);
  const bool tiled = Tiled(e);
  std::ostringstream out;
  auto line = [&](const char* label) -> std::ostream& { return out << std::left << std::setw(15) << label; };

  line("text") << '"' << Text(job) << "\" (" << t.textLength << " units)\n";
  line("font asked") << '"' << AskedFace(job) << "\", " << t.fontHeightPx << " px high, weight "
                     << JobFontWeight(&job) << ", italic " << int{JobItalic(&job)} << ", charset "
                     << int{JobCharSet(&job)} << ", escapement " << t.angle * 10 << '\n';
  if (e.fontFound) {
    line("font chosen") << e.font.family << ' ' << e.font.style << ", "
                        << (e.font.emboldened && e.font.slanted ? "emboldened and slanted, "
                            : e.font.emboldened                 ? "emboldened, "
                            : e.font.slanted                    ? "slanted, "
                                                                : "")
                        << e.font.ppem << " ppem, " << e.font.file << '\n';
  } else {
    line("font chosen") << "unknown (the font mapper found no face)\n";
  }
  if (e.metricsFound) {
    line("cell") << "height " << e.metrics.tmHeight << " px, ascent " << e.metrics.tmAscent << " px, descent "
                 << e.metrics.tmDescent << " px";
    // font_size_pt sizes the cell; other programs size the em by it.
    if (e.fontFound && JobResolution(&job) > 0) out << "; em " << e.font.ppem << " px (" << Fixed1(e.font.ppem * 72.0 / JobResolution(&job)) << " pt)";
    out << '\n';
  } else {
    line("cell") << "unknown (GetTextMetricsW failed)\n";
  }
  if (e.layoutFound) {
    for (std::size_t i = 0; i < e.layout.runs.size(); ++i) {
      const portable::TextRunInfo& run = e.layout.runs[i];
      line(i == 0 ? "text runs" : "") << i + 1 << ": \"" << Utf8Of(run.characters) << "\" " << RunText(run) << '\n';
    }
    if (e.layout.missing.empty()) {
      line("no font has") << "-\n";
    } else {
      for (std::size_t i = 0; i < e.layout.missing.size(); ++i) {
        line(i == 0 ? "no font has" : "") << CodePointText(e.layout.missing[i].code) << ' '
                                          << MissingName(e.layout.missing[i]) << '\n';
      }
    }
  }
  line("textWidth") << t.textWidth << " px\n";
  line("fontHeightPx") << t.fontHeightPx << '\n';
  line("angle") << t.angle << " degrees";
  if (JobStoredAngle(&job) != t.angle) out << " (stored " << JobStoredAngle(&job) << ")";
  out << ": cosA " << Fixed6(t.cosA) << ", sinA " << Fixed6(t.sinA) << '\n';
  line("text run") << Pair(t.textRunX, t.textRunY) << " (textWidth times cosA, sinA)\n";
  line("anchor") << Point(t.anchor) << '\n';
  line("textOrigin") << Point(t.textOriginBeforeShift) << " before the edge shift, "
                     << Pair(JobTextOriginX(&after), JobTextOriginY(&after)) << " after\n";
  line("edge shift") << Point(t.edgeShift) << " (placement " << names["placement"].dump() << ")\n";

  line("frame") << names["frame"].dump() << ": ";
  if (t.frameStyle == kFrameCircle) {
    out << "the circle in the square " << QuadText(t.frameQuad) << ", bounded by its corners 0 and 1";
  } else if (t.frameStyle == kFrameDoubleBox) {
    out << "outer " << QuadText(t.frameQuad) << ", inner " << QuadText(t.innerQuad);
  } else if (t.frameStyle == kFrameBox) {
    out << QuadText(t.frameQuad);
  } else {
    out << "nothing drawn; the rectangle built " << QuadText(t.frameQuad);
  }
  out << (tiled ? " (the tiled placement draws no frame)\n" : "\n");

  line("tileStep") << Pair(JobTileStepX(&after), JobTileStepY(&after))
                   << (tiled ? " (made absolute by the tiled pattern)\n" : "\n");
  if (tiled) {
    line("rowStep") << Pair(JobRowStepX(&after), JobRowStepY(&after)) << " (made absolute by the tiled pattern)\n";
    if (t.patternMade) {
      line("tiled") << "quadrant " << t.quadrant << ", " << t.copies << " copies of the text drawn\n";
    } else {
      line("tiled") << "the pattern bitmap could not be made: no copies drawn\n";
    }
  } else {
    line("rowStep") << "- (the tiled placement only)\n";
  }
  if (e.outputWritten) {
    line("output") << e.outputWidth << " x " << e.outputHeight << " px, " << e.outputBytes << " bytes\n";
  } else {
    line("output") << (t.canvasMade ? "not written\n" : "none: the canvas could not be made\n");
  }
  return out.str();
}

Json ExplanationJson(const Explanation& e) {
  const LayoutTrace& t = e.trace;
  const WatermarkJob& job = e.stored;
  const WatermarkJob& after = e.rendered;
  const Json names = DescriptionFromJob(job);
  Json out;
  out["text"] = Text(job);
  out["textLength"] = t.textLength;
  out["fontAsked"] = {{"face", AskedFace(job)},
                       {"weight", JobFontWeight(&job)},   {"italic", JobItalic(&job)},
                       {"charset", JobCharSet(&job)},     {"lfEscapement", t.angle * 10}};
  out["fontChosen"] = e.fontFound ? Json{{"family", e.font.family},
                                          {"style", e.font.style},
                                          {"file", e.font.file},
                                          {"ppem", e.font.ppem},
                                          {"emboldened", e.font.emboldened},
                                          {"slanted", e.font.slanted}}
                                   : Json(nullptr);
  out["cell"] = e.metricsFound ? Json{{"tmHeight", e.metrics.tmHeight},
                                      {"tmAscent", e.metrics.tmAscent},
                                      {"tmDescent", e.metrics.tmDescent}}
                               : Json(nullptr);
  if (e.metricsFound && e.fontFound) out["cell"]["emPx"] = e.font.ppem;
  if (e.layoutFound) {
    Json runs = Json::array();
    for (const portable::TextRunInfo& run : e.layout.runs) {
      runs.push_back({{"characters", Utf8Of(run.characters)},
                      {"direction", run.rightToLeft ? "rtl" : "ltr"},
                      {"shaped", Shaped(run)},
                      {"missingGlyphs", run.missing},
                      {"family", run.family},
                      {"style", run.style},
                      {"file", run.file}});
    }
    Json missing = Json::array();
    for (const portable::MissingCharacterInfo& character : e.layout.missing) {
      missing.push_back({{"codePoint", CodePointText(character.code)}, {"name", MissingName(character)}});
    }
    out["textRuns"] = runs;
    out["missingCharacters"] = missing;
  } else {
    out["textRuns"] = nullptr;
    out["missingCharacters"] = nullptr;
  }
  out["textWidth"] = t.textWidth;
  out["fontHeightPx"] = t.fontHeightPx;
  out["angle"] = t.angle;
  out["cosA"] = t.cosA;
  out["sinA"] = t.sinA;
  out["textRun"] = {{"x", t.textRunX}, {"y", t.textRunY}};
  out["anchor"] = PointJson(t.anchor);
  out["textOriginBeforeShift"] = PointJson(t.textOriginBeforeShift);
  out["textOrigin"] = {{"x", JobTextOriginX(&after)}, {"y", JobTextOriginY(&after)}};
  out["edgeShift"] = PointJson(t.edgeShift);
  out["placement"] = names["placement"];
  out["frame"] = {{"style", names["frame"]}, {"quad", QuadJson(t.frameQuad)}};
  if (t.hasInnerQuad) out["frame"]["innerQuad"] = QuadJson(t.innerQuad);
  out["tileStep"] = {{"x", JobTileStepX(&after)}, {"y", JobTileStepY(&after)}};
  if (Tiled(e)) {
    out["rowStep"] = {{"x", JobRowStepX(&after)}, {"y", JobRowStepY(&after)}};
    out["tiled"] = {{"patternMade", t.patternMade}, {"quadrant", t.quadrant}, {"copies", t.copies}};
  } else {
    out["rowStep"] = nullptr;
    out["tiled"] = nullptr;
  }
  out["canvasMade"] = t.canvasMade;
  out["output"] = e.outputWritten ? Json{{"width", e.outputWidth}, {"height", e.outputHeight}, {"bytes", e.outputBytes}}
                                  : Json(nullptr);
  return out;
}

}  // namespace wmark::job_tool
