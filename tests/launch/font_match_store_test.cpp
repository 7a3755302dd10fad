// The font answers one wmark process keeps for the next: a later run takes
// them instead of loading the font configuration, and only while everything
// they were worked out from is as it was.
//
// Each run has a cache folder and a font configuration of its own (a file
// that includes the system's), so that the test can change what the answers
// depend on. A kept answer is made recognisable by editing it to name
// another face's file: a run that draws that face took the answer.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/job_fixture.h"

namespace {

namespace fs = std::filesystem;
using wmark::test::RunOptions;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteText(const fs::path& path, const std::string& text) {
  wmark::test::WriteBytes(path, text.data(), text.size());
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The store's line for a face request in this family ("Liberation%20Sans").
std::string FaceLine(const std::string& store, const std::string& escapedFamily) {
  for (const std::string& line : Lines(store)) {
    if (line.rfind("face =face%0A" + escapedFamily + "%0A", 0) == 0) return line;
  }
  return {};
}

// Everything after a face line's request: the file, index, family, style and
// character set of its answer.
std::string AnswerOf(const std::string& faceLine) {
  const std::size_t request = faceLine.find(' ', 5);
  return request == std::string::npos ? std::string{} : faceLine.substr(request);
}

class FontMatchStore : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = wmark::test::FreshDir("font-store");
    cache_ = dir_ / "cache";
    // In a folder of its own: the folders of the configuration's files are
    // stamps too, and the outputs go to dir_.
    fs::create_directories(dir_ / "config");
    config_ = dir_ / "config" / "fonts.conf";
    home_ = dir_ / "home";
    fs::create_directories(home_);
    WriteText(config_, "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                       "<fontconfig><include ignore_missing=\"no\">/etc/fonts/fonts.conf</include></fontconfig>\n");
    job_ = Job(u"Liberation Sans", u"Fq7");
  }
  void TearDown() override { fs::remove_all(dir_); }

  [[nodiscard]] fs::path Job(const std::u16string& face, const std::u16string& text) const {
    static int made = 0;
    WatermarkJob job = wmark::test::DefaultJob();
    wmark::test::SetCanvas(&job, 300, 120);
    wmark::test::SetPage(&job, 300, 120);
    wmark::test::SetFaceName(&job, face);
    wmark::test::SetText(&job, text);
    const fs::path path = dir_ / ("job" + std::to_string(made++) + ".bin");
    wmark::test::WriteJob(path, job);
    return path;
  }

  // The output of one run, with this cache folder and these variables.
  std::vector<std::uint8_t> Run(const fs::path& job, const fs::path& cache,
                                std::vector<std::string> environment = {}) const {
    static int made = 0;
    const fs::path out = dir_ / ("out" + std::to_string(made++) + ".dib");
    RunOptions options;
    options.environment = {"XDG_CACHE_HOME=" + cache.string(), "FONTCONFIG_FILE=" + config_.string(),
                           "HOME=" + home_.string()};
    options.environment.insert(options.environment.end(), environment.begin(), environment.end());
    EXPECT_EQ(wmark::test::RunWmarkWith({job.string(), out.string()}, options).exitCode, 0);
    return wmark::test::ReadBytes(out);
  }

  [[nodiscard]] fs::path StoreFile() const { return cache_ / "wmark" / "font-matches"; }

  // The store after a run of the Liberation Sans job, edited so that its
  // answer names DejaVu Sans's file; and the output of a DejaVu Sans job,
  // which a run that takes the edited answer draws.
  std::vector<std::uint8_t> PlantDejaVuAnswer() {
    const std::vector<std::uint8_t> dejaVu = Run(Job(u"DejaVu Sans", u"Fq7"), dir_ / "other-cache");
    const std::string dejaVuLine = FaceLine(ReadText(dir_ / "other-cache" / "wmark" / "font-matches"), "DejaVu%20Sans");
    Run(job_, cache_);
    std::string store = ReadText(StoreFile());
    const std::string line = FaceLine(store, "Liberation%20Sans");
    EXPECT_FALSE(dejaVuLine.empty());
    EXPECT_FALSE(line.empty());
    const std::string planted = line.substr(0, line.size() - AnswerOf(line).size()) + AnswerOf(dejaVuLine);
    store.replace(store.find(line), line.size(), planted);
    WriteText(StoreFile(), store);
    ::chmod(StoreFile().c_str(), 0600);
    return dejaVu;
  }

