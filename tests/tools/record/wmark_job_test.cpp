// wmark-job: descriptions to records and back, the refusals and what they
// leave on disk, the bitmap conversions, and explain.
#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/job_fixture.h"
#include "support/tool_run.h"
#include "pictures/dib_file.h"
#include "wmark-job/explain_job.h"
#include "record/job_json.h"
#include "common/tool_files.h"
#include "record/value_names.h"

namespace {

using wmark::job_tool::DescriptionError;
using wmark::job_tool::DescriptionFromJob;
using wmark::job_tool::FileError;
using wmark::job_tool::Json;
using wmark::job_tool::JobFromDescriptionText;
using wmark::job_tool::JobFromJson;
namespace fs = std::filesystem;
using wmark::test::Listing;
using wmark::test::ReadText;
using wmark::test::RunTool;
using wmark::test::ToolRun;
using wmark::test::WriteText;

Json ShowMade(const Json& description) { return DescriptionFromJob(JobFromJson(description).job); }

// ------------------------------------------------------------ descriptions
TEST(JobDescription, EmptyDescriptionIsTheDocumentedA4Job) {
  const Json expected = Json::parse(R"({
    "text": "DRAFT", "face": "Liberation Sans", "font_size_pt": 36, "weight": "normal", "italic": false,
    "charset": "ANSI", "color": "#6080A0", "angle": 45, "offset_pt": {"x": 0, "y": 0}, "frame": "none",
    "placement": "anchor", "resolution_dpi": 300, "page_px": {"width": 2480, "height": 3508},
    "canvas_px": {"width": 2480, "height": 3508}, "scaling": "none", "orientation": 0})");
  const Json shown = ShowMade(Json::object());
  EXPECT_EQ(shown, expected);
  const WatermarkJob job = JobFromJson(Json::object()).job;
  EXPECT_EQ(JobTextColor(&job), 0x00A08060u);  // #6080A0 as 0x00BBGGRR
  EXPECT_EQ(JobFontWeight(&job), 400);
  EXPECT_EQ(JobScalingMode(&job), 0);
  // The defaults the help and the schema print are the ones stored.
  for (const auto& field : wmark::job_tool::DescriptionFields()) {
    if (!field.defaultIsJson) continue;
    const Json value = Json::parse(field.defaultValue);
    if (shown.contains(field.name)) {
      EXPECT_EQ(shown[field.name], value) << field.name;
    } else {
      EXPECT_EQ(value, Json::object()) << field.name;  // raw, shown only when it holds something
    }
  }
}

TEST(JobDescription, ShowGivesBackEveryFieldMakeWasGiven) {
  const char* cases[] = {
      R"({"text": "Fq7 ÆØ 😀", "face": "DejaVu Serif", "font_size_pt": 72, "weight": "bold", "italic": true})",
      R"({"color": "#10A0F0", "angle": -135, "offset_pt": {"x": -20, "y": 300}, "charset": "SYMBOL"})",
      R"({"color": "rebeccapurple", "weight": "semibold", "charset": "SHIFTJIS"})",
      // Numbers that no name covers.
      R"({"weight": 650, "charset": 3, "color": "#10A0F1"})",
      R"({"frame": "double-box", "placement": "bottom-right", "scaling": {"percent": 150}, "orientation": 1})",
      // Stored values that no name covers stay numbers.
      R"({"frame": 9, "placement": -1, "italic": 7, "color": 16777216, "scaling": {"percent": 50, "mode": 5}})",
      R"({"text": [70, 55296, 55], "raw": {"extentPair1": {"x": 3, "y": -4}, "tileStep": {"x": 7, "y": -8}}})",
      R"({"resolution_dpi": 600, "page_px": {"width": 4960, "height": 7016}, "canvas_px": {"width": 100, "height": 50}})",
  };
  for (const char* text : cases) {
    const Json description = Json::parse(text);
    const Json shown = ShowMade(description);
    for (const auto& [key, value] : description.items()) EXPECT_EQ(shown[key], value) << text;
  }
}

TEST(JobDescription, PageFollowsTheResolutionAndCanvasFollowsThePage) {
  const Json at150 = ShowMade({{"resolution_dpi", 150}});
  EXPECT_EQ(at150["page_px"], Json({{"width", 1240}, {"height", 1754}}));
  EXPECT_EQ(at150["canvas_px"], at150["page_px"]);
  const Json partial = ShowMade(Json::parse(R"({"page_px": {"width": 1000}, "canvas_px": {"height": 20}})"));
  EXPECT_EQ(partial["page_px"], Json({{"width", 1000}, {"height", 3508}}));
  EXPECT_EQ(partial["canvas_px"], Json({{"width", 1000}, {"height", 20}}));
}

