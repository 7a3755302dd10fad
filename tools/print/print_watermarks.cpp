#include "print/print_watermarks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>

#include <unicode/uchar.h>

#include "common/errors.h"
#include "common/page_ranges.h"
#include "common/quoting.h"
#include "job/watermark_job.h"

namespace wmark::print {
namespace {

namespace fs = std::filesystem;
using job_tool::Json;
using job_tool::JsonQuoted;

// The single-field options and the description fields they set.
struct FieldOption {
  std::string_view option;
  std::string_view field;
};
constexpr std::array<FieldOption, 8> kFieldOptions{{
    {"wmark-text", "text"},
    {"wmark-angle", "angle"},
    {"wmark-frame", "frame"},
    {"wmark-placement", "placement"},
    {"wmark-color", "color"},
    {"wmark-font", "face"},
    {"wmark-size", "font_size_pt"},
    {"wmark-opacity", "opacity"},
}};

// The print descriptions' one field beyond the record's: how strongly the
// watermark darkens the page (stamp's --opacity).
constexpr std::string_view kOpacityField = "opacity";

// The options of the job's own watermark that are stamp's, not fields.
constexpr std::string_view kPagesOption = "wmark-pages";
constexpr std::string_view kLayerOption = "wmark-layer";

// wmark's value that names no description: the print dialog's "None", and
// an option given with no value.
bool NamesNone(const std::string& value) { return value.empty() || SameOptionName(value, "None"); }

std::string OptionList() {
  std::string list = "wmark";
  for (const FieldOption& option : kFieldOptions) list += ", " + std::string(option.option);
  return list + ", " + std::string(kPagesOption) + ", " + std::string(kLayerOption);
}

// ---------------------------------------------------------------- files
// Others may write neither the file nor a folder it is found through; a
// group other than root's counts as others. Root must own what a queue
// demands, so that only root can take it away.
std::string Looseness(const struct stat& info, bool rootOwned) {
  if (rootOwned && info.st_uid != 0) return "is not root's";
  if (info.st_mode & S_IWOTH) return "can be written by anybody";
  if ((info.st_mode & S_IWGRP) && info.st_gid != 0) return "can be written by its group";
  return "";
}

// A folder that must not let others change what is found in it. A folder
// that does not exist is sound: nothing can be found in it.
void CheckFolder(const fs::path& folder, bool rootOwned) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) {
    if (errno == ENOENT) return;
    throw FilterError("cannot look at " + folder.string() + ": " + std::strerror(errno));
  }
  if (!S_ISDIR(info.st_mode)) throw FilterError(folder.string() + " is not a folder");
  if (const std::string loose = Looseness(info, rootOwned); !loose.empty()) {
    throw FilterError(folder.string() + " " + loose + "; its descriptions are not used");
  }
}

// The file's text, or nullopt when there is no such file. A symbolic link
// is refused: the folder's checks would not cover where it leads.
std::optional<std::string> ReadConfigFile(const fs::path& path, bool rootOwned) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    if (errno == ELOOP) throw FilterError(path.string() + " is a symbolic link; it is not used");
    throw FilterError("cannot read " + path.string() + ": " + std::strerror(errno));
  }
  struct stat info {};
  std::string text;
  std::string problem;
  if (::fstat(fd, &info) != 0) {
    problem = std::strerror(errno);
  } else if (!S_ISREG(info.st_mode)) {
    problem = "is not a regular file";
  } else if (std::string loose = Looseness(info, rootOwned); !loose.empty()) {
    problem = loose + "; it is not used";
  } else {
    char buffer[8192];
    for (;;) {
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) problem = std::strerror(errno);
      if (got <= 0) break;
      text.append(buffer, static_cast<std::size_t>(got));
    }
  }
  ::close(fd);
  if (!problem.empty()) throw FilterError(path.string() + " " + problem);
  return text;
}

Json ParsedDescription(const std::string& text, const std::string& origin) {
  try {
    Json description = job_tool::ParseDescription(text);
    if (!description.is_object()) throw job_tool::DescriptionError("a description is a JSON object");
    return description;
  } catch (const job_tool::DescriptionError& error) {
    throw FilterError(origin + ": " + error.lines().front());
  }
}

