// The watermark chosen where people print: the Watermark group that
// wmark-job cups enable puts into a queue's PPD (lpoptions -l lists it, the
// print system's web page sets its defaults), the jobs that print with the
// choice, the queue's default or none, on the pages asked for, over or
// under the content; and the error policy that ends a job whose watermark
// fails. A real cupsd (print_server.h) whose ErrorPolicy is Debian's
// retry-job, with its web pages on a loopback port of its own.
//
// The descriptions draw in colours of their own, tiled over the page, so
// that a page rendered small tells which watermark it got: the test
// documents are grey and black.
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "pictures/page_image.h"
#include "support/job_fixture.h"
#include "support/print_server.h"
#include "support/test_documents.h"

namespace wmark::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr int kRenderDpi = 50;

// Which watermark a page shows, by its colour.
enum class Mark { kNone, kRed, kBlue, kGreen };

const char* MarkName(Mark mark) {
  switch (mark) {
    case Mark::kNone: return "no watermark";
    case Mark::kRed: return "the red watermark";
    case Mark::kBlue: return "the blue watermark";
    case Mark::kGreen: return "the green watermark";
  }
  return "?";
}

// The pixels of each colour on a rendered page, over the whole page and
// inside the test page's grey block (opaque content: a watermark under the
// content is hidden there).
struct Tints {
  std::map<Mark, int> page;
  std::map<Mark, int> block;
};

Tints TintsOf(const fs::path& pdf, int page, const fs::path& work) {
  const job_tool::PageImage image = RenderPdfPage(pdf, page, kRenderDpi, work);
  const auto& f = image.format;
  if (f.channels < 3 || f.bitDepth != 8) throw std::runtime_error("pdftoppm wrote no 8-bit RGB page");
  // The block: 40..220 pt across, 60..150 pt up from the lower left, a few
  // pixels in from its edges.
  const auto px = [](double pt) { return static_cast<int>(pt * kRenderDpi / 72.0); };
  const int blockLeft = px(40) + 3, blockRight = px(220) - 3;
  const int blockTop = f.height - px(150) + 3, blockBottom = f.height - px(60) - 3;
  Tints tints;
  for (int y = 0; y < f.height; ++y) {
    for (int x = 0; x < f.width; ++x) {
      const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(f.width) + x) * f.channels;
      const int r = image.samples[at], g = image.samples[at + 1], b = image.samples[at + 2];
      Mark mark = Mark::kNone;
      if (r - std::max(g, b) > 40) mark = Mark::kRed;
      if (b - std::max(r, g) > 40) mark = Mark::kBlue;
      if (g - std::max(r, b) > 40) mark = Mark::kGreen;
      if (mark == Mark::kNone) continue;
      ++tints.page[mark];
      if (x >= blockLeft && x <= blockRight && y >= blockTop && y <= blockBottom) ++tints.block[mark];
    }
  }
  return tints;
}

// The queue's error policy, as the server tells it.
std::string ErrorPolicy(const std::string& queue) {
  char uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s", queue.c_str());
  ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
  ipp_attribute_t* policy = ippFindAttribute(response, "printer-error-policy", IPP_TAG_ZERO);
  std::string value = policy && ippGetString(policy, 0, nullptr) ? ippGetString(policy, 0, nullptr) : "";
  ippDelete(response);
  return value;
}

class DialogTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = PrintServer::Start(whyNot_, PrintServerSettings{true, "retry-job"});
    if (!server_) return;
    // wmark-job cups enable reads the descriptions the server's filter does.
    ::setenv("WMARK_CONFIG_DIR", server_->configDir().c_str(), 1);
    const json tiled = {{"placement", "tiled"}, {"font_size_pt", 36}, {"angle", 30}};
    PutFile(server_->configDir() / "jobs" / "draft.json",
              With(tiled, {{"title", "Draft"}, {"text", "DRAFT"}, {"color", "#E01010"}}));
    PutFile(server_->configDir() / "jobs" / "secret.json",
              With(tiled, {{"text", "SECRET"}, {"color", "#1010E0"}}));
    WriteTestPdf(Document("three.pdf"), {{595, 842, 0, {}}, {595, 842, 0, {}}, {595, 842, 0, {}}});
  }
  static void TearDownTestSuite() {
    server_.reset();
    ::unsetenv("WMARK_CONFIG_DIR");
  }
  void SetUp() override {
    if (!server_) GTEST_SKIP() << whyNot_;
  }

  static std::string With(json description, const json& fields) {
    description.update(fields);
    return description.dump();
  }
  static fs::path Document(const std::string& name) { return server_->root() / name; }
  static fs::path Work() {
    const fs::path work = server_->root() / "work";
    fs::create_directories(work);
    return work;
  }

  // A queue of the plain PDF printer with wmark-job cups enable run on it.
  static void AddEnabledQueue(const std::string& queue, const std::vector<std::string>& options = {}) {
    server_->AddQueue(queue, PassThroughPpd(100, false), options);
    const CommandRun enable = RunCommand({WMARK_JOB_BINARY, "cups", "enable", queue});
    ASSERT_EQ(enable.code, 0) << enable.err;
  }

  static std::string WatermarkLine(const std::string& queue, const std::string& option) {
    const CommandRun run = RunCommand({"lpoptions", "-h", server_->webAddress(), "-p", queue, "-l"});
    EXPECT_EQ(run.code, 0) << run.err;
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
      if (line.starts_with(option + "/")) return line;
    }
    return "no " + option + " in:\n" + run.out;
  }

  static std::unique_ptr<PrintServer> server_;
  static std::string whyNot_;
};

std::unique_ptr<PrintServer> DialogTest::server_;
std::string DialogTest::whyNot_;

TEST_F(DialogTest, EnableOffersTheDescriptionsAndEnableAgainBringsThemUpToDate) {
  server_->AddQueue("offer", PassThroughPpd(100, false), {"printer-error-policy=retry-job"});
  const fs::path ppd = server_->root() / "conf" / "ppd" / "offer.ppd";
  const std::string original = ReadText(ppd);

  const CommandRun enable = RunCommand({WMARK_JOB_BINARY, "cups", "enable", "offer"});
  ASSERT_EQ(enable.code, 0) << enable.err;
  EXPECT_EQ(enable.err.find("deprecated"), std::string::npos) << "lpadmin's warning came through:\n" << enable.err;
  EXPECT_EQ(WatermarkLine("offer", "wmark"), "wmark/Watermark: *None draft secret");
  EXPECT_EQ(WatermarkLine("offer", "wmark-pages"), "wmark-pages/Watermark pages: *All First Last");
  EXPECT_EQ(WatermarkLine("offer", "wmark-layer"), "wmark-layer/Watermark layer: *Over Under");
  EXPECT_EQ(ErrorPolicy("offer"), "abort-job");

  // A description added shows after enable again; the default set with
  // lpadmin stays while it is a choice, and one that is gone falls back.
  PutFile(server_->configDir() / "jobs" / "later.json", json({{"text", "LATER"}}).dump());
  ASSERT_EQ(RunCommand({"lpadmin", "-p", "offer", "-o", "wmark=draft", "-o", "wmark-pages=First"}).code, 0);
  const CommandRun again = RunCommand({WMARK_JOB_BINARY, "cups", "enable", "offer"});
  ASSERT_EQ(again.code, 0) << again.err;
  EXPECT_NE(again.out.find("new: later"), std::string::npos) << again.out;
  EXPECT_EQ(WatermarkLine("offer", "wmark"), "wmark/Watermark: None *draft later secret");
  EXPECT_EQ(WatermarkLine("offer", "wmark-pages"), "wmark-pages/Watermark pages: All *First Last");
  fs::remove(server_->configDir() / "jobs" / "later.json");
  ASSERT_EQ(RunCommand({"lpadmin", "-p", "offer", "-o", "wmark=later"}).code, 0);
  const CommandRun gone = RunCommand({WMARK_JOB_BINARY, "cups", "enable", "offer"});
  ASSERT_EQ(gone.code, 0) << gone.err;
  EXPECT_NE(gone.out.find("gone: later"), std::string::npos) << gone.out;
  EXPECT_EQ(WatermarkLine("offer", "wmark"), "wmark/Watermark: *None draft secret");

  // disable gives the PPD and the policy back, and says that the queue's
  // own watermark is no longer drawn.
  PutFile(server_->configDir() / "queues" / "offer.json", json({{"text", "OFFICE"}}).dump());
  const CommandRun disable = RunCommand({WMARK_JOB_BINARY, "cups", "disable", "offer"});
  fs::remove(server_->configDir() / "queues" / "offer.json");
  ASSERT_EQ(disable.code, 0) << disable.err;
  EXPECT_EQ(ReadText(ppd), original);
  EXPECT_EQ(ErrorPolicy("offer"), "retry-job");
  EXPECT_NE(disable.err.find("wmark-job: warning: " + (server_->configDir() / "queues" / "offer.json").string() +
                             " is no longer drawn"),
            std::string::npos)
      << disable.err;
}

