#include "support/test_documents.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "support/job_fixture.h"
#include "support/print_server.h"

namespace wmark::test {

job_tool::PageImage RenderPdfPage(const std::filesystem::path& pdf, int page, int dpi,
                                  const std::filesystem::path& work) {
  const std::filesystem::path stem = work / ("render-" + std::to_string(::getpid()) + "-" + std::to_string(page));
  const CommandRun run = RunCommand({"pdftoppm", "-png", "-r", std::to_string(dpi), "-f", std::to_string(page), "-l",
                                     std::to_string(page), "-singlefile", pdf.string(), stem.string()});
  if (run.code != 0) throw std::runtime_error("pdftoppm failed on " + pdf.string() + ": " + run.err);
  const std::string png = ReadText(stem.string() + ".png");
  std::filesystem::remove(stem.string() + ".png");
  return job_tool::ReadPage(png, pdf.string());
}

namespace {

std::string Box(const std::array<double, 4>& box) {
  std::ostringstream text;
  text << "[" << box[0] << " " << box[1] << " " << box[2] << " " << box[3] << "]";
  return text.str();
}

std::array<double, 4> BoxOf(QPDFObjectHandle box) {
  std::array<double, 4> values{};
  if (!box.isArray() || box.getArrayNItems() != 4) return values;
  for (int i = 0; i < 4; ++i) values[static_cast<std::size_t>(i)] = box.getArrayItem(i).getNumericValue();
  return values;
}

}  // namespace

void WriteTestPdf(const std::filesystem::path& path, const std::vector<TestPage>& pages) {
  QPDF pdf;
  pdf.emptyPDF();
  QPDFObjectHandle font = pdf.makeIndirectObject(
      QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
  QPDFPageDocumentHelper document(pdf);
  int number = 0;
  for (const TestPage& page : pages) {
    ++number;
    // Near the visible box's lower left, whatever the crop.
    const std::array<double, 4> visible =
        page.cropBox.value_or(std::array<double, 4>{0, 0, page.widthPt, page.heightPt});
    std::ostringstream content;
    content << "0.6 g " << visible[0] + 40 << " " << visible[1] + 60 << " 180 90 re f\n"
            << "0 G 3 w " << visible[0] + 40 << " " << visible[3] - 120 << " m " << visible[2] - 40 << " "
            << visible[3] - 120 << " l S\n"
            << "0 g BT /F1 22 Tf " << visible[0] + 40 << " " << visible[3] - 80 << " Td (Page " << number
            << " of the print test) Tj ET\n";
    QPDFObjectHandle stream = QPDFObjectHandle::newStream(&pdf, content.str());
    std::string dictionary = "<< /Type /Page /MediaBox " + Box({0, 0, page.widthPt, page.heightPt}) +
                             (page.cropBox ? " /CropBox " + Box(*page.cropBox) : std::string()) +
                             (page.rotate ? " /Rotate " + std::to_string(page.rotate) : std::string()) +
                             " /Resources << /Font << >> >> >>";
    QPDFObjectHandle object = pdf.makeIndirectObject(QPDFObjectHandle::parse(dictionary));
    object.replaceKey("/Contents", stream);
    object.getKey("/Resources").getKey("/Font").replaceKey("/F1", font);
    document.addPage(object, false);
  }
  QPDFWriter writer(pdf, path.c_str());
  writer.setStaticID(true);
  writer.write();
}

std::vector<PageGeometry> PdfPageGeometry(const std::filesystem::path& path) {
  std::vector<PageGeometry> geometry;
  try {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processFile(path.c_str());
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
      PageGeometry one;
      one.mediaBox = BoxOf(page.getAttribute("/MediaBox", false));
      QPDFObjectHandle crop = page.getAttribute("/CropBox", false);
      one.cropBox = crop.isArray() ? BoxOf(crop) : one.mediaBox;
      QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
      one.rotate = rotate.isInteger() ? rotate.getIntValueAsInt() : 0;
      geometry.push_back(one);
    }
  } catch (const std::exception&) {
    geometry.clear();
  }
  return geometry;
}

}  // namespace wmark::test
