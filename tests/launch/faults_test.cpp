// Faults around one wmark process, as the calling program meets them: an
// output that cannot take the bitmap, a job that cannot be read, paths of any
// bytes. Whatever the fault, wmark ends with exit code 0, prints nothing and
// leaves no file at OUT that looks like a complete new output.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/job_fixture.h"

namespace {

namespace fs = std::filesystem;
using wmark::test::RunOptions;
using wmark::test::RunOutcome;

constexpr int kCanvasWidth = 240;  // a multiple of 4: no padding columns
constexpr int kCanvasHeight = 120;
constexpr std::uintmax_t kOutputSize = 40 + kCanvasWidth * kCanvasHeight * 3;  // 86440

// What is at a path, to tell whether a run left it as it was.
struct Node {
  fs::file_type type = fs::file_type::not_found;
  std::vector<std::uint8_t> bytes;    // a regular file's content
  std::set<std::string> entries;      // a directory's names
  dev_t device = 0;                   // a device node's number
  bool operator==(const Node&) const = default;
};

Node Look(const fs::path& path) {
  Node node;
  node.type = fs::symlink_status(path).type();
  if (node.type == fs::file_type::regular) node.bytes = wmark::test::ReadBytes(path);
  if (node.type == fs::file_type::directory) {
    for (const fs::directory_entry& entry : fs::directory_iterator(path)) {
      node.entries.insert(entry.path().filename().string());
    }
  }
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0 && (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))) {
    node.device = info.st_rdev;
  }
  return node;
}

// A regular file that a reader would take for a finished output: a valid
// 24-bit header whose pixel rows are all there.
bool LooksComplete(const fs::path& path) {
  if (fs::symlink_status(path).type() != fs::file_type::regular) return false;
  const std::vector<std::uint8_t> file = wmark::test::ReadBytes(path);
  wmark::test::Bitmap bitmap;
  if (!wmark::test::DecodeOutput(file, &bitmap)) return false;
  return file.size() == 40 + bitmap.pixels.size() && file[12] == 1 && file[14] == 24;
}

// What a row expects at OUT after the run.
enum class Left {
  kNothing,   // no file at all
  kAsBefore,  // whatever was there, unchanged
  kEmptied,   // an older file, cut to length 0
  kOutput,    // the complete output, the same as from plain paths
};

struct Paths {
  fs::path job;
  fs::path out;
};

class Faults : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = wmark::test::FreshDir("faults");
    // The unprivileged runs must reach the files and the program. A build
    // under a private directory (a clone made in a fresh mktemp -d) has the
    // rows in a world-searchable directory of their own, with a copy of
    // wmark there.
    if (::geteuid() == 0 && !wmark::test::UnprivilegedCanReach(dir_)) {
      fs::remove_all(dir_);
      static int made = 0;
      dir_ = fs::temp_directory_path() / ("wmark-faults-" + std::to_string(::getpid()) + "-" + std::to_string(made++));
      fs::remove_all(dir_);
      fs::create_directories(dir_);
      program_ = (dir_ / "wmark").string();
      fs::copy_file(WMARK_BINARY, program_);
      fs::permissions(program_, fs::perms(0755));
    }
    fs::permissions(dir_, fs::perms(0755));
    job_ = dir_ / "job.bin";
    wmark::test::WriteJob(job_, Job(kCanvasWidth, kCanvasHeight));
    fs::permissions(job_, fs::perms(0644));
    const fs::path out = dir_ / "reference.dib";
    ASSERT_EQ(wmark::test::RunWmark({job_.string(), out.string()}), 0);
    reference_ = wmark::test::ReadBytes(out);
    ASSERT_EQ(reference_.size(), kOutputSize);
  }

  // The rows leave directories without write permission behind.
  void TearDown() override {
    std::error_code ignored;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir_, ignored)) {
      if (!entry.is_directory(ignored)) continue;
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(dir_, ignored);
  }

  static WatermarkJob Job(int width, int height) {
    WatermarkJob job = wmark::test::DefaultJob();
    wmark::test::SetCanvas(&job, width, height);
    wmark::test::SetPage(&job, width, height);
    SetJobU16(&job, kJob_fontSize, 10);
    return job;
  }

  // A directory of its own for one row, with a copy of the job.
  [[nodiscard]] fs::path RowDir(const std::string& name, fs::perms perms = fs::perms(0755)) const {
    const fs::path dir = dir_ / name;
    fs::create_directories(dir);
    fs::permissions(dir, perms);
    return dir;
  }
  [[nodiscard]] fs::path JobCopy(const fs::path& path, fs::perms perms = fs::perms(0644)) const {
    fs::copy_file(job_, path);
    fs::permissions(path, perms);
    return path;
  }

  // Runs one row and checks what the calling program sees.
  void Check(const std::string& what, const Paths& paths, Left left, const RunOptions& options = {}) {
    const Node before = Look(paths.out);
    const RunOutcome outcome = wmark::test::RunWmarkWith({paths.job.string(), paths.out.string()}, options);
    EXPECT_FALSE(outcome.timedOut) << what << ": wmark waited and was killed";
    EXPECT_EQ(outcome.exitCode, 0) << what;
    EXPECT_EQ(outcome.printed, "") << what;
    switch (left) {
      case Left::kNothing:
        EXPECT_EQ(fs::symlink_status(paths.out).type(), fs::file_type::not_found) << what;
        break;
      case Left::kAsBefore:
        EXPECT_TRUE(Look(paths.out) == before) << what << ": OUT changed";
        break;
      case Left::kEmptied:
        EXPECT_EQ(fs::symlink_status(paths.out).type(), fs::file_type::regular) << what;
        EXPECT_EQ(fs::file_size(paths.out), 0u) << what;
        break;
      case Left::kOutput:
        EXPECT_EQ(wmark::test::ReadBytes(paths.out), reference_) << what;
        break;
    }
    if (left != Left::kOutput && before.type == fs::file_type::not_found) {
      EXPECT_FALSE(LooksComplete(paths.out)) << what;
    }
  }

  fs::path dir_, job_;
  std::string program_;  // empty: the wmark built here
  std::vector<std::uint8_t> reference_;
};

