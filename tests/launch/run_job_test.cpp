// The process as the calling program sees it: exit codes, the output file's
// presence, and job files that are short, long or held by another process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/job_fixture.h"

namespace {

namespace fs = std::filesystem;

// Each test gets a fresh directory with a valid 240 x 120 job in it; out_ is only a path, so a
// file found there was put there by the test or by a run it started.
class RunJobProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = wmark::test::FreshDir("runjob");
    job_ = dir_ / "job.bin";
    out_ = dir_ / "out.dib";
    WatermarkJob job = wmark::test::DefaultJob();
    wmark::test::SetCanvas(&job, 240, 120);
    wmark::test::SetPage(&job, 240, 120);
    SetJobU16(&job, kJob_fontSize, 10);
    wmark::test::WriteJob(job_, job);
  }
  fs::path dir_, job_, out_;
};

TEST_F(RunJobProcess, ExitCodesFollowTheTokenCount) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int exitCode;
    bool output;
  };
  // RunWmark takes only the tokens after the program's own name, so "wmark" in front makes three
  // tokens and is refused like too few.
  const Case cases[] = {
      {"no token", {}, 1, false},
      {"one token", {job_.string()}, 1, false},
      {"program name in front", {"wmark", job_.string(), out_.string()}, 1, false},
      {"two paths", {job_.string(), out_.string()}, 0, true},
  };
  for (const Case& c : cases) {
    // An output left by an earlier case would pass for this one's.
    fs::remove(out_);
    EXPECT_EQ(wmark::test::RunWmark(c.args), c.exitCode) << c.what;
    EXPECT_EQ(fs::exists(out_), c.output) << c.what;
  }
}

TEST_F(RunJobProcess, PathsWithBlanksAndQuotesAreOneToken) {
  const fs::path job = dir_ / "my job \"A\".bin";
  const fs::path out = dir_ / "out dir" / "the out.dib";
  fs::create_directories(out.parent_path());
  fs::copy_file(job_, job);
  EXPECT_EQ(wmark::test::RunWmark({job.string(), out.string()}), 0);
  // A row is 240 * 3 = 720 bytes, already a multiple of 4, so no padding is added: 40 + 720 * 120
  // = 86440.
  EXPECT_EQ(fs::file_size(out), 40u + 240u * 120u * 3u);
}

// A path must be shorter than the platform's MAX_PATH units: one unit less is
// a path, MAX_PATH units a wrong command line that touches nothing.
TEST_F(RunJobProcess, AnOverlongPathIsAWrongCommandLine) {
  const std::size_t limit = MAX_PATH;
  // `units` long, in folders of 200 so that no name is too long for the file
  // system; the folders of a path that fits are made.
  auto pathOf = [this, limit](std::size_t units, char fill) {
    // `units` must exceed the length of this start, or the unsigned subtractions below wrap
    // around. The loop adds 201 units a turn and only while more than 201 are missing, so at least
    // one is left for the file name: with 250 missing, one folder takes 201 and the name gets 49.
    std::string path = dir_.string() + "/" + fill;
    while (units - path.size() > 201) path += std::string(200, fill) + "/";
    path += std::string(units - path.size(), fill);
    if (units < limit) fs::create_directories(fs::path(path).parent_path());
    return path;
  };
  const std::string longestJob = pathOf(limit - 1, 'j'), longestOut = pathOf(limit - 1, 'o');
  fs::copy_file(job_, longestJob);
  struct Case {
    std::string job, out;
    int exitCode;
    bool written;
  };
  const Case cases[] = {
      {longestJob, out_.string(), 0, true},      {pathOf(limit, 'j'), out_.string(), 1, false},
      {job_.string(), longestOut, 0, true},      {job_.string(), pathOf(limit, 'o'), 1, false},
      {job_.string(), pathOf(limit + 900, 'p'), 1, false},
  };
  for (const Case& c : cases) {
    fs::remove(out_);
    fs::remove(longestOut);
    const std::string what = std::to_string(c.job.size()) + " and " + std::to_string(c.out.size()) + " units";
    EXPECT_EQ(wmark::test::RunWmark({c.job, c.out}), c.exitCode) << what;
    // For an overlong OUT the check falls on out_, which was removed above and is not named on
    // that command line.
    EXPECT_EQ(fs::exists(c.out.size() < limit ? fs::path(c.out) : out_), c.written) << what;
  }
}

