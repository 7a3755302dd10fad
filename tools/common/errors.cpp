#include "common/errors.h"

#include <iostream>
#include <new>
#include <system_error>

namespace wmark::job_tool {
namespace {

void Report(std::string_view tool, std::string_view line) {
  std::string oneLine(line);
  for (char& c : oneLine) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  std::cerr << tool << ": " << oneLine << '\n';
}

}  // namespace

DescriptionError::DescriptionError(std::vector<std::string> lines)
    : std::runtime_error([&] {
        std::string joined;
        for (const std::string& line : lines) joined += (joined.empty() ? "" : "\n") + line;
        return joined;
      }()),
      lines_(std::move(lines)) {}

int RunReportingErrors(std::string_view tool, const std::function<void()>& command) {
  try {
    command();
    return kExitDone;
  } catch (const UsageError& error) {
    Report(tool, error.what());
    return kExitUsage;
  } catch (const DescriptionError& error) {
    for (const std::string& line : error.lines()) Report(tool, line);
    return kExitUsage;
  } catch (const FileError& error) {
    Report(tool, error.what());
    return kExitFile;
  } catch (const std::bad_alloc&) {
    Report(tool, "out of memory");
    return kExitFile;
  } catch (const std::system_error& error) {
    Report(tool, std::string("the system refused: ") + error.what());
    return kExitFile;
  } catch (const std::exception& error) {
    Report(tool, std::string("internal error: ") + error.what());
    return kExitFile;
  } catch (...) {
    Report(tool, "internal error");
    return kExitFile;
  }
}

}  // namespace wmark::job_tool