// A character device that takes no bytes (ENOSPC on every write), made here
// where the tests may make device nodes, so that a wrong removal cannot hit
// the system's own.
fs::path FullDevice(const fs::path& dir) {
  const fs::path node = dir / "full";
  if (::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0) return node;
  return "/dev/full";
}

TEST_F(Faults, AnOutputOrJobThatIsNoFileEndsQuietly) {
  struct Case {
    const char* what;
    std::function<Paths(const fs::path& dir)> setUp;
    Left left;
  };
  const Case cases[] = {
      {"job is a directory",
       [](const fs::path& dir) {
         fs::create_directory(dir / "job.d");
         return Paths{dir / "job.d", dir / "out.dib"};
       },
       Left::kNothing},
      {"job is a FIFO that nobody writes to",
       [](const fs::path& dir) {
         EXPECT_EQ(::mkfifo((dir / "job.fifo").c_str(), 0644), 0);
         return Paths{dir / "job.fifo", dir / "out.dib"};
       },
       Left::kNothing},
      {"output is a directory",
       [this](const fs::path& dir) {
         fs::create_directory(dir / "out.d");
         return Paths{JobCopy(dir / "job.bin"), dir / "out.d"};
       },
       Left::kAsBefore},
      {"output is a FIFO that nobody reads",
       [this](const fs::path& dir) {
         EXPECT_EQ(::mkfifo((dir / "out.fifo").c_str(), 0644), 0);
         return Paths{JobCopy(dir / "job.bin"), dir / "out.fifo"};
       },
       Left::kAsBefore},
      {"output is a full device",
       [this](const fs::path& dir) { return Paths{JobCopy(dir / "job.bin"), FullDevice(dir)}; },
       Left::kAsBefore},
  };
  int row = 0;
  for (const Case& c : cases) {
    const fs::path dir = RowDir("row" + std::to_string(row++));
    Check(c.what, c.setUp(dir), c.left);
  }
}

