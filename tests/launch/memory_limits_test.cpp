// Canvases and patterns the machine cannot hold: wmark gives no bitmap (no
// output file, or the white canvas for a pattern) instead of aborting or
// being killed, and the same outcome on every run. The child runs under an address-space limit or in a memory
// control group of its own, which the layer reads as the memory it has.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/portable/public/extensions.h"
#include "support/job_fixture.h"
#include "support/sanitizer.h"

namespace {

// wmark JOB OUT with at most `bytes` of address space, started.
pid_t StartWmarkWithAddressLimit(const std::string& job, const std::string& out, rlim_t bytes) {
  std::string program = WMARK_BINARY;
  std::string jobArg = job, outArg = out;
  char* argv[] = {program.data(), jobArg.data(), outArg.data(), nullptr};
  const pid_t pid = fork();
  if (pid == 0) {
    const rlimit limit{bytes, bytes};
    setrlimit(RLIMIT_AS, &limit);
    execv(program.c_str(), argv);
    _exit(127);
  }
  return pid;
}

// The exit code, or 128 + the signal that ended it.
int ExitCodeOf(pid_t pid) {
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int RunWmarkWithAddressLimit(const std::string& job, const std::string& out, rlim_t bytes) {
  return ExitCodeOf(StartWmarkWithAddressLimit(job, out, bytes));
}

TEST(MemoryLimits, WhatCannotBeHeldGivesNoBitmap) {
#ifdef WMARK_ADDRESS_SANITIZER
  GTEST_SKIP() << "the address sanitizer reserves more address space than the limit leaves";
#endif
  constexpr rlim_t kLimit = rlim_t{1} << 30;
  // The largest canvas the record allows: 3.2 GB of pixels.
  WatermarkJob largest = wmark::test::DefaultJob();
  wmark::test::SetCanvas(&largest, 32767, 32767);
  wmark::test::SetPage(&largest, 32767, 32767);
  // A 36 MB canvas whose pattern, wider by a tile step of tens of thousands
  // of pixels, is not.
  WatermarkJob widePattern = wmark::test::DefaultJob();
  wmark::test::SetCanvas(&widePattern, 4000, 3000);
  wmark::test::SetPage(&widePattern, 4000, 3000);
  SetJobU16(&widePattern, kJob_fontSize, 1500);
  SetJobI16(&widePattern, kJob_placement, 7);
  wmark::test::SetText(&widePattern, u"WWWWWWWWWW");
  struct Case {
    const char* what;
    WatermarkJob job;
    bool written;  // the white canvas
  };
  const Case cases[] = {{"largest canvas", largest, false}, {"pattern too wide", widePattern, true}};
  for (const Case& c : cases) {
    const std::filesystem::path dir = wmark::test::FreshDir("memory-limits");
    wmark::test::WriteJob(dir / "job", c.job);
    EXPECT_EQ(RunWmarkWithAddressLimit((dir / "job").string(), (dir / "out.dib").string(), kLimit), 0) << c.what;
    ASSERT_EQ(std::filesystem::exists(dir / "out.dib"), c.written) << c.what;
    if (!c.written) continue;
    wmark::test::Bitmap bitmap;
    ASSERT_TRUE(wmark::test::DecodeOutput(wmark::test::ReadBytes(dir / "out.dib"), &bitmap)) << c.what;
    EXPECT_EQ(bitmap.width, 4000) << c.what;
    EXPECT_TRUE(std::all_of(bitmap.pixels.begin(), bitmap.pixels.end(), [](std::uint8_t v) { return v == 0xFF; }))
        << c.what;
    std::filesystem::remove_all(dir);
  }
}

// The same record under the same address-space limit gives the same outcome
// every run, at every limit: what the render may allocate is decided once,
// before any helper thread starts, and the font configuration loads before
// anything large is made (or, without room for it, not at all). Below what
// the fonts need there is no file; above it the clean output, or for a
// pattern that does not fit beside the canvas, the white canvas.
TEST(MemoryLimits, AnAddressSpaceSweepGivesOneOutcomePerLimit) {
#ifdef WMARK_ADDRESS_SANITIZER
  GTEST_SKIP() << "the address sanitizer reserves more address space than the limits leave";
#endif
  constexpr int kRuns = 3;  // at each limit, at once
  // A4 canvases at 150 and 200 dpi (6.5 and 11.6 MB); the pattern's bitmap
  // is larger than its canvas.
  auto a4 = [](int dpi, int width, int height, int placement) {
    WatermarkJob job = wmark::test::DefaultJob();
    SetJobI32(&job, kJob_resolution, dpi);
    wmark::test::SetPage(&job, width, height);
    wmark::test::SetCanvas(&job, width, height);
    SetJobI16(&job, kJob_placement, static_cast<std::int16_t>(placement));
    return job;
  };
  const WatermarkJob single = a4(150, 1240, 1754, 3);
  const WatermarkJob tiled = a4(200, 1654, 2339, 7);
  struct Case {
    const char* what;
    WatermarkJob job;
    bool whiteAllowed;  // the pattern's bitmap may not fit beside the canvas
  };
  const Case cases[] = {{"single", single, false}, {"tiled", tiled, true}};
  for (const Case& c : cases) {
    const std::filesystem::path dir = wmark::test::FreshDir("memory-sweep");
    // A job file for each run: a job is read without sharing, and runs at
    // once on one file would keep each other out.
    for (int run = 0; run < kRuns; ++run) wmark::test::WriteJob(dir / ("job" + std::to_string(run)), c.job);
    ASSERT_EQ(RunWmarkWithAddressLimit((dir / "job0").string(), (dir / "clean.dib").string(), RLIM_INFINITY), 0);
    const std::vector<std::uint8_t> clean = wmark::test::ReadBytes(dir / "clean.dib");
    std::vector<std::uint8_t> white = clean;
    std::fill(white.begin() + 40, white.end(), 0xFF);
    std::string outcomes;  // one letter a limit: c clean, w white, - no file
    for (rlim_t megabytes = 20; megabytes <= 500; megabytes += 20) {
      const std::string at = std::string(c.what) + " at " + std::to_string(megabytes) + " MB";
      std::vector<pid_t> children;
      for (int run = 0; run < kRuns; ++run) {
        children.push_back(StartWmarkWithAddressLimit((dir / ("job" + std::to_string(run))).string(),
                                                      (dir / ("out" + std::to_string(run))).string(),
                                                      megabytes << 20));
      }
      std::set<std::string> seen;
      for (int run = 0; run < kRuns; ++run) {
        EXPECT_EQ(ExitCodeOf(children[static_cast<std::size_t>(run)]), 0) << at;
        const std::filesystem::path out = dir / ("out" + std::to_string(run));
        if (!std::filesystem::exists(out)) {
          seen.insert("-");
          continue;
        }
        const std::vector<std::uint8_t> bytes = wmark::test::ReadBytes(out);
        seen.insert(bytes == clean ? "c" : bytes == white && c.whiteAllowed ? "w" : "?");
        std::filesystem::remove(out);
      }
      EXPECT_EQ(seen.size(), 1u) << at << ": more than one outcome: " << *seen.begin() << *seen.rbegin();
      EXPECT_EQ(seen.count("?"), 0u) << at << ": an output that is neither clean nor the white canvas";
      outcomes += seen.size() == 1 ? *seen.begin() : "*";
    }
    EXPECT_EQ(outcomes.back(), 'c') << c.what << ": " << outcomes;
    ::testing::Test::RecordProperty(std::string(c.what) + "_outcomes", outcomes);
    std::filesystem::remove_all(dir);
  }
}

// A memory control group of its own, with a limit, for one child at a time,
// made where the test may make groups without changing any other: in the
// older layout under the test's own memory group; in the unified layout
// beside the test's own group, when their parent already hands the memory
// controller on (the test's own group then lists it), or under the root when
// the root does. No controller is ever enabled and no other group's files
// are written; where no such place exists (no root, a read-only hierarchy, a
// parent that keeps the controller) made() is false and why() says why.
class MemoryGroup {
 public:
  explicit MemoryGroup(std::uint64_t limitBytes) {
    const std::optional<wmark::portable::MemoryGroupFiles> own = wmark::portable::OwnMemoryGroup();
    if (!own) {
      why_ = "no memory control group";
      return;
    }
    limitFile_ = own->limit;
    std::string parent = own->dir;
    if (std::string(own->limit) == "memory.max") {
      auto lists = [](const std::string& file, const std::string& controller) {
        std::ifstream in(file);
        for (std::string word; in >> word;) {
          if (word == controller) return true;
        }
        return false;
      };
      const bool atRoot = own->dir == "/sys/fs/cgroup" || own->dir == "/sys/fs/cgroup/";
      if (atRoot) {
        if (!lists(own->dir + "/cgroup.subtree_control", "memory")) {
          why_ = "the root group does not hand the memory controller on";
          return;
        }
      } else {
        // A group that holds processes cannot hand a controller on; its
        // parent can, and then the group lists the controller as its own.
        if (!lists(own->dir + "/cgroup.controllers", "memory")) {
          why_ = "the memory controller is not delegated to " + own->dir;
          return;
        }
        parent = own->dir.substr(0, own->dir.find_last_of('/'));
      }
    }
    const std::string dir = parent + "/wmark-test-" + std::to_string(::getpid());
    std::error_code error;
    if (!std::filesystem::create_directory(dir, error)) {
      why_ = "cannot make " + dir + ": " + (error ? error.message() : "it exists");
      return;
    }
    dir_ = dir;
    std::ofstream limit(dir_ + "/" + limitFile_);
    limit << limitBytes;
    limit.close();
    if (!limit || !std::filesystem::exists(dir_ + "/cgroup.procs")) {
      why_ = "cannot limit " + dir_;
      return;
    }
    made_ = true;
  }
  ~MemoryGroup() { Remove(); }
  MemoryGroup(const MemoryGroup&) = delete;
  MemoryGroup& operator=(const MemoryGroup&) = delete;

  [[nodiscard]] bool made() const { return made_; }
  [[nodiscard]] const std::string& why() const { return why_; }

  // Removes the group once its member has ended; true when it is gone.
  bool Remove() {
    if (dir_.empty()) return true;
    if (::rmdir(dir_.c_str()) != 0) return false;
    dir_.clear();
    return true;
  }

  // wmark JOB OUT as the group's only member; the exit code, or 128 + the
  // signal that ended it; kNotMoved when the child could not join the group.
  static constexpr int kNotMoved = 126;
  int Run(const std::string& job, const std::string& out) const {
    std::string program = WMARK_BINARY;
    std::string jobArg = job, outArg = out;
    char* argv[] = {program.data(), jobArg.data(), outArg.data(), nullptr};
    const std::string procs = dir_ + "/cgroup.procs";
    const pid_t pid = fork();
    if (pid == 0) {
      const std::string self = std::to_string(::getpid());
      const int fd = ::open(procs.c_str(), O_WRONLY);
      if (fd < 0 || ::write(fd, self.data(), self.size()) != static_cast<ssize_t>(self.size())) _exit(kNotMoved);
      ::close(fd);
      execv(program.c_str(), argv);
      _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  std::string dir_;
  const char* limitFile_ = nullptr;
  bool made_ = false;
  std::string why_;
};

// Memory that is promised but not there: without a limit of its own, the
// canvas is allocated, and the group's limit kills the process when its
// pages are touched. With the group's room read, there is no bitmap.
TEST(MemoryLimits, AControlGroupsLimitIsTheMemoryThatIsThere) {
  MemoryGroup group(std::uint64_t{768} << 20);
  if (!group.made()) GTEST_SKIP() << group.why();
  WatermarkJob largest = wmark::test::DefaultJob();
  wmark::test::SetCanvas(&largest, 32767, 32767);
  wmark::test::SetPage(&largest, 32767, 32767);
  const std::filesystem::path dir = wmark::test::FreshDir("memory-group");
  wmark::test::WriteJob(dir / "job", largest);
  const int exitCode = group.Run((dir / "job").string(), (dir / "out.dib").string());
  const bool removed = group.Remove();
  if (exitCode == MemoryGroup::kNotMoved) {
    std::filesystem::remove_all(dir);
    GTEST_SKIP() << "a process cannot be moved into the group";
  }
  EXPECT_EQ(exitCode, 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "out.dib"));
  EXPECT_TRUE(removed) << "the group is left behind";
  std::filesystem::remove_all(dir);
}

}  // namespace