TEST(JobDescription, RecordSurvivesShowAndMake) {
  WatermarkJob odd = wmark::test::DefaultJob();
  SetJobI16(&odd, kJob_frameStyle, 9);
  SetJobI16(&odd, kJob_placement, -1);
  odd.bytes[kJob_scalingMode] = 0xFB;  // -5 as a signed byte
  SetJobU32(&odd, kJob_scalePercent, 77);
  odd.bytes[kJob_italic] = 3;
  odd.bytes[kJob_orientation] = 3;
  SetJobU32(&odd, kJob_textColor, 0x01FF0000);
  SetJobI16(&odd, kJob_angle, -400);
  SetJobI16(&odd, kJob_extentPair6 + 2, -9);
  SetJobI16(&odd, kJob_textOrigin, -5);
  SetJobI32(&odd, kJob_rowStep + 4, -123456);
  wmark::test::SetText(&odd, std::u16string(64, u'W'));  // all 64 units, no NUL
  wmark::test::SetFaceName(&odd, std::u16string(128, u'F'));  // all 128 units, no NUL
  WatermarkJob loneSurrogate = wmark::test::DefaultJob();
  wmark::test::SetText(&loneSurrogate, u"F\xDC00q");

  for (const WatermarkJob& job : {odd, loneSurrogate, wmark::test::DefaultJob()}) {
    const WatermarkJob again = JobFromJson(DescriptionFromJob(job)).job;
    EXPECT_TRUE(std::equal(std::begin(job.bytes), std::end(job.bytes), std::begin(again.bytes)))
        << DescriptionFromJob(job).dump();
  }
}

