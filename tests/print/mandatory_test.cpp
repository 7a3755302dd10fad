// Queues whose watermark is mandatory, through a real cupsd
// (print_server.h): every document a user can send, in every form the
// print system takes it, either reaches the device with the queue's
// watermark on every page or fails with an ERROR line; titles cannot move,
// hide or turn the queue's words; a queue file is found whatever the case
// of the queue's name; and a filter killed mid-job leaves nothing running
// and, after the next job, nothing in the temporary folder.
//
// The queues print on a device of the tests' own that keeps each job's
// bytes (a raw job's too); what arrives is turned into pages (CUPS raster
// by rastertopdf, PostScript by ghostscript) and the watermark is found by
// its colour, a blue that no test document has.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "pictures/page_image.h"
#include "support/job_fixture.h"
#include "support/print_server.h"
#include "support/test_documents.h"

namespace wmark::test {
namespace {

namespace fs = std::filesystem;
using job_tool::PageImage;
using nlohmann::json;

constexpr int kDpi = 100;
// The queue's watermark: large, level and of a colour the documents lack.
const json kQueueMark = {{"text", "CONFIDENTIAL %u %t"}, {"color", "#2040C0"}, {"font_size_pt", 36}};

// ------------------------------------------------------------ queue kinds
// The PPD of a kind of printer: the tests' pass-through PPD with its ways
// into the printer replaced.
std::string KindPpd(const std::string& filters, int dpi = kDpi) {
  std::string ppd = PassThroughPpd(dpi, false);
  const std::string pass = "*cupsFilter2: \"application/vnd.cups-pdf application/pdf 10 -\"\n"
                           "*cupsFilter2: \"image/jpeg image/jpeg 0 -\"\n";
  ppd.replace(ppd.find(pass), pass.size(), filters);
  // Colour raster, so that the watermark's blue survives the rasteriser.
  ppd += "*OpenUI *ColorModel: PickOne\n*DefaultColorModel: RGB\n"
         "*ColorModel RGB: \"<</cupsColorSpace 1/cupsColorOrder 0/cupsBitsPerColor 8>>setpagedevice\"\n"
         "*CloseUI: *ColorModel\n";
  return ppd;
}

enum class Arrives { kPdf, kRaster, kPostScript };

struct QueueKind {
  std::string queue;
  std::string filters;  // the PPD's ways into the printer
  Arrives arrives;
};

const std::vector<QueueKind>& QueueKinds() {
  static const std::vector<QueueKind> kinds = {
      // A driverless printer that takes PDF, and JPEG as it is.
      {"m-pdf",
       "*cupsFilter2: \"application/vnd.cups-pdf application/pdf 10 -\"\n"
       "*cupsFilter2: \"image/jpeg image/jpeg 0 -\"\n",
       Arrives::kPdf},
      // A printer that takes CUPS raster as it is.
      {"m-raster", "*cupsFilter2: \"application/vnd.cups-raster application/vnd.cups-raster 0 -\"\n",
       Arrives::kRaster},
      // A PostScript printer: no filter named, cupsd sends PostScript.
      {"m-ps", "", Arrives::kPostScript},
      // A driver that is a program, here one that makes PDF of the raster.
      {"m-driver", "*cupsFilter2: \"application/vnd.cups-raster application/pdf 0 rastertopdf\"\n", Arrives::kPdf},
  };
  return kinds;
}

// What reached a device, as PDF pages; empty when it is none of them.
fs::path AsPdf(const fs::path& arrived, Arrives kind, const fs::path& ppd) {
  if (kind == Arrives::kPdf) return arrived;
  const fs::path pdf = arrived.string() + ".pdf";
  if (kind == Arrives::kPostScript) {
    (void)RunCommand({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                      "-sOutputFile=" + pdf.string(), arrived.string()});
  } else {
    ::setenv("PPD", ppd.c_str(), 1);
    const CommandRun run = RunCommand({"/usr/lib/cups/filter/rastertopdf", "1", "u", "t", "1", "", arrived.string()});
    ::unsetenv("PPD");
    PutFile(pdf, run.code == 0 ? run.out : "");
  }
  return pdf;
}

// The watermark's pixels: clearly blue, as no document of these tests is.
std::vector<bool> BlueMask(const PageImage& image) {
  const auto& f = image.format;
  const int channels = f.channels;
  std::vector<bool> mask(static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.height));
  auto sample = [&](std::size_t i) { return f.bitDepth == 16 ? image.samples[2 * i] : image.samples[i]; };
  for (std::size_t p = 0; p < mask.size(); ++p) {
    if (channels < 3) continue;
    const int r = sample(p * channels), g = sample(p * channels + 1), b = sample(p * channels + 2);
    mask[p] = b - r > 60 && b - g > 40;
  }
  return mask;
}

std::size_t Count(const std::vector<bool>& mask) { return static_cast<std::size_t>(std::count(mask.begin(), mask.end(), true)); }

int PageCount(const fs::path& pdf) { return static_cast<int>(PdfPageGeometry(pdf).size()); }

// Whether the job's log has a line of an error.
bool SaysError(const std::string& log) {
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.starts_with("E [") && line.find("] Job stopped") == std::string::npos &&
        line.find("stopped with status") == std::string::npos) {
      return true;
    }
  }
  return false;
}

