// Runs the wmark-job binary as a user would, for the command tests.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/job_fixture.h"

extern char** environ;

namespace wmark::test {

namespace fs = std::filesystem;

struct ToolRun {
  int code = -1;
  std::string out;
  std::string err;
};

// Runs `args` (a program and its arguments) with `input` on its stdin.
inline ToolRun RunProgram(const std::vector<std::string>& args, const std::string& input = {}) {
  const fs::path dir = FreshDir("tool-run");
  WriteText(dir / "stdin", input);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, (dir / "stdin").c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, (dir / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, (dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> copies = args;
  std::vector<char*> argv;
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  ToolRun run;
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.code = WEXITSTATUS(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  run.out = ReadText(dir / "stdout");
  run.err = ReadText(dir / "stderr");
  fs::remove_all(dir);
  return run;
}

// Runs the wmark-job binary with these arguments and `input` on its stdin.
inline ToolRun RunTool(const std::vector<std::string>& args, const std::string& input = {}) {
  std::vector<std::string> command{WMARK_JOB_BINARY};
  command.insert(command.end(), args.begin(), args.end());
  return RunProgram(command, input);
}

inline std::vector<std::string> Listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace wmark::test
