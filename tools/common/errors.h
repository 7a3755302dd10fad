// The tools' one error set, and the exit codes it maps to: 1 for a file
// (an input that cannot be read or is not of the kind a command takes, an
// output that cannot be written), 2 for what the user typed (the command
// line, a description). Every message is one line; a description may be
// refused in several, one for each field.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace wmark::job_tool {

// An input that cannot be read or is not of the kind a command takes, or an
// output that cannot be written. Exit code 1.
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A command line that makes sense to the parser but not to the command.
// Exit code 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A description the record cannot hold: one line for each field refused,
// naming the field, the value given and what the field allows. Exit code 2.
class DescriptionError : public std::runtime_error {
 public:
  explicit DescriptionError(const std::string& line) : DescriptionError(std::vector<std::string>{line}) {}
  explicit DescriptionError(std::vector<std::string> lines);
  [[nodiscard]] const std::vector<std::string>& lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
};

constexpr int kExitDone = 0;
constexpr int kExitFile = 1;
constexpr int kExitUsage = 2;

// Runs `command` and gives its exit code, each error's lines written to
// standard error as "TOOL: line". Whatever else it throws (memory that ran
// out, a thread that could not start, a library's own error) is exit code 1
// with its one line, never an abort outside the documented codes.
[[nodiscard]] int RunReportingErrors(std::string_view tool, const std::function<void()>& command);

}  // namespace wmark::job_tool