// The description wmarkpdf drew for the queue, from its DEBUG line.
json DrawnDescription(const std::string& log, const std::string& queue) {
  const std::string tag = "wmarkpdf: queue " + queue + ": {";
  const auto at = log.rfind(tag);
  if (at == std::string::npos) return json();
  const auto end = log.find('\n', at);
  std::string text = log.substr(at + tag.size() - 1, end - at - tag.size() + 1);
  // cupsd's log escapes quotes and backslashes.
  std::string unescaped;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) ++i;
    unescaped += text[i];
  }
  return json::parse(unescaped, nullptr, false);
}

class MandatoryPrintTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = PrintServer::Start(whyNot_);
    if (!server_) return;
    // wmark-job cups enable reads the queue files where the filters do.
    ::setenv("WMARK_CONFIG_DIR", server_->configDir().c_str(), 1);
    WriteTestPdf(Document("doc.pdf"), {{595, 842, 0, {}}, {595, 842, 90, {}}});
    WriteTestPdf(Document("one.pdf"), {{595, 842, 0, {}}});
    PutFile(Document("doc.ps"),
              "%!PS-Adobe-3.0\n%%Pages: 2\n%%BoundingBox: 0 0 595 842\n%%EndComments\n"
              "%%Page: 1 1\n/Helvetica findfont 24 scalefont setfont 72 700 moveto (Page 1 of the print test) show "
              "showpage\n%%Page: 2 2\n/Helvetica findfont 24 scalefont setfont 72 700 moveto "
              "(Page 2 of the print test) show showpage\n%%EOF\n");
    PutFile(Document("doc.txt"), "Page 1 of the print test\n\fPage 2 of the print test\n");
    PutFile(Document("command"), "#CUPS-COMMAND\nPrintSelfTestPage\n");
    for (const char* format : {"png", "jpeg"}) {
      const CommandRun run = RunCommand({"pdftoppm", std::string("-") + format, "-r", "40", "-singlefile",
                                         Document("one.pdf").string(), Document("photo").string()});
      ASSERT_EQ(run.code, 0) << run.err;
    }
    fs::rename(Document("photo.jpg"), Document("photo.jpeg"));
    PutFile(Document("raster.ppd"), KindPpd(QueueKinds()[1].filters));
    ::setenv("PPD", Document("raster.ppd").c_str(), 1);
    const CommandRun raster =
        RunCommand({"/usr/lib/cups/filter/pdftoraster", "1", "u", "t", "1", "", Document("doc.pdf").string()});
    ::unsetenv("PPD");
    ASSERT_EQ(raster.code, 0) << raster.err;
    PutFile(Document("doc.ras"), raster.out);
  }
  static void TearDownTestSuite() {
    server_.reset();
    ::unsetenv("WMARK_CONFIG_DIR");
  }
  void SetUp() override {
    if (!server_) GTEST_SKIP() << whyNot_;
  }

  static fs::path Document(const std::string& name) { return server_->root() / name; }
  static fs::path Work() {
    const fs::path work = server_->root() / "work";
    fs::create_directories(work);
    return work;
  }
  static fs::path QueueFile(const std::string& name) { return server_->configDir() / "queues" / (name + ".json"); }

  // A queue on the test device with the queue's watermark, enabled.
  static void AddMandatoryQueue(const std::string& queue, const std::string& ppd, const std::string& fileName,
                                const json& mark = kQueueMark) {
    PutFile(QueueFile(fileName), mark.dump());
    server_->AddQueueOn(queue, server_->TestDevice(queue), ppd);
    const CommandRun enable = RunCommand({WMARK_JOB_BINARY, "cups", "enable", queue});
    ASSERT_EQ(enable.code, 0) << enable.out << enable.err;
  }

  static std::string Ppd(const std::string& queue) { return ReadText(server_->root() / "conf" / "ppd" / (queue + ".ppd")); }
  static std::string Device(const std::string& queue) {
    const CommandRun run = RunCommand({"lpstat", "-v", queue});
    const auto colon = run.out.find(": ");
    return colon == std::string::npos ? "" : run.out.substr(colon + 2, run.out.find('\n') - colon - 2);
  }

  static std::unique_ptr<PrintServer> server_;
  static std::string whyNot_;
};