TEST_F(RunJobProcess, OnlyACompleteRecordIsRendered) {
  // Read before the loop, which overwrites job_ with each case's bytes.
  const std::vector<std::uint8_t> record = wmark::test::ReadBytes(job_);
  struct Case {
    std::size_t size;
    bool rendered;
  };
  // 3455 and 3456 are the two sides of the boundary. The order matters too: the first rendered
  // case sets the reference that the 4000-byte one is compared with.
  const Case cases[] = {{0, false}, {100, false}, {3455, false}, {3456, true}, {4000, true}};
  std::vector<std::uint8_t> reference;
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes(c.size, 0xEE);  // a tail of noise after the record
    std::copy_n(record.begin(), std::min(c.size, record.size()), bytes.begin());
    wmark::test::WriteBytes(job_, bytes.data(), bytes.size());
    fs::remove(out_);
    EXPECT_EQ(wmark::test::RunWmark({job_.string(), out_.string()}), 0) << c.size;
    EXPECT_EQ(fs::exists(out_), c.rendered) << c.size;
    if (!c.rendered) continue;
    if (reference.empty()) {
      reference = wmark::test::ReadBytes(out_);
    } else {
      EXPECT_EQ(wmark::test::ReadBytes(out_), reference) << "the tail after the record has no effect";
    }
  }
}

TEST_F(RunJobProcess, MissingFilesEndWithZeroAndNoOutput) {
  // The exit code is 0 here as after a good run, so only the missing output tells the two apart.
  EXPECT_EQ(wmark::test::RunWmark({(dir_ / "absent.bin").string(), out_.string()}), 0);
  EXPECT_FALSE(fs::exists(out_));
  const fs::path nowhere = dir_ / "no-such-dir" / "out.dib";
  EXPECT_EQ(wmark::test::RunWmark({job_.string(), nowhere.string()}), 0);
  EXPECT_FALSE(fs::exists(nowhere));
}

TEST_F(RunJobProcess, AWriteThatStopsShortLeavesNoFileThatLooksComplete) {
  // The output needs 40 + 86400 bytes; the process may write 50000.
  fs::remove(out_);
  EXPECT_EQ(wmark::test::RunWmarkWithFileSizeLimit({job_.string(), out_.string()}, 50000), 0);
  EXPECT_FALSE(fs::exists(out_)) << "a file this run created is removed";

  const std::vector<std::uint8_t> old(1000, 0x33);
  wmark::test::WriteBytes(out_, old.data(), old.size());
  EXPECT_EQ(wmark::test::RunWmarkWithFileSizeLimit({job_.string(), out_.string()}, 50000), 0);
  ASSERT_TRUE(fs::exists(out_));
  EXPECT_EQ(fs::file_size(out_), 0u) << "an older file is cut to length 0";
}

// A second process holds a file open (for reading) while wmark runs.
class HeldOpen {
 public:
  // Returns only after the child has reported its open through the pipe, so a wmark started next
  // is sure to meet the held file. If the pipe, the fork or the open fails, holding() stays false.
  explicit HeldOpen(const fs::path& path) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      const int fd = open(path.c_str(), O_RDONLY);
      const char ok = fd >= 0 ? '1' : '0';
      (void)!write(ready[1], &ok, 1);
      // Keeps the descriptor open until the destructor's SIGKILL ends the process.
      pause();
      _exit(0);
    }
    // With the parent's write end closed, a child that dies before writing, or a failed fork,
    // gives the read an end of file instead of blocking it for good; ok then stays '0'.
    close(ready[1]);
    char ok = '0';
    (void)!read(ready[0], &ok, 1);
    close(ready[0]);
    holding_ = ok == '1';
  }
  ~HeldOpen() {
    // The guard matters: kill with the initial -1 would signal every process the test may signal.
    // Waiting afterwards reaps the child, whose descriptor is closed by then.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  HeldOpen(const HeldOpen&) = delete;
  HeldOpen& operator=(const HeldOpen&) = delete;
  [[nodiscard]] bool holding() const { return holding_; }

 private:
  pid_t pid_ = -1;
  bool holding_ = false;
};

TEST_F(RunJobProcess, AJobFileHeldOpenByAnotherProcessIsNotRead) {
  // The holder is no wmark process, so without write leases its open file would go unnoticed and
  // the job would be rendered.
  if (!wmark::test::LeasesWork(dir_.string())) GTEST_SKIP() << "no write leases here: only other wmark processes are seen";
  HeldOpen holder(job_);
  ASSERT_TRUE(holder.holding());
  EXPECT_EQ(wmark::test::RunWmark({job_.string(), out_.string()}), 0);
  EXPECT_FALSE(fs::exists(out_));
}

TEST_F(RunJobProcess, AnOutputFileHeldOpenByAnotherProcessIsNotTouched) {
  if (!wmark::test::LeasesWork(dir_.string())) GTEST_SKIP() << "no write leases here: only other wmark processes are seen";
  const std::vector<std::uint8_t> old(1000, 0x33);
  wmark::test::WriteBytes(out_, old.data(), old.size());
  // Made after the older file is written, since the holder's open does not create one.
  HeldOpen holder(out_);
  ASSERT_TRUE(holder.holding());
  EXPECT_EQ(wmark::test::RunWmark({job_.string(), out_.string()}), 0);
  // Comparing the contents rules out both an overwrite and the cut to length 0 that a failed write
  // leaves.
  EXPECT_EQ(wmark::test::ReadBytes(out_), old);
}

}  // namespace
