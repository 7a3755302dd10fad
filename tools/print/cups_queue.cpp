#include "print/cups_queue.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "common/tool_files.h"

extern char** environ;

namespace wmark::job_tool {
namespace {

constexpr std::string_view kWas = "*%wmark-job: was: ";
constexpr std::string_view kAdded = "*%wmark-job: added:";
constexpr std::string_view kLaidOutPdf = "application/vnd.cups-pdf";
constexpr std::string_view kPreFilter = "*cupsPreFilter: \"application/vnd.cups-pdf 0 wmarkpdf\"";

// A *cupsFilter or *cupsFilter2 line's parts: "SOURCE [DESTINATION] COST
// PROGRAM".
struct FilterLine {
  std::string keyword;  // *cupsFilter2
  std::string source;
  std::string destination;  // empty for *cupsFilter
  std::string cost;
  std::string program;
};

std::optional<FilterLine> ParseFilterLine(const std::string& line) {
  FilterLine filter;
  for (const char* keyword : {"*cupsFilter2:", "*cupsFilter:"}) {
    if (line.starts_with(keyword)) filter.keyword = std::string(keyword, std::strlen(keyword) - 1);
  }
  if (filter.keyword.empty()) return std::nullopt;
  const auto open = line.find('"');
  const auto close = line.rfind('"');
  if (open == std::string::npos || close == open) return std::nullopt;
  std::istringstream words(line.substr(open + 1, close - open - 1));
  words >> filter.source;
  if (filter.keyword == "*cupsFilter2") words >> filter.destination;
  words >> filter.cost;
  std::getline(words >> std::ws, filter.program);
  if (filter.source.empty() || filter.cost.empty() || filter.program.empty()) return std::nullopt;
  return filter;
}

std::string FilterText(const FilterLine& filter) {
  std::string line = filter.keyword + ": \"" + filter.source + " ";
  if (!filter.destination.empty()) line += filter.destination + " ";
  return line + filter.cost + " " + filter.program + "\"";
}

std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in{std::string(text)};
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

bool Enabled(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    if (line.starts_with(kWas) || line.starts_with(kAdded)) return true;
  }
  return false;
}

// A PPD written with wmarkpdf in it by hand.
bool NamesTheFilter(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    const std::optional<FilterLine> filter = ParseFilterLine(line);
    if (filter && filter->program == "wmarkpdf") return true;
    if (line.starts_with("*cupsPreFilter:") && line.find(" wmarkpdf\"") != std::string::npos) return true;
  }
  return false;
}

// Runs a program from PATH with a fixed argument list; its messages go to
// the user's standard error.
int RunProgram(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (const int error = ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ); error != 0) {
    throw FileError("cannot start " + args[0] + ": " + std::strerror(error));
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A queue's name as the print server takes it, and nothing lpadmin could
// read as an option.
void RequireQueueName(const std::string& queue) {
  const bool plain = !queue.empty() && queue.size() <= 127 && queue.front() != '-' &&
                     queue.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-") ==
                         std::string::npos;
  if (!plain) {
    throw job_tool::UsageError(job_tool::ShownValue(queue) +
                               " is not a queue name wmarkpdf can serve (letters, digits, '.', '_' and '-')");
  }
}

std::vector<std::string> ChangeQueue(const std::string& queue, PpdChange (*change)(std::string_view)) {
  RequireQueueName(queue);
  std::string original;
  {
    TemporaryFile fetched("wmark-job-cups");
    const int fd = ::open(fetched.path().c_str(), O_RDWR | O_TRUNC | O_CLOEXEC);
    const std::string resource = "/printers/" + queue + ".ppd";
    const http_status_t status = fd < 0 ? HTTP_STATUS_ERROR : cupsGetFd(CUPS_HTTP_DEFAULT, resource.c_str(), fd);
    if (fd >= 0) ::close(fd);
    if (status != HTTP_STATUS_OK) {
      throw FileError("cannot get the PPD of queue " + queue + " from the print server " + cupsServer() + ": " +
                      (status == HTTP_STATUS_NOT_FOUND ? std::string("no such queue, or it has no PPD")
                                                       : std::string(httpStatus(status))));
    }
    std::ifstream in(fetched.path(), std::ios::binary);
    original.assign(std::istreambuf_iterator<char>(in), {});
  }
  PpdChange changed = change(original);
  std::vector<std::string> report = changed.notes;
  if (changed.changes.empty()) return report;
  TemporaryFile ppd("wmark-job-cups");
  {
    std::ofstream out(ppd.path(), std::ios::binary | std::ios::trunc);
    out << changed.ppd;
    if (!out.flush()) throw FileError("cannot write " + ppd.path().string());
  }
  if (const int code = RunProgram({"lpadmin", "-p", queue, "-P", ppd.path().string()}); code != 0) {
    throw FileError("lpadmin -p " + queue + " -P ... exited with " + std::to_string(code) +
                    "; the queue is as it was");
  }
  report.insert(report.end(), changed.changes.begin(), changed.changes.end());
  return report;
}

}  // namespace

