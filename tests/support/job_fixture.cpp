#include "support/job_fixture.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "job/little_endian.h"
#include "platform/portable/public/posix_entry.h"
#include "render/render_watermark.h"

extern char** environ;

namespace wmark::test {

// ------------------------------------------------------------ scratch
// The folders FreshDir made for the running test. A test that passes (or is
// skipped) leaves none of them behind; one that fails keeps them and names
// them, so that its files can be looked at.
namespace {

class ScratchFolders : public ::testing::EmptyTestEventListener {
 public:
  void Add(const std::filesystem::path& dir) {
    const std::lock_guard<std::mutex> lock(mutex_);
    folders_.push_back(dir);
  }

  void OnTestEnd(const ::testing::TestInfo& test) override {
    std::vector<std::filesystem::path> folders;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      // Taking the list leaves it empty for the next test and keeps the lock off the slow file
      // work below.
      folders.swap(folders_);
    }
    const bool failed = test.result() != nullptr && test.result()->Failed();
    for (const std::filesystem::path& dir : folders) {
      std::error_code error;
      // A test or RunProgram may have removed its folder already.
      if (!std::filesystem::exists(dir, error)) continue;
      if (failed) {
        std::printf("[ scratch  ] %s.%s kept its files in %s\n", test.test_suite_name(), test.name(), dir.c_str());
        continue;
      }
      // Some tests take write permission away from folders they make.
      for (const auto& entry : std::filesystem::recursive_directory_iterator(dir, error)) {
        // The iterator enters a folder only when it advances, so the permissions added here are in
        // place before it tries to open that folder.
        if (entry.is_directory(error)) {
          std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                       std::filesystem::perm_options::add, error);
        }
      }
      std::filesystem::remove_all(dir, error);
    }
  }

 private:
  std::mutex mutex_;
  std::vector<std::filesystem::path> folders_;
};

ScratchFolders& Scratch() {
  // Owned by GoogleTest's list of listeners once appended.
  static ScratchFolders* const scratch = [] {
    auto* listener = new ScratchFolders;
    ::testing::UnitTest::GetInstance()->listeners().Append(listener);
    return listener;
  }();
  return *scratch;
}

// Registered before the first test starts, whether or not it makes a folder.
[[maybe_unused]] const bool kScratchRegistered = (Scratch(), true);

}  // namespace

