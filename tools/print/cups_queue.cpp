#include "print/cups_queue.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>

#include "common/errors.h"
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

// lpadmin with its messages passed on to the user, all but the note that
// the print system marks PPD drivers as deprecated, which every upload of a
// PPD gets and which asks nothing of the user here.
int RunLpadmin(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw FileError(std::string("cannot make a pipe: ") + std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  pid_t pid = 0;
  const int error = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (error != 0) {
    ::close(pipeFds[0]);
    throw FileError("cannot start " + args[0] + ": " + std::strerror(error));
  }
  std::string messages;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    messages.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipeFds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  std::istringstream lines(messages);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find("drivers are deprecated") == std::string::npos) std::fprintf(stderr, "%s\n", line.c_str());
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::optional<std::string> DeviceOf(const std::string& queue);
bool HasMandatoryWatermark(const std::string& queue, std::vector<std::string>& found);

// `device`, when given, changes the queue's device URI in the same lpadmin
// call as its PPD.
using DeviceChange = std::optional<std::string> (*)(const std::string&);
std::vector<std::string> ChangeQueue(const std::string& queue,
                                     const std::function<PpdChange(std::string_view)>& change,
                                     DeviceChange device = nullptr) {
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
  if (const int code = RunLpadmin(args); code != 0) {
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

// ------------------------------------------------------ the dialog's options
namespace {

constexpr std::string_view kOptionsBegin = "*%wmark-job: options";
constexpr std::string_view kOptionsEnd = "*%wmark-job: end of options";
constexpr std::string_view kPolicyWas = "*%wmark-job: printer-error-policy was: ";
constexpr std::string_view kAbortJob = "abort-job";

// The options of the group, each with its choices (keyword, text) and the
// choice that is the default until somebody picks another.
struct DialogOption {
  std::string keyword;
  std::string text;
  std::vector<std::pair<std::string, std::string>> choices;
};

std::vector<DialogOption> DialogOptions(const std::vector<WatermarkChoice>& watermarks, bool utf8) {
  DialogOption named{"wmark", "Watermark", {{"None", "None"}}};
  for (const WatermarkChoice& choice : watermarks) named.choices.emplace_back(choice.name, PpdText(choice.title, utf8));
  return {named,
          {"wmark-pages", "Watermark pages", {{"All", "All pages"}, {"First", "First page only"}, {"Last", "Last page only"}}},
          {"wmark-layer", "Watermark layer", {{"Over", "Over the page"}, {"Under", "Under the page's content"}}}};
}

struct OptionsBlock {
  std::size_t begin = std::string::npos;  // first line, npos when there is none
  std::size_t end = 0;                    // one past the last line
};

OptionsBlock FindOptionsBlock(const std::vector<std::string>& lines) {
  OptionsBlock block;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (block.begin == std::string::npos && lines[i].starts_with(kOptionsBegin)) block.begin = i;
    if (block.begin != std::string::npos && lines[i].starts_with(kOptionsEnd)) {
      block.end = i + 1;
      return block;
    }
  }
  if (block.begin != std::string::npos) block.end = lines.size();
  return block;
}

std::string PpdValue(const std::string& line, std::string_view keyword) {
  std::string value = line.substr(keyword.size());
  value.erase(0, value.find_first_not_of(" \t"));
  value.erase(value.find_last_not_of(" \t") + 1);
  return value;
}

// An error policy as the print server names one.
bool IsPolicy(const std::string& policy) {
  return !policy.empty() && policy.size() < 64 &&
         policy.find_first_not_of("abcdefghijklmnopqrstuvwxyz-") == std::string::npos;
}

std::string ChoiceList(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
  return list;
}

// One UTF-8 character from the front of `text`; U+FFFD for a byte that
// starts none.
char32_t TakeCharacter(std::string_view& text, std::size_t& length) {
  const auto lead = static_cast<unsigned char>(text[0]);
  length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
  char32_t value = length == 1 ? lead : length == 2 ? (lead & 0x1Fu) : length == 3 ? (lead & 0x0Fu) : (lead & 0x07u);
  bool whole = length > 0 && text.size() >= length;
  for (std::size_t i = 1; whole && i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    whole = (next & 0xC0u) == 0x80u;
    value = (value << 6) | (next & 0x3Fu);
  }
  if (!whole) {
    length = 1;
    value = 0xFFFD;
  }
  text.remove_prefix(length);
  return value;
}

std::string Hex(unsigned char byte) {
  char text[8];
  std::snprintf(text, sizeof text, "<%02X>", byte);
  return text;
}

// What the queue's server says of its error policy.
std::string ErrorPolicy(const std::string& queue) {
  char uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s", queue.c_str());
  ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "printer-error-policy");
  ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
  std::string policy;
  if (ipp_attribute_t* found = ippFindAttribute(response, "printer-error-policy", IPP_TAG_ZERO)) {
    if (const char* value = ippGetString(found, 0, nullptr)) policy = value;
  }
  ippDelete(response);
  return IsPolicy(policy) ? policy : "";
}

void SetErrorPolicy(const std::string& queue, const std::string& policy) {
  if (const int code = RunLpadmin({"lpadmin", "-p", queue, "-o", "printer-error-policy=" + policy}); code != 0) {
    throw FileError("lpadmin -p " + queue + " -o printer-error-policy=" + policy + " exited with " +
                    std::to_string(code));
  }
}

std::filesystem::path ConfigurationFolder() {
  if (const char* folder = std::getenv("WMARK_CONFIG_DIR"); folder && *folder) return folder;
  return WMARKPDF_CONFIG_DIR;
}

// The descriptions the dialog offers; those the filter would refuse are
// named in `notes` and left out.
std::vector<WatermarkChoice> OfferedChoices(std::vector<std::string>& notes) {
  std::vector<WatermarkChoice> choices;
  const std::filesystem::path folder = ConfigurationFolder() / "jobs";
  try {
    for (const print::OfferedDescription& offered : print::OfferedDescriptions(ConfigurationFolder())) {
      if (!offered.problem.empty()) {
        notes.push_back("not offered in print dialogs: " + offered.problem);
      } else if (print::SameOptionName(offered.name, "None")) {
        notes.push_back("not offered in print dialogs: " + (folder / (offered.name + ".json")).string() +
                        " (None is the choice of no watermark)");
      } else {
        choices.push_back({offered.name, offered.title});
      }
    }
  } catch (const print::FilterError& error) {
    notes.push_back(std::string("print dialogs offer no description: ") + error.what());
  }
  if (choices.empty()) notes.push_back("print dialogs offer no description: " + folder.string() + " has none");
  return choices;
}

void AddChange(PpdChange& into, PpdChange&& more) {
  into.ppd = std::move(more.ppd);
  into.changes.insert(into.changes.end(), more.changes.begin(), more.changes.end());
  into.notes.insert(into.notes.end(), more.notes.begin(), more.notes.end());
}

// Disable, telling whether the queue had anything of wmark-job's.
std::vector<std::string> DisableOne(const std::string& queue, bool& had) {
  RequireQueueName(queue);
  std::string policyWas;
  had = false;
  std::vector<std::string> report = ChangeQueue(
      queue,
      [&](std::string_view ppd) {
        PpdChange change = DisabledPpd(ppd);
        had = !change.changes.empty();
        AddChange(change, WithoutWatermarkOptions(change.ppd, policyWas));
        had = had || !change.changes.empty();
        return change;
      },
      UnguardedDevice);
  if (!policyWas.empty() && policyWas != kAbortJob) {
    SetErrorPolicy(queue, policyWas);
    report.push_back("printer-error-policy is " + policyWas + " again");
  }
  const std::filesystem::path queueFile = ConfigurationFolder() / "queues" / (queue + ".json");
  std::error_code error;
  if (std::filesystem::exists(queueFile, error)) {
    report.push_back(std::string(kQueueWarning) + queueFile.string() + " is no longer drawn on " + queue +
                     "'s jobs: the queue prints without wmarkpdf (wmark-job cups enable " + queue + " puts it back)");
  }
  return report;
}

}  // namespace

std::string PpdText(const std::string& title, bool utf8) {
  std::string text;
  std::string_view rest = title;
  std::size_t bytes = 0;
  while (!rest.empty()) {
    const std::string_view at = rest;
    std::size_t length = 0;
    const char32_t c = TakeCharacter(rest, length);
    if (bytes + length > 80) break;
    bytes += length;
    if (c >= 0x20 && c < 0x7F && c != ':' && c != '<' && c != '>') {
      text += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      text += ' ';
    } else if (c < 0x80) {
      text += Hex(static_cast<unsigned char>(c));
    } else if (utf8) {
      if (c == 0xFFFD && at.substr(0, 3) != "\xEF\xBF\xBD") {
        text += "<EFBFBD>";
      } else {
        for (std::size_t i = 0; i < length; ++i) text += Hex(static_cast<unsigned char>(at[i]));
      }
    } else {
      text += c <= 0xFF ? Hex(static_cast<unsigned char>(c)) : std::string("?");
    }
  }
  return text;
}

PpdChange WithWatermarkOptions(std::string_view ppd, const std::vector<WatermarkChoice>& choices,
                               const std::string& errorPolicy) {
  std::vector<std::string> lines = Lines(ppd);
  const OptionsBlock block = FindOptionsBlock(lines);
  const bool had = block.begin != std::string::npos;
  std::map<std::string, std::string> defaults;
  std::string policyWas = errorPolicy;
  std::vector<std::string> oldChoices;
  bool utf8 = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const bool inside = had && i >= block.begin && i < block.end;
    if (line.starts_with("*LanguageEncoding:")) utf8 = PpdValue(line, "*LanguageEncoding:") == "UTF-8";
    for (const char* option : {"wmark", "wmark-pages", "wmark-layer"}) {
      const std::string open = std::string("*OpenUI *") + option;
      if (!inside && line.starts_with(open) && (line[open.size()] == '/' || line[open.size()] == ':')) {
        throw FileError("the PPD has an option " + std::string(option) + " of its own (" + line +
                        "); the Watermark group cannot go in beside it, the queue is as it was");
      }
      const std::string keyword = std::string("*Default") + option + ":";
      if (inside && line.starts_with(keyword)) defaults[option] = PpdValue(line, keyword);
    }
    if (inside && line.starts_with(kPolicyWas)) policyWas = PpdValue(line, kPolicyWas);
    if (inside && line.starts_with("*wmark ")) oldChoices.push_back(line.substr(7, line.find_first_of("/:") - 7));
  }

  PpdChange result;
  std::vector<std::string> group = {std::string(kOptionsBegin) +
                                        ": the watermarks of print dialogs (wmark-job cups enable writes them again)",
                                    "*OpenGroup: Watermark/Watermark"};
  std::vector<std::string> newChoices;
  for (const DialogOption& option : DialogOptions(choices, utf8)) {
    std::string fallback = option.choices.front().first;
    std::string chosen = fallback;
    if (auto kept = defaults.find(option.keyword); kept != defaults.end()) {
      const bool still = std::any_of(option.choices.begin(), option.choices.end(),
                                     [&](const auto& choice) { return choice.first == kept->second; });
      if (still) {
        chosen = kept->second;
      } else {
        result.notes.push_back("the queue's default " + option.keyword + " " + kept->second + " is no longer a " +
                               "choice; it is " + fallback + " now");
      }
    }
    group.push_back("*OpenUI *" + option.keyword + "/" + option.text + ": PickOne");
    group.push_back("*OrderDependency: 100 AnySetup *" + option.keyword);
    group.push_back("*Default" + option.keyword + ": " + chosen);
    for (const auto& [keyword, text] : option.choices) {
      group.push_back("*" + option.keyword + " " + keyword + "/" + text + ": \"\"");
      if (option.keyword == "wmark") newChoices.push_back(keyword);
    }
    group.push_back("*CloseUI: *" + option.keyword);
  }
  group.push_back("*CloseGroup: Watermark");
  if (IsPolicy(policyWas)) group.push_back(std::string(kPolicyWas) + policyWas);
  group.push_back(std::string(kOptionsEnd));

  std::vector<std::string> out;
  if (had) {
    const std::vector<std::string> old(lines.begin() + static_cast<std::ptrdiff_t>(block.begin),
                                       lines.begin() + static_cast<std::ptrdiff_t>(block.end));
    if (old == group) {
      result.ppd = std::string(ppd);
      return result;
    }
    out.assign(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(block.begin));
    out.insert(out.end(), group.begin(), group.end());
    out.insert(out.end(), lines.begin() + static_cast<std::ptrdiff_t>(block.end), lines.end());
    std::vector<std::string> added;
    std::vector<std::string> gone;
    for (const std::string& name : newChoices) {
      if (std::find(oldChoices.begin(), oldChoices.end(), name) == oldChoices.end()) added.push_back(name);
    }
    for (const std::string& name : oldChoices) {
      if (std::find(newChoices.begin(), newChoices.end(), name) == newChoices.end()) gone.push_back(name);
    }
    result.changes.push_back("the print dialogs' watermarks are now " + ChoiceList(newChoices) +
                             (added.empty() ? "" : "; new: " + ChoiceList(added)) +
                             (gone.empty() ? "" : "; gone: " + ChoiceList(gone)));
  } else {
    out = lines;
    out.insert(out.end(), group.begin(), group.end());
    result.changes.push_back("print dialogs get a Watermark group: watermark " + ChoiceList(newChoices) +
                             "; pages All, First, Last; layer Over, Under");
  }
  result.ppd = Joined(out);
  return result;
}

