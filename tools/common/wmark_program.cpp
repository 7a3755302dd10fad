#include "common/wmark_program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "common/output_bitmap.h"
#include "common/tool_files.h"

extern char** environ;

namespace wmark::job_tool {
namespace {

// posix_spawn's file actions, released on every path out.
class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
};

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

std::unique_ptr<WmarkBitmap> RunWmark(const std::filesystem::path& program, const WatermarkJob& job,
                                      const std::string& name) {
  TemporaryFile record("wmark-job-record");
  TemporaryFile output("wmark-job-output");
  WriteOutput(record.path().string(),
              std::string_view(reinterpret_cast<const char*>(job.bytes), kWatermarkJobSize));

  // wmark prints nothing of its own; its streams go nowhere, so that neither
  // a document on this program's standard output nor its one-line messages
  // can be mixed with anything a library or the loader might print.
  FileActions actions;
  for (int fd = 0; fd <= 2; ++fd) {
    posix_spawn_file_actions_addopen(actions.get(), fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  std::string programPath = program.string();
  std::string jobPath = record.path().string();
  std::string outPath = output.path().string();
  std::vector<char*> argv{programPath.data(), jobPath.data(), outPath.data(), nullptr};
  pid_t pid = 0;
  if (const int failed = ::posix_spawn(&pid, programPath.c_str(), actions.get(), nullptr, argv.data(), environ);
      failed != 0) {
    throw FileError(name + ": cannot start " + programPath + ": " + std::strerror(failed));
  }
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
  // wmark ends with 0 also when it could not write its output: the bitmap
  // itself is the report.
  // The mapping outlives the file's name: it is removed with `output`.
  return MapBitmapFile(output.path(), name);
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
