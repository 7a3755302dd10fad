// Print jobs through a real cupsd (print_server.h): the watermarks that
// land on the pages wmarkpdf stamps, the queue's watermark that no job can
// take off, the jobs that fail rather than print a bare page, and wmark-job
// cups enable / disable on the queue's PPD.
//
// Each watermarked job is checked against the same job printed on a queue
// without wmarkpdf: the same pages, boxes, rotations and text, and each
// page rendered at the stamp's resolution agrees with wmark-job stamp of the
// unwatermarked page's render, up to the page content's own anti-aliasing.
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <fstream>
#include <iterator>
#include <sstream>
#include <memory>
#include <nlohmann/json.hpp>

#include "support/job_fixture.h"
#include "support/print_server.h"
#include "support/test_documents.h"
#include "pictures/page_image.h"
#include "common/tool_files.h"

namespace wmark::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

json With(json description, const json& fields) {
  description.update(fields);
  return description;
}
using wmark::job_tool::PageImage;

constexpr int kDpi = 100;

// wmark-job stamp of a page image with one description after another.
PageImage Stamped(const PageImage& page, const std::vector<json>& descriptions, const fs::path& work) {
  std::string png = job_tool::PngFromPage(page);
  int step = 0;
  for (json description : descriptions) {
    const fs::path in = work / ("expected-in-" + std::to_string(step) + ".png");
    const fs::path job = work / ("expected-" + std::to_string(step) + ".json");
    const fs::path out = work / ("expected-out-" + std::to_string(step) + ".png");
    ++step;
    double opacity = 1.0;
    if (description.contains("opacity")) {
      opacity = description["opacity"].get<double>();
      description.erase("opacity");
    }
    PutFile(in, png);
    PutFile(job, description.dump());
    const CommandRun run = RunCommand({WMARK_JOB_BINARY, "stamp", in.string(), job.string(), "-o", out.string(),
                                       "--dpi", std::to_string(kDpi), "--opacity", std::to_string(opacity)});
    if (run.code != 0) throw std::runtime_error("wmark-job stamp failed: " + run.err);
    png = ReadText(out);
  }
  return job_tool::ReadPage(png, "expected");
}

int Sample(const PageImage& image, std::size_t i) {
  return image.format.bitDepth == 16 ? image.samples[2 * i] : image.samples[i];
}

// How a printed page agrees with the expected one: of the pixels the
// watermark changes (the expected page differs from the plain one there),
// the share that is within a small step in every channel; and the same over
// the whole page.
struct Agreement {
  std::size_t watermarkPixels = 0;
  double watermarkShare = 0;
  double pageShare = 0;
};

Agreement Compare(const PageImage& printed, const PageImage& expected, const PageImage& plain) {
  Agreement agreement;
  const auto& f = printed.format;
  if (f.width != expected.format.width || f.height != expected.format.height || f.width != plain.format.width ||
      f.height != plain.format.height) {
    ADD_FAILURE() << "page sizes differ: printed " << f.width << "x" << f.height << ", expected "
                  << expected.format.width << "x" << expected.format.height;
    return agreement;
  }
  constexpr int kStep = 24;
  std::size_t agreeingWatermark = 0;
  std::size_t agreeingPage = 0;
  const std::size_t pixels = static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.height);
  auto rgb = [](const PageImage& image, std::size_t pixel, int c) {
    const int channels = image.format.channels;
    const int colour = channels >= 3 ? c : 0;
    return Sample(image, pixel * static_cast<std::size_t>(channels) + static_cast<std::size_t>(colour));
  };
  // An expected pixel is found within a step in the printed page, at its
  // place or up to two pixels from it: the page's render rounds the box up (A4 at 100 dpi: 827 x 1170 px),
  // the PDF's watermark canvas to the nearest (826 x 1169) and lies on the
  // box's lower left, so the two watermarks sit up to 1.5 px apart.
  auto near = [&](int x, int y) {
    for (int dy = -2; dy <= 2; ++dy) {
      for (int dx = -2; dx <= 2; ++dx) {
        const int nx = x + dx;
        const int ny = y + dy;
        if (nx < 0 || ny < 0 || nx >= f.width || ny >= f.height) continue;
        const std::size_t here = static_cast<std::size_t>(y) * static_cast<std::size_t>(f.width) + x;
        const std::size_t there = static_cast<std::size_t>(ny) * static_cast<std::size_t>(f.width) + nx;
        int step = 0;
        for (int c = 0; c < 3; ++c) step = std::max(step, std::abs(rgb(expected, here, c) - rgb(printed, there, c)));
        if (step <= kStep) return true;
      }
    }
    return false;
  };
  for (int y = 0; y < f.height; ++y) {
    for (int x = 0; x < f.width; ++x) {
      const std::size_t p = static_cast<std::size_t>(y) * static_cast<std::size_t>(f.width) + x;
      int expectedToPlain = 0;
      for (int c = 0; c < 3; ++c) expectedToPlain = std::max(expectedToPlain, std::abs(rgb(expected, p, c) - rgb(plain, p, c)));
      const bool agrees = near(x, y);
      agreeingPage += agrees;
      if (expectedToPlain > kStep) {
        ++agreement.watermarkPixels;
        agreeingWatermark += agrees;
      }
    }
  }
  agreement.watermarkShare =
      agreement.watermarkPixels
          ? static_cast<double>(agreeingWatermark) / static_cast<double>(agreement.watermarkPixels)
          : 0.0;
  agreement.pageShare = static_cast<double>(agreeingPage) / static_cast<double>(pixels);
  return agreement;
}

