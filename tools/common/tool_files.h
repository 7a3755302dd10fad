// The tool's files: inputs read whole ("-" is standard input) and outputs
// that appear complete or not at all ("-" is standard output).
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace wmark::job_tool {

// An input that cannot be read or is not of the kind a command takes, or an
// output that cannot be written. The message is one line.
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A command line that makes sense to the parser but not to the command. The
// message is one line.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

[[nodiscard]] std::string ReadInput(const std::string& path);

// Writes into a fresh file beside `path` and renames it over `path`, so a
// reader never sees part of an output and a failed run leaves any older file
// as it was. A symbolic link's target is the file replaced; what is not a
// regular file (a device, a pipe) is written in place.
void WriteOutput(const std::string& path, std::string_view bytes);

// WriteOutput for an output made piece by piece: `write` writes it to the
// stream it is given, which is a fresh file beside `path`, renamed over it
// once `write` has returned and everything is on disk. Standard output ("-"),
// a pipe or a device get the output only once it is whole: it is made in an
// unnamed temporary file first and then copied. Whatever `write` throws
// leaves no file behind and nothing written.
void WriteOutputBy(const std::string& path, const std::function<void(std::FILE*)>& write);

// A path as messages show it, on one line: a name holding a control
// character (a newline, a tab, an escape) is put in double quotes with each
// such byte written as \n, \t or \xHH, and a quote or a backslash in it
// escaped; any other name is shown as it is.
[[nodiscard]] std::string ShownPath(const std::string& path);

// A value as typed (an option's), in double quotes and escaped as ShownPath
// escapes.
[[nodiscard]] std::string ShownValue(const std::string& typed);

// The name an input goes by in messages: ShownPath, and "standard input"
// for "-".
[[nodiscard]] std::string DisplayName(const std::string& path);

// An empty file in the temporary directory, removed with this object.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string& stem);
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace wmark::job_tool
