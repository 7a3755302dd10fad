// stamp on PDF pages: documents written here with qpdf's library, stamped,
// then read as their users read them: qpdf --check, the pages' boxes and
// turns, pdftotext, and pdftoppm's render beside stamp of the plain page's
// render. And the documents stamp refuses, in one line.
#include <qpdf/Buffer.hh>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/job_fixture.h"
#include "support/tool_run.h"
#include "pdf/pdf_stamp.h"
#include "pictures/page_image.h"
#include "record/job_json.h"

namespace {

using wmark::test::Listing;
using wmark::test::ReadText;
using wmark::test::RunProgram;
using wmark::test::RunTool;
using wmark::test::ToolRun;
using wmark::test::WriteText;
namespace fs = std::filesystem;

// ------------------------------------------------------- documents, by hand
struct Box {
  double llx, lly, urx, ury;
  friend bool operator==(const Box&, const Box&) = default;
};
constexpr Box kA4{0, 0, 595, 842};
constexpr Box kLetter{0, 0, 612, 792};

struct TestPage {
  Box media;
  std::optional<Box> crop = std::nullopt;
  int rotate = 0;
  std::string contentTail = {};  // drawn after the page's content
};

QPDFObjectHandle BoxArray(const Box& box) {
  return QPDFObjectHandle::newFromRectangle(QPDFObjectHandle::Rectangle(box.llx, box.lly, box.urx, box.ury));
}

// Each page: a line of text in a standard font, a blue and a grey block
// across the middle of the visible box (where the watermark lands), and a
// black bar along its top edge, so that a page shown the wrong way up or
// shifted differs from its render at once.
std::string PageContent(const Box& visible, int number) {
  const double cx = (visible.llx + visible.urx) / 2, cy = (visible.lly + visible.ury) / 2;
  auto n = [](double v) { return std::to_string(static_cast<int>(v)); };
  return "0.2 0.5 0.9 rg " + n(cx - 150) + " " + n(cy - 20) + " 180 60 re f\n" +  //
         "0.6 g " + n(cx + 30) + " " + n(cy - 60) + " 90 120 re f\n" +             //
         "0 g " + n(visible.llx) + " " + n(visible.ury - 12) + " 160 12 re f\n" +   //
         "BT /F1 20 Tf " + n(visible.llx + 30) + " " + n(visible.lly + 40) + " Td (Page " + std::to_string(number) +
         " Fq7 text) Tj ET\n";
}

std::string WritePdf(const std::vector<TestPage>& pages, const std::function<void(QPDFWriter&)>& configure = {}) {
  QPDF pdf;
  pdf.emptyPDF();
  QPDFObjectHandle font =
      pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
  QPDFPageDocumentHelper document(pdf);
  int number = 0;
  for (const TestPage& page : pages) {
    QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    dict.replaceKey("/MediaBox", BoxArray(page.media));
    if (page.crop) dict.replaceKey("/CropBox", BoxArray(*page.crop));
    if (page.rotate != 0) dict.replaceKey("/Rotate", QPDFObjectHandle::newInteger(page.rotate));
    QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
    fonts.replaceKey("/F1", font);
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/Font", fonts);
    dict.replaceKey("/Resources", resources);
    dict.replaceKey("/Contents",
                    pdf.newStream(PageContent(page.crop.value_or(page.media), ++number) + page.contentTail));
    document.addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(dict)), false);
  }
  QPDFWriter writer(pdf);
  writer.setOutputMemory();
  writer.setDeterministicID(true);
  if (configure) configure(writer);
  writer.write();
  const std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
  return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

// What a reader of the stamped document finds on each page.
struct ReadPage {
  Box media{};
  std::optional<Box> crop = std::nullopt;
  int rotate = 0;
  std::vector<std::string> contents;  // each content stream's bytes as stored
  std::set<QPDFObjGen> images;
};

Box BoxOf(QPDFObjectHandle array) {
  const QPDFObjectHandle::Rectangle r = array.getArrayAsRectangle();
  return {r.llx, r.lly, r.urx, r.ury};
}

std::vector<ReadPage> ReadPdf(const fs::path& path) {
  QPDF pdf;
  pdf.processFile(path.c_str());
  std::vector<ReadPage> pages;
  for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
    ReadPage read;
    read.media = BoxOf(page.getAttribute("/MediaBox", false));
    if (QPDFObjectHandle crop = page.getAttribute("/CropBox", false); crop.isRectangle()) read.crop = BoxOf(crop);
    if (QPDFObjectHandle rotate = page.getAttribute("/Rotate", false); rotate.isInteger()) {
      read.rotate = rotate.getIntValueAsInt();
    }
    for (QPDFObjectHandle& stream : page.getPageContents()) {
      const std::shared_ptr<Buffer> data = stream.getRawStreamData();
      read.contents.emplace_back(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    }
    for (auto& [name, image] : page.getImages()) read.images.insert(image.getObjGen());
    pages.push_back(std::move(read));
  }
  return pages;
}