// The images a PDF's page draws, in the order its content streams draw
// them, each as its most common colour other than white ("#RRGGBB"). With
// Multiply every order gives the same pixels; the content tells which
// watermark is drawn last.
class DrawnImages : public QPDFObjectHandle::TokenFilter {
 public:
  void handleToken(QPDFTokenizer::Token const& token) override {
    if (token.getType() == QPDFTokenizer::tt_name) {
      name_ = token.getValue();
    } else if (token.getType() == QPDFTokenizer::tt_word && token.getValue() == "Do") {
      names.push_back(name_);
    }
  }
  std::vector<std::string> names;

 private:
  std::string name_;
};

std::vector<std::string> DrawnImageColours(const fs::path& pdf, int page) {
  QPDF document;
  document.processFile(pdf.c_str());
  QPDFPageObjectHelper drawn = QPDFPageDocumentHelper(document).getAllPages().at(static_cast<std::size_t>(page - 1));
  DrawnImages images;
  drawn.filterContents(&images);
  QPDFObjectHandle xobjects = drawn.getAttribute("/Resources", false).getKey("/XObject");
  std::vector<std::string> colours;
  for (const std::string& name : images.names) {
    QPDFObjectHandle image = xobjects.getKey(name);
    if (!image.isStream() || image.getDict().getKey("/Subtype").getName() != "/Image") continue;
    const std::shared_ptr<Buffer> data = image.getStreamData(qpdf_dl_generalized);
    std::map<std::string, int> counts;
    const unsigned char* bytes = data->getBuffer();
    auto count = [&](const unsigned char* rgb) {
      if (rgb[0] == 255 && rgb[1] == 255 && rgb[2] == 255) return;
      char hex[8];
      std::snprintf(hex, sizeof hex, "#%02X%02X%02X", rgb[0], rgb[1], rgb[2]);
      ++counts[hex];
    };
    // R, G, B samples, or an index into the colours of an /Indexed space at
    // its bits a pixel, each row starting on a byte.
    QPDFObjectHandle space = image.getDict().getKey("/ColorSpace");
    if (space.isArray() && space.getArrayNItems() == 4 && space.getArrayItem(0).isNameAndEquals("/Indexed")) {
      QPDFObjectHandle lookup = space.getArrayItem(3);
      const std::string palette =
          lookup.isString() ? lookup.getStringValue()
                            : std::string(reinterpret_cast<const char*>(lookup.getStreamData()->getBuffer()),
                                          lookup.getStreamData()->getSize());
      const int bits = image.getDict().getKey("/BitsPerComponent").getIntValueAsInt();
      const int width = image.getDict().getKey("/Width").getIntValueAsInt();
      const std::size_t rowBytes = (static_cast<std::size_t>(width) * bits + 7) / 8;
      for (std::size_t row = 0; row + rowBytes <= data->getSize(); row += rowBytes) {
        for (int x = 0; x < width; ++x) {
          const int index = (bytes[row + x * bits / 8] >> (8 - bits - (x * bits) % 8)) & ((1 << bits) - 1);
          if (static_cast<std::size_t>(index) * 3 + 2 < palette.size()) {
            count(reinterpret_cast<const unsigned char*>(palette.data()) + index * 3);
          }
        }
      }
    } else {
      for (std::size_t i = 0; i + 2 < data->getSize(); i += 3) count(bytes + i);
    }
    std::string most = "white";
    int mostCount = 0;
    for (const auto& [colour, seen] : counts) {
      if (seen > mostCount) most = colour, mostCount = seen;
    }
    colours.push_back(most);
  }
  return colours;
}

class PrintTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = PrintServer::Start(whyNot_);
    if (!server_) return;
    WriteTestPdf(Document("mixed.pdf"), {{595, 842, 0, {}},
                                         {612, 792, 0, {}},
                                         {595, 842, 90, {}},
                                         {595, 842, 0, std::array<double, 4>{60, 120, 480, 700}}});
    WriteTestPdf(Document("one.pdf"), {{595, 842, 0, {}}});
  }
  static void TearDownTestSuite() { server_.reset(); }
  void SetUp() override {
    if (!server_) GTEST_SKIP() << whyNot_;
  }

  static fs::path Document(const std::string& name) { return server_->root() / name; }
  static fs::path Work() {
    const fs::path work = server_->root() / "work";
    fs::create_directories(work);
    return work;
  }

  // The queue's pages against those of `plain` (the same job on a queue
  // without wmarkpdf): same geometry and text, and each page carries the
  // descriptions' watermarks.
  static void ExpectWatermarked(const std::string& queue, const std::string& plain,
                                const std::vector<json>& descriptions) {
    SCOPED_TRACE("queue " + queue);
    const fs::path printed = server_->Output(queue);
    const fs::path reference = server_->Output(plain);
    const std::vector<PageGeometry> pages = PdfPageGeometry(printed);
    ASSERT_FALSE(pages.empty()) << "no pages in " << printed;
    EXPECT_EQ(pages, PdfPageGeometry(reference));
    const CommandRun text = RunCommand({"pdftotext", printed.string(), "-"});
    for (std::size_t n = 1; n <= pages.size(); ++n) {
      EXPECT_NE(text.out.find("Page " + std::to_string(n) + " of the print test"), std::string::npos)
          << "the text of page " << n << " is gone";
      const PageImage plainPage = RenderPdfPage(reference, static_cast<int>(n), kDpi, Work());
      const Agreement agreement = Compare(RenderPdfPage(printed, static_cast<int>(n), kDpi, Work()),
                                          Stamped(plainPage, descriptions, Work()), plainPage);
      EXPECT_GT(agreement.watermarkPixels, 300u) << "page " << n << ": the expected watermark is too small to tell";
      EXPECT_GE(agreement.watermarkShare, 0.97) << "page " << n << ": the watermark is not where the record puts it";
      EXPECT_GE(agreement.pageShare, 0.995) << "page " << n;
    }
  }

  static std::unique_ptr<PrintServer> server_;
  static std::string whyNot_;
};

std::unique_ptr<PrintServer> PrintTest::server_;
std::string PrintTest::whyNot_;

// A job printed on a pass-through queue and on a stamped one, with the
// same options; returns the job ids.
std::pair<int, int> PrintPair(PrintServer& server, const std::string& plain, const std::string& stamped,
                              const fs::path& document, const std::vector<std::string>& options,
                              const std::string& title = "print test") {
  return {server.Print(plain, document, options, title), server.Print(stamped, document, options, title)};
}

