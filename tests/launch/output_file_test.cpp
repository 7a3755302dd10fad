// The output file is whole or visibly not. Whatever ends wmark while it
// writes (a kill, the file-size limit), OUT holds one of: the complete new
// bitmap; the older file untouched; or a file that no reader takes for a
// complete bitmap (its header is no valid BITMAPINFOHEADER, or its length is
// not 40 + biSizeImage).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/job_fixture.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
// How often a waiting test looks again: often enough to place a kill within a
// write of tens of milliseconds.
constexpr auto kPoll = std::chrono::microseconds(100);

std::uint32_t Le32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
         (static_cast<std::uint32_t>(bytes[at + 2]) << 16) | (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

// What a reader takes for a finished output: a 24-bit bottom-up
// BITMAPINFOHEADER whose biSizeImage is its rows, and exactly those rows
// after it.
bool LooksComplete(const fs::path& path) {
  if (fs::symlink_status(path).type() != fs::file_type::regular) return false;
  const std::vector<std::uint8_t> file = wmark::test::ReadBytes(path);
  if (file.size() < 40) return false;
  const auto width = static_cast<std::int32_t>(Le32(file, 4));
  const auto height = static_cast<std::int32_t>(Le32(file, 8));
  if (Le32(file, 0) != 40 || width < 0 || height < 0 || file[12] != 1 || file[13] != 0 || file[14] != 24 ||
      file[15] != 0 || Le32(file, 16) != 0) {
    return false;
  }
  const std::uint64_t rows = (static_cast<std::uint64_t>(width) * 3 + 3) / 4 * 4 * static_cast<std::uint64_t>(height);
  return Le32(file, 20) == rows && file.size() == 40 + rows;
}

WatermarkJob Job(int width, int height, const std::u16string& text) {
  WatermarkJob job = wmark::test::DefaultJob();
  wmark::test::SetCanvas(&job, width, height);
  wmark::test::SetPage(&job, width, height);
  wmark::test::SetText(&job, text);
  return job;
}

// How OUT stands, to see the moment a run first changes it.
struct Stamp {
  bool exists = false;
  off_t size = 0;
  timespec modified{};
  bool operator==(const Stamp& other) const {
    return exists == other.exists && size == other.size && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec;
  }
};

Stamp StampOf(const fs::path& path) {
  Stamp stamp;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return stamp;
  stamp.exists = true;
  stamp.size = info.st_size;
  stamp.modified = info.st_mtim;
  return stamp;
}

pid_t StartWmark(const fs::path& job, const fs::path& out) {
  std::string program = WMARK_BINARY;
  std::string jobArg = job.string(), outArg = out.string();
  char* argv[] = {program.data(), jobArg.data(), outArg.data(), nullptr};
  const pid_t pid = fork();
  if (pid == 0) {
    execv(program.c_str(), argv);
    _exit(127);
  }
  return pid;
}

// Whether OUT holds, at `at`, a page that the run wrote: bytes there, and
// not only the older file's filler.
bool WrittenAt(const fs::path& out, off_t at, std::optional<std::uint8_t> filler) {
  const int fd = ::open(out.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::uint8_t page[4096];
  const ssize_t got = ::pread(fd, page, sizeof page, at);
  ::close(fd);
  return got == static_cast<ssize_t>(sizeof page) &&
         (!filler || std::any_of(page, page + sizeof page, [filler](std::uint8_t b) { return b != *filler; }));
}

// When one run is killed: a while after it started (before it writes), as
// soon as it first changes OUT, or as soon as its rows have reached an
// offset.
struct Moment {
  enum Kind { kAfterStart, kOnFirstChange, kRowsAt } kind;
  Clock::duration delay{};
  off_t offset = 0;
};

// Runs wmark and kills it at the moment; false when it ended by itself first.
bool RunAndKill(const fs::path& job, const fs::path& out, const Moment& moment,
                std::optional<std::uint8_t> filler) {
  const Stamp before = StampOf(out);
  const pid_t pid = StartWmark(job, out);
  if (pid < 0) return false;
  const Clock::time_point start = Clock::now();
  auto reached = [&] {
    switch (moment.kind) {
      case Moment::kAfterStart: return Clock::now() - start >= moment.delay;
      case Moment::kOnFirstChange: return !(StampOf(out) == before);
      case Moment::kRowsAt: return WrittenAt(out, moment.offset, filler);
    }
    return true;
  };
  int status = 0;
  while (!reached()) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return false;
    std::this_thread::sleep_for(kPoll);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return WIFSIGNALED(status);
}

// A large write, killed at moments spread over it, over a fresh OUT and over
// an older complete bitmap of the same size (whose rows a torn write would
// leave above the new ones).
TEST(OutputFile, AKillAtAnyMomentLeavesItWholeOrVisiblyNot) {
  constexpr int kWidth = 4000;  // 36 MB of rows
  constexpr int kHeight = 3000;
  constexpr off_t kRowBytes = off_t{kWidth} * 3 * kHeight;
  constexpr std::uint8_t kOlderFiller = 0x33;
  const fs::path dir = wmark::test::FreshDir("output-kills");
  const fs::path job = dir / "job.bin";
  wmark::test::WriteJob(job, Job(kWidth, kHeight, u"NEW"));
  const fs::path out = dir / "out.dib";

  // The whole run once: the new output, and how long the run takes before it
  // first touches OUT.
  const Clock::time_point start = Clock::now();
  const pid_t pid = StartWmark(job, out);
  ASSERT_GT(pid, 0);
  int status = 0;
  pid_t ended = 0;
  while (!StampOf(out).exists && (ended = ::waitpid(pid, &status, WNOHANG)) == 0) std::this_thread::sleep_for(kPoll);
  const Clock::duration before = Clock::now() - start;
  if (ended == 0) ended = ::waitpid(pid, &status, 0);
  ASSERT_EQ(ended, pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::vector<std::uint8_t> complete = wmark::test::ReadBytes(out);
  ASSERT_TRUE(LooksComplete(out));
  // A complete bitmap of the same size whose rows are all filler.
  std::vector<std::uint8_t> older = complete;
  std::fill(older.begin() + 40, older.end(), kOlderFiller);

  std::vector<Moment> moments;
  for (int k = 1; k <= 3; ++k) moments.push_back({Moment::kAfterStart, before * k / 4});
  moments.push_back({Moment::kOnFirstChange});
  constexpr off_t kPage = 4096;
  for (int k = 0; k < 10; ++k) moments.push_back({Moment::kRowsAt, {}, (40 + kRowBytes * k / 10) / kPage * kPage});
  moments.push_back({Moment::kRowsAt, {}, (40 + kRowBytes - kPage) / kPage * kPage});  // the last page of rows

  struct Case {
    const char* what;
    bool older;  // OUT holds the older bitmap before the run
  };
  const Case cases[] = {{"a fresh OUT", false}, {"an older bitmap of the same size", true}};
  for (const Case& c : cases) {
    // Kills that landed, for each kind of moment, and the files they left
    // torn (neither the new bitmap nor the older one): a run that always
    // ended first would check nothing.
    int killed[3] = {0, 0, 0};
    int torn = 0;
    for (std::size_t m = 0; m < moments.size(); ++m) {
      fs::remove(out);
      if (c.older) wmark::test::WriteBytes(out, older.data(), older.size());
      if (RunAndKill(job, out, moments[m], c.older ? std::optional(kOlderFiller) : std::nullopt)) {
        ++killed[moments[m].kind];
      }
      const std::string at = std::string(c.what) + ", moment " + std::to_string(m);
      if (!fs::exists(out)) {
        EXPECT_FALSE(c.older) << at << ": the older bitmap was removed";
        continue;
      }
      const std::vector<std::uint8_t> left = wmark::test::ReadBytes(out);
      if (left == complete || (c.older && left == older)) continue;
      ++torn;
      EXPECT_FALSE(LooksComplete(out)) << at << ": a torn file looks complete";
    }
    // Each moment's kill lands unless the run outpaces the poll that sees
    // the moment (a loaded machine lets the last rows through): on an idle
    // one all 15 land and 9 to 12 files are left torn.
    EXPECT_GE(killed[Moment::kAfterStart] + killed[Moment::kOnFirstChange], 3) << c.what << ": of 4 before it writes";
    EXPECT_GE(killed[Moment::kRowsAt], 6) << c.what << ": of 11 among its rows";
    EXPECT_GE(torn, 5) << c.what << ": files left part-written";
    ::testing::Test::RecordProperty(std::string(c.older ? "older" : "fresh") + "_killed",
                                    killed[0] + killed[1] + killed[2]);
  }
  fs::remove_all(dir);
}

// A file-size limit below the output (as `ulimit -f` sets it): the write
// fails as on a full disk; wmark ends with 0, prints nothing and leaves no
// file that looks complete: none when it created OUT, an emptied one
// otherwise.
TEST(OutputFile, AFileSizeLimitBelowTheOutputIsAFailedWrite) {
  constexpr int kWidth = 240;
  constexpr int kHeight = 120;
  constexpr unsigned long kSize = 40 + kWidth * kHeight * 3;  // 86440
  const fs::path dir = wmark::test::FreshDir("output-size-limit");
  const fs::path job = dir / "job.bin";
  const fs::path oldJob = dir / "old.bin";
  const fs::path smallJob = dir / "small.bin";
  wmark::test::WriteJob(job, Job(kWidth, kHeight, u"NEW"));
  wmark::test::WriteJob(oldJob, Job(kWidth, kHeight, u"OLD"));
  wmark::test::WriteJob(smallJob, Job(40, 20, u"OLD"));
  const fs::path out = dir / "out.dib";
  std::vector<std::uint8_t> older[2];
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(wmark::test::RunWmark({(i == 0 ? oldJob : smallJob).string(), out.string()}), 0);
    older[i] = wmark::test::ReadBytes(out);
  }
  struct Case {
    const char* what;
    const std::vector<std::uint8_t>* before;  // nullptr: no file at OUT
  };
  const Case cases[] = {
      {"a fresh OUT", nullptr},
      {"an older output of the same size", &older[0]},
      {"an older, smaller output", &older[1]},
  };
  const unsigned long limits[] = {20, kSize / 2, kSize - 1};
  for (const Case& c : cases) {
    for (const unsigned long limit : limits) {
      const std::string at = std::string(c.what) + ", limit " + std::to_string(limit);
      fs::remove(out);
      if (c.before) wmark::test::WriteBytes(out, c.before->data(), c.before->size());
      wmark::test::RunOptions options;
      options.fileSizeLimit = limit;
      const wmark::test::RunOutcome outcome = wmark::test::RunWmarkWith({job.string(), out.string()}, options);
      EXPECT_EQ(outcome.exitCode, 0) << at << ": ended by a signal, or not with 0";
      EXPECT_EQ(outcome.printed, "") << at;
      EXPECT_FALSE(LooksComplete(out)) << at;
      if (c.before) {
        EXPECT_TRUE(fs::exists(out) && fs::file_size(out) == 0) << at << ": the older file is cut to length 0";
      } else {
        EXPECT_FALSE(fs::exists(out)) << at << ": the file this run created is removed";
      }
    }
  }
  fs::remove_all(dir);
}

}  // namespace