PpdChange WithoutWatermarkOptions(std::string_view ppd, std::string& errorPolicyWas) {
  std::vector<std::string> lines = Lines(ppd);
  const OptionsBlock block = FindOptionsBlock(lines);
  PpdChange result;
  errorPolicyWas.clear();
  if (block.begin == std::string::npos) {
    result.ppd = std::string(ppd);
    return result;
  }
  for (std::size_t i = block.begin; i < block.end; ++i) {
    if (lines[i].starts_with(kPolicyWas) && IsPolicy(PpdValue(lines[i], kPolicyWas))) {
      errorPolicyWas = PpdValue(lines[i], kPolicyWas);
    }
  }
  lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(block.begin),
              lines.begin() + static_cast<std::ptrdiff_t>(block.end));
  result.ppd = Joined(lines);
  result.changes.push_back("taken out: the print dialogs' Watermark group");
  return result;
}

std::vector<std::string> EnableQueue(const std::string& queue) {
  RequireQueueName(queue);
  const std::string policy = ErrorPolicy(queue);
  std::vector<std::string> offerNotes;
  const std::vector<WatermarkChoice> choices = OfferedChoices(offerNotes);
  // A queue whose watermark is mandatory gets every way into its printer
  // after the filter, and the guard before its device.
  std::vector<std::string> mandatory;
  const bool isMandatory = HasMandatoryWatermark(queue, mandatory);
  std::vector<std::string> report = ChangeQueue(
      queue,
      [&](std::string_view ppd) {
        PpdChange change = isMandatory ? MandatoryPpd(ppd) : EnabledPpd(ppd);
        AddChange(change, WithWatermarkOptions(change.ppd, choices, policy));
        return change;
      },
      isMandatory ? GuardedDevice : nullptr);
  if (isMandatory) {
    report.insert(report.begin(), "the queue's watermark is mandatory (" + mandatory.front() +
                                      "): every job goes through wmarkpdf, and the guard refuses those that do not");
  }
  report.insert(report.end(), offerNotes.begin(), offerNotes.end());
  if (ErrorPolicy(queue) != kAbortJob) {
    SetErrorPolicy(queue, std::string(kAbortJob));
    report.push_back("a job whose watermark cannot be drawn is aborted: printer-error-policy abort-job (it was " +
                     (policy.empty() ? std::string("not told") : policy) + "; disable puts it back)");
  }
  return report;
}