// ------------------------------------------------------------------ pages
TEST_F(PrintTest, EveryPageOfAMixedDocumentCarriesTheWatermarkWithTheJobsFacts) {
  const json facts = {{"text", "%u|%t|%j|%%|%x"}, {"angle", 30}, {"color", "#C03020"}, {"frame", "box"},
                      {"font_size_pt", 30}};
  PutFile(server_->configDir() / "jobs" / "facts.json", facts.dump());
  server_->AddQueue("mixed-plain", PassThroughPpd(kDpi, false));
  server_->AddQueue("mixed", PassThroughPpd(kDpi, true));
  // What reaches wmarkpdf is pdftopdf's: every page laid on a sheet of the
  // job's media (the Letter page, the turned one and the cropped one each
  // become an A4 sheet without /Rotate or CropBox); two pages to a sheet
  // give landscape sheets turned by /Rotate 270. Page ranges and number-up
  // are done before wmarkpdf: the watermark is drawn once on each sheet.
  server_->AddQueue("nup-plain", PassThroughPpd(kDpi, false));
  server_->AddQueue("nup", PassThroughPpd(kDpi, true));
  const auto [plain, stamped] = PrintPair(*server_, "mixed-plain", "mixed", Document("mixed.pdf"),
                                          {"wmark=facts"}, "Q3 report");
  const auto [nupPlain, nupStamped] = PrintPair(*server_, "nup-plain", "nup", Document("mixed.pdf"),
                                                {"wmark=facts", "number-up=2", "page-ranges=1-3"}, "Q3 report");
  std::map<int, JobEnd> ends = server_->WaitFor({plain, stamped, nupPlain, nupStamped});
  for (int job : {plain, stamped, nupPlain, nupStamped}) {
    ASSERT_TRUE(ends[job].Completed()) << "job " << job << " state " << ends[job].state << "\n" << server_->JobLog(job);
  }
  json expected = facts;
  expected["text"] = ends[stamped].user + "|Q3 report|" + std::to_string(stamped) + "|%|%x";
  ExpectWatermarked("mixed", "mixed-plain", {expected});
  EXPECT_EQ(PdfPageGeometry(server_->Output("mixed")).size(), 4u);
  expected["text"] = ends[nupStamped].user + "|Q3 report|" + std::to_string(nupStamped) + "|%|%x";
  ExpectWatermarked("nup", "nup-plain", {expected});
  EXPECT_EQ(PdfPageGeometry(server_->Output("nup")).size(), 2u);
}

// The queue's watermark is drawn over whatever the job asks for; no option
// takes it off or changes it.
TEST_F(PrintTest, TheQueuesWatermarkStaysWhateverTheJobAsks) {
  const json locked = {{"text", "QUEUE %u"}, {"angle", -20}, {"color", "#2040C0"}, {"font_size_pt", 40}};
  const json own = {{"text", "own"}, {"angle", 60}, {"color", "#208020"}};
  PutFile(server_->configDir() / "jobs" / "own.json", own.dump());
  struct Case {
    std::string queue;
    std::vector<std::string> options;
    std::vector<json> jobs;  // the job's own watermarks, under the queue's
  };
  const std::vector<Case> cases = {
      {"locked-none", {}, {}},
      {"locked-text", {"wmark-text=gone", "wmark-opacity=0"}, {{{"text", "gone"}, {"opacity", 0.0}}}},
      {"locked-named", {"wmark=own", "wmark-color=#000000"}, {With(own, {{"color", "#000000"}})}},
      // A resolution the printer does not offer would draw the queue's
      // watermark coarser than the printer's dots.
      {"locked-coarse", {"Resolution=10dpi"}, {}},
      // cupsd passes option names on as the job spells them; the print
      // system reads them without regard to case.
      {"locked-upper", {"WMARK=own", "Wmark-Color=#000000"}, {With(own, {{"color", "#000000"}})}},
      // A job sent to a class is printed by a member (PRINTER) without a
      // watermark of its own; the class's (CLASS) is drawn.
      {"locked-class", {}, {}},
  };
  server_->AddQueue("locked-plain", PassThroughPpd(kDpi, false));
  std::vector<int> jobs = {server_->Print("locked-plain", Document("one.pdf"))};
  std::vector<std::string> printedBy;
  for (const Case& c : cases) {
    PutFile(server_->configDir() / "queues" / (c.queue + ".json"), locked.dump());
    std::string queue = c.queue;
    if (c.queue == "locked-class") {
      queue = "locked-member";
      server_->AddQueue(queue, PassThroughPpd(kDpi, true));
      for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
               {"lpadmin", "-p", queue, "-c", c.queue}, {"cupsenable", c.queue}, {"cupsaccept", c.queue}}) {
        const CommandRun run = RunCommand(command);
        ASSERT_EQ(run.code, 0) << command[0] << ": " << run.err;
      }
    } else {
      server_->AddQueue(queue, PassThroughPpd(kDpi, true));
    }
    printedBy.push_back(queue);
    jobs.push_back(server_->Print(c.queue, Document("one.pdf"), c.options));
  }
  std::map<int, JobEnd> ends = server_->WaitFor(jobs);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const int job = jobs[i + 1];
    ASSERT_TRUE(ends[job].Completed()) << cases[i].queue << "\n" << server_->JobLog(job);
    std::vector<json> expected = cases[i].jobs;
    expected.push_back(With(locked, {{"text", "QUEUE " + ends[job].user}}));
    ExpectWatermarked(printedBy[i], "locked-plain", expected);
    // Drawn in that order: the job's first, the queue's over it.
    const std::vector<std::string> colours = DrawnImageColours(server_->Output(printedBy[i]), 1);
    ASSERT_EQ(colours.size(), expected.size()) << cases[i].queue;
    EXPECT_EQ(colours.back(), "#2040C0") << cases[i].queue << ": the queue's watermark is drawn last";
    for (std::size_t k = 0; k + 1 < colours.size(); ++k) {
      EXPECT_NE(colours[k], "#2040C0") << cases[i].queue << ": the queue's watermark is drawn before the job's";
    }
  }
}

