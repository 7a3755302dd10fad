#include "pdf/pdf_stamp.h"

#include <qpdf/Constants.h>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFAnnotationObjectHelper.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include <zlib.h>

#include "pictures/dib_file.h"
#include "common/limits.h"
#include "common/tool_files.h"
#include "common/wmark_program.h"

namespace wmark::job_tool {
namespace {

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

  // Whole pixels, the last one partly past the box's edge: the size a
  // rasteriser gives the page at this resolution (pdftoppm's, to the bit).
  const double widthPx = std::ceil((box.urx - box.llx) * (dpi / 72.0));
  const double heightPx = std::ceil((box.ury - box.lly) * (dpi / 72.0));
  const std::string size = PdfNumber(box.urx - box.llx) + " x " + PdfNumber(box.ury - box.lly) + " pt";
  if (!(widthPx >= 1 && heightPx >= 1)) throw FileError(where + "'s visible box is empty (" + size + ")");
  if (widthPx > kCanvasMostPx || heightPx > kCanvasMostPx) {
    throw FileError(where + " is " + size + ", " + PdfNumber(widthPx) + " x " + PdfNumber(heightPx) + " px at " +
                    std::to_string(dpi) + " dpi; the watermark's canvas is " + std::to_string(kCanvasMostPx) +
                    " px a side at most (a lower --dpi fits it)");
  }
  PageGeometry geometry{box, quarterTurns, {}};
  geometry.canvas = {static_cast<int>(widthPx), static_cast<int>(heightPx), quarterTurns};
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

// The rows of a canvas shared out among helper threads in bands: the
// bitmap of A4 at 300 dpi is 26 MB to look through and 5 MB or more to
// deflate, the bulk of a stamp's own time.
template <typename Work>
void InBands(int rows, Work&& work) {
  const int threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
  const int bands = std::clamp(rows / 256, 1, threads);
  std::vector<std::thread> helpers;
  for (int band = 1; band < bands; ++band) {
    helpers.emplace_back(work, band, rows * band / bands, rows * (band + 1) / bands);
  }
  work(0, 0, rows / bands);
  for (std::thread& helper : helpers) helper.join();
}

struct Extent {
  int left, right, top, bottom;  // inclusive; right < 0 when nothing is drawn
};

Extent NotWhite(const PixelView& pixels, int canvasWidth, int firstRow, int endRow) {
  const auto rowBytes = static_cast<std::size_t>(canvasWidth) * 3;
  const std::vector<std::uint8_t> white(rowBytes, 0xFF);
  auto isWhite = [](const std::uint8_t* p) { return p[0] == 0xFF && p[1] == 0xFF && p[2] == 0xFF; };
  Extent e{canvasWidth, -1, endRow, -1};
  for (int y = firstRow; y < endRow; ++y) {
    const std::uint8_t* row = pixels.Row(y);
    if (std::memcmp(row, white.data(), rowBytes) == 0) continue;
    int first = 0;
    while (first < e.left && isWhite(row + 3 * first)) ++first;
    int last = canvasWidth - 1;
    while (last > e.right && isWhite(row + 3 * last)) --last;
    e = {std::min(e.left, first), std::max(e.right, last), std::min(e.top, y), y};
  }
  return e;
}

// One band of the image as raw deflate data that ends on a byte boundary
// (a sync flush), or with the final block for the last band: the bands
// joined in order are one deflate stream.
struct DeflatedBand {
  std::string bytes;
  uLong adler = 1;
  uLong length = 0;
  bool failed = false;
};

void DeflateBand(const PixelView& pixels, const Extent& e, int firstRow, int endRow, bool last, DeflatedBand* out) {
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    out->failed = true;
    return;
  }
  const auto width = static_cast<std::size_t>(e.right - e.left + 1) * 3;
  std::vector<std::uint8_t> rgb(width);
  std::vector<std::uint8_t> buffer(1 << 16);
  bool ok = true;
  for (int y = firstRow; y < endRow && ok; ++y) {
    const std::uint8_t* bgr = pixels.Row(y) + 3 * e.left;
    for (std::size_t i = 0; i < width; i += 3) {
      rgb[i] = bgr[i + 2];
      rgb[i + 1] = bgr[i + 1];
      rgb[i + 2] = bgr[i];
    }
    out->adler = adler32(out->adler, rgb.data(), static_cast<uInt>(width));
    out->length += static_cast<uLong>(width);
    z.next_in = rgb.data();
    z.avail_in = static_cast<uInt>(width);
    const int flush = y + 1 < endRow ? Z_NO_FLUSH : (last ? Z_FINISH : Z_SYNC_FLUSH);
    do {
      z.next_out = buffer.data();
      z.avail_out = static_cast<uInt>(buffer.size());
      const int result = deflate(&z, flush);
      ok = result == Z_OK || result == Z_STREAM_END || result == Z_BUF_ERROR;
      out->bytes.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - z.avail_out);
    } while (ok && z.avail_out == 0);
  }
  deflateEnd(&z);
  out->failed = !ok;
}