// As root the permission bits hold nobody back, so those runs drop to the
// unprivileged user; the first row shows that such a run reaches the files
// and renders, so that the refusals below come from the permissions alone.
TEST_F(Faults, PermissionsThatRefuseTheRunEndQuietly) {
  if (::geteuid() == 0 && !wmark::test::UnprivilegedCanReach(dir_, program_)) {
    GTEST_SKIP() << "the test tree is not searchable by other users: an unprivileged run cannot reach it";
  }
  RunOptions unprivileged;
  unprivileged.unprivileged = true;
  unprivileged.program = program_;
  struct Case {
    const char* what;
    std::function<Paths(const fs::path& dir)> setUp;
    Left left;
  };
  const Case cases[] = {
      {"readable job, writable directory",
       [this](const fs::path& dir) {
         fs::permissions(dir, fs::perms(0777));
         return Paths{JobCopy(dir / "job.bin"), dir / "out.dib"};
       },
       Left::kOutput},
      {"output directory without write permission",
       [this](const fs::path& dir) {
         const Paths paths{JobCopy(dir / "job.bin"), dir / "out.dib"};
         fs::permissions(dir, fs::perms(0555));
         return paths;
       },
       Left::kNothing},
      {"older output file without write permission",
       [this](const fs::path& dir) {
         fs::permissions(dir, fs::perms(0777));
         const std::vector<std::uint8_t> old(1000, 0x33);
         wmark::test::WriteBytes(dir / "out.dib", old.data(), old.size());
         fs::permissions(dir / "out.dib", fs::perms(0444));
         return Paths{JobCopy(dir / "job.bin"), dir / "out.dib"};
       },
       Left::kAsBefore},
      {"unreadable job file",
       [this](const fs::path& dir) {
         fs::permissions(dir, fs::perms(0777));
         return Paths{JobCopy(dir / "job.bin", fs::perms(0200)), dir / "out.dib"};
       },
       Left::kNothing},
  };
  int row = 0;
  for (const Case& c : cases) {
    const fs::path dir = RowDir("perm" + std::to_string(row++));
    Check(c.what, c.setUp(dir), c.left, unprivileged);
  }
}