// Text from outside is drawn as it reads, never run or formatted, and cut
// to what the record holds.
TEST_F(PrintTest, HostileTextIsDrawnAsPlainTextCutToTheRecord) {
  const fs::path mark = server_->root() / "tmp" / "ran";
  const std::string dollar = "$(touch " + mark.string() + ")";
  const std::string longText(10000, 'W');
  PutFile(server_->configDir() / "jobs" / "long.json", json({{"text", longText}}).dump());
  struct Case {
    std::string queue;
    std::vector<std::string> options;
    std::string title;
    std::string drawn;
  };
  // cupsParseOptions takes a backslash before each character of a value.
  auto escaped = [](const std::string& value) {
    std::string out;
    for (char c : value) out += std::string("\\") + c;
    return out;
  };
  const std::vector<Case> cases = {
      {"hostile-quotes", {"wmark-text=" + escaped("say \"hi\" 'there' `id`")}, "t", "say \"hi\" 'there' `id`"},
      {"hostile-shell", {"wmark-text=" + escaped(dollar + " %t")}, "; rm -rf / #", (dollar + " ; rm -rf / #").substr(0, 64)},
      {"hostile-format", {"wmark-text=" + escaped("%n%s%p%08x %")}, "t", "%n%s%p%08x %"},
      {"hostile-long", {"wmark=long"}, "t", std::string(64, 'W')},
  };
  server_->AddQueue("hostile-plain", PassThroughPpd(kDpi, false));
  std::vector<int> jobs = {server_->Print("hostile-plain", Document("one.pdf"))};
  for (const Case& c : cases) {
    server_->AddQueue(c.queue, PassThroughPpd(kDpi, true));
    jobs.push_back(server_->Print(c.queue, Document("one.pdf"), c.options, c.title));
  }
  std::map<int, JobEnd> ends = server_->WaitFor(jobs);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    ASSERT_TRUE(ends[jobs[i + 1]].Completed()) << cases[i].queue << "\n" << server_->JobLog(jobs[i + 1]);
    ExpectWatermarked(cases[i].queue, "hostile-plain", {json{{"text", cases[i].drawn}}});
  }
  EXPECT_FALSE(fs::exists(mark)) << "a text was run as a command";
}