Watermark ImageOf(QPDF& pdf, const PixelView& pixels, int canvasWidth, int canvasHeight) {
  std::vector<Extent> found(8, Extent{canvasWidth, -1, canvasHeight, -1});
  InBands(canvasHeight, [&](int band, int firstRow, int endRow) {
    found[static_cast<std::size_t>(band)] = NotWhite(pixels, canvasWidth, firstRow, endRow);
  });
  Extent e{canvasWidth, -1, canvasHeight, -1};
  for (const Extent& f : found) {
    if (f.right < 0) continue;
    e = {std::min(e.left, f.left), std::max(e.right, f.right), std::min(e.top, f.top), std::max(e.bottom, f.bottom)};
  }
  Watermark mark;
  if (e.right < 0) return mark;
  mark.x = e.left;
  mark.y = e.top;
  mark.width = e.right - e.left + 1;
  mark.height = e.bottom - e.top + 1;

  // R, G, B rows, deflated as they are. A watermark's rows are long runs of
  // white and of its one colour, which deflate finds by itself: a PNG
  // predictor before it makes the data larger. For a line of 72-pt text
  // across A4 at 300 dpi (1747 x 1056 px, 5.5 MB): 61 KB in 14 ms at
  // zlib's fastest level, 36 KB in 43 ms at its default, 62 KB at the
  // default after the "up" predictor. The fastest is taken, in bands on
  // helper threads (each band a few hundred bytes larger for starting
  // afresh): the image is stored once however many pages draw it.
  std::vector<DeflatedBand> deflated(8);
  InBands(mark.height, [&](int band, int firstRow, int endRow) {
    DeflateBand(pixels, e, e.top + firstRow, e.top + endRow, endRow == mark.height,
                &deflated[static_cast<std::size_t>(band)]);
  });
  std::string compressed = "\x78\x01";  // zlib's header: deflate, 32 KB window, fastest level
  uLong adler = 1;
  for (const DeflatedBand& band : deflated) {
    if (band.failed) throw std::bad_alloc();
    compressed += band.bytes;
    if (band.length > 0) adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.length));
  }
  for (int shift = 24; shift >= 0; shift -= 8) compressed.push_back(static_cast<char>((adler >> shift) & 0xFF));

  QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
  dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
  dict.replaceKey("/Width", QPDFObjectHandle::newInteger(mark.width));
  dict.replaceKey("/Height", QPDFObjectHandle::newInteger(mark.height));
  dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
  dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
  mark.image = pdf.newStream();
  mark.image.replaceDict(dict);
  mark.image.replaceStreamData(compressed, QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
  return mark;
}

// The matrix that puts the image's unit square on the page so that image
// pixel (i, j) covers canvas pixel (x + i, y + j) of the page as shown: at
// dpi, one image pixel is one device pixel. The canvas's top left is the
// box's corner that /Rotate turns to the top left.
//
// The image is drawn 1/128 px inside its pixels on every side. A rasteriser
// that samples pixel centres sees no difference; one that widens an image
// whose edge falls exactly on a pixel boundary by that pixel (poppler's
// Splash does) would otherwise scale 1,000 pixels to 1,001 and resample
// them all.
constexpr double kInsetPx = 1.0 / 128;

