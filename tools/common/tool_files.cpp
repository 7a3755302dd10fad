#include "common/tool_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <fstream>
#include <vector>

namespace wmark::job_tool {
namespace {

std::string Reason() { return std::strerror(errno); }

// Writes everything or reports why not.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// A descriptor closed on every path out.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  [[nodiscard]] int get() const { return fd_; }
  [[nodiscard]] bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// A fresh file beside the one `path` names, to be renamed over it once it is
// whole: beside the file a symbolic link names, so that the link stays a
// link, and with the permissions an ordinary new file gets, not mkstemp's
// private ones.
struct Replacement {
  std::filesystem::path target;
  std::string temporary;
  int fd = -1;
};

Replacement ReplacementFor(const std::string& path) {
  Replacement replacement;
  replacement.target = path;
  std::error_code error;
  if (std::filesystem::is_symlink(replacement.target, error)) {
    std::filesystem::path named = std::filesystem::canonical(replacement.target, error);
    if (!error) replacement.target = std::move(named);
  }
  const std::filesystem::path& target = replacement.target;
  const std::filesystem::path directory = target.has_parent_path() ? target.parent_path() : ".";
  std::string hidden = ".";
  hidden += target.filename().string();
  hidden += ".XXXXXX";
  const std::string pattern = (directory / hidden).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  replacement.fd = ::mkstemp(name.data());
  if (replacement.fd < 0) throw FileError("cannot write " + ShownPath(path) + ": " + Reason());
  replacement.temporary = name.data();
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (::fchmod(replacement.fd, 0666 & ~mask) != 0) {
    const std::string why = Reason();
    ::close(replacement.fd);
    std::remove(replacement.temporary.c_str());
    throw FileError("cannot write " + ShownPath(path) + ": " + why);
  }
  return replacement;
}

}  // namespace

std::string ReadInput(const std::string& path) { return ReadInput(path, std::string().max_size() - 1); }

std::string ReadInput(const std::string& path, std::size_t most) {
  auto readFrom = [most](std::istream& in) {
    std::string bytes;
    std::array<char, 1 << 16> buffer{};
    while (bytes.size() <= most && in) {
      const std::size_t want = std::min(buffer.size(), most + 1 - bytes.size());
      in.read(buffer.data(), static_cast<std::streamsize>(want));
      bytes.append(buffer.data(), static_cast<std::size_t>(in.gcount()));
    }
    return bytes;
  };
  if (path == "-") {
    std::string bytes = readFrom(std::cin);
    if (std::cin.bad()) throw FileError("cannot read standard input");
    return bytes;
  }
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) throw FileError("cannot read " + ShownPath(path) + ": it is a directory");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw FileError("cannot read " + ShownPath(path) + ": " + Reason());
  std::string bytes = readFrom(in);
  if (in.bad()) throw FileError("cannot read " + ShownPath(path) + ": " + Reason());
  return bytes;
}

void WriteOutput(const std::string& path, std::string_view bytes) {
  if (path == "-") {
    std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::cout.flush();
    if (!std::cout) throw FileError("cannot write standard output");
    return;
  }
  // What is not a regular file (a device such as /dev/null, a pipe, a
  // directory) is written where it is: a file renamed over it would put a
  // regular file in its place.
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
    Descriptor fd(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    bool done = fd.get() >= 0 && WriteAll(fd.get(), bytes);
    const std::string reason = done ? std::string() : Reason();
    done = fd.get() >= 0 && fd.Close() && done;
    if (!done) throw FileError("cannot write " + ShownPath(path) + ": " + (reason.empty() ? Reason() : reason));
    return;
  }
  const Replacement replacement = ReplacementFor(path);
  Descriptor fd(replacement.fd);
  bool done = WriteAll(fd.get(), bytes);
  const std::string reason = done ? std::string() : Reason();
  done = fd.Close() && done;
  if (done && std::rename(replacement.temporary.c_str(), replacement.target.c_str()) == 0) return;
  const std::string why = reason.empty() ? Reason() : reason;
  std::remove(replacement.temporary.c_str());
  throw FileError("cannot write " + ShownPath(path) + ": " + why);
}