// ------------------------------------------------------------------ failures
// A job whose watermark cannot be drawn fails with an ERROR line, and the
// printer gets no page.
TEST_F(PrintTest, AJobWhoseWatermarkCannotBeDrawnFailsAndPrintsNothing) {
  PutFile(Document("damaged.pdf"), "%PDF-1.7\n%\xE2\xE3\xCF\xD3\nthis is no object, no xref, no trailer\n%%EOF\n");
  const CommandRun encrypt = RunCommand({"qpdf", "--encrypt", "reader", "owner", "256", "--",
                                         Document("one.pdf").string(), Document("encrypted.pdf").string()});
  ASSERT_EQ(encrypt.code, 0) << encrypt.err;
  PutFile(server_->configDir() / "queues" / "loose.json", json({{"text", "LOOSE"}}).dump(), 0666);
  struct Case {
    std::string queue;
    std::string document;
    std::vector<std::string> options;
    std::string message;  // in the job's ERROR line
  };
  const std::vector<Case> cases = {
      // pdftopdf refuses these before wmarkpdf sees a page.
      {"bad-damaged", "damaged.pdf", {"wmark-text=x"}, "the document is empty"},
      {"bad-encrypted", "encrypted.pdf", {"wmark-text=x"}, "the document is empty"},
      {"bad-unknown", "one.pdf", {"wmark=nosuch"}, "no description nosuch"},
      {"bad-slash", "one.pdf", {"wmark=../queues/loose"}, "is not a description name"},
      {"bad-dotdot", "one.pdf", {"wmark=.."}, "is not a description name"},
      {"bad-value", "one.pdf", {"wmark-angle=sideways"}, "angle"},
      {"bad-option", "one.pdf", {"wmark-colour=red"}, "unknown option wmark-colour"},
      {"bad-option-case", "one.pdf", {"WMARK-COLOUR=red"}, "unknown option WMARK-COLOUR"},
      // Sent as the laid-out type, a document skips pdftopdf, which isolates
      // the page's graphics state and flattens its annotations: unbalanced
      // "Q" and a clip, or a white annotation, would hide the watermark.
      {"bad-laid-out", "one.pdf", {"document-format=application/vnd.cups-pdf", "wmark-text=x"}, "skips"},
      {"loose", "one.pdf", {}, "can be written by anybody"},
  };
  std::vector<int> jobs;
  for (const Case& c : cases) {
    server_->AddQueue(c.queue, PassThroughPpd(kDpi, true));
    jobs.push_back(server_->Print(c.queue, Document(c.document), c.options));
  }
  std::map<int, JobEnd> ends = server_->WaitFor(jobs);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].queue);
    const std::string log = server_->JobLog(jobs[i]);
    ASSERT_TRUE(ends.count(jobs[i])) << "the job did not end:\n" << log;
    EXPECT_FALSE(ends[jobs[i]].Completed()) << log;
    std::istringstream lines(log);
    std::string line;
    bool said = false;
    while (std::getline(lines, line)) {
      said = said || (line.starts_with("E [") && line.find("] wmarkpdf: ") != std::string::npos &&
                      line.find(cases[i].message) != std::string::npos);
    }
    EXPECT_TRUE(said) << "no ERROR line from wmarkpdf saying \"" << cases[i].message << "\":\n" << log;
    EXPECT_TRUE(PdfPageGeometry(server_->Output(cases[i].queue)).empty()) << "a page was printed";
  }
}

