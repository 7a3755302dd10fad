// What a record draws depends on the record, the fonts and the font
// configuration alone: never on which jobs ran before it, nor on what the
// user's cache folder holds. Earlier builds kept the faces they found in
// $XDG_CACHE_HOME/wmark/font-matches and took them in later runs; a job's
// fallback faces then depended on the order of jobs, and a damaged or
// planted file could blank every later page or block the process in open().
//
// Each record is drawn once with no cache folder at all; every other run,
// whatever its cache folder holds and whatever ran before it, gives the same
// bytes, and no run writes anything into the cache's wmark folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/job_fixture.h"

namespace {

namespace fs = std::filesystem;

struct Record {
  const char* name;
  const char16_t* face;
  const char16_t* text;
  int weight;
  bool italic;
  bool tiled;
};

// Latin, Han, Arabic and a mix of scripts drawn partly in fallback faces;
// styles, a face that is not installed, a tiled pattern that draws many copies.
const Record kRecords[] = {
    {"latin", u"Liberation Sans", u"Fq7 draft", 400, false, false},
    {"han-in-latin-face", u"Liberation Sans", u"\u7ed8\u56fe Fq7", 400, false, false},
    {"arabic", u"DejaVu Sans", u"\u0645\u0633\u0648\u062f\u0629", 400, false, false},
    {"mixed-tiled", u"DejaVu Serif", u"A\u05d0\u0628\u4e2d\u0416", 700, false, true},
    {"bold-italic", u"Liberation Mono", u"Fq7", 700, true, false},
    {"missing-face", u"No Such Face", u"Fq7\u4e2d", 400, false, false},
};

class FontAnswers : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = wmark::test::FreshDir("font-answers");
    for (const Record& record : kRecords) {
      WatermarkJob job = wmark::test::DefaultJob();
      wmark::test::SetCanvas(&job, 420, 180);
      wmark::test::SetPage(&job, 420, 180);
      wmark::test::SetFaceName(&job, record.face);
      wmark::test::SetText(&job, record.text);
      SetJobFontSize(&job, 20);
      SetJobStoredAngle(&job, 30);
      SetJobFontWeight(&job, record.weight);
      SetJobItalic(&job, record.italic ? 1 : 0);
      if (record.tiled) SetJobPlacement(&job, 7);
      const fs::path path = dir_ / (std::string{record.name} + ".job");
      wmark::test::WriteJob(path, job);
      jobs_.push_back(path);
    }
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir_);
  }

  // One run with this home and cache folder (both absent when empty).
  std::vector<std::uint8_t> Run(const fs::path& job, const fs::path& home) {
    const fs::path out = dir_ / ("out" + std::to_string(runs_++) + ".dib");
    wmark::test::RunOptions options;
    const fs::path place = home.empty() ? dir_ / "no-such-home" : home;
    options.environment = {"HOME=" + place.string(), "XDG_CACHE_HOME=" + (place / ".cache").string()};
    options.timeoutMs = 5000;
    const wmark::test::RunOutcome outcome = wmark::test::RunWmarkWith({job.string(), out.string()}, options);
    EXPECT_FALSE(outcome.timedOut) << job;
    EXPECT_EQ(outcome.exitCode, 0) << job;
    std::vector<std::uint8_t> bytes = wmark::test::ReadBytes(out);
    fs::remove(out);
    return bytes;
  }

  fs::path dir_;
  std::vector<fs::path> jobs_;
  int runs_ = 0;
};

TEST_F(FontAnswers, EveryRunDrawsWhatARunWithNoCacheDraws) {
  std::map<fs::path, std::vector<std::uint8_t>> alone;
  for (const fs::path& job : jobs_) {
    alone[job] = Run(job, {});
    ASSERT_GT(alone[job].size(), 40u) << job;
  }

  // A cache folder shared by jobs in one order and in the other, each job
  // drawn twice so that it also follows itself.
  const fs::path shared = dir_ / "shared-home";
  fs::create_directories(shared / ".cache");
  for (int pass = 0; pass < 2; ++pass) {
    for (const fs::path& job : jobs_) EXPECT_EQ(Run(job, shared), alone[job]) << "forward: " << job;
  }
  for (auto job = jobs_.rbegin(); job != jobs_.rend(); ++job) {
    EXPECT_EQ(Run(*job, shared), alone[*job]) << "backward: " << *job;
  }

  // What earlier builds read: a FIFO, a file naming other files, a
  // damaged one. None is opened; none decides a face.
  struct Planted {
    const char* what;
    const char* content;  // nullptr: a FIFO with no writer
  };
  const Planted planted[] = {
      {"a FIFO with no writer", nullptr},
      {"answers naming /etc/passwd and /dev/zero",
       "wmark-font-matches 1\nface =face%0ALiberation%20Sans%0A400%0A0%0A0 /etc/passwd 0 x y 0\n"
       "fallback =x /dev/zero 0 x y 0\nend\n"},
      {"a damaged file", "wmark-font-matches 1\nface =fa\x01\xff truetXpe\n"},
  };
  for (const Planted& plant : planted) {
    SCOPED_TRACE(plant.what);
    const fs::path home = dir_ / "planted-home";
    fs::remove_all(home);
    fs::create_directories(home / ".cache" / "wmark");
    const fs::path file = home / ".cache" / "wmark" / "font-matches";
    if (plant.content) {
      const std::string text = plant.content;
      wmark::test::WriteBytes(file, text.data(), text.size());
    } else {
      ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    }
    ::chmod(file.c_str(), 0600);
    for (const fs::path& job : jobs_) EXPECT_EQ(Run(job, home), alone[job]) << job;
    // The file is left as it was, and nothing is added beside it.
    std::vector<std::string> beside;
    for (const auto& entry : fs::directory_iterator(home / ".cache" / "wmark")) {
      beside.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(beside, std::vector<std::string>{"font-matches"});
  }

  // Nothing of wmark's own lands in a cache folder.
  EXPECT_FALSE(fs::exists(shared / ".cache" / "wmark"));
  EXPECT_FALSE(fs::exists(dir_ / "no-such-home" / ".cache" / "wmark"));
}

}  // namespace
