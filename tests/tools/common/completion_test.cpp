// The bash completion of wmark-job against the program: the commands it
// completes are the program's commands, and each command's options are the
// ones its --help lists. A command or option added without the completion
// fails here.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/tool_run.h"

namespace {

const std::string kScript = std::string(WMARK_SOURCE_DIR) + "/tools/wmark-job/completion/wmark-job.bash";

// What the completion offers for the words typed so far, the last being the
// one completed.
std::set<std::string> Completed(const std::vector<std::string>& words) {
  std::string array;
  for (const std::string& word : words) array += " '" + word + "'";
  const std::string script = "source '" + kScript + "' && COMP_WORDS=(" + array + ") COMP_CWORD=" +
                             std::to_string(words.size() - 1) + " && _wmark_job && printf '%s\\n' \"${COMPREPLY[@]}\"";
  const wmark::test::ToolRun run = wmark::test::RunProgram({"/bin/bash", "-c", script});
  EXPECT_EQ(run.code, 0) << run.err;
  std::set<std::string> offered;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) offered.insert(line);
  }
  return offered;
}

// The first words of the lines of a --help section ("Subcommands:",
// "Options:"), each split at commas.
std::set<std::string> HelpSection(const std::string& help, const std::string& section) {
  std::set<std::string> names;
  std::istringstream lines(help);
  bool inside = false;
  for (std::string line; std::getline(lines, line);) {
    if (line == section) {
      inside = true;
    } else if (inside && !line.starts_with("  ")) {
      break;
    } else if (inside) {
      std::istringstream words(line);
      std::string first;
      words >> first;
      std::istringstream parts(first);
      for (std::string part; std::getline(parts, part, ',');) names.insert(part);
    }
  }
  return names;
}

TEST(WmarkJobCompletion, OffersTheProgramsCommandsAndTheirOptions) {
  const std::set<std::string> commands = HelpSection(wmark::test::RunTool({"--help"}).out, "Subcommands:");
  ASSERT_GT(commands.size(), 5u);
  std::set<std::string> expected = commands;
  expected.insert({"--help", "--version"});
  EXPECT_EQ(Completed({"wmark-job", ""}), expected);

  for (const std::string& command : commands) {
    std::set<std::string> options = HelpSection(wmark::test::RunTool({command, "--help"}).out, "Options:");
    options.erase("-h");  // --help is offered
    EXPECT_EQ(Completed({"wmark-job", command, "-"}), options) << command;
  }
  EXPECT_EQ(Completed({"wmark-job", "render", "job.json", "--format", ""}),
            (std::set<std::string>{"png", "bmp", "dib"}));
}

}  // namespace
