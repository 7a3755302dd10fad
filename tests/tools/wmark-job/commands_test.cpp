// wmark-job's commands as a user runs them: what a refused description
// leaves on disk, outputs that are no plain file, standard input.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/job_fixture.h"
#include "support/tool_run.h"
#include "record/job_json.h"

namespace {

using wmark::job_tool::DescriptionFromJob;
using wmark::job_tool::Json;
using wmark::job_tool::JobFromJson;
namespace fs = std::filesystem;
using wmark::test::Listing;
using wmark::test::ReadText;
using wmark::test::RunTool;
using wmark::test::ToolRun;
using wmark::test::WriteText;

Json ShowMade(const Json& description) { return DescriptionFromJob(JobFromJson(description).job); }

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

// A job input longer than a description can be is refused before it is
// parsed, by every command that takes one, from a file and from a pipe; one
// of exactly that length is read.
TEST(WmarkJobCommand, ADescriptionLongerThanTheLimitIsRefusedUnparsed) {
  const fs::path dir = wmark::test::FreshDir("long-description");
  const std::string most = "{\"text\": \"Fq7\"}" + std::string(wmark::job_tool::kDescriptionMostBytes - 15, ' ');
  ASSERT_EQ(most.size(), wmark::job_tool::kDescriptionMostBytes);
  WriteText(dir / "most.json", most);
  WriteText(dir / "long.json", most + " ");
  const ToolRun made = RunTool({"make", (dir / "most.json").string(), "-o", (dir / "most.job").string()});
  EXPECT_EQ(made.code, 0) << made.err;
  const std::string said = " is more than 1024 KiB; a JSON description is 1024 KiB at most and a job record 3456 bytes\n";
  const std::string longPath = (dir / "long.json").string();
  const std::vector<std::vector<std::string>> commands = {
      {"make", longPath, "-o", (dir / "out.job").string()},
      {"show", longPath, "-o", (dir / "out.json").string()},
      {"render", longPath, "-o", (dir / "out.png").string()},
  };
  for (const std::vector<std::string>& command : commands) {
    const ToolRun run = RunTool(command);
    EXPECT_EQ(run.code, 1) << command[0];
    EXPECT_EQ(run.err, "wmark-job: " + longPath + said) << command[0];
  }
  const ToolRun piped = RunTool({"make", "-", "-o", (dir / "out.job").string()}, most + " ");
  EXPECT_EQ(piped.code, 1);
  EXPECT_EQ(piped.err, "wmark-job: standard input" + said);
  EXPECT_EQ(Listing(dir), (std::vector<std::string>{"long.json", "most.job", "most.json"}));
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

}  // namespace