PpdChange EnabledPpd(std::string_view ppd) {
  const std::vector<std::string> lines = Lines(ppd);
  PpdChange result;
  if (Enabled(lines) || NamesTheFilter(lines)) {
    result.ppd = std::string(ppd);
    result.notes.push_back("wmarkpdf is in this queue already");
    return result;
  }
  bool passesLaidOutPdf = false;
  for (const std::string& line : lines) {
    const std::optional<FilterLine> filter = ParseFilterLine(line);
    if (filter && filter->source == kLaidOutPdf && filter->program == "-") passesLaidOutPdf = true;
  }

  std::vector<std::string> out;
  std::size_t lastFilter = 0;
  for (const std::string& line : lines) {
    const std::optional<FilterLine> filter = ParseFilterLine(line);
    if (!filter) {
      out.push_back(line);
      continue;
    }
    if (!passesLaidOutPdf) {
      out.push_back(line);
      lastFilter = out.size();
      continue;
    }
    // The printer takes the laid-out PDF as it is: wmarkpdf takes the
    // pass-through's place, and no other way stays open past it.
    out.push_back(std::string(kWas) + line);
    if (filter->source == kLaidOutPdf && filter->program == "-") {
      FilterLine stamped = *filter;
      stamped.program = "wmarkpdf";
      out.push_back(std::string(kAdded));
      out.push_back(FilterText(stamped));
      result.changes.push_back("the laid-out PDF now goes through wmarkpdf: " + FilterText(stamped));
    } else {
      result.changes.push_back("taken out, it would carry jobs past wmarkpdf: " + line);
    }
  }
  if (!passesLaidOutPdf) {
    // A driver that is a program: wmarkpdf runs before the filter that takes
    // the laid-out PDF (its conversion to the driver's format). cupsd keeps
    // one pre-filter per type, the first of equal cost: beside the PPD's own
    // one for the laid-out PDF, wmarkpdf would never run.
    for (const std::string& line : lines) {
      if (line.starts_with("*cupsPreFilter:") && line.find(std::string("\"") + std::string(kLaidOutPdf) + " ") !=
                                                     std::string::npos) {
        throw FileError("the PPD has a pre-filter of the laid-out PDF already (" + line +
                        "), and the print system runs only one; wmarkpdf cannot go in beside it, the queue is as it was");
      }
    }
    const auto at = out.begin() + static_cast<std::ptrdiff_t>(lastFilter == 0 ? std::min<std::size_t>(1, out.size())
                                                                                : lastFilter);
    out.insert(at, {std::string(kAdded), std::string(kPreFilter)});
    result.changes.push_back("wmarkpdf runs before the driver's conversion of the laid-out PDF: " +
                             std::string(kPreFilter));
    result.notes.push_back("documents the print system converts for this driver without laying them out as PDF "
                           "(PostScript for a PostScript driver, say) do not pass wmarkpdf; see wmarkpdf(8)");
  }
  result.ppd = Joined(out);
  return result;
}

PpdChange DisabledPpd(std::string_view ppd) {
  const std::vector<std::string> lines = Lines(ppd);
  PpdChange result;
  if (!Enabled(lines)) {
    result.ppd = std::string(ppd);
    result.notes.push_back("wmarkpdf is not in this queue");
    return result;
  }
  std::vector<std::string> out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.starts_with(kWas)) {
      out.push_back(line.substr(kWas.size()));
      result.changes.push_back("put back: " + out.back());
    } else if (line.starts_with(kAdded)) {
      if (i + 1 < lines.size()) result.changes.push_back("taken out: " + lines[++i]);
    } else {
      out.push_back(line);
    }
  }
  result.ppd = Joined(out);
  return result;
}

std::vector<std::string> EnableQueue(const std::string& queue) { return ChangeQueue(queue, EnabledPpd); }
std::vector<std::string> DisableQueue(const std::string& queue) { return ChangeQueue(queue, DisabledPpd); }

}  // namespace wmark::job_tool
