#include "common/wmark_program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>
#include <cstring>
#include <system_error>
#include <vector>

#include "common/output_bitmap.h"
#include "common/tool_files.h"

extern char** environ;

namespace wmark::job_tool {
namespace {

// The file mapped whole: the bitmap's pages are the page cache's own, with
// no copy and no fresh memory to clear. A file of zero bytes maps to none.
std::unique_ptr<WmarkBitmap> MapBitmapFile(const std::filesystem::path& path, const std::string& name) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat status {};
  void* start = MAP_FAILED;
  if (::fstat(fd, &status) == 0 && status.st_size > 0) {
    start = ::mmap(nullptr, static_cast<std::size_t>(status.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  }
  const int error = errno;
  ::close(fd);
  if (status.st_size <= 0) return nullptr;
  if (start == MAP_FAILED) throw FileError(name + ": cannot read the bitmap wmark wrote: " + std::strerror(error));
  return std::make_unique<WmarkBitmap>(start, static_cast<std::size_t>(status.st_size));
}

}  // namespace

std::filesystem::path WmarkProgram() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) throw FileError("cannot find wmark: where this program lives is unknown (" + error.message() + ")");
  // bin/wmark beside bin/wmark-job, and from a command's program in
  // lib/wmark the same bin/wmark.
  const std::filesystem::path beside = self.parent_path() / "wmark";
  const std::filesystem::path fromPart = self.parent_path().parent_path().parent_path() / "bin" / "wmark";
  for (const std::filesystem::path& program : {beside, fromPart}) {
    if (::access(program.c_str(), X_OK) == 0) return program;
  }
  throw FileError("cannot find wmark: there is no program " + beside.string() + " beside " + self.string());
}

WmarkBitmap::~WmarkBitmap() { ::munmap(start_, size_); }

namespace {

// A file in memory for wmark to read its record from or write its bitmap
// to: it has no name in any folder, so nothing is left behind whatever
// happens, and nothing of it reaches a disk. Its descriptor is kept above
// the three standard ones and the two wmark is given, so that handing it to
// wmark at 3 or 4 is a real copy that drops close-on-exec.
class MemoryFile {
 public:
  explicit MemoryFile(const char* what) {
    const int fd = ::memfd_create(what, MFD_CLOEXEC);
    if (fd < 0) return;
    fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    ::close(fd);
  }
  ~MemoryFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  [[nodiscard]] bool Valid() const { return fd_ >= 0; }
  [[nodiscard]] int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

bool WriteAll(int fd, const std::uint8_t* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t wrote = ::write(fd, bytes, size);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    bytes += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
  return true;
}

// The descriptor mapped whole, as MapBitmapFile maps a file.
std::unique_ptr<WmarkBitmap> MapBitmapDescriptor(int fd, const std::string& name) {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || status.st_size <= 0) return nullptr;
  void* start = ::mmap(nullptr, static_cast<std::size_t>(status.st_size), PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
  if (start == MAP_FAILED) {
    throw FileError(name + ": cannot read the bitmap wmark wrote: " + std::strerror(errno));
  }
  return std::make_unique<WmarkBitmap>(start, static_cast<std::size_t>(status.st_size));
}

// Runs `argv` with its standard streams on /dev/null and `handed` (pairs of
// this process's descriptor and the child's) given to it, and waits for it.
void RunToEnd(std::vector<char*> argv, const std::vector<std::pair<int, int>>& handed, const std::string& name) {
  // wmark prints nothing of its own; its streams go nowhere, so that neither
  // a document on this program's standard output nor its one-line messages
  // can be mixed with anything a library or the loader might print. It ends
  // with this program however this one ends (the parent-death signal, which
  // a spawn cannot set), so that a killed stamp leaves no render running;
  // between the fork and the exec only calls that are safe there.
  argv.push_back(nullptr);
  const std::string programPath = argv[0];
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0 || ::dup2(null, 2) < 0) ::_exit(127);
    for (const auto& [mine, theirs] : handed) {
      if (::dup2(mine, theirs) < 0) ::_exit(127);
    }
    ::execve(argv[0], argv.data(), environ);
    ::_exit(127);
  }
  if (pid < 0) throw FileError(name + ": cannot start " + programPath + ": " + std::strerror(errno));
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw FileError(name + ": lost " + programPath + ": " + std::strerror(errno));
  }
  if (WIFSIGNALED(status)) {
    throw FileError(name + ": " + programPath + " was ended by signal " + std::to_string(WTERMSIG(status)) + " (" +
                    ::strsignal(WTERMSIG(status)) + ")");
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw FileError(name + ": " + programPath + " ended with exit code " + std::to_string(WEXITSTATUS(status)));
  }
}

}  // namespace

std::unique_ptr<WmarkBitmap> RunWmark(const std::filesystem::path& program, const WatermarkJob& job,
                                      const std::string& name) {
  std::string programPath = program.string();
  // The record and the bitmap in memory files that wmark opens by the names
  // /proc gives them in its own process: the bitmap is read where wmark
  // wrote it, with no file on any disk between the two. Where the system
  // has no memory files, temporary files do the same through TMPDIR.
  MemoryFile record("wmark-job-record");
  MemoryFile output("wmark-job-output");
  if (record.Valid() && output.Valid() && WriteAll(record.fd(), job.bytes, kWatermarkJobSize)) {
    std::string jobPath = "/proc/self/fd/3";
    std::string outPath = "/proc/self/fd/4";
    RunToEnd({programPath.data(), jobPath.data(), outPath.data()}, {{record.fd(), 3}, {output.fd(), 4}}, name);
    // wmark ends with 0 also when it could not write its output: the bitmap
    // itself is the report.
    return MapBitmapDescriptor(output.fd(), name);
  }
  TemporaryFile recordFile("wmark-job-record");
  TemporaryFile outputFile("wmark-job-output");
  WriteOutput(recordFile.path().string(),
              std::string_view(reinterpret_cast<const char*>(job.bytes), kWatermarkJobSize));
  std::string jobPath = recordFile.path().string();
  std::string outPath = outputFile.path().string();
  RunToEnd({programPath.data(), jobPath.data(), outPath.data()}, {}, name);
  // The mapping outlives the file's name: it is removed with `outputFile`.
  return MapBitmapFile(outputFile.path(), name);
}

std::unique_ptr<WmarkBitmap> BitmapFromWmark(const std::filesystem::path& program, const WatermarkJob& job,
                                             const std::string& name) {
  const std::string programPath = program.string();
  std::unique_ptr<WmarkBitmap> bitmap = RunWmark(program, job, name);
  if (!bitmap) {
    throw FileError(name + ": " + programPath + " wrote no bitmap (a canvas too large for the memory it had?)");
  }
  (void)ReadDib(bitmap->bytes(), name + " as drawn by " + programPath);
  return bitmap;
}

}  // namespace wmark::job_tool