TEST(JobDescription, RefusalsNameTheFieldTheValueAndTheRange) {
  const std::string text80(80, 'A');
  const std::string face129(129, 'B');
  std::string emoji40;
  for (int i = 0; i < 40; ++i) emoji40 += "\xF0\x9F\x98\x80";  // U+1F600, two units each
  std::string manyMembers = "{";
  for (int i = 0; i < 200000; ++i) manyMembers += (i ? ", \"k" : "\"k") + std::to_string(i) + "\": 0";
  manyMembers += "}";
  // Five million characters: the nearest name is looked for in time that
  // grows with the key's length, not with its square.
  const std::string longKey = std::string(5000000, 'x') + "angle";
  struct Case {
    std::string description;
    std::string message;
  };
  const Case cases[] = {
      {R"({"colour": "#FF0000"})", R"(colour: unknown field (did you mean "color"?))"},
      {R"({"offset_pt": {"x": 1, "z": 2}})", "offset_pt.z: unknown field; the fields of offset_pt are x, y"},
      {R"({"wieght": 700})", R"(wieght: unknown field (did you mean "weight"?))"},
      {R"({"zebra": 1})", "zebra: unknown field; the fields are text, face, font_size_pt, weight, italic, charset, "
                          "color, angle, offset_pt, frame, placement, resolution_dpi, page_px, canvas_px, scaling, "
                          "orientation, raw, title"},
      {R"({"angle": "45"})", R"(angle: "45" is a string; expected a whole number -32768..32767)"},
      {R"({"angle": 99999})", "angle: 99999 is outside -32768..32767 (the record stores it as a signed 16-bit integer)"},
      {R"({"angle": 45.5})", "angle: 45.5 is not a whole number; expected a whole number -32768..32767"},
      {R"({"font_size_pt": -1})", "font_size_pt: -1 is outside 0..65535 (the record stores it as an unsigned 16-bit integer)"},
      {R"({"color": "navvy"})", R"(color: "navvy" is not a colour; use "#RRGGBB" (e.g. "#6080A0"), a CSS colour name (e.g. "navy"), or a COLORREF number 0..4294967295 (0x00BBGGRR) (did you mean "navy"?))"},
      {R"({"color": "#12345"})", R"(color: "#12345" is not a colour; use "#RRGGBB" (e.g. "#6080A0"), a CSS colour name (e.g. "navy"), or a COLORREF number 0..4294967295 (0x00BBGGRR))"},
      {R"({"weight": "Bold"})", R"(weight: "Bold" is not a weight name; use a weight name (thin, extralight, ultralight, light, normal, regular, medium, semibold, demibold, bold, extrabold, ultrabold, heavy, black) or a number -2147483648..2147483647 (did you mean "bold"?))"},
      {R"({"charset": 256})", "charset: 256 is outside 0..255 (the record stores it as an unsigned 8-bit integer)"},
      {R"({"angel": 30})", R"(angel: unknown field (did you mean "angle"?))"},
      {"{\"text\": \"" + text80 + "\"}",
       "text: \"" + text80 + "\" is 80 characters; the record holds 64 units: the first 64 characters fit"},
      {"{\"text\": \"A" + emoji40 + "\"}",
       "text: \"A" + emoji40.substr(0, 23 * 4) + "...\" is 41 characters, 81 UTF-16 units (a character beyond U+FFFF, "
       "an emoji among them, takes two); the record holds 64 units: the first 32 characters fit"},
      {"{\"face\": \"" + face129 + "\"}",
       "face: \"" + face129.substr(0, 96) + "...\" is 129 characters; the record holds 128 units: the first 128 characters fit"},
      {R"({"text": "a\u0000b"})", R"(text: "a\u0000b" holds U+0000 at unit 1; the record ends the text at its first NUL)"},
      {R"({"frame": "boxed"})", R"(frame: "boxed" is not a frame; use none, circle, box, double-box, or a number -32768..32767 (did you mean "box"?))"},
      // The words close in meaning point at the name as close spellings do.
      {R"({"placement": "middle"})", R"(placement: "middle" is not a placement; use top-left, top-center, top-right, anchor, bottom-left, bottom-center, bottom-right, tiled, or a number -32768..32767 (did you mean "anchor"?))"},
      {R"({"placement": "cetner"})", R"(placement: "cetner" is not a placement; use top-left, top-center, top-right, anchor, bottom-left, bottom-center, bottom-right, tiled, or a number -32768..32767 (did you mean "anchor"?))"},
      {R"({"placement": "top centre"})", R"(placement: "top centre" is not a placement; use top-left, top-center, top-right, anchor, bottom-left, bottom-center, bottom-right, tiled, or a number -32768..32767 (did you mean "top-center"?))"},
      {R"({"scaling": 150})", R"(scaling: 150 is a number; expected "none" or {"percent": 0..4294967295})"},
      {R"({"page_px": [1, 2]})", R"(page_px: [1,2] is an array; expected an object {"width": ..., "height": ...})"},
      {R"({"angle": 1, "angle": 2})", "angle: given twice"},
      {R"({"resolution_dpi": 20000})", R"(page_px: the default A4 page at resolution_dpi 20000 would be 165354 x 233858 px, outside -32768..32767; give page_px {"width": ..., "height": ...})"},
      {"[1]", R"(the job description is an array; expected a JSON object of fields, e.g. {"text": "DRAFT"})"},
      {R"({"angle": })", "not JSON: parse error at line 1, column 11: syntax error while parsing value - unexpected '}'; expected '[', '{', or a literal"},
      {R"({"angle": 1e400})", "not JSON: number overflow parsing '1e400'"},
      // What follows a NUL is not dropped unread; a font or other binary file
      // is not called cut short.
      {std::string("{\"text\": \"A\"}\n\0{\"angle\": 99999", 30), "not JSON: a NUL byte at line 2, column 1; a description is UTF-8 text"},
      {std::string("\0\1\0\0", 4), "not JSON: a NUL byte at line 1, column 1; a description is UTF-8 text"},
      {std::string("\xFF\xFE{\0}\0", 6), "not JSON: UTF-16 text (it starts with a UTF-16 byte-order mark); a description is UTF-8"},
      {"{\"raw\": " + std::string(200000, '[') + std::string(200000, ']') + "}",
       "the description is nested more than 64 levels deep"},
      // Refused at the 101st member, before the rest of 200000 is read.
      {manyMembers, "the description has more than 100 members; no object of a description has nearly as many "
                    "(wmark-job make --help lists the fields)"},
      {R"({"raw": {)" + manyMembers.substr(1) + "}",
       "raw has more than 100 members; no object of a description has nearly as many (wmark-job make --help lists "
       "the fields)"},
      // A key is shown as a value is: escaped, so that the message stays
      // one line, and shortened.
      {R"({"a\nb\u001b[31m": 1})", R"("a\nb\u001b[31m": unknown field; the fields are text, face, font_size_pt, weight, )"
                                   "italic, charset, color, angle, offset_pt, frame, placement, resolution_dpi, page_px, "
                                   "canvas_px, scaling, orientation, raw, title"},
      {R"({"raw": {"x\ty": 1}})", R"(raw."x\ty": unknown field; the fields of raw are extentPair1, extentPair3, )"
                                 "extentPair5, extentPair6, textOrigin, rowStep, tileStep"},
      {"{\"" + longKey + "\": 1}", "\"" + longKey.substr(0, 96) + "...\": unknown field (did you mean \"angle\"?)"},
      // A path through an array names the element.
      {R"({"raw": {"rowStep": {"x": 1}}, "text": [{"a": 1, "a": 2}]})", "text[0].a: given twice"},
      {R"({"text": [1, {)" + manyMembers.substr(1) + "]}",
       "text[1] has more than 100 members; no object of a description has nearly as many (wmark-job make --help "
       "lists the fields)"},
  };
  for (const Case& c : cases) {
    try {
      (void)JobFromDescriptionText(c.description);
      ADD_FAILURE() << "accepted " << c.description;
    } catch (const DescriptionError& error) {
      EXPECT_EQ(std::string(error.what()), c.message) << c.description;
    }
  }
}

TEST(JobDescription, NamesComeBackFromShowAsTheFirstNameOfTheirValue) {
  struct List {
    const char* field;
    std::span<const wmark::job_tool::NamedValue> names;
  };
  const List lists[] = {{"weight", wmark::job_tool::WeightNames()},
                        {"charset", wmark::job_tool::CharsetNames()},
                        {"color", wmark::job_tool::ColorNames()}};
  for (const List& list : lists) {
    for (const auto& named : list.names) {
      const WatermarkJob job = JobFromJson({{list.field, std::string(named.name)}}).job;
      const Json shown = DescriptionFromJob(job)[list.field];
      EXPECT_EQ(shown, std::string(wmark::job_tool::NameOfValue(list.names, named.value))) << named.name;
      const WatermarkJob again = JobFromJson(DescriptionFromJob(job)).job;
      EXPECT_TRUE(std::equal(std::begin(job.bytes), std::end(job.bytes), std::begin(again.bytes))) << named.name;
    }
  }
  // What the names store, against the numbers they stand for.
  const WatermarkJob named = JobFromJson(Json::parse(R"({"weight": "demibold", "charset": "CHINESEBIG5",
                                                         "color": "cornflowerblue"})")).job;
  EXPECT_EQ(JobFontWeight(&named), 600);
  EXPECT_EQ(JobCharSet(&named), 136);
  EXPECT_EQ(JobTextColor(&named), 0x00ED9564u);  // #6495ED as 0x00BBGGRR
  EXPECT_EQ(DescriptionFromJob(named)["weight"], "semibold");
  EXPECT_EQ(DescriptionFromJob(JobFromJson({{"color", "#00FFFF"}}).job)["color"], "aqua");
  // The other words for a placement store it; show prints its one name.
  const std::pair<const char*, const char*> placements[] = {
      {"center", "anchor"}, {"centre", "anchor"}, {"top-centre", "top-center"}, {"bottom-centre", "bottom-center"}};
  for (const auto& [word, name] : placements) {
    EXPECT_EQ(DescriptionFromJob(JobFromJson({{"placement", word}}).job)["placement"], name) << word;
  }
}

TEST(JobDescription, EveryRefusedFieldIsNamedInOneRefusal) {
  const char* description = R"({"colour": "#FF0000", "angel": 30, "text": "OK", "fram": "box",
                                "angle": 1e6, "weight": "bolt", "offset_pt": {"x": 1, "z": 2}, "face": "DejaVu Sans"})";
  try {
    (void)JobFromDescriptionText(description);
    ADD_FAILURE() << "accepted";
  } catch (const DescriptionError& error) {
    const std::vector<std::string> fields = {"colour: unknown field (did you mean \"color\"?)",
                                             "angel: unknown field (did you mean \"angle\"?)",
                                             "fram: unknown field (did you mean \"frame\"?)",
                                             "angle: 1000000.0 is outside",
                                             "weight: \"bolt\" is not a weight name",
                                             "offset_pt.z: unknown field"};
    ASSERT_EQ(error.lines().size(), fields.size()) << error.what();
    for (std::size_t i = 0; i < fields.size(); ++i) EXPECT_TRUE(error.lines()[i].starts_with(fields[i])) << error.lines()[i];
  }
}

// ----------------------------------------------------------------- commands
TEST(WmarkJobCommand, RefusedDescriptionLeavesTheOutputAsItWas) {
  const std::string descriptions[] = {
      R"({"colr": "#FF0000"})", R"({"angle": "45"})", R"({"color": "redd"})", R"({"angle": 99999})",
      "{\"text\": \"" + std::string(80, 'A') + "\"}", "{\"face\": \"" + std::string(129, 'B') + "\"}",
  };
  const char* fields[] = {"colr: ", "angle: ", "color: ", "angle: ", "text: ", "face: "};
  for (std::size_t i = 0; i < std::size(descriptions); ++i) {
    const fs::path dir = wmark::test::FreshDir("refused");
    WriteText(dir / "job.json", descriptions[i]);
    WriteText(dir / "out.job", "older");
    const ToolRun run = RunTool({"make", (dir / "job.json").string(), "-o", (dir / "out.job").string()});
    EXPECT_EQ(run.code, 2) << descriptions[i];
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find((dir / "job.json").string() + ": " + fields[i]), std::string::npos) << run.err;
    EXPECT_TRUE(ReadText(dir / "out.job") == "older") << descriptions[i];
    EXPECT_EQ(Listing(dir), (std::vector<std::string>{"job.json", "out.job"}));
  }
}

TEST(WmarkJobCommand, EveryRefusalOfADescriptionIsOneLineAndNothingIsWritten) {
  const fs::path dir = wmark::test::FreshDir("refused-all");
  WriteText(dir / "job.json", R"({"colour": "#C00000", "angel": 30, "fram": "box", "charset": "GREK"})");
  const ToolRun run = RunTool({"make", (dir / "job.json").string(), "-o", (dir / "out.job").string()});
  EXPECT_EQ(run.code, 2);
  const std::string name = (dir / "job.json").string();
  const std::string expected = "wmark-job: " + name + ": colour: unknown field (did you mean \"color\"?)\n" +
                               "wmark-job: " + name + ": angel: unknown field (did you mean \"angle\"?)\n" +
                               "wmark-job: " + name + ": fram: unknown field (did you mean \"frame\"?)\n" +
                               "wmark-job: " + name + ": charset: \"GREK\" is not a charset name; ";
  EXPECT_TRUE(run.err.starts_with(expected)) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 4) << run.err;
  EXPECT_EQ(Listing(dir), (std::vector<std::string>{"job.json"}));
}

// An output that is not a plain file keeps what it is: a link stays a link
// whose target gets the record, a pipe is written into, and a device that
// takes no bytes is a failed write, the device left in place.
TEST(WmarkJobCommand, AnOutputThatIsNoPlainFileIsWrittenWhereItIs) {
  const fs::path dir = wmark::test::FreshDir("make-in-place");
  WriteText(dir / "job.json", R"({"text": "Fq7"})");
  const std::string job = (dir / "job.json").string();

  WriteText(dir / "real.job", "older");
  fs::create_symlink("real.job", dir / "link.job");
  const ToolRun linked = RunTool({"make", job, "-o", (dir / "link.job").string()});
  EXPECT_EQ(linked.code, 0) << linked.err;
  EXPECT_TRUE(fs::is_symlink(dir / "link.job"));
  EXPECT_EQ(fs::file_size(dir / "real.job"), kWatermarkJobSize);

  // The reader is there before the writer, and the record fits the pipe.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
  const int reader = ::open((dir / "pipe").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const ToolRun piped = RunTool({"make", job, "-o", (dir / "pipe").string()});
  EXPECT_EQ(piped.code, 0) << piped.err;
  EXPECT_TRUE(fs::is_fifo(dir / "pipe"));
  std::string received(2 * kWatermarkJobSize, '\0');
  const ssize_t got = ::read(reader, received.data(), received.size());
  ::close(reader);
  EXPECT_EQ(got, static_cast<ssize_t>(kWatermarkJobSize));

  // A device node needs the right to make one; without it the row is left out.
  const fs::path full = dir / "full";
  if (::mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0) {
    const ToolRun refused = RunTool({"make", job, "-o", full.string()});
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.find("cannot write " + full.string() + ": No space left on device"), std::string::npos)
        << refused.err;
    EXPECT_TRUE(fs::is_character_file(full));
  }
}

TEST(WmarkJobCommand, MakeFromStandardInputThenShow) {
  const fs::path dir = wmark::test::FreshDir("make-show");
  const std::string description = R"({"text": "Fq7", "angle": 0, "frame": "box", "placement": 7})";
  const ToolRun made = RunTool({"make", "-", "-o", (dir / "x.job").string()}, description);
  ASSERT_EQ(made.code, 0) << made.err;
  EXPECT_EQ(fs::file_size(dir / "x.job"), kWatermarkJobSize);
  const ToolRun shown = RunTool({"show", (dir / "x.job").string()});
  ASSERT_EQ(shown.code, 0) << shown.err;
  EXPECT_EQ(Json::parse(shown.out), ShowMade(Json::parse(description)));
  EXPECT_EQ(Json::parse(shown.out)["placement"], "tiled");

  WriteText(dir / "short.job", std::string(100, '\0'));
  const ToolRun shortRun = RunTool({"show", (dir / "short.job").string()});
  EXPECT_EQ(shortRun.code, 1);
  EXPECT_NE(shortRun.err.find("is 100 bytes; a job record is 3456"), std::string::npos) << shortRun.err;

  EXPECT_EQ(RunTool({"make", (dir / "missing.json").string()}).code, 2);  // no -o
  EXPECT_EQ(RunTool({"frobnicate"}).code, 2);
  EXPECT_EQ(RunTool({"make", "--help"}).code, 0);
}

// ------------------------------------------------------------------ bitmaps
// A 5 x 3 output bitmap whose pixel (x, y), counted from the top, is
// B = 10x + y, G = 100 + y, R = 200 + x: rows of 15 bytes padded to 16.
std::string SmallDib() {
  std::string bytes(40 + 16 * 3, '\0');
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put32(0, 40);
  put32(4, 5);
  put32(8, 3);
  bytes[12] = 1;
  bytes[14] = 24;
  put32(20, 48);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) {
      const std::size_t at = 40 + static_cast<std::size_t>(2 - y) * 16 + static_cast<std::size_t>(x) * 3;
      bytes[at] = static_cast<char>(10 * x + y);
      bytes[at + 1] = static_cast<char>(100 + y);
      bytes[at + 2] = static_cast<char>(200 + x);
    }
  }
  return bytes;
}

