// The parts of a mandatory queue that need no print server: the PPD whose
// every way into the printer starts after wmarkpdf, the job's facts as
// data, and the queue file found whatever the case of the queue's name.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/tool_files.h"
#include "print/cups_queue.h"
#include "print/print_watermarks.h"
#include "support/print_server.h"
#include "support/test_documents.h"

namespace wmark::print {
namespace {

namespace fs = std::filesystem;

TEST(MandatoryQueuePpd, EveryWayIntoThePrinterStartsAfterTheFilterAndDisableGivesThePpdBack) {
  const std::string head = "*PPD-Adobe: \"4.3\"\n*ModelName: \"Test\"\n";
  struct Case {
    std::string name;
    std::string filters;
    std::vector<std::string> ways;  // the filter lines of the enabled PPD
  };
  const Case cases[] = {
      {"driverless",
       "*cupsFilter2: \"application/vnd.cups-pdf application/pdf 10 -\"\n"
       "*cupsFilter2: \"image/jpeg image/jpeg 0 -\"\n*cupsFilter2: \"image/urf image/urf 100 -\"\n",
       {"*cupsFilter2: \"application/vnd.wmark-pdf application/pdf 10 -\""}},
      {"raster", "*cupsFilter2: \"application/vnd.cups-raster application/vnd.cups-raster 0 -\"\n",
       {"*cupsFilter2: \"application/vnd.wmark-cups-raster application/vnd.cups-raster 0 -\""}},
      {"driver", "*cupsFilter2: \"application/vnd.cups-raster application/vnd.foo 0 rastertofoo\"\n"
                 "*cupsFilter2: \"image/pwg-raster application/vnd.foo 10 pwgtofoo\"\n",
       {"*cupsFilter2: \"application/vnd.wmark-cups-raster application/vnd.foo 0 rastertofoo\"",
        "*cupsFilter2: \"application/vnd.wmark-pwg-raster application/vnd.foo 10 pwgtofoo\""}},
      {"old form", "*cupsFilter: \"application/vnd.cups-postscript 100 pstofoo\"\n",
       {"*cupsFilter: \"application/vnd.wmark-postscript 100 pstofoo\""}},
      {"PostScript", "",
       {"*cupsFilter2: \"application/vnd.wmark-postscript application/vnd.cups-postscript 0 -\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string ppd = head + c.filters + "*DefaultResolution: 600dpi\n";
    const job_tool::PpdChange enabled = job_tool::MandatoryPpd(ppd);
    std::vector<std::string> ways;
    std::istringstream lines(enabled.ppd);
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with("*cupsFilter")) ways.push_back(line);
    }
    EXPECT_EQ(ways, c.ways) << enabled.ppd;
    EXPECT_TRUE(job_tool::RoutesThroughTheFilter(enabled.ppd));
    EXPECT_TRUE(job_tool::MandatoryPpd(enabled.ppd).changes.empty()) << "enabled twice";
    EXPECT_EQ(job_tool::DisabledPpd(enabled.ppd).ppd, ppd);
    // A queue enabled the ordinary way first ends the same.
    EXPECT_EQ(job_tool::MandatoryPpd(job_tool::EnabledPpd(ppd).ppd).ppd, enabled.ppd);
  }
  // A printer no way into which can start after the filter cannot keep a
  // mandatory watermark; enable refuses instead of leaving a way past it.
  EXPECT_THROW((void)job_tool::MandatoryPpd(head + "*cupsFilter2: \"image/urf image/urf 0 -\"\n"),
               job_tool::FileError);
  EXPECT_THROW((void)job_tool::MandatoryPpd(head + "*cupsFilter2: \"application/vnd.cups-pdf application/pdf 0 "
                                                   "wmarkpdf\"\n"),
               job_tool::FileError);

  EXPECT_EQ(job_tool::GuardedDevice("ipp://printer/ipp/print"), "wmark-guard:ipp://printer/ipp/print");
  EXPECT_EQ(job_tool::GuardedDevice("wmark-guard:usb://X"), std::nullopt);
  EXPECT_EQ(job_tool::UnguardedDevice("wmark-guard:socket://h:9100?x=1"), "socket://h:9100?x=1");
  EXPECT_EQ(job_tool::UnguardedDevice("socket://h"), std::nullopt);
}

TEST(MandatoryQueueFacts, AFactIsDataThatCannotMoveHideOrTurnTheWords) {
  struct Case {
    std::string title;
    std::string text;
    std::string expanded;
  };
  std::string emSpaces;
  for (int i = 0; i < 44; ++i) emSpaces += "\u2003";
  const Case cases[] = {
      {emSpaces + ".", "SECRET %t", "SECRET ."},
      {"  a \t\n\u00A0\u2028 b  ", "[%t]", "[a b]"},
      {"a\u200B\u200C\u200D\u2060\uFEFF\u00ADb", "%t", "ab"},
      // Overrides, embeddings, isolates and marks.
      {"memo\u202E", "%t: SECRET", "memo: SECRET"},
      {"\u2066\u2067\u2068x\u2069\u202A\u202B\u202Cy\u202D\u200E\u200F\u061C", "%t", "xy"},
      // Tags and the controls of C0 and C1.
      {"t\U000E0041\U000E007F\x01\x1B\x7F\xC2\x9Bz", "%t", "tz"},
      // The words give way to nothing: a fact too long is cut, the words
      // after it stay.
      {std::string(100, 'W'), "%t: SECRET", std::string(55, 'W') + "\u2026: SECRET"},
      {std::string(10000, 'W'), "SECRET %t", "SECRET " + std::string(56, 'W') + "\u2026"},
  };
  PrintJob job;
  job.user = "alice";
  job.jobId = "7";
  for (const Case& c : cases) {
    job.title = c.title;
    bool cut = false;
    EXPECT_EQ(ExpandedText(c.text, job, 0, cut), c.expanded) << c.text;
  }
  // With a cap, each fact keeps that many characters and an ellipsis.
  job.title = "quarterly";
  bool cut = false;
  EXPECT_EQ(ExpandedText("%u %t SECRET", job, 0, cut, 3), "ali\u2026 qua\u2026 SECRET");
  EXPECT_TRUE(cut);
  EXPECT_EQ(ExpandedText("%u %t SECRET", job, 0, cut, 0), "\u2026 \u2026 SECRET");
  EXPECT_EQ(LongestFact("%u %t", job, 0), 9u);
}

TEST(MandatoryQueueFiles, AQueueFileIsFoundWhateverTheCaseOfTheName) {
  const job_tool::TemporaryFile anchor("wmark-queue-files");
  const fs::path folder = anchor.path().string() + ".d";
  fs::create_directories(folder);
  std::ofstream(folder / "office.json") << "{}";
  EXPECT_EQ(FindQueueFile(folder, "Office"), folder / "office.json");
  EXPECT_EQ(FindQueueFile(folder, "OFFICE"), folder / "office.json");
  EXPECT_EQ(FindQueueFile(folder, "lab"), std::nullopt);
  EXPECT_EQ(FindQueueFile(folder / "none", "lab"), std::nullopt);
  std::ofstream(folder / "Office.json") << "{}";
  try {
    (void)FindQueueFile(folder, "office");
    ADD_FAILURE() << "two files of one queue were taken";
  } catch (const FilterError& error) {
    const std::string message = error.what();
    EXPECT_NE(message.find((folder / "office.json").string()), std::string::npos) << message;
    EXPECT_NE(message.find((folder / "Office.json").string()), std::string::npos) << message;
  }
  fs::remove_all(folder);
}

// The filter as cupsd starts it, its temporary folder a file system too
// small for the watermark's canvas: the job fails naming the full folder,
// not the memory, and leaves nothing in it.
TEST(MandatoryQueueFilter, AFullTemporaryFolderIsNamedAsSuch) {
  if (::geteuid() != 0) GTEST_SKIP() << "a small file system is mounted for the filter; this is not root";
  const job_tool::TemporaryFile anchor("wmark-full-folder");
  const fs::path work = anchor.path().string() + ".d";
  const fs::path full = work / "tmp";
  fs::create_directories(full);
  fs::create_directories(work / "config" / "queues");
  for (const fs::path& folder : {work, work / "config", work / "config" / "queues"}) ::chmod(folder.c_str(), 0755);
  if (::mount("tmpfs", full.c_str(), "tmpfs", 0, "size=256k") != 0) {
    fs::remove_all(work);
    GTEST_SKIP() << "cannot mount a small file system here";
  }
  std::ofstream(work / "config" / "queues" / "q.json") << R"({"text": "CONFIDENTIAL %u"})";
  std::ofstream(work / "q.ppd") << "*PPD-Adobe: \"4.3\"\n*DefaultResolution: 300dpi\n";
  test::WriteTestPdf(work / "page.pdf", {{595, 842, 0, {}}});
  const std::pair<const char*, std::string> environment[] = {
      {"PRINTER", "q"}, {"PPD", (work / "q.ppd").string()}, {"WMARK_CONFIG_DIR", (work / "config").string()},
      {"WMARK_PROGRAM", WMARK_BINARY}, {"TMPDIR", full.string()}, {"DEVICE_URI", "wmark-guard:file:/dev/null"}};
  for (const auto& [name, value] : environment) ::setenv(name, value.c_str(), 1);
  const test::CommandRun run =
      test::RunCommand({WMARKPDF_BINARY, "1", "alice", "t", "1", "", (work / "page.pdf").string()});
  for (const auto& entry : environment) ::unsetenv(entry.first);
  EXPECT_EQ(run.code, 1);
  EXPECT_TRUE(run.out.empty());
  EXPECT_NE(run.err.find("ERROR: wmarkpdf: the temporary folder " + full.string() + " is full"), std::string::npos)
      << run.err;
  EXPECT_TRUE(fs::is_empty(full));
  ::umount(full.c_str());
  fs::remove_all(work);
}

}  // namespace
}  // namespace wmark::print