std::unique_ptr<PrintServer> MandatoryPrintTest::server_;
std::string MandatoryPrintTest::whyNot_;

// lp with any options; the job id, or 0 when lp refuses the job.
int Submit(const std::string& queue, const fs::path& file, const std::vector<std::string>& options,
           const std::string& title, std::string& refusal) {
  std::vector<std::string> args = {"lp", "-d", queue, "-t", title};
  for (const std::string& option : options) args.insert(args.end(), {"-o", option});
  args.push_back(file.string());
  const CommandRun run = RunCommand(args);
  const auto said = run.out.find("request id is " + queue + "-");
  if (run.code != 0 || said == std::string::npos) {
    refusal = run.out + run.err;
    return 0;
  }
  return std::stoi(run.out.substr(said + queue.size() + 15));
}

// ------------------------------------------------------------ every route
TEST_F(MandatoryPrintTest, EveryJobArrivesWithTheQueuesWatermarkOnEveryPageOrFails) {
  struct Document {
    std::string name;  // for messages
    std::string file;
    std::vector<std::string> options;
  };
  const std::vector<Document> documents = {
      {"PDF", "doc.pdf", {}},
      {"PostScript", "doc.ps", {}},
      {"PNG", "photo.png", {}},
      {"JPEG", "photo.jpeg", {}},
      {"text", "doc.txt", {}},
      {"CUPS raster", "doc.ras", {}},
      {"raw PDF", "doc.pdf", {"raw"}},
      {"raw raster", "doc.ras", {"raw"}},
      {"PDF as application/pdf", "doc.pdf", {"document-format=application/pdf"}},
      {"PostScript as application/postscript", "doc.ps", {"document-format=application/postscript"}},
      {"PostScript as laid out", "doc.ps", {"document-format=application/vnd.cups-postscript"}},
      {"PDF as laid out", "doc.pdf", {"document-format=application/vnd.cups-pdf"}},
      {"raster as raster", "doc.ras", {"document-format=application/vnd.cups-raster"}},
      {"raster as PWG raster", "doc.ras", {"document-format=image/pwg-raster"}},
      {"PNG as image/png", "photo.png", {"document-format=image/png"}},
      {"JPEG as image/jpeg", "photo.jpeg", {"document-format=image/jpeg"}},
      {"PDF as text", "doc.pdf", {"document-format=text/plain"}},
      {"PDF as raw", "doc.pdf", {"document-format=application/vnd.cups-raw"}},
      {"PDF as octet-stream", "doc.pdf", {"document-format=application/octet-stream"}},
      {"a printer command", "command", {"document-format=application/vnd.cups-command"}},
      // The filter's own types: sent as one, a document would skip it.
      {"PDF as stamped", "doc.pdf", {"document-format=application/vnd.wmark-pdf"}},
      {"raster as stamped raster", "doc.ras", {"document-format=application/vnd.wmark-cups-raster"}},
      {"raster as stamped PWG", "doc.ras", {"document-format=application/vnd.wmark-pwg-raster"}},
      {"PostScript as stamped", "doc.ps", {"document-format=application/vnd.wmark-postscript"}},
  };
  struct Sent {
    const QueueKind* kind;
    const Document* document;
    int job;
  };
  std::vector<Sent> sent;
  std::vector<int> jobs;
  for (const QueueKind& kind : QueueKinds()) {
    AddMandatoryQueue(kind.queue, KindPpd(kind.filters), kind.queue);
    EXPECT_EQ(Device(kind.queue), "wmark-guard:" + server_->TestDevice(kind.queue));
    for (const Document& document : documents) {
      std::string refusal;
      const int job = Submit(kind.queue, MandatoryPrintTest::Document(document.file), document.options, "route", refusal);
      // The print system refusing a job (no way to the printer from its
      // type) prints nothing either.
      if (job == 0) {
        EXPECT_NE(refusal.find("Unsupported document-format"), std::string::npos) << kind.queue << ": " << refusal;
        continue;
      }
      sent.push_back({&kind, &document, job});
      jobs.push_back(job);
    }
  }
  std::map<int, JobEnd> ends = server_->WaitFor(jobs);
  int completed = 0;
  for (const Sent& s : sent) {
    SCOPED_TRACE(s.kind->queue + ", " + s.document->name + ", job " + std::to_string(s.job));
    const std::string log = server_->JobLog(s.job);
    ASSERT_TRUE(ends.count(s.job)) << "the job did not end\n" << log;
    const fs::path arrived = server_->TestDeviceOutput(s.kind->queue, s.job);
    std::error_code error;
    const bool anything = fs::file_size(arrived, error) > 0 && !error;
    if (!ends[s.job].Completed()) {
      EXPECT_TRUE(SaysError(log)) << "the job failed without an ERROR line\n" << log;
    } else {
      ++completed;
      EXPECT_TRUE(anything) << "the job completed, and nothing reached the device\n" << log;
    }
    if (!anything) continue;
    // What reached the device carries the queue's watermark on every page.
    const fs::path pdf = AsPdf(arrived, s.kind->arrives, server_->root() / "conf" / "ppd" / (s.kind->queue + ".ppd"));
    const int pages = PageCount(pdf);
    // A filter after one that failed may still send its empty output on (a
    // raster header without a page): no page is printed.
    if (!ends[s.job].Completed() && pages == 0) continue;
    EXPECT_GT(pages, 0) << "what reached the device is not pages of the queue's kind\n" << log;
    for (int page = 1; page <= pages; ++page) {
      EXPECT_GT(Count(BlueMask(RenderPdfPage(pdf, page, 30, Work()))), 100u)
          << "page " << page << " of " << pages << " has no watermark\n" << log;
    }
  }
  // Most routes lead through the filter; the test means nothing if none did.
  EXPECT_GT(completed, 30);

  // disable gives the queue its PPD and its device back, to the byte.
  for (const QueueKind& kind : QueueKinds()) {
    SCOPED_TRACE(kind.queue);
    const std::string plain = kind.queue + "-as-added";
    server_->AddQueueOn(plain, server_->TestDevice(kind.queue), KindPpd(kind.filters));
    const CommandRun disable = RunCommand({WMARK_JOB_BINARY, "cups", "disable", kind.queue});
    ASSERT_EQ(disable.code, 0) << disable.err;
    EXPECT_EQ(Ppd(kind.queue), Ppd(plain));
    EXPECT_EQ(Device(kind.queue), server_->TestDevice(kind.queue));
  }
}