std::array<double, 6> Placement(const PageGeometry& page, const Watermark& mark, int dpi) {
  const double s = 72.0 / dpi;
  const double w = (mark.width - 2 * kInsetPx) * s, h = (mark.height - 2 * kInsetPx) * s;
  const double x0 = (mark.x + kInsetPx) * s, yBottom = (mark.y + mark.height - kInsetPx) * s;
  const Box& b = page.box;
  switch (page.quarterTurns) {
    case 1: return {0, w, -h, 0, b.llx + yBottom, b.lly + x0};
    case 2: return {-w, 0, 0, -h, b.urx - x0, b.lly + yBottom};
    case 3: return {0, -w, h, 0, b.urx - yBottom, b.ury - x0};
    default: return {w, 0, 0, h, b.llx + x0, b.ury - yBottom};
  }
}

// ------------------------------------------------------------- page tree
// A page tree of more levels than this is refused before qpdf walks it
// (qpdf's walk, and a reader's, nests a call for each level). Trees that
// writers make are a few levels deep; one level a page is 100,000 for a
// document of 100,000 pages, and no writer chains them so.
constexpr int kMostPageTreeLevels = 1000;

// The levels of the page tree below the catalogue's /Pages, counted without
// nesting a call for each; a node met twice is counted once.
int PageTreeLevels(QPDF& pdf) {
  std::vector<std::pair<QPDFObjectHandle, int>> open{{pdf.getRoot().getKey("/Pages"), 1}};
  std::set<QPDFObjGen> seen;
  int deepest = 0;
  while (!open.empty()) {
    auto [node, level] = open.back();
    open.pop_back();
    if (!node.isDictionary()) continue;
    if (node.isIndirect() && !seen.insert(node.getObjGen()).second) continue;
    deepest = std::max(deepest, level);
    if (level > kMostPageTreeLevels) break;
    QPDFObjectHandle kids = node.getKey("/Kids");
    if (!kids.isArray()) continue;
    for (QPDFObjectHandle& kid : kids.getArrayAsVector()) open.emplace_back(kid, level + 1);
  }
  return deepest;
}

// ----------------------------------------------------------- annotations
// The annotations a printer draws over the page: printed, neither hidden nor
// invisible, with an appearance to draw. Stamped over the content, they
// would be drawn over the watermark too (a form field's white box hides it):
// they become part of the page's content first, and the others stay
// annotations as they were (a link, a note shown on screen only).
bool DrawnWhenPrinted(QPDFAnnotationObjectHelper& annotation) {
  const int flags = annotation.getFlags();
  return (flags & an_print) != 0 && (flags & (an_hidden | an_invisible)) == 0 &&
         annotation.getAppearanceStream("/N").isStream();
}