// ------------------------------------------------------------ the programs
ToolRun Qpdf(const std::vector<std::string>& args) {
  std::vector<std::string> command{"/usr/bin/qpdf"};
  command.insert(command.end(), args.begin(), args.end());
  return RunProgram(command);
}

std::string PdfText(const fs::path& pdf) { return RunProgram({"/usr/bin/pdftotext", pdf.string(), "-"}).out; }

// The pages of `pdf` as pdftoppm draws their visible boxes at `dpi`, in
// page order.
std::vector<fs::path> Render(const fs::path& pdf, int dpi, const fs::path& prefix) {
  fs::create_directories(prefix.parent_path());
  const ToolRun run = RunProgram({"/usr/bin/pdftoppm", "-r", std::to_string(dpi), "-cropbox", "-png", pdf.string(),
                                  prefix.string()});
  EXPECT_EQ(run.code, 0) << run.err;
  std::vector<fs::path> pages;
  for (const std::string& name : Listing(prefix.parent_path())) {
    if (name.starts_with(prefix.filename().string() + "-")) pages.push_back(prefix.parent_path() / name);
  }
  return pages;  // the page numbers are zero-padded, so the names sort in page order
}

wmark::job_tool::PageImage ReadPng(const fs::path& path) {
  return wmark::job_tool::ReadPage(ReadText(path), path.string());
}

// The watermark as stamp draws it on a PNG page, beside pdftoppm's render of
// the stamped page: over the content they agree up to rounding everywhere;
// under it, where the plain page is white they agree, and where it has
// content the stamped page is the plain one. The edges of the content's own
// shapes and glyphs (a pixel whose neighbour differs) are left out.
struct Agreement {
  int compared = 0;
  int wrong = 0;
  int marked = 0;  // pixels the watermark changes
};

// `onContent`, where given, is what the stamped page shows over the plain
// page's content instead of the plain page (watermarks over it as well as
// under it).
Agreement Compare(const wmark::job_tool::PageImage& plain, const wmark::job_tool::PageImage& expected,
                  const wmark::job_tool::PageImage& stamped, bool under,
                  const wmark::job_tool::PageImage* onContent = nullptr) {
  Agreement a;
  const int w = plain.format.width, h = plain.format.height;
  auto at = [w](const wmark::job_tool::PageImage& image, int x, int y) { return image.samples.data() + (y * w + x) * 3; };
  for (int y = 1; y + 1 < h; ++y) {
    for (int x = 1; x + 1 < w; ++x) {
      const std::uint8_t* p = at(plain, x, y);
      const bool white = p[0] == 255 && p[1] == 255 && p[2] == 255;
      bool edge = false;
      for (int dy = -1; dy <= 1 && !white; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) edge = edge || std::memcmp(at(plain, x + dx, y + dy), p, 3) != 0;
      }
      if (edge) continue;
      const std::uint8_t* want = under && !white ? (onContent ? at(*onContent, x, y) : p) : at(expected, x, y);
      const std::uint8_t* got = at(stamped, x, y);
      ++a.compared;
      a.marked += std::memcmp(at(expected, x, y), p, 3) != 0;
      for (int c = 0; c < 3; ++c) a.wrong += std::abs(int{want[c]} - int{got[c]}) > 2;
    }
  }
  return a;
}

const char* kJob = R"({"text": "Fq7 MARK", "angle": 30, "color": "#C06020", "frame": "box", "font_size_pt": 40,
                       "offset_pt": {"x": 20, "y": -10}, "resolution_dpi": 300})";

// ------------------------------------------------------------------- pages
struct Mode {
  double opacity;
  bool under;
};

// pdftoppm's render of each stamped page at the stamp's 72 dpi beside stamp
// of the plain page's render (`plain`, in page order).
void ExpectRendersAgree(const fs::path& dir, const std::vector<fs::path>& plain, const fs::path& out, Mode mode,
                        const std::string& what) {
  const std::vector<fs::path> stamped = Render(out, 72, dir / (mode.under ? "under" : "over") / "s");
  ASSERT_EQ(stamped.size(), plain.size()) << what;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    const std::string page = what + ", page " + std::to_string(i + 1);
    const fs::path expected = dir / "expected.png";
    const ToolRun png = RunTool({"stamp", plain[i].string(), (dir / "job.json").string(), "-o", expected.string(),
                                 "--opacity", std::to_string(mode.opacity)});
    ASSERT_EQ(png.code, 0) << page << ": " << png.err;
    const auto p = ReadPng(plain[i]);
    const auto e = ReadPng(expected);
    const auto s = ReadPng(stamped[i]);
    ASSERT_EQ(s.format.width, p.format.width) << page;
    ASSERT_EQ(s.format.height, p.format.height) << page;
    ASSERT_EQ(p.format.channels, 3) << page;
    ASSERT_EQ(e.format.channels, 3) << page;
    const Agreement a = Compare(p, e, s, mode.under);
    EXPECT_GT(a.marked, 2000) << page << ": the watermark should show";
    EXPECT_EQ(a.wrong, 0) << page << ": of " << a.compared << " pixels";
  }
  fs::remove_all(dir / (mode.under ? "under" : "over"));
}