// A filesystem of 64 KiB cannot take the 86440 bytes of the output.
class SmallFilesystem {
 public:
  explicit SmallFilesystem(const fs::path& at) : at_(at) {
    fs::create_directories(at_);
    if (::mount("tmpfs", at_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0755") == 0) {
      mounted_ = true;
    } else {
      error_ = std::strerror(errno);
    }
  }
  ~SmallFilesystem() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  SmallFilesystem(const SmallFilesystem&) = delete;
  SmallFilesystem& operator=(const SmallFilesystem&) = delete;
  [[nodiscard]] bool mounted() const { return mounted_; }
  [[nodiscard]] const std::string& error() const { return error_; }

 private:
  fs::path at_;
  bool mounted_ = false;
  std::string error_;
};

TEST_F(Faults, AFullFilesystemLeavesNoOutputThatLooksComplete) {
  const SmallFilesystem small(dir_ / "small");
  if (!small.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here: " << small.error();
  const fs::path out = dir_ / "small" / "out.dib";

  fs::remove(out);
  Check("a new file", Paths{job_, out}, Left::kNothing);

  // An older output of a smaller canvas: complete in itself, and shorter than
  // what the new one needs.
  const fs::path olderJob = dir_ / "older.bin";
  wmark::test::WriteJob(olderJob, Job(40, 20));
  ASSERT_EQ(wmark::test::RunWmark({olderJob.string(), out.string()}), 0);
  ASSERT_TRUE(LooksComplete(out));
  Check("an older, smaller output", Paths{job_, out}, Left::kEmptied);
}

// The calling program hands over any bytes a path can hold; the output lands
// at exactly those bytes, and the job is read from exactly those.
TEST_F(Faults, PathBytesReachTheFileSystemUnchanged) {
  struct Case {
    const char* what;
    std::string name;
  };
  const Case cases[] = {
      {"UTF-8 beyond ASCII", "Wasserzeichen \xC3\xA4 \xE2\x82\xAC \xF0\x9D\x84\x9E"},
      {"bytes that are no UTF-8", "\xFF\xFE"},
      {"a sequence cut short", "x\xE2\x82"},
      {"a lone continuation byte", "\x80y"},
      {"an overlong form", "\xC0\xAF"},
      {"an encoded surrogate", "\xED\xA0\x80"},
      {"past the last scalar", "\xF4\x90\x80\x80"},
      {"valid right after invalid", "\xC3\xC3\xA4"},
      {"backslashes before a quote and at the end", "a\\\\\"b \\"},
  };
  int row = 0;
  for (const Case& c : cases) {
    const fs::path dir = RowDir("name" + std::to_string(row++));
    const Paths paths{JobCopy(dir / ("job " + c.name)), dir / ("out " + c.name)};
    Check(c.what, paths, Left::kOutput);
    EXPECT_EQ(Look(dir).entries, (std::set<std::string>{"job " + c.name, "out " + c.name}))
        << c.what << ": nothing written under another name";
  }
}

// Another process cuts the job file short and restores it, over and over,
// while wmark runs again and again: each run either reads the whole record
// and renders it, or reads it short (or finds the file in use) and writes
// nothing. A short read is never rendered and never crashes.
//
// The record comes back whole, by a rename of a complete copy: rewritten in
// place, a reader may find the file at its full length before all of its
// bytes are there, and such a file is a record like any other.
TEST_F(Faults, AJobFileCutWhileItIsReadIsRenderedWholeOrNotAtAll) {
  const std::vector<std::uint8_t> record = wmark::test::ReadBytes(job_);
  const fs::path whole = dir_ / "job.whole";
  const fs::path out = dir_ / "out.dib";
  std::atomic<bool> stop{false};
  std::thread cutter([&] {
    while (!stop) {
      if (::truncate(job_.c_str(), 1000) != 0) continue;
      wmark::test::WriteBytes(whole, record.data(), record.size());
      (void)!::rename(whole.c_str(), job_.c_str());
      // The whole record is left in place a while, as the cut one is while
      // the copy is written: a slow start of wmark (a sanitizer's) must
      // still find it whole now and then.
      for (int spin = 0; spin < 2000 && !stop; ++spin) std::this_thread::yield();
    }
  });
  int rendered = 0;
  int notRendered = 0;
  for (int run = 0; run < 400 && (run < 20 || rendered == 0 || notRendered == 0); ++run) {
    fs::remove(out);
    const RunOutcome outcome = wmark::test::RunWmarkWith({job_.string(), out.string()}, {});
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.printed, "");
    if (fs::exists(out)) {
      ++rendered;
      EXPECT_EQ(wmark::test::ReadBytes(out), reference_) << "run " << run << " rendered a partial record";
    } else {
      ++notRendered;
    }
    if (::testing::Test::HasFailure()) break;
  }
  stop = true;
  cutter.join();
  EXPECT_GT(rendered, 0) << "the cutting never left a whole record to read: the race was not run";
  EXPECT_GT(notRendered, 0) << "the cutting never caught a read: the race was not run";
}

// The font configuration's library reports its troubles on standard error: a
// configuration file that is missing or cannot be read, a font folder whose
// cache it cannot write. wmark prints nothing, and the library's fallback
// finds the same faces, so the output is the one the real configuration gives.
TEST_F(Faults, AFontConfigurationInTroubleChangesNothingAndPrintsNothing) {
  if (::geteuid() == 0 && !wmark::test::UnprivilegedCanReach(dir_, program_)) {
    GTEST_SKIP() << "the test tree is not searchable by other users: an unprivileged run cannot reach it";
  }
  const fs::path unreadable = dir_ / "unreadable.conf";
  fs::copy_file("/etc/fonts/fonts.conf", unreadable);
  fs::permissions(unreadable, fs::perms::none);
  // A home whose font folder has no cache, and whose cache folder cannot be
  // written.
  const fs::path home = dir_ / "home";
  fs::create_directories(home / ".fonts");
  fs::create_directories(home / ".cache");
  const std::string note = "not a font\n";
  wmark::test::WriteBytes(home / ".fonts" / "note.txt", note.data(), note.size());
  for (const fs::path& folder : {home / ".fonts", home / ".cache", home}) fs::permissions(folder, fs::perms(0555));
  struct Case {
    const char* what;
    std::vector<std::string> environment;
  };
  const Case cases[] = {
      {"a configuration file that is missing", {"FONTCONFIG_FILE=" + (dir_ / "missing.conf").string()}},
      {"a configuration file that cannot be read", {"FONTCONFIG_FILE=" + unreadable.string()}},
      {"a font folder whose cache cannot be written", {"HOME=" + home.string(), "XDG_CACHE_HOME=" + (home / ".cache").string()}},
  };
  int row = 0;
  for (const Case& c : cases) {
    const fs::path dir = RowDir("fonts" + std::to_string(row++), fs::perms(0777));
    RunOptions options;
    options.unprivileged = true;
    options.program = program_;
    options.environment = c.environment;
    Check(c.what, Paths{JobCopy(dir / "job.bin"), dir / "out.dib"}, Left::kOutput, options);
  }
}

}  // namespace