// The printed annotations of every page drawn into its content; returns
// the pages whose content changed. An annotation qpdf cannot draw into the
// page would cover the watermark: refused.
std::set<std::size_t> FlattenPrinted(QPDF& pdf, std::vector<QPDFPageObjectHelper>& pages, const std::string& name) {
  QPDFAcroFormDocumentHelper forms(pdf);
  // Form fields whose appearances are left to the reader get them first.
  if (forms.getNeedAppearances()) forms.generateAppearancesIfNeeded();

  // qpdf's flattening drops what it does not draw, and the form with the
  // fields: each page's /Annots holds only what is drawn while it runs.
  std::set<std::size_t> changed;
  std::vector<std::vector<QPDFObjectHandle>> kept(pages.size());
  bool keptField = false;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    std::vector<QPDFObjectHandle> drawn;
    for (QPDFAnnotationObjectHelper& annotation : pages[i].getAnnotations()) {
      if (DrawnWhenPrinted(annotation)) {
        drawn.push_back(annotation.getObjectHandle());
      } else {
        kept[i].push_back(annotation.getObjectHandle());
        keptField = keptField || annotation.getSubtype() == "/Widget";
      }
    }
    if (drawn.empty()) continue;
    changed.insert(i);
    pages[i].getObjectHandle().replaceKey("/Annots", QPDFObjectHandle::newArray(drawn));
  }
  if (changed.empty()) return changed;
  if (forms.getNeedAppearances()) {
    throw FileError(name + ": its form fields have no appearances qpdf can make, and they would cover the "
                    "watermark (--under draws it beneath the page instead)");
  }
  QPDFObjectHandle form = pdf.getRoot().getKey("/AcroForm");
  QPDFPageDocumentHelper(pdf).flattenAnnotations(an_print, an_hidden | an_invisible);
  if (keptField && !form.isNull()) pdf.getRoot().replaceKey("/AcroForm", form);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    for (QPDFAnnotationObjectHelper& annotation : pages[i].getAnnotations()) {
      if (DrawnWhenPrinted(annotation)) {
        throw FileError(name + ": page " + std::to_string(i + 1) + " has an annotation qpdf cannot draw into the "
                        "page, and it would cover the watermark (--under draws it beneath the page instead)");
      }
    }
    if (kept[i].empty()) {
      pages[i].getObjectHandle().removeKey("/Annots");
    } else {
      pages[i].getObjectHandle().replaceKey("/Annots", QPDFObjectHandle::newArray(kept[i]));
    }
  }
  return changed;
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
  // A dictionary that pages share, or inherit from the page tree, gets the
  // names where it is: they are new to every page, so a page that does not
  // draw them only carries them, and 100 pages sharing one dictionary do not
  // become 100 copies.
  QPDFObjectHandle resources = page.getAttribute("/Resources", false);
  if (!resources.isDictionary()) {
    resources = QPDFObjectHandle::newDictionary();
    page.getObjectHandle().replaceKey("/Resources", resources);
  }
  DictionaryAt(resources, "/XObject").replaceKey(imageName, image);
  DictionaryAt(resources, "/ExtGState").replaceKey(stateName, state);
}

// What a page's own drawing leaves open at its end, counted over its
// operators in one pass. The content is only read here; a page whose
// content ends part-way through an operand is written again by Rewritten.
//
// Only operators outside an array or a dictionary operand count: a reader
// takes a word inside one as part of that operand.
struct ContentEnd {
  // The graphics state's stack: the most restores the content makes beyond
  // its own saves at any point, each of which would take away a save put
  // around it (and with it the state the watermark is drawn in), and how
  // many saves it leaves open at its end beyond those.
  long long unmatchedRestores = 0;
  long long openSaves = 0;
  // Marked-content sequences (BDC, BMC) without their EMC: one on an
  // optional-content group that is off would hide what follows.
  long long openMarked = 0;
  bool inText = false;  // a BT without its ET
  // The content ends inside a string, a hex string, an array, a dictionary
  // or an inline image, or holds a token no reader takes: what follows it
  // would be read as part of it.
  bool damaged = false;
};

class ContentScan : public QPDFObjectHandle::TokenFilter {
 public:
  void handleToken(QPDFTokenizer::Token const& token) override {
    using T = QPDFTokenizer;
    switch (token.getType()) {
      case T::tt_bad: bad_ = true; return;
      case T::tt_array_open:
      case T::tt_dict_open: ++nesting_; return;
      case T::tt_array_close:
      case T::tt_dict_close: nesting_ = std::max(nesting_ - 1, 0LL); return;
      case T::tt_word: break;
      default: return;
    }
    if (nesting_ > 0) return;
    const std::string& word = token.getValue();
    if (inImage_) {
      inImage_ = word != "EI";
    } else if (word == "q") {
      ++depth_;
    } else if (word == "Q") {
      --depth_;
      lowest_ = std::min(lowest_, depth_);
    } else if (word == "BDC" || word == "BMC") {
      ++marked_;
    } else if (word == "EMC") {
      marked_ = std::max(marked_ - 1, 0LL);
    } else if (word == "BT") {
      inText_ = true;
    } else if (word == "ET") {
      inText_ = false;
    } else if (word == "BI") {
      inImage_ = true;
    }
  }
  [[nodiscard]] ContentEnd End() const {
    return {-lowest_, depth_ - lowest_, marked_, inText_, bad_ || nesting_ > 0 || inImage_};
  }