TEST(WmarkJobStampPdf, EveryPageCarriesItsWatermarkAndKeepsItsContentBoxesAndTurn) {
  const fs::path dir = wmark::test::FreshDir("stamp-pdf");
  const std::vector<TestPage> pages = {
      {kA4},
      {kLetter},
      {kA4, std::nullopt, 90},
      {kA4, Box{40, 60, 440, 700}},
      {kLetter, Box{30, 20, 582, 770}, 270},
      {kA4, std::nullopt, 180},
      {kA4},  // the first page's geometry again: its image is shared
      // Content that restores more states than it saves and then clips, and
      // content that leaves a clip set: neither takes the watermark away.
      {kA4, std::nullopt, 0, "Q Q Q 0 0 1 1 re W n\n"},
      {kA4, std::nullopt, 0, "q q 0 0 1 1 re W n\n"},
  };
  constexpr std::size_t kGeometries = 6;
  WriteText(dir / "in.pdf", WritePdf(pages));
  WriteText(dir / "job.json", kJob);
  const std::vector<ReadPage> before = ReadPdf(dir / "in.pdf");
  const std::vector<fs::path> plain = Render(dir / "in.pdf", 72, dir / "plain" / "p");
  ASSERT_EQ(plain.size(), pages.size());

  for (const Mode mode : {Mode{1.0, false}, Mode{0.5, false}, Mode{1.0, true}}) {
    const std::string what = "opacity " + std::to_string(mode.opacity) + (mode.under ? ", under" : ", over");
    const fs::path out = dir / "out.pdf";
    std::vector<std::string> args = {"stamp", (dir / "in.pdf").string(), (dir / "job.json").string(), "-o",
                                     out.string(), "--dpi", "72", "--opacity", std::to_string(mode.opacity)};
    if (mode.under) args.push_back("--under");
    const ToolRun run = RunTool(args);
    ASSERT_EQ(run.code, 0) << what << ": " << run.err;
    EXPECT_EQ(run.err, "") << what;

    const ToolRun check = Qpdf({"--check", out.string()});
    EXPECT_EQ(check.code, 0) << what << ": " << check.out << check.err;
    const std::vector<ReadPage> after = ReadPdf(out);
    ASSERT_EQ(after.size(), pages.size()) << what;
    std::set<QPDFObjGen> images;
    for (std::size_t i = 0; i < pages.size(); ++i) {
      const std::string page = what + ", page " + std::to_string(i + 1);
      EXPECT_EQ(after[i].media, before[i].media) << page;
      EXPECT_EQ(after[i].crop, before[i].crop) << page;
      EXPECT_EQ(after[i].rotate, before[i].rotate) << page;
      // The page's own content stream is there byte for byte.
      ASSERT_EQ(before[i].contents.size(), 1u);
      EXPECT_NE(std::find(after[i].contents.begin(), after[i].contents.end(), before[i].contents[0]),
                after[i].contents.end())
          << page;
      EXPECT_EQ(after[i].images.size(), 1u) << page;
      images.insert(after[i].images.begin(), after[i].images.end());
    }
    EXPECT_EQ(images.size(), kGeometries) << what << ": one image per geometry";
    const std::string text = PdfText(out);
    for (std::size_t i = 0; i < pages.size(); ++i) {
      EXPECT_NE(text.find("Page " + std::to_string(i + 1) + " Fq7 text"), std::string::npos) << what << "\n" << text;
    }

    ExpectRendersAgree(dir, plain, out, mode, what);
    fs::remove_all(dir / (mode.under ? "under" : "over"));
  }
  fs::remove_all(dir);
}

