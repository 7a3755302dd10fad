// Writes the document bench/pdf.sh stamps: N pages of A4 (595.276 x 841.89
// pt), each a page of a report: a heading, 48 lines of body text in a
// standard font, a grey table header and a filled chart, all vector content
// in one Flate-compressed stream per page, as a word processor writes it.
//
//   pdf_document OUT.pdf [PAGES]    default 100 pages
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>
#include <cstdlib>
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: pdf_document OUT.pdf [PAGES]\n");
    return 2;
  }
  const int pages = argc > 2 ? std::atoi(argv[2]) : 100;
  QPDF pdf;
  pdf.emptyPDF();
  QPDFObjectHandle fonts = QPDFObjectHandle::parse(
      "<< /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> "
      "/F2 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >> >>");
  QPDFObjectHandle resources = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
  resources.replaceKey("/Font", fonts);
  QPDFPageDocumentHelper document(pdf);
  for (int i = 1; i <= pages; ++i) {
    QPDFObjectHandle page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 595.276 841.89] >>");
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", pdf.newStream(PageContent(i)));
    document.addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
  }
  QPDFWriter writer(pdf, argv[1]);
  writer.setDeterministicID(true);
  writer.write();
  return 0;
}