  fs::path dir_;
  fs::path cache_;
  fs::path config_;
  fs::path home_;
  fs::path job_;
};

TEST_F(FontMatchStore, ALaterRunDrawsTheSameFromTheKeptAnswers) {
  // One text in the requested face, one that falls back to another face for
  // the characters the first lacks.
  for (const std::u16string& text : {std::u16string{u"Fq7"}, std::u16string{u"Fq7 \u4E2D\u6587"}}) {
    const fs::path job = Job(u"Liberation Sans", text);
    const fs::path cache = dir_ / ("cache-" + std::to_string(text.size()));
    const std::vector<std::uint8_t> cold = Run(job, cache);
    const std::string store = ReadText(cache / "wmark" / "font-matches");
    EXPECT_NE(FaceLine(store, "Liberation%20Sans"), "");
    if (text.size() > 3) {
      EXPECT_NE(store.find("face =fallback%0A"), std::string::npos) << store;
    }
    EXPECT_EQ(Run(job, cache), cold);
    // The same as a run that keeps nothing (a cache folder it cannot make).
    EXPECT_EQ(Run(job, dir_ / "no-such" / "deeper" / "cache"), cold);
  }
}

TEST_F(FontMatchStore, AKeptAnswerIsTakenWhileEverythingItCameFromHolds) {
  const std::vector<std::uint8_t> liberation = Run(job_, dir_ / "plain-cache");
  const std::vector<std::uint8_t> dejaVu = PlantDejaVuAnswer();
  ASSERT_NE(dejaVu, liberation);
  EXPECT_EQ(Run(job_, cache_), dejaVu) << "the planted answer was not taken";
}

TEST_F(FontMatchStore, AnythingTheAnswersCameFromChangedLoadsTheConfigurationAgain) {
  const std::vector<std::uint8_t> liberation = Run(job_, dir_ / "plain-cache");
  const fs::path store = StoreFile();
  struct Change {
    const char* what;
    std::function<void()> make;
    std::vector<std::string> environment;  // for the run after the change
  };
  const Change changes[] = {
      {"the configuration file was rewritten", [this] { WriteText(config_, ReadText(config_) + "\n"); }, {}},
      {"a user configuration file appeared",
       [this] {
         fs::create_directories(home_ / ".config" / "fontconfig");
         WriteText(home_ / ".config" / "fontconfig" / "fonts.conf", "<fontconfig/>\n");
       },
       {}},
      {"another preferred language", [] {}, {"FC_LANG=ja"}},
      {"another configuration path", [] {}, {"FONTCONFIG_PATH=/nonexistent"}},
      {"the store lost its last line",
       [&store] {
         const std::string text = ReadText(store);
         WriteText(store, text.substr(0, text.rfind("end\n")));
       },
       {}},
      {"the store can be written by others", [&store] { ::chmod(store.c_str(), 0622); }, {}},
      {"the store is a link",
       [&store, this] {
         fs::rename(store, dir_ / "linked");
         fs::create_symlink(dir_ / "linked", store);
       },
       {}},
      {"a stamp was altered",
       [&store] {
         std::string text = ReadText(store);
         text.replace(text.find("\nfontconfig "), 12, "\nfontconfig 1");
         WriteText(store, text);
       },
       {}},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    fs::remove_all(home_);
    fs::create_directories(home_);
    fs::remove_all(cache_);
    fs::remove(dir_ / "linked");
    PlantDejaVuAnswer();
    change.make();
    EXPECT_EQ(Run(job_, cache_, change.environment), liberation);
    // The run kept what it worked out instead.
    fs::remove(dir_ / "linked");
    EXPECT_NE(FaceLine(ReadText(store), "Liberation%20Sans").find("LiberationSans"), std::string::npos);
  }
}

}  // namespace