// ---------------------------------------------------------------- text
// One character of UTF-8 from the front of `text`, or U+FFFD for a byte that
// starts none.
char32_t NextCharacter(std::string_view& text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  char32_t value = 0;
  char32_t least = 0;
  if (lead < 0x80) {
    length = 1, value = lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1Fu, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0Fu, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07u, least = 0x10000;
  }
  bool whole = length > 0 && text.size() >= length;
  for (std::size_t i = 1; whole && i < length; ++i) {
    if ((byte(i) & 0xC0u) != 0x80u) whole = false;
    value = (value << 6) | (byte(i) & 0x3Fu);
  }
  if (!whole || value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    text.remove_prefix(1);
    return 0xFFFD;
  }
  text.remove_prefix(length);
  return value;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string DateText(std::time_t now) {
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[32];
  if (std::strftime(text, sizeof text, "%Y-%m-%d", &local) == 0) return "";
  return text;
}

// ---------------------------------------------------------------- options
// A value as the description spells it: a number where the value is one,
// else a string. The text is always a string.
Json OptionValue(std::string_view field, const std::string& value) {
  if (field == "text" || value.empty()) return value;
  const Json parsed = Json::parse(value, nullptr, false);
  if (parsed.is_number()) return parsed;
  return value;
}

// The expansions in a description's text, and the opacity taken out (the
// record has no such field; stamp takes it).
PrintWatermark Prepared(std::string origin, Json description, const PrintJob& job, std::time_t now) {
  PrintWatermark watermark;
  watermark.origin = std::move(origin);
  watermark.description = std::move(description);
  Json& d = watermark.description;
  if (auto text = d.find("text"); text != d.end() && text->is_string()) {
    bool cut = false;
    watermark.textTemplate = text->get<std::string>();
    *text = ExpandedText(*watermark.textTemplate, job, now, cut);
  }
  if (auto opacity = d.find(kOpacityField); opacity != d.end()) {
    if (!opacity->is_number() || !(opacity->get<double>() >= 0.0 && opacity->get<double>() <= 1.0)) {
      throw FilterError(watermark.origin + ": opacity " + opacity->dump() + " is not a number 0..1");
    }
    watermark.opacity = opacity->get<double>();
    d.erase(opacity);
  }
  // Refused here, before any page is read, with wmark-job's own words.
  try {
    (void)job_tool::JobFromJson(d);
  } catch (const job_tool::DescriptionError& error) {
    std::string lines;
    for (const std::string& line : error.lines()) lines += (lines.empty() ? "" : "; ") + line;
    throw FilterError(watermark.origin + ": " + lines);
  }
  return watermark;
}

}  // namespace

bool IsDescriptionName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
  });
}

std::optional<fs::path> FindQueueFile(const fs::path& folder, std::string_view queue) {
  const std::string wanted = std::string(queue) + ".json";
  std::vector<fs::path> found;
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) {
    if (error == std::errc::no_such_file_or_directory) return std::nullopt;
    throw FilterError("cannot read the folder " + folder.string() + ": " + error.message());
  }
  for (const fs::directory_entry& entry : entries) {
    if (SameOptionName(entry.path().filename().string(), wanted)) found.push_back(entry.path());
  }
  if (found.size() > 1) {
    std::sort(found.begin(), found.end());
    std::string names;
    for (const fs::path& path : found) names += (names.empty() ? "" : " and ") + path.string();
    throw FilterError("the queue " + JsonQuoted(std::string(queue)) + " has two files that differ only in case, " +
                      names + ", and queue names do not: remove one");
  }
  if (found.empty()) return std::nullopt;
  return found.front();
}