// ------------------------------------------------------------------ queues
TEST_F(PrintTest, EnableAndDisablePutTheFilterIntoAQueueAndTakeItOut) {
  // The filter lines of the PPD cupsd makes for a driverless printer that
  // takes PDF, JPEG and Apple raster.
  std::string driverless = PassThroughPpd(kDpi, false);
  driverless += "*cupsFilter2: \"image/urf image/urf 100 -\"\n";
  server_->AddQueue("driverless", driverless);
  server_->AddQueue("driverless-plain", driverless);
  const fs::path ppd = server_->root() / "conf" / "ppd" / "driverless.ppd";
  const std::string before = ReadText(ppd);

  const CommandRun enable = RunCommand({WMARK_JOB_BINARY, "cups", "enable", "driverless"});
  ASSERT_EQ(enable.code, 0) << enable.err;
  const std::string enabled = ReadText(ppd);
  EXPECT_NE(enabled.find("*cupsFilter2: \"application/vnd.cups-pdf application/pdf 10 wmarkpdf\""),
            std::string::npos) << enabled;
  EXPECT_EQ(enabled.find("\n*cupsFilter2: \"image/jpeg"), std::string::npos) << "a way past the filter is open";
  EXPECT_TRUE(RunCommand({WMARK_JOB_BINARY, "cups", "enable", "driverless"}).out.starts_with(
      "wmarkpdf is in this queue already\n"));

  // A JPEG is laid out as PDF, and stamped, once its pass-through is gone.
  const CommandRun jpeg = RunCommand({"pdftoppm", "-jpeg", "-r", "30", "-singlefile", Document("one.pdf").string(),
                                      (Work() / "photo").string()});
  ASSERT_EQ(jpeg.code, 0) << jpeg.err;
  const int photo = server_->Print("driverless", Work() / "photo.jpg", {"wmark-text=PHOTO"});
  std::map<int, JobEnd> ends = server_->WaitFor({photo});
  ASSERT_TRUE(ends[photo].Completed()) << server_->JobLog(photo);
  EXPECT_NE(server_->JobLog(photo).find("wmarkpdf: watermark of job options drawn at 100 dpi"), std::string::npos)
      << server_->JobLog(photo);

  const auto [plain, stamped] =
      PrintPair(*server_, "driverless-plain", "driverless", Document("one.pdf"), {"wmark-text=ENABLED"});
  ends = server_->WaitFor({plain, stamped});
  ASSERT_TRUE(ends[stamped].Completed()) << server_->JobLog(stamped);
  ExpectWatermarked("driverless", "driverless-plain", {json{{"text", "ENABLED"}}});

  const CommandRun disable = RunCommand({WMARK_JOB_BINARY, "cups", "disable", "driverless"});
  ASSERT_EQ(disable.code, 0) << disable.err;
  EXPECT_EQ(ReadText(ppd), before);
  const int after = server_->Print("driverless", Document("one.pdf"), {"wmark-text=ENABLED"});
  ends = server_->WaitFor({after});
  ASSERT_TRUE(ends[after].Completed()) << server_->JobLog(after);
  EXPECT_EQ(server_->JobLog(after).find("wmarkpdf"), std::string::npos) << "the filter ran after disable";
}

// A queue whose driver takes raster gets wmarkpdf as the pre-filter of the
// laid-out PDF: after pdftopdf, before the conversion to the driver's
// raster (here the printer takes CUPS raster as it is).
TEST_F(PrintTest, ADriverQueueStampsBetweenTheLayoutAndTheDriver) {
  std::string raster = PassThroughPpd(kDpi, false);
  const std::string pass = "*cupsFilter2: \"application/vnd.cups-pdf application/pdf 10 -\"\n"
                           "*cupsFilter2: \"image/jpeg image/jpeg 0 -\"\n";
  raster.replace(raster.find(pass), pass.size(),
                 "*cupsFilter2: \"application/vnd.cups-raster application/vnd.cups-raster 0 -\"\n");
  server_->AddQueue("raster", raster);
  const CommandRun enable = RunCommand({WMARK_JOB_BINARY, "cups", "enable", "raster"});
  ASSERT_EQ(enable.code, 0) << enable.err;
  const int job = server_->Print("raster", Document("one.pdf"), {"wmark-text=RASTER"});
  std::map<int, JobEnd> ends = server_->WaitFor({job});
  const std::string log = server_->JobLog(job);
  ASSERT_TRUE(ends[job].Completed()) << log;
  const auto layout = log.find("Started filter " + (server_->root() / "bin" / "filter" / "pdftopdf").string());
  const auto stamp = log.find("Started filter " + (server_->root() / "bin" / "filter" / "wmarkpdf").string());
  const auto rasterise = log.find("toraster (PID");
  ASSERT_NE(layout, std::string::npos) << log;
  ASSERT_NE(stamp, std::string::npos) << log;
  ASSERT_NE(rasterise, std::string::npos) << log;
  EXPECT_LT(layout, stamp);
  EXPECT_LT(stamp, rasterise);
  EXPECT_NE(log.find("wmarkpdf: watermark of job options drawn at 100 dpi"), std::string::npos) << log;
  EXPECT_GT(fs::file_size(server_->Output("raster")), 1000u);
}

}  // namespace
}  // namespace wmark::test