TEST(WmarkJobStampPdf, PagesTakeTheirBoxTurnAndResourcesFromThePageTree) {
  // As some writers store them: the box, the turn and the resources on the
  // page tree's root, and the pages with their content alone.
  const fs::path dir = wmark::test::FreshDir("stamp-pdf-inherited");
  QPDF pdf;
  const std::string plainBytes = WritePdf({{kLetter, std::nullopt, 90}, {kLetter, std::nullopt, 90}});
  pdf.processMemoryFile("inherited", plainBytes.data(), plainBytes.size());
  QPDFObjectHandle root = pdf.getRoot().getKey("/Pages");
  std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
  for (const char* key : {"/MediaBox", "/Rotate", "/Resources"}) {
    root.replaceKey(key, pages[0].getObjectHandle().getKey(key));
    for (QPDFPageObjectHelper& page : pages) page.getObjectHandle().removeKey(key);
  }
  const std::string inPath = (dir / "in.pdf").string();  // the writer keeps the pointer
  QPDFWriter writer(pdf, inPath.c_str());
  writer.write();
  WriteText(dir / "job.json", kJob);

  const std::vector<fs::path> plain = Render(dir / "in.pdf", 72, dir / "plain" / "p");
  ASSERT_EQ(plain.size(), 2u);
  const fs::path out = dir / "out.pdf";
  const ToolRun run = RunTool({"stamp", (dir / "in.pdf").string(), (dir / "job.json").string(), "-o", out.string(),
                               "--dpi", "72"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(Qpdf({"--check", out.string()}).code, 0);
  for (const ReadPage& page : ReadPdf(out)) {
    EXPECT_EQ(page.media, kLetter);
    EXPECT_EQ(page.rotate, 90);
    EXPECT_EQ(page.images.size(), 1u);
  }
  EXPECT_NE(PdfText(out).find("Page 2 Fq7 text"), std::string::npos);
  ExpectRendersAgree(dir, plain, out, Mode{1.0, false}, "inherited");
  fs::remove_all(dir);
}

TEST(WmarkJobStampPdf, AHundredPagesOfOneSizeShareOneImageAndGrowByItOnce) {
  const fs::path dir = wmark::test::FreshDir("stamp-pdf-100");
  WriteText(dir / "in.pdf", WritePdf(std::vector<TestPage>(100, TestPage{kA4})));
  const fs::path out = dir / "out.pdf";
  const ToolRun run = RunTool({"stamp", (dir / "in.pdf").string(), "-", "-o", out.string(), "--dpi", "150"},
                              R"({"text": "CONFIDENTIAL", "angle": 30, "font_size_pt": 60})");
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(Qpdf({"--check", out.string()}).code, 0);
  const std::vector<ReadPage> pages = ReadPdf(out);
  ASSERT_EQ(pages.size(), 100u);
  std::set<QPDFObjGen> images;
  for (const ReadPage& page : pages) images.insert(page.images.begin(), page.images.end());
  EXPECT_EQ(images.size(), 1u);
  // The image once, and a few dozen bytes for each page's resources.
  QPDF pdf;
  pdf.processFile(out.c_str());
  const std::size_t imageBytes = pdf.getObjectByObjGen(*images.begin()).getRawStreamData()->getSize();
  const auto growth = static_cast<std::size_t>(fs::file_size(out) - fs::file_size(dir / "in.pdf"));
  EXPECT_GT(growth, imageBytes);
  EXPECT_LT(growth, imageBytes + 100 * 120) << "image " << imageBytes;
  EXPECT_LT(imageBytes, 40000u);
  const std::string text = PdfText(out);
  for (int n : {1, 50, 100}) EXPECT_NE(text.find("Page " + std::to_string(n) + " Fq7"), std::string::npos) << n;
  fs::remove_all(dir);
}

// Several watermarks in one rewrite: one image per geometry and layer, each
// canvas let through once, the layers drawn in their order (those under
// the content before it), and each page's render what the PNG stamp of
// every layer in turn gives (over the content, only the layers over it).
TEST(WmarkJobStampPdf, SeveralWatermarksInOnePassDrawnInTheirOrder) {
  const fs::path dir = wmark::test::FreshDir("stamp-pdf-layers");
  WriteText(dir / "in.pdf", WritePdf({{kA4}, {kLetter, std::nullopt, 90}, {kA4, std::nullopt, 0, "Q Q 0 0 1 1 re W n\n"}}));
  const std::vector<fs::path> plain = Render(dir / "in.pdf", 72, dir / "plain" / "p");
  ASSERT_EQ(plain.size(), 3u);
  struct Layer {
    const char* description;
    double opacity;
    bool under;
  };
  const Layer layers[] = {
      {kJob, 1.0, false},
      {R"({"text": "UNDER", "angle": -20, "color": "#2060C0", "font_size_pt": 50})", 0.8, true},
      {R"({"text": "TOP", "placement": "top-left", "color": "#208040", "font_size_pt": 30})", 0.5, false},
  };
  std::vector<wmark::job_tool::PdfLayer> stamped;
  for (const Layer& layer : layers) {
    stamped.push_back({wmark::job_tool::JobFromJson(wmark::job_tool::Json::parse(layer.description)).job,
                       layer.opacity, layer.under, {}});
  }
  const std::string bytes = ReadText(dir / "in.pdf");
  std::vector<int> asked;
  const fs::path out = dir / "out.pdf";
  const std::vector<std::string> notes = wmark::job_tool::StampPdf(
      bytes, "in.pdf", stamped, 72, [&](const wmark::job_tool::PdfPageCanvas&, int page) { asked.push_back(page); },
      out.string(), WMARK_BINARY);
  EXPECT_TRUE(notes.empty());
  EXPECT_EQ(asked, (std::vector<int>{1, 2})) << "each canvas once, whatever the layers";
  EXPECT_EQ(Qpdf({"--check", out.string()}).code, 0);

  // The opacities of the states each page draws its images in, in the order
  // its content draws them.
  QPDF pdf;
  pdf.processFile(out.c_str());
  std::set<QPDFObjGen> images;
  for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
    std::string content;
    Pl_String sink("content", nullptr, content);
    page.pipeContents(&sink);
    QPDFObjectHandle states = page.getAttribute("/Resources", false).getKey("/ExtGState");
    std::vector<double> order;
    for (std::size_t at = content.find(" gs"); at != std::string::npos; at = content.find(" gs", at + 1)) {
      const std::size_t name = content.rfind('/', at);
      order.push_back(states.getKey(content.substr(name, at - name)).getKey("/ca").getNumericValue());
    }
    EXPECT_EQ(order, (std::vector<double>{0.8, 1.0, 0.5}));
    for (auto& [name, image] : page.getImages()) images.insert(image.getObjGen());
  }
  EXPECT_EQ(images.size(), 6u) << "one image per geometry and layer";

  // Each page as the PNG stamp draws the layers in turn.
  WriteText(dir / "job.json", kJob);
  const std::vector<fs::path> renders = Render(out, 72, dir / "over" / "s");
  ASSERT_EQ(renders.size(), plain.size());
  for (std::size_t i = 0; i < plain.size(); ++i) {
    fs::path all = plain[i], overOnly = plain[i];
    for (std::size_t l = 0; l < std::size(layers); ++l) {
      WriteText(dir / "layer.json", layers[l].description);
      const fs::path next = dir / ("all" + std::to_string(l) + ".png");
      const ToolRun png = RunTool({"stamp", all.string(), (dir / "layer.json").string(), "-o", next.string(),
                                   "--dpi", "72", "--opacity", std::to_string(layers[l].opacity)});
      ASSERT_EQ(png.code, 0) << png.err;
      all = next;
      if (layers[l].under) continue;
      const fs::path nextOver = dir / ("over" + std::to_string(l) + ".png");
      ASSERT_EQ(RunTool({"stamp", overOnly.string(), (dir / "layer.json").string(), "-o", nextOver.string(),
                         "--dpi", "72", "--opacity", std::to_string(layers[l].opacity)})
                    .code,
                0);
      overOnly = nextOver;
    }
    const auto onContent = ReadPng(overOnly);
    const Agreement a = Compare(ReadPng(plain[i]), ReadPng(all), ReadPng(renders[i]), true, &onContent);
    EXPECT_GT(a.marked, 2000) << "page " << i + 1;
    EXPECT_EQ(a.wrong, 0) << "page " << i + 1 << ": of " << a.compared << " pixels";
  }
  if (!::testing::Test::HasFailure()) fs::remove_all(dir);
}

// ----------------------------------------------------- hostile documents
// The document `bytes` after `change`, written again.
std::string Amended(const std::string& bytes, const std::function<void(QPDF&, std::vector<QPDFPageObjectHelper>&)>& change) {
  QPDF pdf;
  pdf.processMemoryFile("amended", bytes.data(), bytes.size());
  std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
  change(pdf, pages);
  QPDFWriter writer(pdf);
  writer.setOutputMemory();
  writer.setDeterministicID(true);
  writer.write();
  const std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
  return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

// The q/Q of each page's content streams read as one: the lowest depth met
// and the depth at the end. A page that ends with saves open hands its
// state to whatever is drawn after it (the next stamp over it, say).
std::vector<std::pair<long long, long long>> SaveDepths(const fs::path& path) {
  QPDF pdf;
  pdf.processFile(path.c_str());
  std::vector<std::pair<long long, long long>> depths;
  for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
    std::string content;
    Pl_String sink("content", nullptr, content);
    page.pipeContents(&sink);
    long long depth = 0, lowest = 0;
    std::size_t at = 0;
    while (at < content.size()) {
      const std::size_t start = content.find_first_not_of(" \t\r\n", at);
      if (start == std::string::npos) break;
      const std::size_t stop = std::min(content.find_first_of(" \t\r\n", start), content.size());
      const std::string word = content.substr(start, stop - start);
      depth += word == "q" ? 1 : word == "Q" ? -1 : 0;
      lowest = std::min(lowest, depth);
      at = stop;
    }
    depths.emplace_back(lowest, depth);
  }
  return depths;
}

// Pages that hide what is drawn after their content, in each way a reader
// allows: each must still show the watermark in pdftoppm's render, as stamp
// draws it on the plain page's render, and leave no save open.
TEST(WmarkJobStampPdf, HostilePagesShowTheWatermarkOverTheirContent) {
  const fs::path dir = wmark::test::FreshDir("stamp-pdf-hostile");
  std::string restores;
  for (int k = 0; k < 100; ++k) restores += "Q ";
  struct Case {
    const char* name;
    std::string tail;  // after the page's own content
  };
  const std::vector<Case> cases = {
      {"100 restores, then a clip", restores + "0 0 1 1 re W n\n"},
      {"100 restores, then a tiny matrix", restores + "0.001 0 0 0.001 0 0 cm\n"},
      {"a clip, then a save left open", "0 0 1 1 re W n q\n"},
      {"a save left open, then a clip", "q 0 0 1 1 re W n\n"},
      {"an optional-content group that is off, left open", "/OC /oc1 BDC\n"},
      {"a printed annotation painting the page white", ""},
      {"a string left open", "0 g 0 0 1 1 re f (abc"},
      {"a hex string left open", "<41"},
      {"an array left open", "[1 2"},
      {"a dictionary left open", "<< /A 1"},
      {"a text object left open", "BT /F1 1 Tf"},
      {"an inline image without its end", "BI /W 1 /H 1 /CS /G /BPC 8 ID"},
  };
  std::vector<TestPage> pages;
  for (const Case& c : cases) pages.push_back({kA4, std::nullopt, 0, c.tail});
  const std::size_t annotated = 5;
  const std::string bytes = Amended(WritePdf(pages), [&](QPDF& pdf, std::vector<QPDFPageObjectHelper>& read) {
    QPDFObjectHandle group = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /OCG /Name (hidden) >>"));
    QPDFObjectHandle groups = QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{group});
    QPDFObjectHandle properties = QPDFObjectHandle::newDictionary();
    properties.replaceKey("/OCGs", groups);
    QPDFObjectHandle defaults = QPDFObjectHandle::newDictionary();
    defaults.replaceKey("/OFF", groups);
    properties.replaceKey("/D", defaults);
    pdf.getRoot().replaceKey("/OCProperties", properties);
    read[4].getObjectHandle().getKey("/Resources").replaceKey("/Properties",
                                                              QPDFObjectHandle::parse("<< /oc1 null >>"));
    read[4].getObjectHandle().getKey("/Resources").getKey("/Properties").replaceKey("/oc1", group);
    // A white box over the whole page, printed; and a link, which has
    // nothing to draw and stays a link.
    QPDFObjectHandle white = pdf.newStream("1 g 0 0 595 842 re f\n");
    white.replaceDict(QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Form /BBox [0 0 595 842] >>"));
    QPDFObjectHandle box = QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Square /Rect [0 0 595 842] /F 4 >>");
    box.replaceKey("/AP", QPDFObjectHandle::parse("<< /N null >>"));
    box.getKey("/AP").replaceKey("/N", white);
    QPDFObjectHandle link = QPDFObjectHandle::parse(
        "<< /Type /Annot /Subtype /Link /Rect [10 10 50 50] /F 4 /A << /S /URI /URI (https://example.org/) >> >>");
    read[annotated].getObjectHandle().replaceKey(
        "/Annots", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{pdf.makeIndirectObject(box),
                                                                            pdf.makeIndirectObject(link)}));
  });
  WriteText(dir / "in.pdf", bytes);
  WriteText(dir / "job.json", kJob);
  const std::vector<fs::path> plain = Render(dir / "in.pdf", 72, dir / "plain" / "p");
  ASSERT_EQ(plain.size(), cases.size());

  const fs::path out = dir / "out.pdf";
  const ToolRun run =
      RunTool({"stamp", (dir / "in.pdf").string(), (dir / "job.json").string(), "-o", out.string(), "--dpi", "72"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(Qpdf({"--check", out.string()}).code, 0);
  const std::vector<ReadPage> after = ReadPdf(out);
  ASSERT_EQ(after.size(), cases.size());
  const std::vector<std::pair<long long, long long>> depths = SaveDepths(out);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto [lowest, end] = depths[i];
    EXPECT_EQ(lowest, 0) << cases[i].name;
    EXPECT_EQ(end, 0) << cases[i].name << ": saves left open";
  }
  // Each page whose content was written again is named, once.
  for (const char* page : {"page 7's", "page 8's", "page 9's", "page 10's", "page 12's"}) {
    EXPECT_NE(run.err.find(std::string(page) + " content ends part-way through an operand"), std::string::npos)
        << page << ": " << run.err;
  }
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 5) << run.err;
  {
    QPDF stamped;
    stamped.processFile(out.c_str());
    std::vector<QPDFPageObjectHelper> read = QPDFPageDocumentHelper(stamped).getAllPages();
    std::vector<std::string> kinds;
    for (QPDFAnnotationObjectHelper& annotation : read[annotated].getAnnotations()) kinds.push_back(annotation.getSubtype());
    EXPECT_EQ(kinds, std::vector<std::string>{"/Link"}) << "the box drawn into the page, the link kept";
  }
  std::vector<fs::path> renders = Render(out, 72, dir / "over" / "s");
  ASSERT_EQ(renders.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const fs::path expected = dir / "expected.png";
    const ToolRun png = RunTool({"stamp", plain[i].string(), (dir / "job.json").string(), "-o", expected.string()});
    ASSERT_EQ(png.code, 0) << png.err;
    const Agreement a = Compare(ReadPng(plain[i]), ReadPng(expected), ReadPng(renders[i]), false);
    EXPECT_GT(a.marked, 2000) << cases[i].name << ": the watermark should show";
    EXPECT_EQ(a.wrong, 0) << cases[i].name << ": of " << a.compared << " pixels";
  }

  // Under the content, the annotations stay as they were: they are drawn
  // over the page, and so over the watermark beneath it.
  const ToolRun under = RunTool({"stamp", (dir / "in.pdf").string(), (dir / "job.json").string(), "-o",
                                 out.string(), "--dpi", "72", "--under"});
  ASSERT_EQ(under.code, 0) << under.err;
  QPDF stamped;
  stamped.processFile(out.c_str());
  EXPECT_EQ(QPDFPageDocumentHelper(stamped).getAllPages()[annotated].getAnnotations().size(), 2u);
  fs::remove_all(dir);
}

// --pages: the pages named get the watermark, the others stay as they were;
// what names no page is refused before anything is read.
TEST(WmarkJobStampPdf, PagesStampsOnlyThePagesNamed) {
  const fs::path dir = wmark::test::FreshDir("stamp-pdf-pages");
  WriteText(dir / "in.pdf", WritePdf(std::vector<TestPage>(4, TestPage{kA4})));
  WriteText(dir / "job.json", kJob);
  struct Case {
    std::string pages;
    std::vector<bool> stamped;  // each of the four pages
  };
  const std::vector<Case> cases = {
      {"first", {true, false, false, false}},
      {"Last", {false, false, false, true}},
      {"1-2,4", {true, true, false, true}},
      {"3-", {false, false, true, true}},
      {"first,last", {true, false, false, true}},
      {"all", {true, true, true, true}},
      {"9", {false, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("--pages " + c.pages);
    const fs::path out = dir / "out.pdf";
    const ToolRun run = RunTool({"stamp", (dir / "in.pdf").string(), (dir / "job.json").string(), "-o", out.string(),
                                 "--dpi", "72", "--pages", c.pages});
    ASSERT_EQ(run.code, 0) << run.err;
    const std::vector<ReadPage> pages = ReadPdf(out);
    ASSERT_EQ(pages.size(), 4u);
    for (std::size_t i = 0; i < pages.size(); ++i) EXPECT_EQ(!pages[i].images.empty(), c.stamped[i]) << "page " << i + 1;
    if (c.pages == "9") {
      EXPECT_NE(run.err.find("none of its 4 pages"), std::string::npos) << run.err;
    }
    EXPECT_NE(PdfText(out).find("Page 3 Fq7"), std::string::npos);
  }
  for (const char* bad : {"0", "3-1", "-2", "1,,2", "odd", "1-2-3", "99999999999"}) {
    const ToolRun run = RunTool({"stamp", (dir / "in.pdf").string(), (dir / "job.json").string(), "-o",
                                 (dir / "bad.pdf").string(), "--pages", bad});
    EXPECT_EQ(run.code, 2) << bad;
    EXPECT_NE(run.err.find("is not all, first, last"), std::string::npos) << bad << ": " << run.err;
    EXPECT_FALSE(fs::exists(dir / "bad.pdf")) << bad;
  }
  fs::remove_all(dir);
}

// ------------------------------------------------------- standard streams
TEST(WmarkJobStampPdf, ReadsAPipeAndWritesAPipeLeavingNoTemporaryFile) {
  const fs::path dir = wmark::test::FreshDir("stamp-pdf-pipe");
  fs::create_directories(dir / "tmp");
  WriteText(dir / "in.pdf", WritePdf({{kLetter, std::nullopt, 90}}));
  WriteText(dir / "job.json", kJob);
  const std::string line = "cat \"$1\" | TMPDIR=\"$2\" \"$3\" stamp - \"$4\" -o - --dpi 72 | cat > \"$5\"";
  const ToolRun run = RunProgram({"/bin/sh", "-c", line, "sh", (dir / "in.pdf").string(), (dir / "tmp").string(),
                                  WMARK_JOB_BINARY, (dir / "job.json").string(), (dir / "out.pdf").string()});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Qpdf({"--check", (dir / "out.pdf").string()}).code, 0);
  ASSERT_EQ(ReadPdf(dir / "out.pdf").size(), 1u);
  EXPECT_EQ(ReadPdf(dir / "out.pdf")[0].images.size(), 1u);
  EXPECT_TRUE(Listing(dir / "tmp").empty());
  fs::remove_all(dir);
}

// ----------------------------------------------------------- bad documents
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// A page tree of `levels` levels, one node on each, with one page at the
// bottom: the bytes as a writer would lay them out, cross-reference table
// and all.
std::string DeepPageTree(int levels) {
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  auto add = [&](const std::string& body) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  add("<< /Type /Catalog /Pages 2 0 R >>");
  for (int level = 1; level <= levels; ++level) {
    const int self = level + 1;
    std::string node = "<< /Type /Pages /Count 1 /Kids [" + std::to_string(self + 1) + " 0 R]";
    if (level > 1) node += " /Parent " + std::to_string(self - 1) + " 0 R";
    add(node + (level == 1 ? " /MediaBox [0 0 595 842] >>" : " >>"));
  }
  add("<< /Type /Page /Parent " + std::to_string(levels + 1) + " 0 R >>");
  const std::size_t table = pdf.size();
  pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (const std::size_t at : offsets) {
    const std::string number = std::to_string(at);
    pdf += std::string(10 - number.size(), '0') + number + " 00000 n \n";
  }
  pdf += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(table) + "\n%%EOF\n";
  return pdf;
}

TEST(WmarkJobStampPdf, RefusesWhatQpdfCannotReadInOneLineAndStampsWhatItRepairs) {
  const fs::path dir = wmark::test::FreshDir("stamp-pdf-bad");
  const std::string good = WritePdf({{kA4}, {kLetter}});
  auto encrypted = [](const char* user) {
    return WritePdf({{kA4}}, [user](QPDFWriter& writer) {
      writer.setDeterministicID(false);
      writer.setR6EncryptionParameters(user, "owner", true, true, true, true, true, true, qpdf_r3p_full, true);
    });
  };
  // The cross-reference table's place, wrong; the table gone, its trailer
  // kept.
  const std::string startxref = good.substr(good.rfind("startxref"));
  const std::string wrongTable = Replaced(good, startxref, "startxref\n12\n%%EOF\n");
  const std::size_t table = good.rfind("\nxref\n");
  const std::string noTable = good.substr(0, table + 1) + good.substr(good.find("trailer", table));
  const std::string noMediaBox = Replaced(WritePdf({{kA4}}), "/MediaBox", "/MediaBax");

  struct Case {
    const char* name;
    std::string bytes;
    const char* said;  // empty: stamped
  };
  const Case cases[] = {
      {"empty", "", " is empty, not a PNG page or a PDF"},
      {"text", "just words\n", " is a file of 11 bytes, not a PNG page or a PDF"},
      {"garbage", "%PDF-1.7\nnot a document at all\n", " is not a PDF qpdf can read: "},
      {"locked", encrypted("secret"), " is encrypted; stamp takes unencrypted PDFs only"},
      {"owner-only", encrypted(""), " is encrypted; stamp takes unencrypted PDFs only"},
      {"no-mediabox", noMediaBox, ": page 1 has no MediaBox qpdf can read"},
      // Walked a call a level, it would take the stack's end with it.
      {"deep-tree", DeepPageTree(100000), "'s page tree is more than 1000 levels deep; stamp takes trees of up to 1000"},
      {"wrong-table", wrongTable, ""},
      {"no-table", noTable, ""},
  };
  WriteText(dir / "job.json", kJob);
  for (const Case& c : cases) {
    fs::create_directories(dir / c.name);
    const fs::path in = dir / c.name / (std::string(c.name) + ".pdf");
    const fs::path out = dir / c.name / "out.pdf";
    WriteText(in, c.bytes);
    const ToolRun run = RunTool({"stamp", in.string(), (dir / "job.json").string(), "-o", out.string(), "--dpi", "36"});
    if (std::string(c.said).empty()) {
      EXPECT_EQ(run.code, 0) << c.name << ": " << run.err;
      EXPECT_NE(run.err.find("is damaged; qpdf repaired it and it was stamped"), std::string::npos) << c.name << run.err;
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.name << ": " << run.err;
      EXPECT_EQ(Qpdf({"--check", out.string()}).code, 0) << c.name;
      EXPECT_EQ(ReadPdf(out).size(), 2u) << c.name;
      continue;
    }
    EXPECT_EQ(run.code, 1) << c.name << ": " << run.err;
    EXPECT_TRUE(run.err.starts_with("wmark-job: " + in.string() + c.said)) << c.name << ": " << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.name << ": " << run.err;
    EXPECT_EQ(Listing(dir / c.name), std::vector<std::string>{in.filename().string()}) << c.name;
  }
  // A page whose canvas at the resolution is past the pixel limit.
  WriteText(dir / "large.pdf", good);
  const ToolRun large = RunTool({"stamp", (dir / "large.pdf").string(), (dir / "job.json").string(), "-o",
                                 (dir / "large-out.pdf").string(), "--dpi", "300", "--max-megapixels", "5"});
  EXPECT_EQ(large.code, 1);
  EXPECT_EQ(large.err, "wmark-job: " + (dir / "large.pdf").string() +
                           ": page 1 at 300 dpi is 2480 x 3509 px, 8.7 megapixels; pages above 5 megapixels are refused "
                           "before they are decoded (--max-megapixels N raises the limit)\n");
  EXPECT_FALSE(fs::exists(dir / "large-out.pdf"));
  fs::remove_all(dir);
}

}  // namespace