 private:
  long long depth_ = 0, lowest_ = 0, marked_ = 0, nesting_ = 0;
  bool inText_ = false, inImage_ = false, bad_ = false;
};

// The content as a reader takes it, written again whole: tokens no reader
// takes are left out, and so are the operands after the last operator (a
// reader drops them at the end of the page: here they would swallow what
// follows). An inline image without its EI goes with them.
class Rewriter : public QPDFObjectHandle::TokenFilter {
 public:
  void handleToken(QPDFTokenizer::Token const& token) override {
    using T = QPDFTokenizer;
    switch (token.getType()) {
      case T::tt_bad: return;
      case T::tt_array_open:
      case T::tt_dict_open: ++nesting_; break;
      case T::tt_array_close:
      case T::tt_dict_close: nesting_ = std::max(nesting_ - 1, 0LL); break;
      default: break;
    }
    pending_ += token.getRawValue();
    if (token.getType() != T::tt_word || nesting_ > 0) return;
    const std::string& word = token.getValue();
    if (inImage_ ? word != "EI" : word == "BI") {
      inImage_ = true;
      return;
    }
    inImage_ = false;
    write(pending_.data(), pending_.size());
    pending_.clear();
  }
  void handleEOF() override { write("\n", 1); }

 private:
  std::string pending_;
  long long nesting_ = 0;
  bool inImage_ = false;
};

// Thrown where a page's content cannot be read.
struct UnreadableContent {
  std::string why;
};

ContentEnd ScanContent(QPDFPageObjectHelper& page) {
  ContentScan scan;
  try {
    page.filterContents(&scan);
  } catch (const std::exception& error) {
    throw UnreadableContent{OneLine(error.what())};
  }
  return scan.End();
}

// The page's content replaced by one stream of it written again.
void RewriteContent(QPDF& pdf, QPDFPageObjectHelper& page) {
  std::string text;
  Pl_String sink("rewritten content", nullptr, text);
  Rewriter rewriter;
  try {
    page.filterContents(&rewriter, &sink);
  } catch (const std::exception& error) {
    throw UnreadableContent{OneLine(error.what())};
  }
  page.getObjectHandle().replaceKey("/Contents", pdf.newStream(text));
}