namespace {

// The text as words and facts, each as characters.
struct TextPiece {
  bool fact = false;
  std::u32string characters;
};

std::size_t Utf16Units(const std::u32string& characters) {
  std::size_t units = 0;
  for (char32_t c : characters) units += c >= 0x10000 ? 2 : 1;
  return units;
}

// A fact as data (see ExpandedText): no control or format characters, white
// space one space at a time and none at the ends, at most the record's
// units.
std::u32string FactCharacters(std::string_view fact) {
  std::u32string clean;
  bool space = false;
  while (!fact.empty()) {
    const char32_t c = NextCharacter(fact);
    if (u_isUWhiteSpace(static_cast<UChar32>(c))) {
      space = !clean.empty();
      continue;
    }
    const std::int8_t type = u_charType(static_cast<UChar32>(c));
    if (type == U_CONTROL_CHAR || type == U_FORMAT_CHAR) continue;
    if (space) clean += U' ';
    space = false;
    clean += c;
  }
  std::u32string fitting;
  std::size_t units = 0;
  for (char32_t c : clean) {
    units += c >= 0x10000 ? 2 : 1;
    if (units > kJobTextUnits) break;
    fitting += c;
  }
  return fitting;
}

std::vector<TextPiece> TextPieces(std::string_view text, const PrintJob& job, std::time_t now) {
  const std::map<char, std::string> facts = {
      {'u', job.user}, {'t', job.title}, {'j', job.jobId}, {'d', DateText(now)}};
  std::vector<TextPiece> pieces;
  auto words = [&]() -> std::u32string& {
    if (pieces.empty() || pieces.back().fact) pieces.push_back({false, {}});
    return pieces.back().characters;
  };
  while (!text.empty()) {
    if (text.size() >= 2 && text[0] == '%') {
      const char key = text[1];
      if (key == '%') {
        words() += U'%';
        text.remove_prefix(2);
        continue;
      }
      if (auto fact = facts.find(key); fact != facts.end()) {
        pieces.push_back({true, FactCharacters(fact->second)});
        text.remove_prefix(2);
        continue;
      }
    }
    words() += NextCharacter(text);
  }
  return pieces;
}

// The pieces with each fact longer than `cap` characters cut to that many
// and an ellipsis.
std::u32string Joined(const std::vector<TextPiece>& pieces, std::size_t cap, bool& cut) {
  std::u32string joined;
  for (const TextPiece& piece : pieces) {
    if (piece.fact && piece.characters.size() > cap) {
      joined += piece.characters.substr(0, cap);
      joined += U'\u2026';
      cut = true;
    } else {
      joined += piece.characters;
    }
  }
  return joined;
}

}  // namespace

std::size_t LongestFact(std::string_view text, const PrintJob& job, std::time_t now) {
  std::size_t longest = 0;
  for (const TextPiece& piece : TextPieces(text, job, now)) {
    if (piece.fact) longest = std::max(longest, piece.characters.size());
  }
  return longest;
}

std::string ExpandedText(std::string_view text, const PrintJob& job, std::time_t now, bool& cut,
                         std::size_t factCap) {
  const std::vector<TextPiece> pieces = TextPieces(text, job, now);
  std::size_t cap = std::min(factCap, LongestFact(text, job, now));
  cut = false;
  std::u32string joined = Joined(pieces, cap, cut);
  // The facts give way to the words in the record's units.
  while (Utf16Units(joined) > kJobTextUnits && cap > 0) {
    --cap;
    joined = Joined(pieces, cap, cut);
  }
  // Whole characters while they fit the record's units.
  std::string result;
  std::size_t units = 0;
  for (char32_t c : joined) {
    const std::size_t need = c >= 0x10000 ? 2 : 1;
    if (units + need > kJobTextUnits) {
      cut = true;
      break;
    }
    units += need;
    AppendUtf8(result, c);
  }
  return result;
}