std::filesystem::path FreshDir(const std::string& name) {
  static std::atomic<int> counter{0};
  // The process id separates test processes running at once, the counter calls within one. A
  // folder left by an earlier process with the same id is cleared first.
  std::filesystem::path dir = std::filesystem::path(WMARK_TEST_TMP) /
                              (name + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  Scratch().Add(dir);
  return dir;
}

void WriteBytes(const std::filesystem::path& path, const void* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

void PutFile(const std::filesystem::path& path, const std::string& text, unsigned mode) {
  std::filesystem::create_directories(path.parent_path());
  WriteText(path, text);
  ::chmod(path.c_str(), static_cast<mode_t>(mode));
}

// In blocks: the outputs the process tests read are tens of megabytes, and
// a character at a time is slow under the sanitizers.
std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes;
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  // Each pass grows the buffer by one block and cuts it back to what was read. A 1.5 MiB file
  // takes two passes, and the short second read ends the loop. A file that cannot be opened gives
  // an empty result.
  while (in) {
    const std::size_t had = bytes.size();
    bytes.resize(had + kBlock);
    in.read(reinterpret_cast<char*>(bytes.data() + had), static_cast<std::streamsize>(kBlock));
    bytes.resize(had + static_cast<std::size_t>(in.gcount()));
  }
  return bytes;
}

void WriteJob(const std::filesystem::path& path, const WatermarkJob& job) {
  WriteBytes(path, job.bytes, sizeof job.bytes);
}

int RunWmark(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string program = WMARK_BINARY;
  argv.push_back(program.data());
  // argv needs writable char pointers, so the arguments are copied into strings that live past the
  // spawn.
  std::vector<std::string> copies = args;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RunWmarkWithFileSizeLimit(const std::vector<std::string>& args, unsigned long fileSizeLimit) {
  // Goes through RunWmarkWith, so the default 10 second timeout applies here too, and the output
  // is captured and dropped.
  RunOptions options;
  options.fileSizeLimit = fileSizeLimit;
  return RunWmarkWith(args, options).exitCode;
}

namespace {
constexpr uid_t kNobody = 65534;

// The child writes through an inherited descriptor that shares its file offset with this one, so
// after the run the offset stands at the end and reading has to start by going back to 0.
std::string ReadAll(int fd) {
  std::string all;
  char chunk[4096];
  ::lseek(fd, 0, SEEK_SET);
  for (ssize_t got; (got = ::read(fd, chunk, sizeof chunk)) > 0;) all.append(chunk, static_cast<std::size_t>(got));
  return all;
}
}  // namespace

RunOutcome RunWmarkWith(const std::vector<std::string>& args, const RunOptions& options) {
  RunOutcome outcome;
  std::vector<std::string> copies = args;
  std::string program = options.program.empty() ? std::string(WMARK_BINARY) : options.program;
  std::vector<char*> argv{program.data()};
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Both streams go to one unnamed file that the child inherits whoever it
  // runs as.
  FILE* printed = std::tmpfile();
  if (!printed) return outcome;
  // The test's environment with the row's variables in front (the first of
  // a name is the one a lookup finds).
  std::vector<std::string> environment = options.environment;
  for (char** variable = environ; *variable; ++variable) environment.emplace_back(*variable);
  std::vector<char*> envp;
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  const bool dropPrivileges = options.unprivileged && ::geteuid() == 0;

  // Only async-signal-safe calls between fork and exec: the test process may
  // have threads.
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = ::fileno(printed);
    ::dup2(fd, STDOUT_FILENO);
    ::dup2(fd, STDERR_FILENO);
    if (options.fileSizeLimit > 0) {
      // As `ulimit -f` sets it: a write past the limit raises SIGXFSZ unless
      // wmark itself keeps it from ending the process.
      const rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The order matters: groups and group id can be changed only while still root, so the user id
    // goes last. A failed step exits with 126 rather than run the program with root's rights.
    if (dropPrivileges && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
      _exit(126);
    }
    execve(program.c_str(), argv.data(), envp.data());
    // Reached only when execve fails. _exit leaves without running the exit handlers or flushing
    // the stdio buffers copied from the parent, and the caller sees exit code 127.
    _exit(127);
  }
  if (pid > 0) {
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.timeoutMs);
    pid_t done = 0;
    // WNOHANG makes waitpid return 0 while the child runs, so the loop checks the deadline about
    // every 2 ms. After the kill a blocking wait collects the child, so no zombie is left.
    while ((done = ::waitpid(pid, &status, WNOHANG)) == 0) {
      if (std::chrono::steady_clock::now() >= deadline) {
        ::kill(pid, SIGKILL);
        done = ::waitpid(pid, &status, 0);
        outcome.timedOut = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (done == pid && !outcome.timedOut && WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
  }
  outcome.printed = ReadAll(::fileno(printed));
  std::fclose(printed);
  return outcome;
}

bool UnprivilegedCanReach(const std::filesystem::path& path, const std::string& program) {
  const std::filesystem::path binary = program.empty() ? std::filesystem::path(WMARK_BINARY) : std::filesystem::path(program);
  auto searchable = [](const std::filesystem::path& dir) {
    struct stat info {};
    return ::stat(dir.c_str(), &info) == 0 && (info.st_mode & S_IXOTH) != 0;
  };
  for (const std::filesystem::path& place : {std::filesystem::absolute(path), std::filesystem::absolute(binary)}) {
    // For /a/b/out this checks /a/b, /a and /. The parent of / is / itself, so without the break
    // at the root the loop would not end.
    for (std::filesystem::path dir = place.parent_path(); !dir.empty(); dir = dir.parent_path()) {
      if (!searchable(dir)) return false;
      if (dir == dir.root_path()) break;
    }
  }
  return searchable(binary);
}

bool LeasesWork(const std::string& dir) {
  const std::string probe = dir + "/lease-probe";
  const int fd = ::open(probe.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool granted = ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
  if (granted) ::fcntl(fd, F_SETLEASE, F_UNLCK);
  ::close(fd);
  ::unlink(probe.c_str());
  return granted;
}

// The rows carry no padding, so 2 x 2 pixels need 40 + 12 = 52 bytes; further bytes are ignored.
// The bitmap is written only after the checks pass, so a refused file leaves it as it was.
bool DecodeOutput(const std::vector<std::uint8_t>& file, Bitmap* bitmap) {
  if (file.size() < 40) return false;
  auto le32 = [&](std::size_t at) { return static_cast<std::int32_t>(LoadLE32(file.data() + at)); };
  const int width = le32(4);
  const int height = le32(8);
  if (le32(0) != 40 || width < 0 || height < 0) return false;
  const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
  if (file.size() < 40 + size) return false;
  bitmap->width = width;
  bitmap->height = height;
  bitmap->pixels.assign(file.begin() + 40, file.begin() + 40 + static_cast<std::ptrdiff_t>(size));
  return true;
}

Bitmap RenderInProcess(WatermarkJob* job) {
  const std::filesystem::path out = FreshDir("render") / "out.dib";
  const std::u16string path = wmark::portable::Utf16FromPathBytes(out.string());
  RenderWatermark(job, reinterpret_cast<LPCWSTR>(path.c_str()));
  Bitmap bitmap;
  // When the render leaves no readable file, the bitmap stays at 0 x 0 with no pixels, and At must
  // not be called on it.
  DecodeOutput(ReadBytes(out), &bitmap);
  return bitmap;
}

}  // namespace wmark::test