std::string Repeated(const char* line, long long times) {
  std::string out;
  for (long long k = 0; k < times; ++k) out += line;
  return out;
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
    if (PageTreeLevels(pdf) > kMostPageTreeLevels) {
      throw FileError(name + "'s page tree is more than " + std::to_string(kMostPageTreeLevels) +
                      " levels deep; stamp takes trees of up to " + std::to_string(kMostPageTreeLevels));
    }
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
    if (pages.empty()) throw FileError(name + " has no pages qpdf can read");

    // Every page's geometry first: a page that cannot be stamped refuses the
    // document before anything is drawn.
    std::vector<PageGeometry> geometry;
    geometry.reserve(pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i) {
      geometry.push_back(GeometryOf(pages[i], settings.dpi, name + ": page " + std::to_string(i + 1)));
    }

    // Every distinct canvas is let through before the first is drawn.
    {
      std::vector<PdfPageCanvas> seen;
      for (std::size_t i = 0; i < pages.size(); ++i) {
        if (std::find(seen.begin(), seen.end(), geometry[i].canvas) != seen.end()) continue;
        seen.push_back(geometry[i].canvas);
        requireCanvas(geometry[i].canvas, static_cast<int>(i) + 1);
      }
    }

    // One wmark run and one image per distinct canvas, in page order.
    std::vector<PdfPageCanvas> canvases;
    std::vector<Watermark> marks;
    std::vector<std::size_t> markOfPage(pages.size());
    // Giving back a canvas-sized bitmap is the kernel freeing its pages
    // (about 10 ms for A4 at 300 dpi): it is done beside the rest of the
    // work, and over before this returns.
    struct JoinedThreads {
      std::vector<std::thread> threads;
      ~JoinedThreads() {
        for (std::thread& thread : threads) thread.join();
      }
    } releases;
    for (std::size_t i = 0; i < pages.size(); ++i) {
      const auto known = std::find(canvases.begin(), canvases.end(), geometry[i].canvas);
      markOfPage[i] = static_cast<std::size_t>(known - canvases.begin());
      if (known != canvases.end()) continue;
      const PdfPageCanvas& canvas = geometry[i].canvas;
      const int pageNumber = static_cast<int>(i) + 1;
      std::unique_ptr<WmarkBitmap> bitmap =
          BitmapFromWmark(program, JobFor(job, canvas, settings.dpi), name + ": page " + std::to_string(pageNumber));
      const PixelView pixels = ReadDib(bitmap->bytes(), name + ": the watermark of page " + std::to_string(pageNumber)).pixels;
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
      try {
        releases.threads.emplace_back([released = std::move(bitmap)]() mutable { released.reset(); });
      } catch (const std::system_error&) {
        // No thread to be had: the closure, and the bitmap with it, was
        // given back on this thread.
      }
    }

    // Over the content, what the content leaves open is closed before the
    // watermark is drawn: a page that ends part-way through an operand is
    // written again first, then the printed annotations become content.
    std::vector<ContentEnd> ends(pages.size());
    if (!settings.under) {
      auto scan = [&](std::size_t i) {
        const std::string where = name + ": page " + std::to_string(i + 1);
        try {
          ends[i] = ScanContent(pages[i]);
          if (!ends[i].damaged) return;
          RewriteContent(pdf, pages[i]);
          ends[i] = ScanContent(pages[i]);
          if (ends[i].damaged) throw UnreadableContent{"it stays damaged when written again"};
          notes.push_back(where + "'s content ends part-way through an operand or holds a token no reader takes; "
                          "it was written again without them");
        } catch (const UnreadableContent& error) {
          throw FileError(where + "'s content cannot be read (" + error.why +
                          "), and the watermark cannot be kept over it (--under draws it beneath the page instead)");
        }
      };
      for (std::size_t i = 0; i < pages.size(); ++i) scan(i);
      for (const std::size_t i : FlattenPrinted(pdf, pages, name)) scan(i);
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
    // watermark's: opened with one save more than it restores beyond its
    // own, and closed down to the stack's bottom, so that a page that
    // restores more than it saves keeps no clip over the watermark either;
    // a text object and marked-content sequences it leaves open are ended
    // before that (an optional-content group that is off would hide what
    // its sequence holds). Under it, the watermark's own q ... Q leaves the content the state it
    // had. Pages placed alike share their streams.
    std::map<long long, QPDFObjectHandle> openings;
    std::map<std::string, QPDFObjectHandle> drawings;
    for (std::size_t i = 0; i < pages.size(); ++i) {
      Watermark& mark = marks[markOfPage[i]];
      if (!mark.image.isInitialized()) continue;
      const std::string& imageName = imageNames[markOfPage[i]];
      AddResources(pages[i], imageName, mark.image, stateName, state);
      const std::array<double, 6> m = Placement(geometry[i], mark, settings.dpi);
      // Over the content: what the content leaves open closed first.
      const ContentEnd& end = ends[i];
      std::string drawing;
      if (!settings.under) {
        drawing = "\n";
        if (end.inText) drawing += "ET\n";
        drawing += Repeated("EMC\n", end.openMarked);
        drawing += Repeated("Q\n", 1 + end.openSaves);
      }
      drawing += "q ";
      drawing += stateName;
      drawing += " gs";
      for (double value : m) {
        drawing += ' ';
        drawing += PdfNumber(value);
      }
      drawing += " cm ";
      drawing += imageName;
      drawing += " Do Q\n";
      auto [at, fresh] = drawings.try_emplace(drawing);
      if (fresh) at->second = pdf.newStream(drawing);
      if (settings.under) {
        pages[i].addPageContents(at->second, true);
      } else {
        QPDFObjectHandle& opening = openings[end.unmatchedRestores];
        if (!opening.isInitialized()) opening = pdf.newStream(Repeated("q\n", 1 + end.unmatchedRestores));
        pages[i].addPageContents(opening, true);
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
