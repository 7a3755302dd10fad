// explain: what the renderer computed for a job, as it computed it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/job_fixture.h"
#include "support/tool_run.h"
#include "explain/explain_job.h"
#include "record/job_json.h"

namespace {

using wmark::job_tool::Json;
namespace fs = std::filesystem;
using wmark::test::RunTool;
using wmark::test::ToolRun;

// A bitmap read by a reader that stops early (head -c) ends explain on its
// write; the temporary file it drew into is gone by then.
TEST(Explain, LeavesNoTemporaryFileWhenItsReaderClosesEarly) {
  const fs::path dir = wmark::test::FreshDir("explain-head");
  fs::create_directories(dir / "tmp");
  wmark::test::WriteText(dir / "job.json", R"({"text": "HEAD", "resolution_dpi": 100})");
  const std::string line = "TMPDIR=\"$1\" \"$2\" explain \"$3\" --dib - 2>/dev/null | head -c 10 > \"$4\"";
  const ToolRun run = wmark::test::RunProgram({"/bin/sh", "-c", line, "sh", (dir / "tmp").string(), WMARK_JOB_BINARY,
                                               (dir / "job.json").string(), (dir / "head").string()});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(fs::file_size(dir / "head"), 10u);
  EXPECT_TRUE(wmark::test::Listing(dir / "tmp").empty());
  fs::remove_all(dir);
}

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