TEST(DibConversion, BmpAndPngKeepEveryPixelInPlace) {
  const std::string dib = SmallDib();
  const auto file = wmark::job_tool::ReadDib(dib, "small.dib");

  const std::string bmp = wmark::job_tool::BmpFromDib(file);
  ASSERT_EQ(bmp.size(), 14 + dib.size());
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  EXPECT_EQ(static_cast<unsigned char>(bmp[2]), bmp.size());  // bfSize, low byte
  EXPECT_EQ(static_cast<unsigned char>(bmp[10]), 54);         // bfOffBits
  EXPECT_EQ(bmp.substr(14), dib);

  const std::string encoded = wmark::job_tool::PngFromPixels(file.pixels);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&image, encoded.data(), encoded.size()));
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
  ASSERT_EQ(image.width, 5u);
  ASSERT_EQ(image.height, 3u);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) {
      const std::uint8_t* p = &rgb[static_cast<std::size_t>(y * 5 + x) * 3];
      EXPECT_EQ(p[0], 200 + x) << x << "," << y;
      EXPECT_EQ(p[1], 100 + y) << x << "," << y;
      EXPECT_EQ(p[2], 10 * x + y) << x << "," << y;
    }
  }
}

TEST(DibConversion, RefusesWhatIsNotAnOutputBitmap) {
  struct Case {
    const char* name;
    std::size_t at;  // one byte changed, or the length cut (or zero-extended) to it when `cut`
    char value;
    bool cut;
    const char* message;
  };
  const Case cases[] = {
      {"truncated", 60, 0, true, "truncated: the header says 5 x 3 px, 48 bytes of rows, but 20 follow it"},
      {"longer", 92, 0, true, "4 bytes follow the 48 bytes of rows: not one whole output bitmap"},
      {"no header", 30, 0, true, "is 30 bytes, shorter than the 40-byte header of an output bitmap"},
      {"header not yet written", 0, 0, false, "header size is 0, not 40: not a BITMAPINFOHEADER bitmap"},
      {"32-bit", 14, 32, false, "32 bits per pixel; only 24-bit bitmaps are taken"},
      {"compressed", 16, 1, false, "compression 1; only uncompressed (BI_RGB, 0) bitmaps are taken"},
      {"top-down", 11, static_cast<char>(0xFF), false, "marks a top-down bitmap; only bottom-up ones are taken"},
      {"core header", 0, 12, false, "header size is 12, not 40: not a BITMAPINFOHEADER bitmap"},
      {"no pixels", 4, 0, false, "0 x 3 px: no pixels to convert"},
  };
  for (const Case& c : cases) {
    std::string dib = SmallDib();
    if (c.cut) {
      dib.resize(c.at);
    } else {
      dib[c.at] = c.value;
    }
    try {
      (void)wmark::job_tool::ReadDib(dib, "x.dib");
      ADD_FAILURE() << c.name;
    } catch (const FileError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << c.name << ": " << error.what();
    }
  }

  const fs::path dir = wmark::test::FreshDir("refused-dib");
  WriteText(dir / "cut.dib", SmallDib().substr(0, 60));
  for (const char* command : {"png", "bmp"}) {
    const ToolRun run = RunTool({command, (dir / "cut.dib").string(), "-o", (dir / "cut.out").string()});
    EXPECT_EQ(run.code, 1) << command;
    EXPECT_NE(run.err.find("cut.dib: truncated"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir / "cut.out"));
  }
}