// A queue without a mandatory watermark keeps the ordinary way through the
// filter and its own device; a printer of a class that has one is guarded.
TEST_F(MandatoryPrintTest, EnableGuardsOnlyTheQueuesWhoseWatermarkIsMandatory) {
  const std::string ppd = KindPpd(QueueKinds()[0].filters);
  server_->AddQueueOn("ordinary", server_->TestDevice("ordinary"), ppd);
  const CommandRun ordinary = RunCommand({WMARK_JOB_BINARY, "cups", "enable", "ordinary"});
  ASSERT_EQ(ordinary.code, 0) << ordinary.err;
  EXPECT_EQ(Device("ordinary"), server_->TestDevice("ordinary"));
  EXPECT_NE(Ppd("ordinary").find("application/vnd.cups-pdf application/pdf 10 wmarkpdf"), std::string::npos);
  EXPECT_EQ(Ppd("ordinary").find("vnd.wmark-"), std::string::npos);

  PutFile(QueueFile("Team"), kQueueMark.dump());
  server_->AddQueueOn("member", server_->TestDevice("member"), ppd);
  for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
           {"lpadmin", "-p", "member", "-c", "team"}, {"cupsenable", "team"}, {"cupsaccept", "team"}}) {
    const CommandRun run = RunCommand(command);
    ASSERT_EQ(run.code, 0) << command[0] << ": " << run.err;
  }
  const CommandRun member = RunCommand({WMARK_JOB_BINARY, "cups", "enable", "member"});
  ASSERT_EQ(member.code, 0) << member.err;
  EXPECT_EQ(Device("member"), "wmark-guard:" + server_->TestDevice("member"));
  std::string refusal;
  const int raw = Submit("team", Document("one.pdf"), {"raw"}, "raw", refusal);
  ASSERT_NE(raw, 0) << refusal;
  std::map<int, JobEnd> ends = server_->WaitFor({raw});
  EXPECT_FALSE(ends[raw].Completed());
  EXPECT_NE(server_->JobLog(raw).find("wmark-guard: a raw job"), std::string::npos) << server_->JobLog(raw);
  EXPECT_FALSE(fs::exists(server_->TestDeviceOutput("member", raw)));
}