std::vector<std::string> DisableQueue(const std::string& queue) {
  bool had = false;
  return DisableOne(queue, had);
}

std::vector<std::string> DisableAllQueues() {
  ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
  const char* const wanted[] = {"printer-name", "printer-type"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, wanted);
  ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
  if (response == nullptr || ippGetStatusCode(response) > IPP_STATUS_OK_CONFLICTING) {
    const std::string why = cupsLastErrorString();
    ippDelete(response);
    throw FileError("cannot list the queues of the print server " + std::string(cupsServer()) + ": " + why);
  }
  // The server's own printers: a class has no PPD, and a remote queue's
  // PPD is its server's.
  std::vector<std::string> queues;
  std::string name;
  int type = 0;
  for (ipp_attribute_t* a = ippFirstAttribute(response);; a = ippNextAttribute(response)) {
    if (a == nullptr || ippGetGroupTag(a) != IPP_TAG_PRINTER) {
      if (!name.empty() && (type & (CUPS_PRINTER_CLASS | CUPS_PRINTER_REMOTE)) == 0) queues.push_back(name);
      name.clear();
      type = 0;
      if (a == nullptr) break;
      continue;
    }
    const char* attribute = ippGetName(a);
    if (attribute && std::strcmp(attribute, "printer-name") == 0) name = ippGetString(a, 0, nullptr);
    if (attribute && std::strcmp(attribute, "printer-type") == 0) type = ippGetInteger(a, 0);
  }
  ippDelete(response);
  std::vector<std::string> report;
  for (const std::string& queue : queues) {
    bool had = false;
    std::vector<std::string> lines;
    try {
      lines = DisableOne(queue, had);
    } catch (const FileError& error) {
      throw FileError(queue + ": " + error.what());
    }
    if (!had) continue;
    for (const std::string& line : lines) {
      report.push_back(line.starts_with(kQueueWarning) ? std::string(kQueueWarning) + queue + ": " +
                                                             line.substr(kQueueWarning.size())
                                                       : queue + ": " + line);
    }
  }
  if (report.empty()) report.push_back("no queue has wmarkpdf");
  return report;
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
