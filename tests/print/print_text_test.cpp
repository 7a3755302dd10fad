// The parts of the print road that need no print server: the job's facts
// put into a watermark's text and cut to the record, and a PPD with the
// filter put in and taken out again.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "print/cups_queue.h"
#include "common/tool_files.h"
#include "print/print_watermarks.h"
#include "support/job_fixture.h"

namespace wmark::print {
namespace {

TEST(PrintText, TheJobsFactsGoInAndTheResultFitsTheRecord) {
  PrintJob job;
  job.user = "alice";
  job.title = "Q3 \xF0\x9F\x93\x88 report";  // U+1F4C8: two UTF-16 units
  job.jobId = "42";
  const std::time_t noon = 1797681600;  // 2026-12-19 12:00 UTC
  struct Case {
    std::string text;
    std::string expanded;
    bool cut;
  };
  const std::string sixtyThree(63, 'x');
  const Case cases[] = {
      {"%u/%t/%j/%%/%x/%/%", "alice/Q3 \xF0\x9F\x93\x88 report/42/%/%x/%/%", false},
      {"%n%s %08x $(id)", "%n%s %08x $(id)", false},
      // A fact gives way to the words: cut, with an ellipsis, to what the
      // record's units leave it.
      {sixtyThree + "%t", sixtyThree + "\u2026", true},
      {"%t!", "Q3 \xF0\x9F\x93\x88 report!", false},
      // A character of the words is never split: the pair that would take
      // units 64 and 65 is left out whole.
      {sixtyThree.substr(0, 62) + "\xF0\x9F\x93\x88", sixtyThree.substr(0, 62) + "\xF0\x9F\x93\x88", false},
      {sixtyThree.substr(0, 63) + "\xF0\x9F\x93\x88", sixtyThree, true},
      // Bytes that are not UTF-8 are drawn as U+FFFD.
      {"a\xFF" "b\xC3", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD", false},
  };
  for (const Case& c : cases) {
    bool cut = false;
    EXPECT_EQ(ExpandedText(c.text, job, noon, cut), c.expanded) << c.text;
    EXPECT_EQ(cut, c.cut) << c.text;
  }
  bool cut = false;
  const std::string date = ExpandedText("%d", job, noon, cut);
  EXPECT_TRUE(date == "2026-12-19" || date == "2026-12-20" || date == "2026-12-18") << date;
}

// Who may write what a print job's watermarks are read from. Nobody but
// root (and root's group) may write a queue's file or a folder it is found
// through, and root must own them: others, a group other than root's and an
// owner other than root are each refused. A job's own descriptions may be
// anybody's, but no other writer may change them either. Owners are set
// with chown, which takes root.
TEST(PrintConfigFiles, EachKindOfOtherWriterIsRefusedAndRootsGroupIsNot) {
  if (::geteuid() != 0) GTEST_SKIP() << "files of other owners are made by root";
  constexpr uid_t kOther = 4321;
  struct Change {
    const char* path;  // under the configuration folder; "" is the folder
    uid_t owner;
    gid_t group;
    mode_t mode;
  };
  struct Case {
    const char* what;
    Change change;
    const char* refusal;  // empty: both watermarks are drawn
  };
  const Case cases[] = {
      {"as installed", {"queues/lp1.json", 0, 0, 0644}, ""},
      {"a queue file root's group may write", {"queues/lp1.json", 0, 0, 0664}, ""},
      {"a queue folder root's group may write", {"queues", 0, 0, 0775}, ""},
      {"a job's description of another owner", {"jobs/mine.json", kOther, kOther, 0644}, ""},
      {"a queue file anybody may write", {"queues/lp1.json", 0, 0, 0666}, "lp1.json can be written by anybody"},
      {"a queue file another group may write", {"queues/lp1.json", 0, kOther, 0664}, "lp1.json can be written by its group"},
      {"a queue file of another owner", {"queues/lp1.json", kOther, 0, 0644}, "lp1.json is not root's"},
      {"a queue folder anybody may write", {"queues", 0, 0, 0777}, "queues can be written by anybody"},
      {"a queue folder another group may write", {"queues", 0, kOther, 0775}, "queues can be written by its group"},
      {"a queue folder of another owner", {"queues", kOther, 0, 0755}, "queues is not root's"},
      {"the configuration folder of another group", {"", 0, kOther, 0775}, "can be written by its group"},
      {"a job's description another group may write", {"jobs/mine.json", kOther, kOther, 0664},
       "mine.json can be written by its group"},
      {"a job's folder anybody may write", {"jobs", kOther, kOther, 0777}, "jobs can be written by anybody"},
  };
  PrintJob job;
  job.jobId = "7";
  job.user = "ann";
  job.title = "t";
  job.queue = "lp1";
  job.options["wmark"] = "mine";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path config = wmark::test::FreshDir("print-config");
    std::filesystem::create_directories(config / "queues");
    std::filesystem::create_directories(config / "jobs");
    std::ofstream(config / "queues" / "lp1.json") << R"({"text": "QUEUE"})";
    std::ofstream(config / "jobs" / "mine.json") << R"({"text": "MINE"})";
    for (const char* path : {"", "queues", "jobs", "queues/lp1.json", "jobs/mine.json"}) {
      const std::filesystem::path at = config / path;
      const bool folder = std::filesystem::is_directory(at);
      ASSERT_EQ(::chown(at.c_str(), 0, 0), 0);
      ASSERT_EQ(::chmod(at.c_str(), folder ? 0755 : 0644), 0);
    }
    const std::filesystem::path changed = config / c.change.path;
    ASSERT_EQ(::chown(changed.c_str(), c.change.owner, c.change.group), 0);
    ASSERT_EQ(::chmod(changed.c_str(), c.change.mode), 0);
    std::string refused;
    std::vector<PrintWatermark> marks;
    try {
      marks = WatermarksForJob(job, config, 0);
    } catch (const FilterError& error) {
      refused = error.what();
    }
    if (std::string(c.refusal).empty()) {
      EXPECT_EQ(refused, "");
      ASSERT_EQ(marks.size(), 2u);
      EXPECT_EQ(marks[0].description["text"], "MINE");
      EXPECT_EQ(marks[1].description["text"], "QUEUE");
    } else {
      EXPECT_NE(refused.find(c.refusal), std::string::npos) << refused;
    }
    std::filesystem::remove_all(config);
  }
}

TEST(PrintText, DescriptionNamesAreNeverPaths) {
  for (const char* name : {"confidential", "Q3-report_v2.1", "a"}) EXPECT_TRUE(IsDescriptionName(name)) << name;
  for (const char* name : {"", ".", "..", "../x", "a/b", "/etc/passwd", "a b", "a\\b", "caf\xC3\xA9", "x;y"}) {
    EXPECT_FALSE(IsDescriptionName(name)) << name;
  }
}

// enable then disable gives the PPD back as it was, whichever way the
// filter went in.
TEST(PrintQueuePpd, EnableThenDisableGivesThePpdBack) {
  const std::string head = "*PPD-Adobe: \"4.3\"\n*ModelName: \"Test\"\n";
  struct Case {
    std::string filters;
    std::string added;  // the line enable adds
  };
  const Case cases[] = {
      // A printer that takes PDF: the pass-through becomes the filter.
      {"*cupsFilter2: \"image/jpeg image/jpeg 0 -\"\n"
       "*cupsFilter2: \"application/vnd.cups-pdf application/pdf 10 -\"\n",
       "*cupsFilter2: \"application/vnd.cups-pdf application/pdf 10 wmarkpdf\""},
      // A raster driver: the pre-filter of the laid-out PDF.
      {"*cupsFilter2: \"application/vnd.cups-raster application/vnd.foo 0 rastertofoo\"\n",
       "*cupsPreFilter: \"application/vnd.cups-pdf 0 wmarkpdf\""},
      // A PostScript printer names no filter at all.
      {"", "*cupsPreFilter: \"application/vnd.cups-pdf 0 wmarkpdf\""},
  };
  for (const Case& c : cases) {
    const std::string ppd = head + c.filters + "*DefaultResolution: 600dpi\n";
    const job_tool::PpdChange enabled = job_tool::EnabledPpd(ppd);
    EXPECT_NE(enabled.ppd.find("\n" + c.added + "\n"), std::string::npos) << enabled.ppd;
    EXPECT_EQ(enabled.ppd.find(" -\"\n*cupsFilter"), std::string::npos) << "a pass-through stayed:\n" << enabled.ppd;
    EXPECT_TRUE(job_tool::EnabledPpd(enabled.ppd).changes.empty()) << "enabled twice";
    EXPECT_EQ(job_tool::DisabledPpd(enabled.ppd).ppd, ppd);
    EXPECT_TRUE(job_tool::DisabledPpd(ppd).changes.empty());
  }
  // cupsd runs one pre-filter per type (measured: the PPD's own, and
  // wmarkpdf never): enable refuses rather than say it is in.
  const std::string preFiltered = head + "*cupsPreFilter: \"application/vnd.cups-pdf 0 pdftopdf\"\n" +
                                  cases[1].filters + "*DefaultResolution: 600dpi\n";
  EXPECT_THROW((void)job_tool::EnabledPpd(preFiltered), job_tool::FileError);
}

// A description's title as the PPD's translation string: what would end it
// or start a hex run is written in hex, other characters in the PPD's
// encoding, and the whole cut at a character's end.
TEST(PrintText, TitlesBecomePpdTextInThePpdsEncoding) {
  struct Case {
    std::string title;
    bool utf8;
    std::string text;
  };
  const std::string eighty(80, 'x');
  const Case cases[] = {
      {"Draft", false, "Draft"},
      {"Top secret: <b>", false, "Top secret<3A> <3C>b<3E>"},
      {"\xC3\xA9t\xC3\xA9", false, "<E9>t<E9>"},
      {"\xC3\xA9t\xC3\xA9", true, "<C3><A9>t<C3><A9>"},
      {"\xE6\xA9\x9F\xE5\xAF\x86 A", false, "?? A"},
      {"a\nb\x01", false, "a b "},
      {"a\xFF", true, "a<EFBFBD>"},
      {eighty + "y", false, eighty},
      {std::string(79, 'x') + "\xC3\xA9", true, std::string(79, 'x')},
  };
  for (const Case& c : cases) EXPECT_EQ(job_tool::PpdText(c.title, c.utf8), c.text) << c.title;
}

}  // namespace
}  // namespace wmark::print
