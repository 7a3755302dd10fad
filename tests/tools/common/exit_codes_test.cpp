// Every command of wmark-job ends with the documented codes: 0 done, 1 a
// file (an input that cannot be read or is not what the command takes, an
// output that cannot be written), 2 what was typed (the command line, a
// description); on 1 and 2 one line on standard error per thing refused,
// and whichever program of wmark-job holds the command.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/job_fixture.h"
#include "support/tool_run.h"

namespace wmark::test {
namespace {

struct ExitCase {
  const char* what;
  std::vector<std::string> args;  // "@" is replaced by the case's folder
  int code;
};

TEST(WmarkJobExitCodes, EachCommandEndsWithItsDocumentedCode) {
  const fs::path dir = FreshDir("exit-codes");
  WriteText(dir / "job.json", R"({"text": "Fq7", "page_px": {"width": 64, "height": 48}})");
  WriteText(dir / "bad.json", R"({"angle": 40000})");
  WriteText(dir / "page.txt", "not a picture");
  const std::string d = dir.string();
  const ExitCase cases[] = {
      {"make done", {"make", d + "/job.json", "-o", d + "/job.job"}, 0},
      {"show done", {"show", d + "/job.json"}, 0},
      {"render done", {"render", d + "/job.json", "-o", d + "/out.png"}, 0},
      {"schema done", {"schema"}, 0},
      {"explain done", {"explain", d + "/job.json"}, 0},
      {"version", {"--version"}, 0},
      {"unknown command", {"mkae"}, 2},
      {"unknown option", {"show", d + "/job.json", "--bogus"}, 2},
      {"description out of range", {"make", d + "/bad.json", "-o", d + "/bad.job"}, 2},
      {"option value", {"stamp", d + "/page.txt", d + "/job.json", "-o", d + "/o.png", "--opacity", "2"}, 2},
      {"queue name", {"cups", "enable", "bad name"}, 2},
      {"missing input", {"show", d + "/none.json"}, 1},
      {"wrong kind of page", {"stamp", d + "/page.txt", d + "/job.json", "-o", d + "/o.png"}, 1},
      {"not an output bitmap", {"png", d + "/job.json", "-o", d + "/o.png"}, 1},
      {"output not writable", {"render", d + "/job.json", "-o", d + "/no/such/out.png"}, 1},
      {"explain's bitmap not writable", {"explain", d + "/job.json", "--dib", d + "/no/such/out.dib"}, 1},
      {"sheet of a missing file", {"sheet", d + "/none.dib", "-o", d + "/sheet.png"}, 1},
  };
  for (const ExitCase& c : cases) {
    const ToolRun run = RunTool(c.args);
    EXPECT_EQ(run.code, c.code) << c.what << ": " << run.err;
    if (c.code == 0) continue;
    // Each refusal is one line of the tool's own.
    EXPECT_FALSE(run.err.empty()) << c.what;
    EXPECT_EQ(run.err.rfind("wmark-job: ", 0), 0u) << c.what << ": " << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.what << ": " << run.err;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace wmark::test