TemporaryFile::TemporaryFile(const std::string& stem) {
  std::string pattern = (std::filesystem::temp_directory_path() / (stem + ".XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  Descriptor fd(::mkstemp(name.data()));
  if (fd.get() < 0) throw FileError("cannot make a temporary file in " + pattern + ": " + Reason());
  path_ = name.data();
}

TemporaryFile::~TemporaryFile() {
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

namespace {

// A stream over a descriptor, closed on every path out; the file it names is
// removed unless Keep is called.
class StreamFile {
 public:
  StreamFile(int fd, std::string removeOnFailure) : path_(std::move(removeOnFailure)) {
    file_ = fd >= 0 ? ::fdopen(fd, "w+b") : nullptr;
    if (!file_ && fd >= 0) ::close(fd);
  }
  ~StreamFile() {
    if (file_) std::fclose(file_);
    if (!path_.empty()) std::remove(path_.c_str());
  }
  StreamFile(const StreamFile&) = delete;
  StreamFile& operator=(const StreamFile&) = delete;
  [[nodiscard]] std::FILE* get() const { return file_; }
  // Flushes and closes the stream; false, with errno set, when a write failed.
  [[nodiscard]] bool Close() {
    std::FILE* file = file_;
    file_ = nullptr;
    const bool written = std::fflush(file) == 0 && !std::ferror(file);
    const int saved = errno;
    const bool closed = std::fclose(file) == 0;
    if (!written) errno = saved;
    return written && closed;
  }
  void Keep() { path_.clear(); }

 private:
  std::FILE* file_ = nullptr;
  std::string path_;
};

// Copies what `from` holds, from its start, to `fd`.
bool CopyTo(std::FILE* from, int fd) {
  if (std::fflush(from) != 0 || std::fseek(from, 0, SEEK_SET) != 0) return false;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), from);
    if (got > 0 && !WriteAll(fd, std::string_view(buffer.data(), got))) return false;
    if (got < buffer.size()) return !std::ferror(from);
  }
}

}  // namespace

void WriteOutputBy(const std::string& path, const std::function<void(std::FILE*)>& write) {
  struct stat status {};
  const bool inPlace = path == "-" || (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode));
  if (inPlace) {
    // An unnamed file: removed from its folder at once, gone when closed.
    std::string pattern = (std::filesystem::temp_directory_path() / "wmark-job-output.XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) throw FileError("cannot make a temporary file in " + pattern + ": " + Reason());
    ::unlink(name.data());
    StreamFile scratch(fd, {});
    if (!scratch.get()) throw FileError("cannot write " + DisplayName(path) + ": " + Reason());
    write(scratch.get());
    if (path == "-") {
      std::cout.flush();
      if (!CopyTo(scratch.get(), STDOUT_FILENO)) throw FileError("cannot write standard output: " + Reason());
      return;
    }
    Descriptor out(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    bool done = out.get() >= 0 && CopyTo(scratch.get(), out.get());
    const std::string reason = done ? std::string() : Reason();
    done = out.get() >= 0 && out.Close() && done;
    if (!done) throw FileError("cannot write " + ShownPath(path) + ": " + (reason.empty() ? Reason() : reason));
    return;
  }
  const Replacement replacement = ReplacementFor(path);
  StreamFile file(replacement.fd, replacement.temporary);
  if (!file.get()) throw FileError("cannot write " + ShownPath(path) + ": " + Reason());
  write(file.get());
  if (!file.Close()) throw FileError("cannot write " + ShownPath(path) + ": " + Reason());
  if (std::rename(replacement.temporary.c_str(), replacement.target.c_str()) != 0) {
    throw FileError("cannot write " + ShownPath(path) + ": " + Reason());
  }
  file.Keep();
}

}  // namespace wmark::job_tool
