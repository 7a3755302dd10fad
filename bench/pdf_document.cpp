// Writes the document bench/pdf.sh stamps: N pages, each a page of a
// report: a heading, 40 lines of body text in a standard font, a grey table
// header and a filled chart, all vector content in one Flate-compressed
// stream per page, as a word processor writes it. The pages are A4 (595.276
// x 841.89 pt), or with `mixed` five sizes in turn: A4, A4 landscape,
// Letter, A3 and A5.
//
// With --mark it writes instead the one-page vector watermark a page
// overlay lays over such a document: "CONFIDENTIAL" in Helvetica, firebrick,
// at 30 degrees on an A4 page, once at 72 pt across the middle (`single`)
// or at 36 pt in rows over the whole page (`tiled`).
//
//   pdf_document OUT.pdf [PAGES [a4|mixed]]    default 100 pages of A4
//   pdf_document --mark OUT.pdf single|tiled
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string PageContent(int number) {
  std::string content = "0.85 g 56 700 483 18 re f 0.2 0.4 0.7 rg 56 560 60 120 re f 130 560 60 80 re f "
                        "204 560 60 100 re f\n0 g BT /F2 18 Tf 56 780 Td (Quarterly report, page " +
                        std::to_string(number) + ") Tj ET\nBT /F1 10 Tf 56 530 Td 12 TL\n";
  for (int line = 0; line < 40; ++line) {
    content += "(Line " + std::to_string(line + 1) +
               ": the figures of this quarter are set out below, region by region and month by month.) '\n";
  }
  return content + "ET\n";
}

struct Size {
  const char* box;
};
constexpr Size kA4{"[0 0 595.276 841.89]"};
constexpr Size kMixed[] = {kA4, {"[0 0 841.89 595.276]"}, {"[0 0 612 792]"}, {"[0 0 841.89 1190.551]"},
                           {"[0 0 419.528 595.276]"}};

// "CONFIDENTIAL" in Helvetica is 7334 / 1000 em wide.
constexpr double kTextEms = 7.334;

std::string MarkContent(bool tiled) {
  const double c = std::cos(30 * M_PI / 180), s = std::sin(30 * M_PI / 180);
  const double size = tiled ? 36 : 72;
  const double half = kTextEms * size / 2;
  std::string content = "q 0.698 0.133 0.133 rg BT /F1 " + std::to_string(static_cast<int>(size)) + " Tf\n";
  auto copy = [&](double x, double y) {  // the text's centre, rotated with it
    const double ox = 297.638 + c * (x - half) - s * (y - size / 3), oy = 420.945 + s * (x - half) + c * (y - size / 3);
    content += std::to_string(c) + " " + std::to_string(s) + " " + std::to_string(-s) + " " + std::to_string(c) + " " +
               std::to_string(ox) + " " + std::to_string(oy) + " Tm (CONFIDENTIAL) Tj\n";
  };
  if (!tiled) {
    copy(0, 0);
  } else {
    for (int row = -6; row <= 6; ++row) {
      for (int col = -2; col <= 2; ++col) copy(col * 300.0 + (row % 2) * 150.0, row * 80.0);
    }
  }
  return content + "ET Q\n";
}

int WriteMark(const char* out, bool tiled) {
  QPDF pdf;
  pdf.emptyPDF();
  QPDFObjectHandle page = QPDFObjectHandle::parse(
      "<< /Type /Page /MediaBox [0 0 595.276 841.89] /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 "
      "/BaseFont /Helvetica >> >> >> >>");
  page.replaceKey("/Contents", pdf.newStream(MarkContent(tiled)));
  QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
  QPDFWriter writer(pdf, out);
  writer.setDeterministicID(true);
  writer.write();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "--mark") == 0) return WriteMark(argv[2], std::strcmp(argv[3], "tiled") == 0);
  if (argc < 2) {
    std::fprintf(stderr, "usage: pdf_document OUT.pdf [PAGES [a4|mixed]] | pdf_document --mark OUT.pdf single|tiled\n");
    return 2;
  }
  const int pages = argc > 2 ? std::atoi(argv[2]) : 100;
  const bool mixed = argc > 3 && std::strcmp(argv[3], "mixed") == 0;
  QPDF pdf;
  pdf.emptyPDF();
  QPDFObjectHandle fonts = QPDFObjectHandle::parse(
      "<< /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> "
      "/F2 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >> >>");
  QPDFObjectHandle resources = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
  resources.replaceKey("/Font", fonts);
  QPDFPageDocumentHelper document(pdf);
  for (int i = 1; i <= pages; ++i) {
    const Size& size = mixed ? kMixed[(i - 1) % 5] : kA4;
    QPDFObjectHandle page = QPDFObjectHandle::parse(std::string("<< /Type /Page /MediaBox ") + size.box + " >>");
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", pdf.newStream(PageContent(i)));
    document.addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
  }
  QPDFWriter writer(pdf, argv[1]);
  writer.setDeterministicID(true);
  writer.write();
  return 0;
}