// ------------------------------------------------------------ titles
// The queue's words on the page as the queue file has them, upright and
// whole, whatever the title: each printed page agrees with the queue's
// watermark stamped with the facts as data.
TEST_F(MandatoryPrintTest, TitlesCannotMoveHideOrTurnTheQueuesWords) {
  std::string emSpaces;
  for (int i = 0; i < 44; ++i) emSpaces += "\u2003";
  struct Case {
    std::string name;
    std::string text;   // the queue file's
    std::string title;
    std::string drawn;  // with USER for the job's user; empty: shortened
  };
  const std::vector<Case> cases = {
      {"em-spaces", "CONFIDENTIAL %u %t", emSpaces + ".", "CONFIDENTIAL USER ."},
      {"spaces", "CONFIDENTIAL %u %t", std::string(200, ' ') + "x", "CONFIDENTIAL USER x"},
      {"zero-width", "CONFIDENTIAL %u %t", "a\u200B\u200C\u200D\u2060\uFEFFb", "CONFIDENTIAL USER ab"},
      {"override", "%t: CONFIDENTIAL %u", "memo\u202E", "memo: CONFIDENTIAL USER"},
      {"isolates", "%t: CONFIDENTIAL %u", "\u2067\u202Bmemo\u202C\u2069\u200F", "memo: CONFIDENTIAL USER"},
      // Too long for the page: the title gives way, the words stay.
      {"wide", "%t: CONFIDENTIAL %u", std::string(45, 'W'), ""},
      {"longest", "CONFIDENTIAL %u %t", std::string(255, 'W'), ""},
      // Longer than a job's name may be: cupsd passes "Untitled" on.
      {"long", "CONFIDENTIAL %u %t", std::string(10000, 'W'), "CONFIDENTIAL USER Untitled"},
  };
  const std::string ppd = KindPpd(QueueKinds()[0].filters);
  std::vector<int> jobs;
  for (const Case& c : cases) {
    AddMandatoryQueue("t-" + c.name, ppd, "t-" + c.name, json{{"text", c.text}, {"color", "#2040C0"}, {"font_size_pt", 36}});
    std::string refusal;
    jobs.push_back(Submit("t-" + c.name, Document("one.pdf"), {}, c.title, refusal));
    ASSERT_NE(jobs.back(), 0) << c.name << ": " << refusal;
  }
  std::map<int, JobEnd> ends = server_->WaitFor(jobs);
  const PageImage plain = RenderPdfPage(Document("one.pdf"), 1, kDpi, Work());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const std::string queue = "t-" + c.name;
    SCOPED_TRACE(queue);
    const std::string log = server_->JobLog(jobs[i]);
    ASSERT_TRUE(ends[jobs[i]].Completed()) << log;
    const std::string& user = ends[jobs[i]].user;
    const std::string drawn = DrawnDescription(log, queue).value("text", "");
    if (!c.drawn.empty()) {
      std::string expected = c.drawn;
      expected.replace(expected.find("USER"), 4, user);
      EXPECT_EQ(drawn, expected);
    } else {
      // Shortened with an ellipsis, the queue's words whole.
      EXPECT_TRUE(drawn.ends_with("\u2026") || drawn.find("\u2026:") != std::string::npos) << drawn;
      EXPECT_NE(drawn.find("CONFIDENTIAL " + user), std::string::npos) << drawn;
      EXPECT_NE(log.find("facts were shortened"), std::string::npos) << log;
    }
    // The page agrees with the queue's watermark as drawn, and that lies on
    // the page: no blue at its edges.
    const fs::path in = Work() / (queue + "-plain.png");
    const fs::path description = Work() / (queue + ".json");
    const fs::path out = Work() / (queue + "-expected.png");
    PutFile(in, job_tool::PngFromPage(plain));
    PutFile(description, json({{"text", drawn}, {"color", "#2040C0"}, {"font_size_pt", 36}}).dump());
    const CommandRun stamp = RunCommand({WMARK_JOB_BINARY, "stamp", in.string(), description.string(), "-o",
                                         out.string(), "--dpi", std::to_string(kDpi)});
    ASSERT_EQ(stamp.code, 0) << stamp.err;
    const std::vector<bool> expected = BlueMask(job_tool::ReadPage(ReadText(out), "expected"));
    const PageImage printedPage = RenderPdfPage(server_->TestDeviceOutput(queue, jobs[i]), 1, kDpi, Work());
    const std::vector<bool> printed = BlueMask(printedPage);
    ASSERT_EQ(printed.size(), expected.size());
    const int width = printedPage.format.width;
    const int height = printedPage.format.height;
    std::size_t found = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        if (!expected[static_cast<std::size_t>(y) * width + x]) continue;
        bool near = false;
        for (int dy = -2; dy <= 2 && !near; ++dy) {
          for (int dx = -2; dx <= 2 && !near; ++dx) {
            const int nx = x + dx, ny = y + dy;
            near = nx >= 0 && ny >= 0 && nx < width && ny < height && printed[static_cast<std::size_t>(ny) * width + nx];
          }
        }
        found += near;
      }
    }
    EXPECT_GT(Count(expected), 500u);
    EXPECT_GE(static_cast<double>(found), 0.9 * static_cast<double>(Count(expected)));
    EXPECT_LE(Count(printed), Count(expected) * 11 / 10 + 50) << "more blue than the queue's watermark";
    for (int y = 0; y < height; ++y) {
      EXPECT_FALSE(expected[static_cast<std::size_t>(y) * width] || expected[static_cast<std::size_t>(y) * width + width - 1])
          << "the line runs off the page at row " << y;
    }
  }
}

