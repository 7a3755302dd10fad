#include "print/cups_queue.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "common/tool_files.h"
#include "print/print_job.h"
#include "print/print_watermarks.h"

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

std::optional<std::string> DeviceOf(const std::string& queue);
bool HasMandatoryWatermark(const std::string& queue, std::vector<std::string>& found);

// `device`, when given, changes the queue's device URI in the same lpadmin
// call as its PPD.
std::vector<std::string> ChangeQueue(const std::string& queue, PpdChange (*change)(std::string_view),
                                     std::optional<std::string> (*device)(const std::string&) = nullptr) {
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
  std::vector<std::string> args = {"lpadmin", "-p", queue};
  if (device) {
    const std::optional<std::string> uri = DeviceOf(queue);
    if (!uri) throw FileError("cannot get the device URI of queue " + queue + " from the print server");
    if (const std::optional<std::string> changedUri = device(*uri)) {
      args.insert(args.end(), {"-v", *changedUri});
      changed.changes.push_back("device " + *uri + " is now " + *changedUri);
    }
  }
  if (changed.changes.empty()) return report;
  TemporaryFile ppd("wmark-job-cups");
  {
    std::ofstream out(ppd.path(), std::ios::binary | std::ios::trunc);
    out << changed.ppd;
    if (!out.flush()) throw FileError("cannot write " + ppd.path().string());
  }
  args.insert(args.end(), {"-P", ppd.path().string()});
  if (const int code = RunProgram(args); code != 0) {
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

std::vector<std::string> EnableQueue(const std::string& queue) {
  RequireQueueName(queue);
  std::vector<std::string> found;
  if (HasMandatoryWatermark(queue, found)) {
    std::vector<std::string> report = ChangeQueue(queue, MandatoryPpd, GuardedDevice);
    report.insert(report.begin(), "the queue's watermark is mandatory (" + found.front() +
                                      "): every job goes through wmarkpdf, and the guard refuses those that do not");
    return report;
  }
  return ChangeQueue(queue, EnabledPpd);
}
std::vector<std::string> DisableQueue(const std::string& queue) {
  return ChangeQueue(queue, DisabledPpd, UnguardedDevice);
}

// ---------------------------------------------------------------- mandatory
namespace {

// The type each way into a printer starts at, and the filter's copy of it.
// The copies of the rasters and of PostScript are reached from the stamped
// PDF by the print system's own conversions, repeated in wmark.convs.
struct FilterType {
  std::string_view type;
  std::string_view copy;
};
constexpr FilterType kFilterTypes[] = {
    {"application/vnd.cups-pdf", "application/vnd.wmark-pdf"},
    {"application/pdf", "application/vnd.wmark-pdf"},
    {"application/vnd.cups-raster", "application/vnd.wmark-cups-raster"},
    {"image/pwg-raster", "application/vnd.wmark-pwg-raster"},
    {"application/vnd.cups-postscript", "application/vnd.wmark-postscript"},
    {"application/postscript", "application/vnd.wmark-postscript"},
};
constexpr std::string_view kFilterTypePrefix = "application/vnd.wmark-";
// A PostScript printer's PPD names no filter: cupsd sends it PostScript.
constexpr std::string_view kPostScriptWay =
    "*cupsFilter2: \"application/vnd.wmark-postscript application/vnd.cups-postscript 0 -\"";

std::optional<std::string_view> CopyOf(std::string_view type) {
  for (const FilterType& known : kFilterTypes) {
    if (known.type.size() == type.size() &&
        std::equal(type.begin(), type.end(), known.type.begin(),
                   [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; })) {
      return known.copy;
    }
  }
  return std::nullopt;
}

std::string Attribute(ipp_t* response, const char* name) {
  ipp_attribute_t* attribute = ippFindAttribute(response, name, IPP_TAG_ZERO);
  const char* value = attribute ? ippGetString(attribute, 0, nullptr) : nullptr;
  return value ? value : "";
}

}  // namespace

bool RoutesThroughTheFilter(std::string_view ppd) {
  for (const std::string& line : Lines(ppd)) {
    const std::optional<FilterLine> filter = ParseFilterLine(line);
    if (filter && filter->source.starts_with(kFilterTypePrefix)) return true;
  }
  return false;
}

PpdChange MandatoryPpd(std::string_view given) {
  PpdChange result;
  if (RoutesThroughTheFilter(given)) {
    result.ppd = std::string(given);
    result.notes.push_back("every job on this queue goes through wmarkpdf already");
    return result;
  }
  // A queue enabled the ordinary way is given its PPD back first: its
  // lines are the printer's own again, and each way is then moved.
  std::string ppd(given);
  if (Enabled(Lines(ppd))) {
    ppd = DisabledPpd(ppd).ppd;
    result.changes.push_back("the ordinary way through wmarkpdf is replaced");
  }
  if (NamesTheFilter(Lines(ppd))) {
    throw FileError("the PPD names wmarkpdf itself; give the queue its printer's own PPD first");
  }
  std::vector<std::string> out;
  bool anyFilter = false;
  bool anyWay = false;
  for (const std::string& line : Lines(ppd)) {
    const std::optional<FilterLine> filter = ParseFilterLine(line);
    if (!filter) {
      out.push_back(line);
      continue;
    }
    anyFilter = true;
    out.push_back(std::string(kWas) + line);
    if (const std::optional<std::string_view> copy = CopyOf(filter->source)) {
      FilterLine moved = *filter;
      moved.source = std::string(*copy);
      out.push_back(std::string(kAdded));
      out.push_back(FilterText(moved));
      result.changes.push_back("starts after wmarkpdf now: " + FilterText(moved));
      anyWay = true;
    } else {
      result.changes.push_back("taken out, it would carry jobs past wmarkpdf: " + line);
    }
  }
  if (!anyFilter) {
    // After the header line, as a PPD's keywords go.
    out.insert(out.begin() + std::min<std::ptrdiff_t>(1, static_cast<std::ptrdiff_t>(out.size())),
               {std::string(kAdded), std::string(kPostScriptWay)});
    result.changes.push_back("the PostScript printer takes PostScript made after wmarkpdf: " +
                             std::string(kPostScriptWay));
    anyWay = true;
  }
  if (!anyWay) {
    std::string types;
    for (const FilterType& known : kFilterTypes) types += (types.empty() ? "" : ", ") + std::string(known.type);
    throw FileError("no way into this printer starts at a type wmarkpdf's output can be turned into (" + types +
                    "); a mandatory watermark cannot be kept on it, the queue is as it was");
  }
  result.ppd = Joined(out);
  return result;
}

std::optional<std::string> GuardedDevice(const std::string& uri) {
  if (uri.starts_with(kGuardScheme)) return std::nullopt;
  return std::string(kGuardScheme) + uri;
}

std::optional<std::string> UnguardedDevice(const std::string& uri) {
  if (!uri.starts_with(kGuardScheme)) return std::nullopt;
  return uri.substr(kGuardScheme.size());
}

namespace {

ipp_t* AskServer(ipp_op_t operation, const std::string& queue, const std::vector<const char*>& wanted) {
  ipp_t* request = ippNewRequest(operation);
  if (!queue.empty()) {
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s",
                     queue.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  }
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                static_cast<int>(wanted.size()), nullptr, wanted.data());
  return cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
}

std::optional<std::string> DeviceOf(const std::string& queue) {
  ipp_t* response = AskServer(IPP_OP_GET_PRINTER_ATTRIBUTES, queue, {"device-uri"});
  if (!response) return std::nullopt;
  std::string uri = Attribute(response, "device-uri");
  ippDelete(response);
  if (uri.empty()) return std::nullopt;
  return uri;
}

// The classes the queue is a member of.
std::vector<std::string> ClassesOf(const std::string& queue) {
  std::vector<std::string> classes;
  ipp_t* response = AskServer(IPP_OP_CUPS_GET_CLASSES, "", {"printer-name", "member-names"});
  if (!response) return classes;
  std::string name;
  bool member = false;
  auto finish = [&] {
    if (member && !name.empty()) classes.push_back(name);
    name.clear();
    member = false;
  };
  for (ipp_attribute_t* a = ippFirstAttribute(response); a; a = ippNextAttribute(response)) {
    if (!ippGetName(a)) {
      finish();
      continue;
    }
    const std::string attribute = ippGetName(a);
    if (attribute == "printer-name") name = ippGetString(a, 0, nullptr);
    if (attribute == "member-names") {
      for (int i = 0; i < ippGetCount(a); ++i) {
        const char* m = ippGetString(a, i, nullptr);
        if (m && wmark::print::SameOptionName(m, queue)) member = true;
      }
    }
  }
  finish();
  ippDelete(response);
  return classes;
}

std::filesystem::path ConfigurationFolder() {
  if (const char* folder = std::getenv("WMARK_CONFIG_DIR"); folder && *folder) return folder;
  return WMARKPDF_CONFIG_DIR;
}

bool HasMandatoryWatermark(const std::string& queue, std::vector<std::string>& found) {
  const std::filesystem::path queues = ConfigurationFolder() / "queues";
  std::vector<std::string> names = {queue};
  for (const std::string& c : ClassesOf(queue)) names.push_back(c);
  for (const std::string& name : names) {
    try {
      if (const std::optional<std::filesystem::path> file = wmark::print::FindQueueFile(queues, name)) {
        found.push_back(file->string());
      }
    } catch (const wmark::print::FilterError& error) {
      throw FileError(error.what());
    }
  }
  return !found.empty();
}

}  // namespace

}  // namespace wmark::job_tool
