// The tool's files: inputs read whole ("-" is standard input) and outputs
// that appear complete or not at all ("-" is standard output).
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "common/errors.h"
#include "common/quoting.h"

namespace wmark::job_tool {

[[nodiscard]] std::string ReadInput(const std::string& path);
// At most `most` bytes of it, and one more where it holds more: a caller
// that refuses a longer file knows it so without reading the rest.
[[nodiscard]] std::string ReadInput(const std::string& path, std::size_t most);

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
