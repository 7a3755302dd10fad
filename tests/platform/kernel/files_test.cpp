// Files: dispositions and their last error, paths that are not files, reads
// that arrive in pieces, FIFOs with nobody at the other end, the file pointer
// and end of file, and share mode 0 against real second processes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/portable/public/posix_entry.h"
#include "support/job_fixture.h"

extern char** environ;

namespace {

using wmark::portable::Utf16FromPathBytes;

HANDLE Open(const std::string& path, DWORD access, DWORD disposition, DWORD share = 0) {
  return CreateFileW(Utf16FromPathBytes(path).c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

void WriteWhole(const std::string& path, const std::string& content) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  ::close(fd);
}

std::string ReadWhole(const std::string& path) {
  std::string content;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "<missing>";
  char chunk[4096];
  for (ssize_t got; (got = ::read(fd, chunk, sizeof chunk)) > 0;) content.append(chunk, static_cast<std::size_t>(got));
  ::close(fd);
  return content;
}

long long SizeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

// A fresh directory of its own for each test, removed afterwards.
class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(WMARK_TEST_TMP);
    std::string pattern = std::string(WMARK_TEST_TMP) + "/files-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  [[nodiscard]] std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  std::string dir_;
};

TEST_F(Files, DispositionsReportWhetherTheFileExisted) {
  struct Case {
    DWORD disposition;
    bool existsBefore;
    bool opens;
    DWORD error;
    std::string contentAfter;
  };
  const Case cases[] = {
      {OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},  // opened, not truncated
      {CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
      {CREATE_NEW, false, true, ERROR_SUCCESS, ""},
      {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
      {OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
      {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, "<missing>"},
      {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
  };
  int row = 0;
  for (const Case& c : cases) {
    const std::string path = Path("file" + std::to_string(row++));
    if (c.existsBefore) WriteWhole(path, "old");
    SetLastError(12345);
    const HANDLE file = Open(path, GENERIC_WRITE, c.disposition);
    EXPECT_EQ(GetLastError(), c.error) << "disposition " << c.disposition << ", existed " << c.existsBefore;
    EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opens) << "disposition " << c.disposition;
    if (file != INVALID_HANDLE_VALUE) {
      EXPECT_NE(file, nullptr);
      EXPECT_TRUE(CloseHandle(file));
    }
    EXPECT_EQ(ReadWhole(path), c.contentAfter) << "disposition " << c.disposition;
  }
}

TEST_F(Files, OnlyFilesOpen) {
  ASSERT_EQ(::mkdir(Path("dir").c_str(), 0755), 0);
  struct Case {
    std::string path;
    DWORD access;
    DWORD disposition;
    DWORD error;
  };
  const Case cases[] = {
      {Path("no-such-dir/out.bmp"), GENERIC_WRITE, OPEN_ALWAYS, ERROR_PATH_NOT_FOUND},
      {Path("no-such-dir/job.bin"), GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
      {Path("dir"), GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},
      {Path("dir"), GENERIC_WRITE, OPEN_ALWAYS, ERROR_ACCESS_DENIED},
      {Path("dir/"), GENERIC_WRITE, CREATE_ALWAYS, ERROR_ACCESS_DENIED},
      {"", GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(Open(c.path, c.access, c.disposition), INVALID_HANDLE_VALUE) << c.path;
    EXPECT_EQ(GetLastError(), c.error) << c.path;
  }
  EXPECT_FALSE(std::filesystem::exists(Path("no-such-dir"))) << "a failed open creates nothing";

  const WCHAR loneSurrogate[] = {u'a', 0xD800, 0};
  EXPECT_EQ(CreateFileW(loneSurrogate, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
}

// A pipe delivers the record in pieces, and the reader is interrupted by a
// signal between them; ReadFile must still return the whole request.
std::atomic<int> signalsTaken{0};
void NoteSignal(int) { signalsTaken.fetch_add(1); }

// Whether thread `tid` of this process is waiting in read(2) now, as the
// kernel tells it.
bool BlockedInRead(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long number = -1;
  return static_cast<bool>(in >> number) && number == SYS_read;
}

// Waits until `done` holds, for 10 s at most; whether it held.
template <typename Condition>
bool Eventually(Condition done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST_F(Files, ReadFillsTheRequestFromAPipeThatDeliversInPieces) {
  const std::string fifo = Path("job.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string record(3456, '\0');
  for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<char>('A' + i % 23);

  struct sigaction interrupting {};
  interrupting.sa_handler = NoteSignal;  // no SA_RESTART: blocked reads fail with EINTR
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGUSR1, &interrupting, &previous), 0);
  signalsTaken = 0;
  // The writer is in place before the job is opened: opened for both ends,
  // its open does not wait for a reader (and its writes fit the pipe even if
  // nobody reads them). A FIFO without a writer would read as empty at once.
  // Each piece follows a signal that reached the reader while it waited in
  // read(2), once it waits there again.
  const pthread_t reader = ::pthread_self();
  const auto readerTid = static_cast<pid_t>(::syscall(SYS_gettid));
  std::promise<void> writerOpen;
  int interruptedReads = 0;
  std::thread writer([&fifo, &record, reader, readerTid, &writerOpen, &interruptedReads] {
    const int fd = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    writerOpen.set_value();
    if (fd < 0) return;
    const std::size_t pieces[] = {1, 39, 1000, 7, 2000, 409};  // 3456 in all
    std::size_t at = 0;
    for (std::size_t piece : pieces) {
      if (!Eventually([&] { return BlockedInRead(readerTid); })) break;
      const int before = signalsTaken.load();
      ::pthread_kill(reader, SIGUSR1);
      if (!Eventually([&] { return signalsTaken.load() > before && BlockedInRead(readerTid); })) break;
      ++interruptedReads;
      if (::write(fd, record.data() + at, piece) != static_cast<ssize_t>(piece)) break;
      at += piece;
    }
    ::close(fd);
  });
  writerOpen.get_future().wait();

  const HANDLE job = Open(fifo, GENERIC_READ, OPEN_EXISTING);
  std::string got(4000, '\0');
  DWORD count = 0;
  BOOL ok = FALSE;
  if (job != INVALID_HANDLE_VALUE) ok = ReadFile(job, got.data(), 3456, &count, nullptr);
  writer.join();
  ::sigaction(SIGUSR1, &previous, nullptr);

  ASSERT_NE(job, INVALID_HANDLE_VALUE) << "a FIFO has no leases; the lock alone guards it";
  EXPECT_EQ(interruptedReads, 6) << "each piece after a signal that interrupted a waiting read";
  EXPECT_TRUE(ok);
  EXPECT_EQ(count, 3456u);
  EXPECT_EQ(got.substr(0, 3456), record);

  // The writer is gone: the next read finds the end at once.
  count = 99;
  EXPECT_TRUE(ReadFile(job, got.data(), 16, &count, nullptr));
  EXPECT_EQ(count, 0u);
  EXPECT_TRUE(CloseHandle(job));
}

TEST_F(Files, ShortFileGivesAShortCount) {
  WriteWhole(Path("short.bin"), "abc");
  const HANDLE file = Open(Path("short.bin"), GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  char buffer[8] = {};
  DWORD count = 99;
  EXPECT_TRUE(ReadFile(file, buffer, sizeof buffer, &count, nullptr));
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(std::string(buffer, 3), "abc");

  // A read-only handle cannot write; a closed handle is refused.
  DWORD written = 99;
  SetLastError(0);
  EXPECT_FALSE(WriteFile(file, "x", 1, &written, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(written, 0u);
  EXPECT_TRUE(CloseHandle(file));
  SetLastError(0);
  EXPECT_FALSE(CloseHandle(file));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(ReadFile(file, buffer, 1, &count, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// SIGPIPE would end the process; the platform reports a failed write.
TEST_F(Files, WriteToAPipeWithoutReaderFails) {
  const std::string fifo = Path("out.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const HANDLE out = Open(fifo, GENERIC_WRITE, OPEN_EXISTING);
  ::close(reader);
  ASSERT_NE(out, INVALID_HANDLE_VALUE);
  DWORD written = 99;
  SetLastError(0);
  EXPECT_FALSE(WriteFile(out, "bits", 4, &written, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
  EXPECT_EQ(written, 0u);
  EXPECT_TRUE(CloseHandle(out));
}

// Nobody at the other end of a FIFO: the open answers at once. Reading finds
// the end; writing has no reader to go to, as a pipe name that no server
// listens on. Should an open wait after all, the alarm ends the test process
// rather than letting it hang.
TEST_F(Files, AFifoWithNobodyAtTheOtherEndDoesNotWait) {
  struct Case {
    const char* what;
    DWORD access;
    bool opens;
    DWORD error;
  };
  const Case cases[] = {
      {"reading, no writer", GENERIC_READ, true, ERROR_SUCCESS},
      {"writing, no reader", GENERIC_WRITE, false, ERROR_FILE_NOT_FOUND},
      {"both", GENERIC_READ | GENERIC_WRITE, true, ERROR_SUCCESS},
  };
  int row = 0;
  for (const Case& c : cases) {
    const std::string fifo = Path("lonely" + std::to_string(row++) + ".fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ::alarm(10);
    SetLastError(12345);
    const HANDLE file = Open(fifo, c.access, OPEN_EXISTING);
    ::alarm(0);
    EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opens) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
    if (file == INVALID_HANDLE_VALUE) continue;
    if (c.access == GENERIC_READ) {
      char buffer[16];
      DWORD count = 99;
      ::alarm(10);
      EXPECT_TRUE(ReadFile(file, buffer, sizeof buffer, &count, nullptr)) << c.what;
      ::alarm(0);
      EXPECT_EQ(count, 0u) << c.what;
    }
    EXPECT_TRUE(CloseHandle(file));
  }
}

// A file cut to a shorter length between the open and the read gives what is
// left of it, with no fault.
TEST_F(Files, AFileCutAfterTheOpenReadsWhatIsLeft) {
  const std::string path = Path("job.bin");
  WriteWhole(path, std::string(3456, 'j'));
  const HANDLE file = Open(path, GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  ASSERT_EQ(::truncate(path.c_str(), 100), 0);
  std::string got(3456, '\0');
  DWORD count = 99;
  EXPECT_TRUE(ReadFile(file, got.data(), 3456, &count, nullptr));
  EXPECT_EQ(count, 100u);
  EXPECT_EQ(got.substr(0, 100), std::string(100, 'j'));
  EXPECT_EQ(got[100], '\0') << "nothing is stored past what arrived";
  EXPECT_TRUE(CloseHandle(file));
}

TEST_F(Files, PointerAndEndOfFile) {
  const std::string path = Path("out.bmp");
  const HANDLE file = Open(path, GENERIC_WRITE, OPEN_ALWAYS);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(file, "abcdef", 6, &written, nullptr));
  EXPECT_EQ(written, 6u);

  EXPECT_EQ(SetFilePointer(file, 2, nullptr, FILE_BEGIN), 2u);
  EXPECT_TRUE(SetEndOfFile(file));
  EXPECT_EQ(ReadWhole(path), "ab");
  EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_END), 2u);

  // Before the start: refused, and the position stays.
  SetLastError(0);
  EXPECT_EQ(SetFilePointer(file, -5, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_CURRENT), 2u);

  // 64-bit positions go through the high part; the file grows with zeros.
  LONG high = 1;
  EXPECT_EQ(SetFilePointer(file, 16, &high, FILE_BEGIN), 16u);
  EXPECT_EQ(high, 1);
  EXPECT_TRUE(SetEndOfFile(file));
  EXPECT_EQ(SizeOf(path), (1LL << 32) + 16);
  high = -2;  // with the low part -13: minus (2^32 + 13) from the end, position 3
  EXPECT_EQ(SetFilePointer(file, -13, &high, FILE_END), 3u);
  EXPECT_EQ(high, 0);
  EXPECT_TRUE(SetEndOfFile(file));
  EXPECT_EQ(ReadWhole(path), std::string("ab\0", 3));

  EXPECT_TRUE(CloseHandle(file));
}

// ------------------------------------------------------------------ sharing
TEST_F(Files, UnsharedHandleKeepsThisProcessOut) {
  const std::string path = Path("job.bin");
  WriteWhole(path, "job");
  const HANDLE held = Open(path, GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);

  SetLastError(0);
  EXPECT_EQ(Open(path, GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(DeleteFileW(Utf16FromPathBytes(path).c_str()));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);

  EXPECT_TRUE(CloseHandle(held));
  const HANDLE again = Open(path, GENERIC_READ, OPEN_EXISTING);
  EXPECT_NE(again, INVALID_HANDLE_VALUE) << "closing dropped the lock";
  EXPECT_TRUE(CloseHandle(again));
  EXPECT_TRUE(DeleteFileW(Utf16FromPathBytes(path).c_str()));
  EXPECT_FALSE(std::filesystem::exists(path));
}


// A shell that opens the file on descriptor 3 with the given redirection,
// says so, and then waits while holding it.
class Holder {
 public:
  Holder(const std::string& redirection, const std::string& path) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    const std::string script = "exec 3" + redirection + "\"$0\" || exit 1; echo ready; exec sleep 30";
    std::vector<std::string> args{"sh", "-c", script, path};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ready[1], STDOUT_FILENO);
    if (posix_spawnp(&pid_, "sh", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(ready[1]);
    char line[6] = {};
    ready_ = pid_ > 0 && ::read(ready[0], line, sizeof line) == 6 && std::string(line, 6) == "ready\n";
    ::close(ready[0]);
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  ~Holder() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  [[nodiscard]] bool Ready() const { return ready_; }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

TEST_F(Files, FileHeldOpenByAnotherProcessIsRefused) {
  if (!wmark::test::LeasesWork(dir_)) GTEST_SKIP() << "no write leases on " << dir_ << ": only other wmark processes are seen";
  struct Case {
    const char* what;
    const char* redirection;  // how the other process holds the file
    DWORD access;
    DWORD disposition;
  };
  const Case cases[] = {
      {"job file, read elsewhere", "<", GENERIC_READ, OPEN_EXISTING},
      {"output file, written elsewhere", ">>", GENERIC_WRITE, OPEN_ALWAYS},
      {"output file, read elsewhere", "<", GENERIC_WRITE, OPEN_ALWAYS},
      {"output file, recreated", "<", GENERIC_WRITE, CREATE_ALWAYS},
  };
  int row = 0;
  for (const Case& c : cases) {
    const std::string path = Path("held" + std::to_string(row++));
    WriteWhole(path, "content");
    {
      const Holder other(c.redirection, path);
      ASSERT_TRUE(other.Ready()) << c.what;
      SetLastError(0);
      const HANDLE file = Open(path, c.access, c.disposition);
      EXPECT_EQ(file, INVALID_HANDLE_VALUE) << c.what;
      EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION) << c.what;
      if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
      EXPECT_EQ(ReadWhole(path), "content") << c.what << ": a refused open changes nothing";
    }
    const HANDLE file = Open(path, c.access, c.disposition);
    EXPECT_NE(file, INVALID_HANDLE_VALUE) << c.what << ": free again once the other process ended";
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
}

// Another process holds a lease on the file (as a file server does for its
// clients): the open does not wait for the lease to be given up, but finds
// the file in use. An open that waited would be granted once the kernel's
// lease-break time ran out, with a handle: the handle is what shows it.
TEST_F(Files, FileUnderAnotherProcesssLeaseIsInUseAtOnce) {
  if (!wmark::test::LeasesWork(dir_)) GTEST_SKIP() << "no write leases on " << dir_;
  const std::string path = Path("leased.bin");
  WriteWhole(path, "content");
  int ready[2];
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    ::signal(SIGIO, SIG_IGN);  // told that the lease is wanted, it keeps it
    const int fd = ::open(path.c_str(), O_RDONLY);
    const char ok = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0 ? '1' : '0';
    (void)!::write(ready[1], &ok, 1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char ok = '0';
  (void)!::read(ready[0], &ok, 1);
  ::close(ready[0]);

  SetLastError(0);
  const HANDLE file = ok == '1' ? Open(path, GENERIC_READ, OPEN_EXISTING) : INVALID_HANDLE_VALUE;
  const DWORD error = GetLastError();
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);

  ASSERT_EQ(ok, '1') << "the other process could not take its lease";
  EXPECT_EQ(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(error, ERROR_SHARING_VIOLATION);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

// The child tries each open and reports by exit code: bit i set when open i
// succeeded, 64 when one failed for another reason than sharing.
int OpensInChild(const std::vector<std::pair<DWORD, DWORD>>& opens, const std::string& path) {
  const pid_t child = ::fork();
  if (child == 0) {
    int result = 0;
    for (std::size_t i = 0; i < opens.size(); ++i) {
      const HANDLE file = Open(path, opens[i].first, opens[i].second);
      if (file != INVALID_HANDLE_VALUE) {
        result |= 1 << i;
        CloseHandle(file);
      } else if (GetLastError() != ERROR_SHARING_VIOLATION) {
        result |= 64;
      }
    }
    ::_exit(result);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST_F(Files, UnsharedHandleKeepsOtherProcessesOut) {
  const std::vector<std::pair<DWORD, DWORD>> opens = {
      {GENERIC_READ, OPEN_EXISTING}, {GENERIC_WRITE, OPEN_ALWAYS}, {GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING}};
  struct Case {
    const char* what;
    bool fifo;
  };
  // A FIFO has no leases: there the lock alone keeps the second process out.
  const Case cases[] = {{"regular file", false}, {"fifo, lock alone", true}};
  for (const Case& c : cases) {
    const std::string path = Path(c.fifo ? "held.fifo" : "held.bin");
    if (c.fifo) {
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    } else {
      WriteWhole(path, "content");
    }
    // Read and write at once, so that opening a FIFO does not wait.
    const HANDLE held = Open(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
    ASSERT_NE(held, INVALID_HANDLE_VALUE) << c.what;
    const std::vector<std::pair<DWORD, DWORD>> childOpens = c.fifo ? std::vector{opens[2]} : opens;
    EXPECT_EQ(OpensInChild(childOpens, path), 0) << c.what << ": every open in the child is a sharing violation";
    EXPECT_TRUE(CloseHandle(held));
    EXPECT_EQ(OpensInChild(childOpens, path), (1 << childOpens.size()) - 1) << c.what << ": all open once closed";
  }
}

}  // namespace