// ------------------------------------------------------------ queue files
TEST_F(MandatoryPrintTest, QueueFilesAreFoundWhateverTheCaseOfTheQueuesName) {
  const std::string ppd = KindPpd(QueueKinds()[0].filters);
  AddMandatoryQueue("Office", ppd, "office");
  // Two files of one queue: which is meant cannot be told.
  AddMandatoryQueue("Twin", ppd, "twin");
  PutFile(QueueFile("TWIN"), json({{"text", "OTHER"}}).dump());
  std::string refusal;
  const int office = Submit("Office", Document("one.pdf"), {}, "t", refusal);
  const int twin = Submit("Twin", Document("one.pdf"), {}, "t", refusal);
  ASSERT_NE(office, 0);
  ASSERT_NE(twin, 0);
  std::map<int, JobEnd> ends = server_->WaitFor({office, twin});
  ASSERT_TRUE(ends[office].Completed()) << server_->JobLog(office);
  EXPECT_GT(Count(BlueMask(RenderPdfPage(server_->TestDeviceOutput("Office", office), 1, 30, Work()))), 100u);
  EXPECT_FALSE(ends[twin].Completed());
  const std::string log = server_->JobLog(twin);
  EXPECT_NE(log.find("differ only in case"), std::string::npos) << log;
  EXPECT_NE(log.find(QueueFile("TWIN").string()), std::string::npos) << log;
  EXPECT_NE(log.find(QueueFile("twin").string()), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(server_->TestDeviceOutput("Twin", twin)));
}