std::vector<PrintWatermark> WatermarksForJob(const PrintJob& job, const fs::path& configDir, std::time_t now) {
  std::vector<PrintWatermark> watermarks;

  // Every wmark option is known, so that a misspelt one fails the job
  // instead of printing a watermark other than the one asked for.
  for (const auto& option : job.options) {
    const std::string& name = option.first;
    if (!SameOptionName(std::string_view(name).substr(0, 5), "wmark")) continue;
    const bool known = SameOptionName(name, "wmark") || SameOptionName(name, kPagesOption) ||
                       SameOptionName(name, kLayerOption) ||
                       std::any_of(kFieldOptions.begin(), kFieldOptions.end(),
                                   [&](const FieldOption& o) { return SameOptionName(o.option, name); });
    if (!known) throw FilterError("unknown option " + name + " (the options are " + OptionList() + ")");
  }

  CheckFolder(configDir, false);
  // Where and how the job's own watermark goes, refused before anything is
  // read.
  std::string pages = "all";
  bool under = false;
  if (auto given = job.options.find(kPagesOption); given != job.options.end()) {
    try {
      pages = job_tool::PageSelection::Parse(given->second).text();
    } catch (const job_tool::UsageError& error) {
      throw FilterError(std::string(kPagesOption) + ": " + error.what());
    }
  }
  if (auto given = job.options.find(kLayerOption); given != job.options.end()) {
    if (!SameOptionName(given->second, "over") && !SameOptionName(given->second, "under")) {
      throw FilterError(std::string(kLayerOption) + "=" + JsonQuoted(given->second) + " is neither over nor under");
    }
    under = SameOptionName(given->second, "under");
  }
  auto named = job.options.find("wmark");
  if (named != job.options.end() && NamesNone(named->second)) named = job.options.end();
  const bool fields = std::any_of(kFieldOptions.begin(), kFieldOptions.end(),
                                  [&](const FieldOption& o) { return job.options.count(o.option) > 0; });
  if (named != job.options.end() || fields) {
    Json description = Json::object();
    std::string origin = "job options";
    if (named != job.options.end()) {
      const std::string& name = named->second;
      if (!IsDescriptionName(name)) {
        throw FilterError("wmark=" + JsonQuoted(name) +
                          " is not a description name: a name is letters, digits, '.', '_' and '-', never a path");
      }
      const fs::path folder = configDir / "jobs";
      CheckFolder(folder, false);
      const fs::path path = folder / (name + ".json");
      const std::optional<std::string> text = ReadConfigFile(path, false);
      if (!text) throw FilterError("no description " + name + " (" + path.string() + ")");
      origin = "description " + name;
      description = ParsedDescription(*text, path.string());
    }
    for (const FieldOption& option : kFieldOptions) {
      if (auto given = job.options.find(option.option); given != job.options.end()) {
        description[std::string(option.field)] = OptionValue(option.field, given->second);
      }
    }
    if (fields) origin += named != job.options.end() ? " and job options" : "";
    watermarks.push_back(Prepared(origin, std::move(description), job, now));
    watermarks.back().pages = pages;
    watermarks.back().under = under;
  }

  // The queue's watermark is read from nothing the job names: no option
  // reaches it. A job sent to a class is printed by one of its printers:
  // the class's watermark and that printer's are both drawn.
  const fs::path queues = configDir / "queues";
  CheckFolder(configDir, true);
  CheckFolder(queues, true);
  std::vector<std::string> names = {job.queue};
  if (!job.queueClass.empty() && job.queueClass != job.queue) names.push_back(job.queueClass);
  for (const std::string& queue : names) {
    if (!IsDescriptionName(queue)) {
      throw FilterError("the queue's name " + JsonQuoted(queue) +
                        " cannot name its description file (letters, digits, '.', '_' and '-')");
    }
    const std::optional<fs::path> path = FindQueueFile(queues, queue);
    if (!path) continue;
    if (const std::optional<std::string> text = ReadConfigFile(*path, true)) {
      watermarks.push_back(Prepared("queue " + queue, ParsedDescription(*text, path->string()), job, now));
      watermarks.back().mandatory = true;
    }
  }
  return watermarks;
}

}  // namespace wmark::print

namespace wmark::print {

std::vector<OfferedDescription> OfferedDescriptions(const fs::path& configDir) {
  std::vector<OfferedDescription> offered;
  const fs::path folder = configDir / "jobs";
  CheckFolder(configDir, false);
  CheckFolder(folder, false);
  std::error_code error;
  if (!fs::is_directory(folder, error)) return offered;
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    const std::string file = entry.path().filename().string();
    if (!file.ends_with(".json")) continue;
    const std::string name = file.substr(0, file.size() - 5);
    if (IsDescriptionName(name)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  // A job of no one, for the check that the filter would draw it.
  const PrintJob nobody;
  for (const std::string& name : names) {
    OfferedDescription entry{name, name, ""};
    try {
      const fs::path path = folder / (name + ".json");
      const std::optional<std::string> text = ReadConfigFile(path, false);
      if (!text) continue;
      const Json description = ParsedDescription(*text, path.string());
      if (auto title = description.find("title"); title != description.end() && title->is_string() &&
                                                   !title->get<std::string>().empty()) {
        entry.title = title->get<std::string>();
      }
      (void)Prepared("description " + name, description, nobody, 0);
    } catch (const FilterError& refused) {
      entry.problem = refused.what();
    }
    offered.push_back(std::move(entry));
  }
  return offered;
}

}  // namespace wmark::print
