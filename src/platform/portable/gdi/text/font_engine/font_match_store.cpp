// The font mapper's answers kept between processes (see font_match_store.h).
//
// The file is text, a record a line, every field escaped so that names and
// paths with spaces or any other bytes survive:
//
//   wmark-font-matches 1
//   fontconfig 21401
//   env FC_LANG -                      (unset; "=..." for a value)
//   stat PATH DEV INO MODE SIZE MTIME_S MTIME_NS CTIME_S CTIME_NS
//   absent PATH
//   face REQUEST FILE INDEX FAMILY STYLE CHARSET
//   none REQUEST
//   end
//
// The answers are only as good as the stamps: a file is taken only when its
// first line, fontconfig's version, every environment variable and every
// status are what this process sees, and its last line is "end".
#include "platform/portable/gdi/text/font_engine/font_match_store.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string_view>
#include <vector>

namespace wmark::portable {
namespace {

constexpr std::string_view kFirstLine = "wmark-font-matches 1";
constexpr const char* kFileName = "font-matches";
// A store that grows past this (a fuzzer's worth of face names) starts again
// from the answers of the process that writes it.
constexpr std::size_t kMostBytes = std::size_t{256} << 10;

// What fontconfig reads from the environment: where its configuration is,
// the user's folders its configuration names, the languages it prefers, and
// the desktop its rules may test.
constexpr std::array kEnvironment = {
    "FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT", "FC_LANG",         "LC_ALL",
    "LC_CTYPE",        "LANG",            "HOME",               "XDG_CONFIG_HOME", "XDG_DATA_HOME",
    "XDG_CACHE_HOME",  "XDG_CURRENT_DESKTOP",
};

struct Store {
  bool on = false;
  std::string folder;
  bool read = false;
  bool valid = false;
  bool changed = false;
  std::map<std::string, std::optional<MatchedFace>> answers;
  std::set<std::string> ownRequests;  // the requests this process worked out
};

Store& TheStore() {
  static Store store;
  return store;
}

// ------------------------------------------------------------------ fields
std::string Escaped(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "=";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F || byte == '%') {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> Unescaped(std::string_view field) {
  if (field.empty() || field.front() != '=') return std::nullopt;
  std::string out;
  for (std::size_t i = 1; i < field.size(); ++i) {
    if (field[i] != '%') {
      out += field[i];
      continue;
    }
    if (i + 2 >= field.size()) return std::nullopt;
    const int high = HexValue(field[i + 1]);
    const int low = HexValue(field[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  while (!line.empty()) {
    const std::size_t space = line.find(' ');
    fields.push_back(line.substr(0, space));
    if (space == std::string_view::npos) break;
    line.remove_prefix(space + 1);
  }
  return fields;
}

std::optional<long long> Number(std::string_view field) {
  if (field.empty() || field.size() > 20) return std::nullopt;
  const std::string text{field};
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || end != text.c_str() + text.size()) return std::nullopt;
  return value;
}

// ------------------------------------------------------------------ stamps
std::string EnvironmentLine(const char* name) {
  const char* value = std::getenv(name);
  return std::string{"env "} + name + ' ' + (value ? Escaped(value) : std::string{"-"});
}

std::string StatusLine(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return "absent " + Escaped(path);
  std::ostringstream line;
  line << "stat " << Escaped(path) << ' ' << status.st_dev << ' ' << status.st_ino << ' ' << status.st_mode << ' '
       << status.st_size << ' ' << status.st_mtim.tv_sec << ' ' << status.st_mtim.tv_nsec << ' '
       << status.st_ctim.tv_sec << ' ' << status.st_ctim.tv_nsec;
  return line.str();
}

std::string Absolute(const char* value) { return value && value[0] == '/' ? std::string{value} : std::string{}; }

// The user's configuration places, present or not: a file or folder made
// there later changes what the configuration says.
std::vector<std::string> UserPlaces() {
  std::vector<std::string> places;
  const std::string home = Absolute(std::getenv("HOME"));
  std::string config = Absolute(std::getenv("XDG_CONFIG_HOME"));
  if (config.empty() && !home.empty()) config = home + "/.config";
  std::string data = Absolute(std::getenv("XDG_DATA_HOME"));
  if (data.empty() && !home.empty()) data = home + "/.local/share";
  if (!config.empty()) {
    for (const char* leaf : {"", "/fontconfig", "/fontconfig/fonts.conf", "/fontconfig/conf.d"}) {
      places.push_back(config + leaf);
    }
  }
  if (!home.empty()) {
    for (const char* leaf : {"/.fonts.conf", "/.fonts.conf.d", "/.fonts"}) places.push_back(home + leaf);
  }
  if (!data.empty()) places.push_back(data + "/fonts");
  return places;
}

void AddAll(std::set<std::string>& paths, FcStrList* list) {
  if (!list) return;
  while (FcChar8* path = FcStrListNext(list)) paths.insert(reinterpret_cast<const char*>(path));
  FcStrListDone(list);
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string{"/"} : path.substr(0, slash);
}

// Everything the answers of this configuration were worked out from.
std::vector<std::string> Stamps(FcConfig* config) {
  std::vector<std::string> lines;
  lines.push_back("fontconfig " + std::to_string(FcGetVersion()));
  const char* program = program_invocation_short_name;
  lines.push_back(std::string{"env PROGRAM "} + Escaped(program ? program : ""));
  for (const char* name : kEnvironment) lines.push_back(EnvironmentLine(name));
  std::set<std::string> paths;
  std::set<std::string> files;
  AddAll(files, FcConfigGetConfigFiles(config));
  // The file the configuration starts from, present or not. (Of this
  // configuration: fontconfig's FcConfigFilename would load a default one.)
  if (FcChar8* main = FcConfigGetFilename(config, nullptr)) {
    files.insert(reinterpret_cast<const char*>(main));
    FcStrFree(main);
  }
  for (const std::string& file : files) {
    paths.insert(file);
    paths.insert(FolderOf(file));
  }
  AddAll(paths, FcConfigGetConfigDirs(config));
  AddAll(paths, FcConfigGetFontDirs(config));
  for (std::string& place : UserPlaces()) paths.insert(std::move(place));
  for (const std::string& path : paths) lines.push_back(StatusLine(path));
  return lines;
}

bool StampHolds(std::string_view line, const std::vector<std::string_view>& fields) {
  if (fields[0] == "fontconfig") return line == "fontconfig " + std::to_string(FcGetVersion());
  if (fields[0] == "env") {
    if (fields.size() != 3) return false;
    if (fields[1] == "PROGRAM") {
      const char* program = program_invocation_short_name;
      return fields[2] == Escaped(program ? program : "");
    }
    for (const char* name : kEnvironment) {
      if (fields[1] == name) return line == EnvironmentLine(name);
    }
    return false;
  }
  if (fields.size() < 2) return false;
  const std::optional<std::string> path = Unescaped(fields[1]);
  return path && line == StatusLine(*path);
}

// ----------------------------------------------------------------- answers
std::optional<MatchedFace> FaceOf(const std::vector<std::string_view>& fields) {
  if (fields.size() != 7) return std::nullopt;
  const std::optional<std::string> file = Unescaped(fields[2]);
  const std::optional<long long> index = Number(fields[3]);
  const std::optional<std::string> family = Unescaped(fields[4]);
  const std::optional<std::string> style = Unescaped(fields[5]);
  const std::optional<long long> charSet = Number(fields[6]);
  if (!file || file->empty() || !index || *index < 0 || *index > 0xFFFF || !family || !style || !charSet ||
      *charSet < 0 || *charSet > 255) {
    return std::nullopt;
  }
  MatchedFace face;
  face.file = *file;
  face.index = static_cast<int>(*index);
  face.family = *family;
  face.familyName = Utf16FromUtf8(face.family);
  face.style = *style;
  face.charSet = static_cast<BYTE>(*charSet);
  return face;
}

std::string AnswerLine(const std::string& request, const std::optional<MatchedFace>& face) {
  if (!face) return "none " + Escaped(request);
  return "face " + Escaped(request) + ' ' + Escaped(face->file) + ' ' + std::to_string(face->index) + ' ' +
         Escaped(face->family) + ' ' + Escaped(face->style) + ' ' + std::to_string(face->charSet);
}

std::string FilePath(const Store& store) { return store.folder + '/' + kFileName; }

// The file's text, when it is the user's own regular file that nobody else
// may write and of a sensible size.
std::optional<std::string> ReadOwnFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> text;
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid() &&
      (status.st_mode & (S_IWGRP | S_IWOTH)) == 0 && static_cast<std::uint64_t>(status.st_size) <= kMostBytes) {
    std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    if (done == bytes.size()) text = std::move(bytes);
  }
  ::close(fd);
  return text;
}

// The answers of a file whose every stamp holds; nothing otherwise.
std::optional<std::map<std::string, std::optional<MatchedFace>>> ValidAnswers(std::string_view text) {
  std::map<std::string, std::optional<MatchedFace>> answers;
  bool first = true;
  bool ended = false;
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    if (newline == std::string_view::npos) return std::nullopt;
    const std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline + 1);
    if (ended) return std::nullopt;
    if (first) {
      if (line != kFirstLine) return std::nullopt;
      first = false;
      continue;
    }
    const std::vector<std::string_view> fields = Fields(line);
    if (fields.empty()) return std::nullopt;
    if (fields[0] == "end") {
      ended = true;
    } else if (fields[0] == "face" || fields[0] == "none") {
      const std::optional<std::string> request = fields.size() >= 2 ? Unescaped(fields[1]) : std::nullopt;
      if (!request) return std::nullopt;
      if (fields[0] == "none") {
        if (fields.size() != 2) return std::nullopt;
        answers[*request] = std::nullopt;
      } else {
        std::optional<MatchedFace> face = FaceOf(fields);
        if (!face) return std::nullopt;
        answers[*request] = std::move(face);
      }
    } else if (fields[0] == "fontconfig" || fields[0] == "env" || fields[0] == "stat" || fields[0] == "absent") {
      if (!StampHolds(line, fields)) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  if (!ended) return std::nullopt;
  return answers;
}

void Read(Store& store) {
  if (store.read) return;
  store.read = true;
  if (!store.on || store.folder.empty()) return;
  const std::optional<std::string> text = ReadOwnFile(FilePath(store));
  if (!text) return;
  auto answers = ValidAnswers(*text);
  if (!answers) return;
  store.answers = std::move(*answers);
  store.valid = true;
}

// The folder, made private when it is new; false when it cannot be had.
bool MakeFolder(const std::string& folder) {
  if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) return true;
  if (errno != ENOENT) return false;
  // The cache folder itself may not exist yet (~/.cache on a new account).
  const std::string parent = FolderOf(folder);
  if (parent == folder || ::mkdir(parent.c_str(), 0700) != 0) return false;
  return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

void UseFontMatchStore(const std::string& folder) {
  Store& store = TheStore();
  store.on = true;
  store.folder = folder;
  if (store.folder.empty()) {
    const std::string cache = Absolute(std::getenv("XDG_CACHE_HOME"));
    const std::string home = Absolute(std::getenv("HOME"));
    if (!cache.empty()) {
      store.folder = cache + "/wmark";
    } else if (!home.empty()) {
      store.folder = home + "/.cache/wmark";
    }
  }
}

bool FontMatchStoreValid() {
  Store& store = TheStore();
  Read(store);
  return store.valid;
}

std::optional<std::optional<MatchedFace>> StoredFontMatch(const std::string& request) {
  Store& store = TheStore();
  Read(store);
  if (!store.valid) return std::nullopt;
  const auto it = store.answers.find(request);
  if (it == store.answers.end()) return std::nullopt;
  return it->second;
}

void KeepFontMatch(const std::string& request, const std::optional<MatchedFace>& face) {
  Store& store = TheStore();
  if (!store.on) return;
  Read(store);
  store.answers[request] = face;
  store.ownRequests.insert(request);
  store.changed = true;
}

void SaveFontMatches(FcConfig* config) {
  Store& store = TheStore();
  if (!store.on || !store.changed || !config || store.folder.empty()) return;
  store.changed = false;
  std::string text{kFirstLine};
  text += '\n';
  for (const std::string& line : Stamps(config)) text += line + '\n';
  std::string answers;
  for (const auto& [request, face] : store.answers) answers += AnswerLine(request, face) + '\n';
  if (text.size() + answers.size() > kMostBytes) {
    // Too many: this process's own answers are the likeliest to be asked
    // for again.
    answers.clear();
    for (const auto& [request, face] : store.answers) {
      if (store.ownRequests.contains(request)) answers += AnswerLine(request, face) + '\n';
    }
  }
  text += answers;
  text += "end\n";
  if (text.size() > kMostBytes || !MakeFolder(store.folder)) return;
  std::string temporary = FilePath(store) + ".XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return;
  const bool written = WriteAll(fd, text);
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || ::rename(temporary.c_str(), FilePath(store).c_str()) != 0) {
    ::unlink(temporary.c_str());
    return;
  }
  // What was just written holds for this process from now on.
  store.valid = true;
}

}  // namespace wmark::portable
