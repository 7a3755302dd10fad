// Descriptions to records and back: what make fills in, what show gives
// back, and the refusals, one line for each field.
#include <span>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/job_fixture.h"
#include "support/tool_run.h"
#include "record/job_json.h"
#include "record/value_names.h"

namespace {

using wmark::job_tool::DescriptionError;
using wmark::job_tool::DescriptionFromJob;
using wmark::job_tool::Json;
using wmark::job_tool::JobFromDescriptionText;
using wmark::job_tool::JobFromJson;
namespace fs = std::filesystem;

Json ShowMade(const Json& description) { return DescriptionFromJob(JobFromJson(description).job); }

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
      {"{\"" + longKey + "\": 1}", std::string("\"").append(longKey, 0, 96).append("...\": unknown field (did you mean \"angle\"?)")},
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

// A title names the description for people; the record is the one made
// without it, and show never brings it back.
TEST(JobDescription, ATitleIsTakenAndLeavesTheRecordAsItWas) {
  const auto with = JobFromJson(Json::parse(R"({"text": "X", "title": "Draft \u00e9t\u00e9"})"));
  const auto without = JobFromJson(Json::parse(R"({"text": "X"})"));
  EXPECT_EQ(std::memcmp(with.job.bytes, without.job.bytes, kWatermarkJobSize), 0);
  EXPECT_FALSE(DescriptionFromJob(with.job).contains("title"));
  try {
    (void)JobFromJson(Json::parse(R"({"title": 5})"));
    ADD_FAILURE() << "a title that is no string was taken";
  } catch (const DescriptionError& error) {
    EXPECT_EQ(error.lines(), std::vector<std::string>{"title: 5 is a number; expected a string"});
  }
}

}  // namespace
