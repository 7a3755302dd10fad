#include "wmark-job/pdf_stamp.h"

#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <set>

#include "wmark-job/dib_file.h"
#include "wmark-job/tool_files.h"
#include "wmark-job/wmark_program.h"

namespace wmark::job_tool {
namespace {

constexpr int kCanvasMost = 32767;

// A message of qpdf's on one line.
std::string OneLine(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  std::replace(text.begin(), text.end(), '\r', ' ');
  return text;
}

// A number as PDF writes it: fixed point, no exponent, no trailing zeros.
std::string PdfNumber(double value) {
  std::array<char, 64> text{};
  const auto end = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, 6).ptr;
  std::string number(text.data(), end);
  while (number.back() == '0') number.pop_back();
  if (number.back() == '.') number.pop_back();
  return number == "-0" ? "0" : number;
}

// ------------------------------------------------------------ page geometry
struct Box {
  double llx, lly, urx, ury;
};

std::optional<Box> RectangleOf(QPDFObjectHandle object) {
  if (!object.isRectangle()) return std::nullopt;
  const QPDFObjectHandle::Rectangle r = object.getArrayAsRectangle();
  Box box{std::min(r.llx, r.urx), std::min(r.lly, r.ury), std::max(r.llx, r.urx), std::max(r.lly, r.ury)};
  if (!std::isfinite(box.llx) || !std::isfinite(box.lly) || !std::isfinite(box.urx) || !std::isfinite(box.ury)) {
    return std::nullopt;
  }
  return box;
}

struct PageGeometry {
  Box box;           // the visible box, points
  int quarterTurns;  // /Rotate: 0..3 clockwise quarter turns
  PdfPageCanvas canvas;
};

// The part of the page a reader shows and a printer prints: the CropBox
// within the MediaBox, or the MediaBox alone.
PageGeometry GeometryOf(QPDFPageObjectHelper& page, int dpi, const std::string& where) {
  const std::optional<Box> media = RectangleOf(page.getAttribute("/MediaBox", false));
  if (!media) throw FileError(where + " has no MediaBox qpdf can read (four numbers)");
  Box box = *media;
  if (const std::optional<Box> crop = RectangleOf(page.getAttribute("/CropBox", false))) {
    box = {std::max(box.llx, crop->llx), std::max(box.lly, crop->lly), std::min(box.urx, crop->urx),
           std::min(box.ury, crop->ury)};
  }
  long long rotate = 0;
  if (QPDFObjectHandle turn = page.getAttribute("/Rotate", false); turn.isNumber()) {
    const double degrees = turn.getNumericValue();
    if (std::isfinite(degrees) && std::fabs(degrees) < 1e9) rotate = std::llround(degrees);
  }
  // A /Rotate that is no multiple of 90 is an error in the file; readers
  // take the quarter turn below it, and so does this.
  const int quarterTurns = static_cast<int>(((rotate % 360 + 360) % 360) / 90);

  const double widthPx = (box.urx - box.llx) * dpi / 72.0;
  const double heightPx = (box.ury - box.lly) * dpi / 72.0;
  const std::string size = PdfNumber(box.urx - box.llx) + " x " + PdfNumber(box.ury - box.lly) + " pt";
  if (!(widthPx >= 0.5 && heightPx >= 0.5)) {
    throw FileError(where + "'s visible box is " + size + ": no whole pixel at " + std::to_string(dpi) + " dpi");
  }
  if (widthPx >= kCanvasMost + 0.5 || heightPx >= kCanvasMost + 0.5) {
    throw FileError(where + " is " + size + ", " + PdfNumber(std::round(widthPx)) + " x " +
                    PdfNumber(std::round(heightPx)) + " px at " + std::to_string(dpi) + " dpi; the watermark's canvas is " +
                    std::to_string(kCanvasMost) + " px a side at most (a lower --dpi fits it)");
  }
  PageGeometry geometry{box, quarterTurns, {}};
  geometry.canvas = {static_cast<int>(std::lround(widthPx)), static_cast<int>(std::lround(heightPx)), quarterTurns};
  return geometry;
}

// The record for one canvas: page and canvas are the visible box, which the
// render turns for orientation 1 and 3, so that its bitmap is the page as
// shown.
WatermarkJob JobFor(const WatermarkJob& job, const PdfPageCanvas& canvas, int dpi) {
  WatermarkJob copy = job;
  SetJobResolution(&copy, dpi);
  SetJobPageWidth(&copy, static_cast<std::int16_t>(canvas.widthPx));
  SetJobPageHeight(&copy, static_cast<std::int16_t>(canvas.heightPx));
  SetJobCanvasWidth(&copy, static_cast<std::int16_t>(canvas.widthPx));
  SetJobCanvasHeight(&copy, static_cast<std::int16_t>(canvas.heightPx));
  SetJobOrientation(&copy, static_cast<std::uint8_t>(canvas.orientation));
  return copy;
}

// ------------------------------------------------------------------ images
// The bitmap's pixels that are not white, as an image: only they change the
// page, since white multiplies to nothing.
struct Watermark {
  QPDFObjectHandle image;  // null when the bitmap is white throughout
  int x = 0, y = 0;        // its top-left pixel on the canvas, y down
  int width = 0, height = 0;
};

Watermark ImageOf(QPDF& pdf, const PixelView& pixels, int canvasWidth, int canvasHeight) {
  int left = canvasWidth, right = -1, top = canvasHeight, bottom = -1;
  for (int y = 0; y < canvasHeight; ++y) {
    const std::uint8_t* row = pixels.Row(y);
    int first = 0;
    while (first < canvasWidth && row[3 * first] == 0xFF && row[3 * first + 1] == 0xFF && row[3 * first + 2] == 0xFF) {
      ++first;
    }
    if (first == canvasWidth) continue;
    int last = canvasWidth - 1;
    while (row[3 * last] == 0xFF && row[3 * last + 1] == 0xFF && row[3 * last + 2] == 0xFF) --last;
    left = std::min(left, first);
    right = std::max(right, last);
    top = std::min(top, y);
    bottom = y;
  }
  Watermark mark;
  if (right < 0) return mark;
  mark.x = left;
  mark.y = top;
  mark.width = right - left + 1;
  mark.height = bottom - top + 1;

  // R, G, B rows, each after a PNG "up" filter byte (the difference to the
  // row above), then deflated: the rows of a watermark repeat their
  // neighbours, so the differences are mostly zero.
  std::string compressed;
  Pl_String sink("watermark image", nullptr, compressed);
  Pl_Flate deflate("watermark image", &sink, Pl_Flate::a_deflate);
  const auto rowBytes = static_cast<std::size_t>(mark.width) * 3;
  std::vector<std::uint8_t> previous(rowBytes, 0), current(rowBytes), filtered(rowBytes + 1);
  filtered[0] = 2;
  for (int y = top; y <= bottom; ++y) {
    const std::uint8_t* bgr = pixels.Row(y) + 3 * left;
    for (std::size_t i = 0; i < rowBytes; i += 3) {
      current[i] = bgr[i + 2];
      current[i + 1] = bgr[i + 1];
      current[i + 2] = bgr[i];
    }
    for (std::size_t i = 0; i < rowBytes; ++i) filtered[i + 1] = static_cast<std::uint8_t>(current[i] - previous[i]);
    deflate.write(filtered.data(), filtered.size());
    previous.swap(current);
  }
  deflate.finish();

  QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
  dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
  dict.replaceKey("/Width", QPDFObjectHandle::newInteger(mark.width));
  dict.replaceKey("/Height", QPDFObjectHandle::newInteger(mark.height));
  dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
  dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
  QPDFObjectHandle parms = QPDFObjectHandle::newDictionary();
  parms.replaceKey("/Predictor", QPDFObjectHandle::newInteger(15));
  parms.replaceKey("/Colors", QPDFObjectHandle::newInteger(3));
  parms.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
  parms.replaceKey("/Columns", QPDFObjectHandle::newInteger(mark.width));
  mark.image = pdf.newStream();
  mark.image.replaceDict(dict);
  mark.image.replaceStreamData(compressed, QPDFObjectHandle::newName("/FlateDecode"), parms);
  return mark;
}

// The matrix that puts the image's unit square on the page so that image
// pixel (i, j) covers canvas pixel (x + i, y + j) of the page as shown: at
// dpi, one image pixel is one device pixel. The canvas's top left is the
// box's corner that /Rotate turns to the top left.
std::array<double, 6> Placement(const PageGeometry& page, const Watermark& mark, int dpi) {
  const double s = 72.0 / dpi;
  const double w = mark.width * s, h = mark.height * s;
  const double x0 = mark.x * s, yBottom = (mark.y + mark.height) * s;
  const Box& b = page.box;
  switch (page.quarterTurns) {
    case 1: return {0, w, -h, 0, b.llx + yBottom, b.lly + x0};
    case 2: return {-w, 0, 0, -h, b.urx - x0, b.lly + yBottom};
    case 3: return {0, -w, h, 0, b.urx - yBottom, b.ury - x0};
    default: return {w, 0, 0, h, b.llx + x0, b.ury - yBottom};
  }
}

// ------------------------------------------------------------- resources
// Names no page uses yet, so that the same names (and the same content
// streams) serve every page.
class ResourceNames {
 public:
  explicit ResourceNames(std::vector<QPDFPageObjectHelper>& pages) {
    for (QPDFPageObjectHelper& page : pages) {
      QPDFObjectHandle resources = page.getAttribute("/Resources", false);
      if (!resources.isDictionary()) continue;
      for (const char* kind : {"/XObject", "/ExtGState"}) {
        QPDFObjectHandle dict = resources.getKey(kind);
        if (!dict.isDictionary()) continue;
        for (const std::string& key : dict.getKeys()) taken_.insert(key);
      }
    }
  }
  std::string Fresh(const std::string& stem) {
    std::string name = stem;
    for (int n = 2; taken_.count(name) != 0; ++n) name = stem + std::to_string(n);
    taken_.insert(name);
    return name;
  }