TEST_F(DialogTest, JobsPrintTheChoiceTheDefaultOrNoneOnThePagesAsked) {
  PutFile(server_->configDir() / "queues" / "pick-locked.json",
            With({{"placement", "tiled"}, {"font_size_pt", 36}}, {{"text", "LOCKED"}, {"color", "#10C010"}}));
  struct Case {
    std::string queue;
    std::vector<std::string> queueOptions;  // lpadmin -o, after enable
    std::vector<std::string> jobOptions;
    std::vector<Mark> pages;  // what each of the three pages shows
    bool under = false;
  };
  const Mark R = Mark::kRed, B = Mark::kBlue, G = Mark::kGreen, N = Mark::kNone;
  const std::vector<Case> cases = {
      {"pick-choice", {}, {"wmark=secret"}, {B, B, B}},
      {"pick-default", {"wmark=draft"}, {}, {R, R, R}},
      {"pick-over-default", {"wmark=draft"}, {"wmark=secret"}, {B, B, B}},
      {"pick-none", {"wmark=draft"}, {"wmark=None"}, {N, N, N}},
      {"pick-empty", {"wmark=draft"}, {"wmark="}, {N, N, N}},
      {"pick-old-default", {"wmark-default=draft"}, {"wmark=None"}, {N, N, N}},
      {"pick-first", {}, {"wmark=secret", "wmark-pages=first"}, {B, N, N}},
      {"pick-ranges", {}, {"wmark=secret", "wmark-pages=1,3-"}, {B, N, B}},
      {"pick-default-pages", {"wmark=draft", "wmark-pages=Last"}, {}, {N, N, R}},
      {"pick-under", {}, {"wmark=draft", "wmark-layer=under"}, {R, R, R}, true},
      // The queue's own watermark is no choice: None leaves it on.
      {"pick-locked", {"wmark=draft"}, {"wmark=None"}, {G, G, G}},
  };
  std::vector<int> jobs;
  for (const Case& c : cases) {
    AddEnabledQueue(c.queue);
    for (const std::string& option : c.queueOptions) {
      const CommandRun run = RunCommand({"lpadmin", "-p", c.queue, "-o", option});
      ASSERT_EQ(run.code, 0) << c.queue << ": " << run.err;
    }
    jobs.push_back(server_->Print(c.queue, Document("three.pdf"), c.jobOptions));
  }
  std::map<int, JobEnd> ends = server_->WaitFor(jobs);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.queue);
    ASSERT_TRUE(ends[jobs[i]].Completed()) << server_->JobLog(jobs[i]);
    const fs::path printed = server_->Output(c.queue);
    ASSERT_EQ(PdfPageGeometry(printed).size(), 3u);
    for (int page = 1; page <= 3; ++page) {
      const Tints tints = TintsOf(printed, page, Work());
      const Mark expected = c.pages[static_cast<std::size_t>(page - 1)];
      for (Mark mark : {R, B, G}) {
        const int count = tints.page.count(mark) ? tints.page.at(mark) : 0;
        if (mark == expected) {
          EXPECT_GT(count, 2000) << "page " << page << " lacks " << MarkName(mark);
        } else {
          EXPECT_EQ(count, 0) << "page " << page << " has " << MarkName(mark);
        }
      }
      // Over the content the watermark tints the grey block; under it, the
      // block hides it.
      if (expected != N) {
        const int inBlock = tints.block.count(expected) ? tints.block.at(expected) : 0;
        if (c.under) {
          EXPECT_EQ(inBlock, 0) << "page " << page << ": the watermark is over the block";
        } else {
          EXPECT_GT(inBlock, 20) << "page " << page << ": the watermark is not over the block";
        }
      }
    }
  }
  fs::remove(server_->configDir() / "queues" / "pick-locked.json");
}

