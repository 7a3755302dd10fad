#include "wmark-job/command_parts.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "common/errors.h"

namespace wmark::job_tool {

void BecomePart(std::string_view part, char** argv) {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) throw FileError("cannot find " + std::string(part) + ": where this program lives is unknown");
  const std::filesystem::path installed = self.parent_path().parent_path() / "lib" / "wmark" / part;
  const std::filesystem::path built = self.parent_path() / part;
  const std::filesystem::path& program = ::access(installed.c_str(), X_OK) == 0 ? installed : built;
  ::execv(program.c_str(), argv);
  throw FileError("cannot start " + program.string() + ": " + std::strerror(errno));
}

}  // namespace wmark::job_tool