// A title names the description for people; the record is the one made
// without it, and show never brings it back.
TEST(Description, ATitleIsTakenAndLeavesTheRecordAsItWas) {
  const auto with = wmark::job_tool::JobFromJson(Json::parse(R"({"text": "X", "title": "Draft \u00e9t\u00e9"})"));
  const auto without = wmark::job_tool::JobFromJson(Json::parse(R"({"text": "X"})"));
  EXPECT_EQ(std::memcmp(with.job.bytes, without.job.bytes, kWatermarkJobSize), 0);
  EXPECT_FALSE(wmark::job_tool::DescriptionFromJob(with.job).contains("title"));
  try {
    (void)wmark::job_tool::JobFromJson(Json::parse(R"({"title": 5})"));
    ADD_FAILURE() << "a title that is no string was taken";
  } catch (const wmark::job_tool::DescriptionError& error) {
    EXPECT_EQ(error.lines(), std::vector<std::string>{"title: 5 is a number; expected a string"});
  }
}

// A bitmap read by a reader that stops early (head -c) ends explain on its
// write; the temporary file it drew into is gone by then.
TEST(Explain, LeavesNoTemporaryFileWhenItsReaderClosesEarly) {
  const fs::path dir = wmark::test::FreshDir("explain-head");
  fs::create_directories(dir / "tmp");
  WriteText(dir / "job.json", R"({"text": "HEAD", "resolution_dpi": 100})");
  const std::string line = "TMPDIR=\"$1\" \"$2\" explain \"$3\" --dib - 2>/dev/null | head -c 10 > \"$4\"";
  const ToolRun run = wmark::test::RunProgram({"/bin/sh", "-c", line, "sh", (dir / "tmp").string(), WMARK_JOB_BINARY,
                                               (dir / "job.json").string(), (dir / "head").string()});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(fs::file_size(dir / "head"), 10u);
  EXPECT_TRUE(Listing(dir / "tmp").empty());
  fs::remove_all(dir);
}