// The queue's "Set Default Options" page in a real browser: the Watermark
// group lists the descriptions by their titles, and the one saved there is
// the next job's.
TEST_F(DialogTest, TheWebPageSetsTheQueuesWatermark) {
  for (const char* program : {"/usr/bin/chromium", "/usr/bin/chromedriver", "/usr/bin/python3"}) {
    if (::access(program, X_OK) != 0) GTEST_SKIP() << program << " is missing (make test installs it)";
  }
  AddEnabledQueue("web");
  const fs::path shots = fs::path(WMARK_TEST_TMP) / "dialog-web";
  fs::remove_all(shots);
  fs::create_directories(shots);
  const CommandRun browser =
      RunCommand({"/usr/bin/python3", std::string(WMARK_SOURCE_DIR) + "/tests/print/set_default_options.py",
                  "http://" + server_->webAddress(), "web", "Draft", shots.string()});
  ASSERT_EQ(browser.code, 0) << browser.out << browser.err;
  EXPECT_NE(browser.out.find("choices: None, Draft, secret"), std::string::npos) << browser.out;
  EXPECT_EQ(WatermarkLine("web", "wmark"), "wmark/Watermark: None *draft secret");
  const int job = server_->Print("web", Document("three.pdf"));
  std::map<int, JobEnd> ends = server_->WaitFor({job});
  ASSERT_TRUE(ends[job].Completed()) << server_->JobLog(job);
  const Tints tints = TintsOf(server_->Output("web"), 1, Work());
  EXPECT_GT(tints.page.count(Mark::kRed) ? tints.page.at(Mark::kRed) : 0, 2000) << "the page lacks Draft";
}

// On a server whose policy is to try a failed job again (Debian's), a job
// whose watermark cannot be drawn ends instead of waiting in the queue.
TEST_F(DialogTest, AJobWhoseWatermarkFailsEndsOnARetryServer) {
  const std::string ppd = (server_->root() / "retry.ppd").string();
  PutFile(ppd, PassThroughPpd(100, false));
  const CommandRun add = RunCommand({"lpadmin", "-p", "retry", "-E", "-v", "file://" + server_->Output("retry").string(),
                                     "-P", ppd});
  ASSERT_EQ(add.code, 0) << add.err;
  EXPECT_EQ(ErrorPolicy("retry"), "retry-job");
  const CommandRun enable = RunCommand({WMARK_JOB_BINARY, "cups", "enable", "retry"});
  ASSERT_EQ(enable.code, 0) << enable.err;
  EXPECT_NE(enable.out.find("abort-job (it was retry-job"), std::string::npos) << enable.out;
  const int job = server_->Print("retry", Document("three.pdf"), {"wmark=nosuch"});
  std::map<int, JobEnd> ends = server_->WaitFor({job});
  ASSERT_TRUE(ends.count(job)) << "the job is still queued:\n" << server_->JobLog(job);
  // Stopped by the filter's failure, and not put back in the queue.
  EXPECT_TRUE(ends[job].state == IPP_JSTATE_STOPPED || ends[job].state == IPP_JSTATE_ABORTED) << server_->JobLog(job);
  EXPECT_TRUE(PdfPageGeometry(server_->Output("retry")).empty()) << "a page was printed";
}

}  // namespace
}  // namespace wmark::test