// ------------------------------------------------------------ leftovers
struct Process {
  pid_t pid;
  pid_t parent;
  std::string exe;
};

std::vector<Process> Processes() {
  std::vector<Process> found;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code error;
    const fs::path exe = fs::read_symlink(entry.path() / "exe", error);
    if (error) continue;
    std::istringstream stat(ReadText(entry.path() / "stat"));
    std::string field;
    std::string text = stat.str();
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    found.push_back({static_cast<pid_t>(std::stoi(name)), parent, exe.string()});
  }
  return found;
}

// kill -9 of the filter while it stamps: the renders it started end
// with it, and the next job's filter removes the files it left.
TEST_F(MandatoryPrintTest, AFilterKilledMidJobLeavesNothingBehind) {
  // Many pages at the printer's 600 dpi: long enough to be caught stamping.
  const std::string ppd = KindPpd(QueueKinds()[0].filters, 600);
  AddMandatoryQueue("killed", ppd, "killed");
  std::vector<TestPage> pages;
  for (int i = 0; i < 8; ++i) pages.push_back({595.0 - 20 * i, 842, 0, {}});
  WriteTestPdf(Document("many.pdf"), pages);
  std::string refusal;
  const int job = Submit("killed", Document("many.pdf"), {}, "a title to keep private", refusal);
  ASSERT_NE(job, 0) << refusal;

  const std::string filter = (server_->root() / "tools" / "wmarkpdf").string();
  // The filter stamps in its own process and has wmark draw each page
  // size's watermark.
  const std::string render = (server_->root() / "tools" / "wmark").string();
  pid_t filterPid = 0;
  std::vector<pid_t> children;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (children.empty() && std::chrono::steady_clock::now() < deadline) {
    for (const Process& p : Processes()) {
      if (p.exe == filter) filterPid = p.pid;
    }
    for (const Process& p : Processes()) {
      if (filterPid && p.parent == filterPid && p.exe == render) children.push_back(p.pid);
    }
    if (children.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_FALSE(children.empty()) << "no render was seen running\n" << server_->JobLog(job);
  // The job's files are its owner's alone.
  fs::path work;
  for (const fs::directory_entry& entry : fs::directory_iterator(server_->root() / "tmp")) {
    if (entry.path().filename().string().starts_with("wmarkpdf-" + std::to_string(filterPid) + "-")) work = entry.path();
  }
  ASSERT_FALSE(work.empty()) << "no work folder of the filter in the temporary folder";
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(work)) {
    struct stat info {};
    ASSERT_EQ(::lstat(entry.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 077, 0u) << entry.path() << " can be read by others";
  }
  ASSERT_EQ(::kill(filterPid, SIGKILL), 0);

  // Nothing the filter started runs on, however deep.
  std::vector<pid_t> left;
  for (int i = 0; i < 200; ++i) {
    left.clear();
    for (const Process& p : Processes()) {
      if (p.exe == render) left.push_back(p.pid);
    }
    if (left.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(left.empty()) << left.size() << " of the filter's programs still run";
  // cupsd takes a filter ended by signal 9 as ended normally (it ends
  // cancelled jobs' filters so), and the job completes: with no page.
  std::map<int, JobEnd> ends = server_->WaitFor({job});
  ASSERT_TRUE(ends.count(job)) << server_->JobLog(job);
  EXPECT_FALSE(fs::exists(server_->TestDeviceOutput("killed", job))) << "the killed job reached the device";

  // The next job on the server removes what the killed filter left.
  const int next = Submit("killed", Document("one.pdf"), {}, "next", refusal);
  ASSERT_NE(next, 0) << refusal;
  ends = server_->WaitFor({next});
  EXPECT_TRUE(ends[next].Completed()) << server_->JobLog(next);
  EXPECT_FALSE(fs::exists(work)) << work << " is still there";
  for (const fs::directory_entry& entry : fs::directory_iterator(server_->root() / "tmp")) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("wmark")) << entry.path();
  }
}

}  // namespace
}  // namespace wmark::test