// ------------------------------------------------------------------ explain
TEST(Explain, ReportsTheTextOriginTheRendererComputed) {
  // 36 pt at 300 dpi is 150 px; at angle 0 the origin sits half the text
  // width left of the anchor (1240, 1754) and two thirds of 150 above it.
  WatermarkJob job = wmark::test::DefaultJob();
  WatermarkJob rendered = job;
  (void)wmark::test::RenderInProcess(&rendered);
  const fs::path out = wmark::test::FreshDir("explain") / "out.dib";
  const auto explanation = wmark::job_tool::ExplainJob(job, out);
  const Json report = wmark::job_tool::ExplanationJson(explanation);

  const int width = report["textWidth"].get<int>();
  EXPECT_GT(width, 0);
  EXPECT_EQ(report["anchor"], Json({{"x", 1240}, {"y", 1754}}));
  const Json origin = {{"x", 1240 - width / 2}, {"y", 1654}};
  EXPECT_EQ(report["textOriginBeforeShift"], origin);
  EXPECT_EQ(report["textOrigin"], origin);
  EXPECT_EQ(report["textOrigin"], Json({{"x", JobTextOriginX(&rendered)}, {"y", JobTextOriginY(&rendered)}}));
  EXPECT_EQ(report["fontHeightPx"], 150);
  EXPECT_EQ(report["output"]["width"], 2480);
  ASSERT_TRUE(report["fontChosen"].is_object());
  EXPECT_EQ(report["fontChosen"]["family"], "Liberation Sans");
  EXPECT_GT(report["cell"]["tmHeight"].get<int>(), report["cell"]["tmAscent"].get<int>());

  const std::string text = wmark::job_tool::ExplanationText(explanation);
  const std::string line = "textOrigin     " + std::to_string(1240 - width / 2) + ", 1654 before the edge shift, " +
                           std::to_string(1240 - width / 2) + ", 1654 after";
  EXPECT_NE(text.find(line), std::string::npos) << text;
}