 private:
  std::set<std::string> taken_;
};

QPDFObjectHandle DictionaryAt(QPDFObjectHandle owner, const std::string& key) {
  QPDFObjectHandle dict = owner.getKey(key);
  if (!dict.isDictionary()) {
    dict = QPDFObjectHandle::newDictionary();
    owner.replaceKey(key, dict);
  }
  return dict;
}

void AddResources(QPDFPageObjectHelper& page, const std::string& imageName, QPDFObjectHandle image,
                  const std::string& stateName, QPDFObjectHandle state) {
  // A dictionary inherited from the page tree is given to the page as its
  // own copy, so that the names reach exactly the pages that draw them.
  QPDFObjectHandle resources = page.getAttribute("/Resources", true);
  if (!resources.isDictionary()) {
    resources = QPDFObjectHandle::newDictionary();
    page.getObjectHandle().replaceKey("/Resources", resources);
  }
  DictionaryAt(resources, "/XObject").replaceKey(imageName, image);
  DictionaryAt(resources, "/ExtGState").replaceKey(stateName, state);
}

}  // namespace

std::vector<std::string> StampPdf(std::string_view document, const std::string& name, const WatermarkJob& job,
                                  const PdfStampSettings& settings,
                                  const std::function<void(const PdfPageCanvas&, int pageNumber)>& requireCanvas,
                                  const std::string& output) {
  QPDF pdf;
  pdf.setSuppressWarnings(true);
  try {
    pdf.processMemoryFile(name.c_str(), document.data(), document.size());
  } catch (const QPDFExc& error) {
    if (error.getErrorCode() == qpdf_e_password) {
      throw FileError(name + " is encrypted; stamp takes unencrypted PDFs only");
    }
    throw FileError(name + " is not a PDF qpdf can read: " + OneLine(error.getMessageDetail()));
  } catch (const std::exception& error) {
    throw FileError(name + " is not a PDF qpdf can read: " + OneLine(error.what()));
  }
  // A document that opens without a password can still be encrypted (its
  // owner password only limits what may be done with it): written again,
  // it would lose the encryption or keep it over content this adds.
  if (pdf.isEncrypted()) throw FileError(name + " is encrypted; stamp takes unencrypted PDFs only");

  const std::filesystem::path program = WmarkProgram();
  std::vector<std::string> notes;
  try {
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
    if (pages.empty()) throw FileError(name + " has no pages qpdf can read");

    // Every page's geometry first: a page that cannot be stamped refuses the
    // document before anything is drawn.
    std::vector<PageGeometry> geometry;
    geometry.reserve(pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i) {
      geometry.push_back(GeometryOf(pages[i], settings.dpi, name + ": page " + std::to_string(i + 1)));
    }

    // One wmark run and one image per distinct canvas, in page order.
    std::vector<PdfPageCanvas> canvases;
    std::vector<Watermark> marks;
    std::vector<std::size_t> markOfPage(pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i) {
      const auto known = std::find(canvases.begin(), canvases.end(), geometry[i].canvas);
      markOfPage[i] = static_cast<std::size_t>(known - canvases.begin());
      if (known != canvases.end()) continue;
      const PdfPageCanvas& canvas = geometry[i].canvas;
      const int pageNumber = static_cast<int>(i) + 1;
      requireCanvas(canvas, pageNumber);
      const std::string bitmap =
          BitmapFromWmark(program, JobFor(job, canvas, settings.dpi), name + ": page " + std::to_string(pageNumber));
      const PixelView pixels = ReadDib(bitmap, name + ": the watermark of page " + std::to_string(pageNumber)).pixels;
      const bool turned = canvas.orientation == 1 || canvas.orientation == 3;
      const int shownWidth = turned ? canvas.heightPx : canvas.widthPx;
      const int shownHeight = turned ? canvas.widthPx : canvas.heightPx;
      if (pixels.width < shownWidth || pixels.height != shownHeight) {
        throw FileError(name + ": page " + std::to_string(pageNumber) + ": wmark drew " + std::to_string(pixels.width) +
                        " x " + std::to_string(pixels.height) + " px for a page of " + std::to_string(shownWidth) +
                        " x " + std::to_string(shownHeight));
      }
      canvases.push_back(canvas);
      marks.push_back(ImageOf(pdf, pixels, shownWidth, shownHeight));
    }

    ResourceNames names(pages);
    const std::string stateName = names.Fresh("/WmarkBlend");
    std::vector<std::string> imageNames;
    for (std::size_t m = 0; m < marks.size(); ++m) imageNames.push_back(names.Fresh("/WmarkImage" + std::to_string(m + 1)));

    QPDFObjectHandle state = QPDFObjectHandle::newDictionary();
    state.replaceKey("/Type", QPDFObjectHandle::newName("/ExtGState"));
    state.replaceKey("/BM", QPDFObjectHandle::newName("/Multiply"));
    state.replaceKey("/ca", QPDFObjectHandle::newReal(settings.opacity, 6, true));
    state.replaceKey("/CA", QPDFObjectHandle::newReal(settings.opacity, 6, true));
    state = pdf.makeIndirectObject(state);

    // Over the content, the page's own drawing is closed in q ... Q first,
    // so that whatever state it leaves (a clip, a matrix) is not the
    // watermark's; under it, the watermark's own q ... Q leaves the content
    // the state it had. Pages placed alike share their streams.
    QPDFObjectHandle openContent;
    std::map<std::string, QPDFObjectHandle> drawings;
    for (std::size_t i = 0; i < pages.size(); ++i) {
      Watermark& mark = marks[markOfPage[i]];
      if (!mark.image.isInitialized()) continue;
      const std::string& imageName = imageNames[markOfPage[i]];
      AddResources(pages[i], imageName, mark.image, stateName, state);
      const std::array<double, 6> m = Placement(geometry[i], mark, settings.dpi);
      std::string drawing = "q " + stateName + " gs";
      for (double value : m) drawing += " " + PdfNumber(value);
      drawing += " cm " + imageName + " Do Q\n";
      if (!settings.under) drawing = "\nQ\n" + drawing;
      auto [at, fresh] = drawings.try_emplace(drawing);
      if (fresh) at->second = pdf.newStream(drawing);
      if (settings.under) {
        pages[i].addPageContents(at->second, true);
      } else {
        if (!openContent.isInitialized()) openContent = pdf.newStream(std::string("q\n"));
        pages[i].addPageContents(openContent, true);
        pages[i].addPageContents(at->second, false);
      }
    }

    // qpdf writes the trailer's /Size only where the trailer has one, and a
    // trailer rebuilt from a damaged file may lack it: the writer fills in
    // the value.
    if (QPDFObjectHandle trailer = pdf.getTrailer(); trailer.isDictionary() && !trailer.hasKey("/Size")) {
      trailer.replaceKey("/Size", QPDFObjectHandle::newInteger(0));
    }

    // The content's streams are copied as they are: none is decoded, none
    // compressed anew.
    WriteOutputBy(output, [&](std::FILE* file) {
      QPDFWriter writer(pdf);
      writer.setOutputFile(name.c_str(), file, false);
      writer.setDecodeLevel(qpdf_dl_none);
      writer.setCompressStreams(false);
      writer.setMinimumPDFVersion("1.4");  // blend modes and alpha
      writer.setDeterministicID(true);
      writer.write();
    });
  } catch (const QPDFExc& error) {
    throw FileError(name + ": qpdf cannot read it: " + OneLine(error.getMessageDetail()));
  } catch (const FileError&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& error) {
    throw FileError(name + ": qpdf cannot read it: " + OneLine(error.what()));
  }
  if (const std::vector<QPDFExc> warnings = pdf.getWarnings(); !warnings.empty()) {
    notes.push_back(name + " is damaged; qpdf repaired it and it was stamped (" + std::to_string(warnings.size()) +
                    (warnings.size() == 1 ? " problem" : " problems") + ", the first: " +
                    OneLine(warnings.front().getMessageDetail()) + ")");
  }
  return notes;
}

}  // namespace wmark::job_tool