TEST(Explain, EdgePlacementShiftsTheOriginByTheReportedShift) {
  WatermarkJob job = wmark::test::DefaultJob();
  SetJobI16(&job, kJob_placement, 0);
  SetJobI16(&job, kJob_frameStyle, 2);
  const fs::path out = wmark::test::FreshDir("explain-edge") / "out.dib";
  const Json report = wmark::job_tool::ExplanationJson(wmark::job_tool::ExplainJob(job, out));
  const Json& before = report["textOriginBeforeShift"];
  const Json& shift = report["edgeShift"];
  EXPECT_NE(shift, Json({{"x", 0}, {"y", 0}}));
  EXPECT_EQ(report["textOrigin"]["x"], before["x"].get<int>() + shift["x"].get<int>());
  EXPECT_EQ(report["textOrigin"]["y"], before["y"].get<int>() + shift["y"].get<int>());
  // The frame is pushed to 10 px from the top-left corner.
  EXPECT_EQ(report["frame"]["quad"][0], Json({10, 10}));
}

TEST(Explain, ListsTheTextRunsAndWhatNoFontHas) {
  // "D", a lone surrogate, Arabic "سري" and the unassigned U+0378.
  const ToolRun run = RunTool({"explain", "--json", "-"},
                              R"({"text": [68, 55296, 1587, 1585, 1610, 888], "angle": 0, "resolution_dpi": 100})");
  ASSERT_EQ(run.code, 0) << run.err;
  const Json report = Json::parse(run.out);
  const Json& runs = report["textRuns"];
  ASSERT_EQ(runs.size(), 4u) << runs.dump();
  EXPECT_EQ(runs[0]["characters"], "D");
  EXPECT_EQ(runs[0]["family"], "Liberation Sans");
  EXPECT_EQ(runs[1]["missingGlyphs"], true);
  EXPECT_EQ(runs[2]["characters"], "سري");
  EXPECT_EQ(runs[2]["direction"], "rtl");
  EXPECT_EQ(runs[2]["shaped"], true);
  EXPECT_NE(runs[2]["family"], "Liberation Sans");
  EXPECT_EQ(report["missingCharacters"],
            Json::parse(R"json([{"codePoint": "U+D800", "name": "(unpaired surrogate)"},
                                {"codePoint": "U+0378", "name": "<unassigned-0378>"}])json"));

  const ToolRun text = RunTool({"explain", "-"}, R"({"text": "Fq7 \u0633", "resolution_dpi": 100})");
  EXPECT_NE(text.out.find("text runs      1: \"Fq7 \" left to right, in Liberation Sans Regular (/"), std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("2: \"س\" right to left, shaped, in "), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("no font has    -"), std::string::npos) << text.out;
  const ToolRun missing = RunTool({"explain", "-"}, R"({"text": "D\u0378", "resolution_dpi": 100})");
  EXPECT_NE(missing.out.find("2: \"\u0378\" left to right, in no installed font: drawn as the missing glyph of "
                             "Liberation Sans Regular (/"),
            std::string::npos)
      << missing.out;

  // The space between two Arabic words is a run of its own, with nothing in
  // it to shape.
  const ToolRun words = RunTool({"explain", "--json", "-"}, R"({"text": "\u0633\u0631 \u0633\u0631", "resolution_dpi": 100})");
  ASSERT_EQ(words.code, 0) << words.err;
  const Json wordsReport = Json::parse(words.out);
  for (const Json& textRun : wordsReport["textRuns"]) {
    EXPECT_EQ(textRun["shaped"], textRun["characters"] != " ") << textRun.dump();
  }
}

TEST(Explain, AcceptsADescriptionOnTheCommandLine) {
  const ToolRun run = RunTool({"explain", "-"}, R"({"text": "Fq7", "angle": 0, "resolution_dpi": 100})");
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("anchor         413, 584"), std::string::npos) << run.out;
}

}  // namespace
