#include "pdf/pdf_stamp.h"

#include <qpdf/Buffer.hh>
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
#include <condition_variable>
#include <deque>
#include <exception>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <zlib.h>

#include "pdf/mark_image.h"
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
struct Watermark {
  QPDFObjectHandle image;  // null when the bitmap is white throughout
  int x = 0, y = 0;        // its top-left pixel on the canvas, y down
  int width = 0, height = 0;
};

Watermark ImageOf(QPDF& pdf, EncodedMark&& encoded) {
  Watermark mark;
  if (encoded.width == 0) return mark;
  mark.x = encoded.x;
  mark.y = encoded.y;
  mark.width = encoded.width;
  mark.height = encoded.height;
  QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
  dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
  dict.replaceKey("/Width", QPDFObjectHandle::newInteger(mark.width));
  dict.replaceKey("/Height", QPDFObjectHandle::newInteger(mark.height));
  if (encoded.palette.empty()) {
    dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
  } else {
    dict.replaceKey("/ColorSpace",
                    QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{
                        QPDFObjectHandle::newName("/Indexed"), QPDFObjectHandle::newName("/DeviceRGB"),
                        QPDFObjectHandle::newInteger(static_cast<long long>(encoded.palette.size() / 3) - 1),
                        QPDFObjectHandle::newString(encoded.palette)}));
  }
  dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(encoded.palette.empty() ? 8 : encoded.bitsPerIndex));
  mark.image = pdf.newStream();
  mark.image.replaceDict(dict);
  mark.image.replaceStreamData(encoded.compressed, QPDFObjectHandle::newName("/FlateDecode"),
                               QPDFObjectHandle::newNull());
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
  std::set<std::size_t> changed;
  if (std::none_of(pages.begin(), pages.end(),
                   [](QPDFPageObjectHelper& page) { return page.getObjectHandle().hasKey("/Annots"); })) {
    return changed;
  }
  QPDFAcroFormDocumentHelper forms(pdf);
  // Form fields whose appearances are left to the reader get them first.
  if (forms.getNeedAppearances()) forms.generateAppearancesIfNeeded();

  // qpdf's flattening drops what it does not draw, and the form with the
  // fields: each page's /Annots holds only what is drawn while it runs.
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

// The operators that open and close: saves and restores, marked content,
// text objects. Both readers of content below count them alike.
class OpenOperators {
 public:
  // Counts `word` when it is one of them; false for any other operator.
  bool Count(std::string_view word) {
    if (word == "q") {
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
    } else {
      return false;
    }
    return true;
  }
  [[nodiscard]] ContentEnd End(bool damaged) const { return {-lowest_, depth_ - lowest_, marked_, inText_, damaged}; }

 private:
  long long depth_ = 0, lowest_ = 0, marked_ = 0;
  bool inText_ = false;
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
    } else if (!open_.Count(word) && word == "BI") {
      inImage_ = true;
    }
  }
  [[nodiscard]] ContentEnd End() const {
    return open_.End(bad_ || nesting_ > 0 || inImage_);
  }

 private:
  OpenOperators open_;
  long long nesting_ = 0;
  bool inImage_ = false, bad_ = false;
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

// The same count at the speed of reading bytes, for the content that most
// pages hold: its streams raw or Flate-compressed, read on helper threads
// from copies of their raw bytes, with no token made as an object. It gives
// up (and ContentScan, over qpdf's reading, decides instead) wherever a
// reader could take the content another way: an inline image, a token no
// reader takes, a string, array or dictionary left open, a stream that does
// not inflate to its end.
class QuickScan {
 public:
  // Reads `size` more bytes of the content.
  void Feed(const std::uint8_t* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size && !unsure_; ++i) Take(bytes[i]);
  }
  // What the content leaves open, or nothing where it gave up.
  [[nodiscard]] std::optional<ContentEnd> End() {
    Take('\n');
    if (unsure_ || mode_ != kBetween || nesting_ > 0) return std::nullopt;
    return open_.End(false);
  }

 private:
  enum Mode { kBetween, kWord, kName, kString, kHex, kComment, kLess, kGreater };
  static bool Space(std::uint8_t c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == 0; }
  static bool Delimiter(std::uint8_t c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' ||
           c == '%';
  }
  static bool Hex(std::uint8_t c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

  void Word() {
    if (nesting_ > 0 || length_ > 3) return;
    const std::string_view word(word_.data(), length_);
    if (!open_.Count(word) && (word == "BI" || word == "ID")) {
      unsure_ = true;  // image data follows, which only a full reader delimits
    }
  }

  void Take(std::uint8_t c) {
    switch (mode_) {
      case kWord:
        if (!Space(c) && !Delimiter(c)) {
          if (length_ < word_.size()) word_[length_] = static_cast<char>(c);
          ++length_;
          return;
        }
        Word();
        break;
      case kName:
        if (!Space(c) && !Delimiter(c)) return;
        break;
      case kString:
        if (escaped_) {
          escaped_ = false;
        } else if (c == '\\') {
          escaped_ = true;
        } else if (c == '(') {
          ++parens_;
        } else if (c == ')' && --parens_ == 0) {
          mode_ = kBetween;
        }
        return;
      case kHex:
        if (c == '>') {
          mode_ = kBetween;
        } else if (!Hex(c) && !Space(c)) {
          unsure_ = true;
        }
        return;
      case kComment:
        if (c == '\n' || c == '\r') mode_ = kBetween;
        return;
      case kLess:
        mode_ = kBetween;
        if (c == '<') {
          ++nesting_;
          return;
        }
        mode_ = kHex;
        Take(c);
        return;
      case kGreater:
        mode_ = kBetween;
        if (c != '>') {
          unsure_ = true;
          return;
        }
        nesting_ = std::max(nesting_ - 1, 0LL);
        return;
      case kBetween: break;
    }
    mode_ = kBetween;
    if (Space(c)) return;
    switch (c) {
      case '(': mode_ = kString, parens_ = 1; return;
      case ')': unsure_ = true; return;
      case '<': mode_ = kLess; return;
      case '>': mode_ = kGreater; return;
      case '[': ++nesting_; return;
      case ']': nesting_ = std::max(nesting_ - 1, 0LL); return;
      case '{':
      case '}': return;
      case '/': mode_ = kName; return;
      case '%': mode_ = kComment; return;
      default:
        mode_ = kWord;
        word_[0] = static_cast<char>(c);
        length_ = 1;
        return;
    }
  }

  Mode mode_ = kBetween;
  std::array<char, 4> word_{};
  std::size_t length_ = 0;
  long long parens_ = 0;
  bool escaped_ = false;
  OpenOperators open_;
  long long nesting_ = 0;
  bool unsure_ = false;
};

// A page's content streams as their raw bytes, where each is stored plain
// or Flate-compressed without parameters; nothing where any is not.
struct RawContent {
  std::vector<std::shared_ptr<Buffer>> streams;
  std::vector<bool> deflated;
};

std::optional<RawContent> RawContentOf(QPDFPageObjectHelper& page) {
  RawContent raw;
  try {
    for (QPDFObjectHandle& stream : page.getPageContents()) {
      QPDFObjectHandle dict = stream.getDict();
      QPDFObjectHandle filter = dict.getKey("/Filter");
      if (filter.isArray() && filter.getArrayNItems() == 1) filter = filter.getArrayItem(0);
      const bool deflated = filter.isName() && (filter.getName() == "/FlateDecode" || filter.getName() == "/Fl");
      if (!(filter.isNull() || deflated)) return std::nullopt;
      if (QPDFObjectHandle parms = dict.getKey("/DecodeParms"); !parms.isNull()) return std::nullopt;
      raw.streams.push_back(stream.getRawStreamData());
      raw.deflated.push_back(deflated);
    }
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (raw.streams.empty()) return std::nullopt;
  return raw;
}

// The streams read as one, a line break between two where the first does
// not end with one, as qpdf joins them; nothing where a stream does not
// inflate to its end.
std::optional<ContentEnd> QuickEnd(const RawContent& raw) {
  QuickScan scan;
  std::vector<std::uint8_t> buffer(1 << 16);
  for (std::size_t s = 0; s < raw.streams.size(); ++s) {
    const Buffer& data = *raw.streams[s];
    std::uint8_t last = '\n';
    if (!raw.deflated[s]) {
      scan.Feed(data.getBuffer(), data.getSize());
      if (data.getSize() > 0) last = data.getBuffer()[data.getSize() - 1];
    } else {
      z_stream z{};
      if (inflateInit(&z) != Z_OK) return std::nullopt;
      z.next_in = const_cast<Bytef*>(data.getBuffer());
      z.avail_in = static_cast<uInt>(data.getSize());
      int result = Z_OK;
      while (result == Z_OK) {
        z.next_out = buffer.data();
        z.avail_out = static_cast<uInt>(buffer.size());
        result = inflate(&z, Z_NO_FLUSH);
        const std::size_t made = buffer.size() - z.avail_out;
        scan.Feed(buffer.data(), made);
        if (made > 0) last = buffer[made - 1];
        if (result == Z_BUF_ERROR && made > 0) result = Z_OK;
      }
      // What follows the compressed data is only line ends, as writers put
      // before "endstream".
      bool clean = result == Z_STREAM_END;
      for (uInt k = 0; clean && k < z.avail_in; ++k) clean = z.next_in[k] == '\n' || z.next_in[k] == '\r';
      inflateEnd(&z);
      if (!clean) return std::nullopt;
    }
    if (s + 1 < raw.streams.size() && last != '\n') {
      const std::uint8_t newline = '\n';
      scan.Feed(&newline, 1);
    }
  }
  return scan.End();
}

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

// ----------------------------------------------------------------- renders
// The watermarks of a document's canvases, one wmark run and one image's
// bytes for each canvas and layer, made on helper threads from the moment
// each canvas is known, while this thread reads the document: as many at
// once as there are cores, and no more than the memory this process can
// have holds (a canvas's bitmap in wmark, the one handed over and the
// image's index; one always runs). A bitmap is given back (the kernel
// freeing its pages, about 10 ms for A4 at 300 dpi) after its image is
// handed on, beside the rest of the work. Each result or failure is kept;
// Wait gives the first failure in the order the work was added.
class Renders {
 public:
  struct Work {
    WatermarkJob job;
    PdfPageCanvas canvas;
    std::string where;  // "NAME: page N"
    std::uint64_t bytes = 0;
  };

  explicit Renders(std::filesystem::path program)
      : program_(std::move(program)),
        cores_(static_cast<int>(std::max(std::thread::hardware_concurrency(), 1u))),
        budget_(MemoryForWork()) {}
  ~Renders() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
      next_ = work_.size();  // nothing more is started
    }
    added_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }
  Renders(const Renders&) = delete;
  Renders& operator=(const Renders&) = delete;

  // Starts `work` as soon as a thread and the memory for it are free; its
  // result is Wait's at the number returned.
  std::size_t Add(Work work) {
    std::size_t k = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      k = work_.size();
      work_.push_back(std::move(work));
      results_.emplace_back();
      failures_.emplace_back();
    }
    added_.notify_one();
    if (threads_.size() < static_cast<std::size_t>(std::min(cores_, 16))) {
      try {
        threads_.emplace_back([this] { Run(); });
      } catch (const std::system_error&) {
        // What no thread takes, Wait does on this one.
      }
    }
    return k;
  }

  // Every result, in the order of the work; throws the first failure.
  std::vector<EncodedMark> Wait() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
    }
    added_.notify_all();
    if (threads_.empty()) Run();
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [&] { return done_ == work_.size(); });
    for (const std::exception_ptr& failure : failures_) {
      if (failure) std::rethrow_exception(failure);
    }
    return {std::make_move_iterator(results_.begin()), std::make_move_iterator(results_.end())};
  }

 private:
  void Run() {
    for (;;) {
      std::size_t k = 0;
      const Work* work = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        added_.wait(lock, [&] { return next_ < work_.size() || closed_; });
        if (next_ >= work_.size()) return;
        k = next_++;
        work = &work_[k];
        const std::uint64_t bytes = work->bytes;
        freed_.wait(lock, [&] { return running_ == 0 || inUse_ + bytes <= budget_; });
        inUse_ += bytes;
        ++running_;
      }
      std::unique_ptr<WmarkBitmap> bitmap;
      EncodedMark result;
      std::exception_ptr failure;
      try {
        result = Render(*work, &bitmap);
      } catch (...) {
        failure = std::current_exception();
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        results_[k] = std::move(result);
        failures_[k] = failure;
        ++done_;
      }
      finished_.notify_all();
      // Given back after the image is handed on, and counted as in use until
      // then.
      bitmap.reset();
      {
        std::lock_guard<std::mutex> lock(mutex_);
        inUse_ -= work->bytes;
        --running_;
      }
      freed_.notify_all();
    }
  }

  EncodedMark Render(const Work& work, std::unique_ptr<WmarkBitmap>* bitmap) {
    const PdfPageCanvas& canvas = work.canvas;
    *bitmap = BitmapFromWmark(program_, work.job, work.where);
    const PixelView pixels = ReadDib((*bitmap)->bytes(), work.where + ": its watermark").pixels;
    const bool turned = canvas.orientation == 1 || canvas.orientation == 3;
    const int shownWidth = turned ? canvas.heightPx : canvas.widthPx;
    const int shownHeight = turned ? canvas.widthPx : canvas.heightPx;
    if (pixels.width < shownWidth || pixels.height != shownHeight) {
      throw FileError(work.where + ": wmark drew " + std::to_string(pixels.width) + " x " +
                      std::to_string(pixels.height) + " px for a page of " + std::to_string(shownWidth) + " x " +
                      std::to_string(shownHeight));
    }
    // The cores shared among the renders still running when this one's
    // image is made: the last of a document's renders has them all.
    int helpers = 1;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      helpers = std::clamp(cores_ / static_cast<int>(std::max<std::size_t>(running_, 1)), 1, 8);
    }
    return EncodeMark(pixels, shownWidth, shownHeight, helpers);
  }

  std::filesystem::path program_;
  const int cores_;
  const std::uint64_t budget_;
  std::mutex mutex_;
  std::condition_variable added_, freed_, finished_;
  // The work and its results grow under the lock; an entry, once added, is
  // read by the thread that takes it without the lock (a deque keeps it in
  // place).
  std::deque<Work> work_;
  std::deque<EncodedMark> results_;
  std::deque<std::exception_ptr> failures_;
  std::size_t next_ = 0, done_ = 0, running_ = 0;
  std::uint64_t inUse_ = 0;
  bool closed_ = false;
  std::vector<std::thread> threads_;
};

// The quick count of each page in `which`, on helper threads; a page it
// gives up on is left without a value.
std::vector<std::optional<ContentEnd>> QuickEnds(std::vector<QPDFPageObjectHelper>& pages,
                                                 const std::vector<std::size_t>& which) {
  std::vector<std::optional<RawContent>> raw(which.size());
  for (std::size_t k = 0; k < which.size(); ++k) raw[k] = RawContentOf(pages[which[k]]);
  std::vector<std::optional<ContentEnd>> ends(which.size());
  const int threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency() / 2, 1u, 4u));
  // Bands of pages, a few dozen pages at the least to each.
  InBands(static_cast<int>(which.size()) * 8, threads, [&](int, int first, int end) {
    for (int k = first / 8; k < end / 8; ++k) {
      if (raw[static_cast<std::size_t>(k)]) ends[static_cast<std::size_t>(k)] = QuickEnd(*raw[static_cast<std::size_t>(k)]);
    }
  });
  return ends;
}

// The document opened from memory; an encrypted one is refused.
void OpenDocument(QPDF& pdf, std::string_view document, const std::string& name) {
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
}

// The pages, once the tree is known to be shallow enough to walk.
std::vector<QPDFPageObjectHelper> DocumentPages(QPDF& pdf, const std::string& name) {
  if (PageTreeLevels(pdf) > kMostPageTreeLevels) {
    throw FileError(name + "'s page tree is more than " + std::to_string(kMostPageTreeLevels) +
                    " levels deep; stamp takes trees of up to " + std::to_string(kMostPageTreeLevels));
  }
  std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
  if (pages.empty()) throw FileError(name + " has no pages qpdf can read");
  return pages;
}

}  // namespace

std::vector<PdfDocumentCanvas> PdfCanvases(std::string_view document, const std::string& name, int dpi) {
  QPDF pdf;
  OpenDocument(pdf, document, name);
  std::vector<PdfDocumentCanvas> canvases;
  try {
    std::vector<QPDFPageObjectHelper> pages = DocumentPages(pdf, name);
    for (std::size_t i = 0; i < pages.size(); ++i) {
      const int number = static_cast<int>(i) + 1;
      const PdfPageCanvas canvas = GeometryOf(pages[i], dpi, name + ": page " + std::to_string(number)).canvas;
      const bool known = std::any_of(canvases.begin(), canvases.end(),
                                     [&](const PdfDocumentCanvas& c) { return c.canvas == canvas; });
      if (!known) canvases.push_back({canvas, number});
    }
  } catch (const QPDFExc& error) {
    throw FileError(name + ": qpdf cannot read it: " + OneLine(error.getMessageDetail()));
  } catch (const FileError&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& error) {
    throw FileError(name + ": qpdf cannot read it: " + OneLine(error.what()));
  }
  return canvases;
}

std::vector<std::string> StampPdf(std::string_view document, const std::string& name, const WatermarkJob& job,
                                  const PdfStampSettings& settings,
                                  const std::function<void(const PdfPageCanvas&, int pageNumber)>& requireCanvas,
                                  const std::string& output) {
  return StampPdf(document, name, std::vector<PdfLayer>{PdfLayer{job, settings.opacity, settings.under, settings.pages}},
                  settings.dpi, requireCanvas, output);
}

std::vector<std::string> StampPdf(std::string_view document, const std::string& name,
                                  const std::vector<PdfLayer>& layers, int dpi,
                                  const std::function<void(const PdfPageCanvas&, int pageNumber)>& requireCanvas,
                                  const std::string& output, const std::filesystem::path& wmark) {
  if (layers.empty()) throw std::invalid_argument("StampPdf: no watermark to stamp");
  QPDF pdf;
  OpenDocument(pdf, document, name);

  const std::filesystem::path program = wmark.empty() ? WmarkProgram() : wmark;
  const bool anyOver = std::any_of(layers.begin(), layers.end(), [](const PdfLayer& layer) { return !layer.under; });
  std::vector<std::string> notes;
  try {
    std::vector<QPDFPageObjectHelper> pages = DocumentPages(pdf, name);

    std::vector<PageGeometry> geometry;
    geometry.reserve(pages.size());

    // The pages a layer's selection leaves out get no canvas and no drawing
    // of it.
    const int pageCount = static_cast<int>(pages.size());
    std::vector<std::vector<bool>> chosen(layers.size(), std::vector<bool>(pages.size()));
    bool anyChosen = false;
    for (std::size_t l = 0; l < layers.size(); ++l) {
      for (std::size_t i = 0; i < pages.size(); ++i) {
        chosen[l][i] = layers[l].pages.Contains(static_cast<int>(i) + 1, pageCount);
        anyChosen = anyChosen || chosen[l][i];
      }
    }
    if (!anyChosen) {
      notes.push_back(name + ": none of its " + std::to_string(pageCount) + " pages is in the pages " +
                      layers.front().pages.text() + "; it is written unchanged");
    }
    // Each distinct canvas is let through, then drawn in every layer from
    // that moment, beside the rest of the work here.
    Renders renders(program);
    std::vector<PdfPageCanvas> canvases;
    std::vector<std::size_t> canvasOfPage(pages.size());
    std::vector<std::vector<std::optional<std::size_t>>> renderOf(layers.size());  // [layer][canvas]
    for (std::size_t i = 0; i < pages.size(); ++i) {
      const std::string where = name + ": page " + std::to_string(i + 1);
      geometry.push_back(GeometryOf(pages[i], dpi, where));
      const PdfPageCanvas& canvas = geometry[i].canvas;
      const auto known = std::find(canvases.begin(), canvases.end(), canvas);
      canvasOfPage[i] = static_cast<std::size_t>(known - canvases.begin());
      if (known == canvases.end()) {
        canvases.push_back(canvas);
        for (std::vector<std::optional<std::size_t>>& renderOfLayer : renderOf) renderOfLayer.emplace_back();
      }
      const bool turned = canvas.orientation == 1 || canvas.orientation == 3;
      const auto shownWidth = static_cast<std::uint64_t>(turned ? canvas.heightPx : canvas.widthPx);
      const auto shownHeight = static_cast<std::uint64_t>(turned ? canvas.widthPx : canvas.heightPx);
      bool asked = false;
      for (std::size_t l = 0; l < layers.size(); ++l) {
        std::optional<std::size_t>& render = renderOf[l][canvasOfPage[i]];
        if (!chosen[l][i] || render) continue;
        // Each canvas let through once, the first time a layer draws it.
        if (!asked && std::none_of(renderOf.begin(), renderOf.end(), [&](const auto& r) { return r[canvasOfPage[i]].has_value(); })) {
          requireCanvas(canvas, static_cast<int>(i) + 1);
        }
        asked = true;
        render = renders.Add({JobFor(layers[l].job, canvas, dpi), canvas, where,
                              2 * OutputBitmapBytes(shownWidth, shownHeight) + shownWidth * shownHeight});
      }
    }

    // Over the content, what the content leaves open is closed before the
    // watermark is drawn: a page that ends part-way through an operand is
    // written again first, then the printed annotations become content.
    std::vector<ContentEnd> ends(pages.size());
    if (anyOver) {
      auto scan = [&](std::size_t i, std::optional<ContentEnd> quick) {
        const std::string where = name + ": page " + std::to_string(i + 1);
        if (quick) {
          ends[i] = *quick;
          return;
        }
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
      auto scanAll = [&](const std::vector<std::size_t>& which) {
        const std::vector<std::optional<ContentEnd>> quick = QuickEnds(pages, which);
        for (std::size_t k = 0; k < which.size(); ++k) scan(which[k], quick[k]);
      };
      std::vector<std::size_t> every(pages.size());
      for (std::size_t i = 0; i < pages.size(); ++i) every[i] = i;
      scanAll(every);
      const std::set<std::size_t> flattened = FlattenPrinted(pdf, pages, name);
      scanAll(std::vector<std::size_t>(flattened.begin(), flattened.end()));
    }

    // The layers' images, one for each canvas in each layer.
    std::vector<Watermark> marks;
    for (EncodedMark& encoded : renders.Wait()) marks.push_back(ImageOf(pdf, std::move(encoded)));

    ResourceNames names(pages);
    std::vector<std::string> stateNames;
    std::vector<QPDFObjectHandle> states;
    for (const PdfLayer& layer : layers) {
      stateNames.push_back(names.Fresh("/WmarkBlend"));
      QPDFObjectHandle state = QPDFObjectHandle::newDictionary();
      state.replaceKey("/Type", QPDFObjectHandle::newName("/ExtGState"));
      state.replaceKey("/BM", QPDFObjectHandle::newName("/Multiply"));
      state.replaceKey("/ca", QPDFObjectHandle::newReal(layer.opacity, 6, true));
      state.replaceKey("/CA", QPDFObjectHandle::newReal(layer.opacity, 6, true));
      states.push_back(pdf.makeIndirectObject(state));
    }
    std::vector<std::string> imageNames;
    for (std::size_t m = 0; m < marks.size(); ++m) imageNames.push_back(names.Fresh("/WmarkImage" + std::to_string(m + 1)));

    // Over the content, the page's own drawing is closed in q ... Q first,
    // so that whatever state it leaves (a clip, a matrix) is not the
    // watermark's: opened with one save more than it restores beyond its
    // own, and closed down to the stack's bottom, so that a page that
    // restores more than it saves keeps no clip over the watermark either;
    // a text object and marked-content sequences it leaves open are ended
    // before that (an optional-content group that is off would hide what
    // its sequence holds). Under it, each watermark's own q ... Q leaves the
    // content the state it had. Pages placed alike share their streams.
    std::map<long long, QPDFObjectHandle> openings;
    std::map<std::string, QPDFObjectHandle> drawings;
    auto shared = [&](const std::string& text) -> QPDFObjectHandle {
      auto [at, fresh] = drawings.try_emplace(text);
      if (fresh) at->second = pdf.newStream(text);
      return at->second;
    };
    for (std::size_t i = 0; i < pages.size(); ++i) {
      std::string under, over;
      for (std::size_t l = 0; l < layers.size(); ++l) {
        if (!chosen[l][i]) continue;
        const std::size_t m = *renderOf[l][canvasOfPage[i]];
        const Watermark& mark = marks[m];
        if (!mark.image.isInitialized()) continue;
        AddResources(pages[i], imageNames[m], mark.image, stateNames[l], states[l]);
        std::string drawing = "q " + stateNames[l] + " gs";
        for (double value : Placement(geometry[i], mark, dpi)) drawing += ' ' + PdfNumber(value);
        drawing += " cm " + imageNames[m] + " Do Q\n";
        (layers[l].under ? under : over) += drawing;
      }
      if (!under.empty()) pages[i].addPageContents(shared(under), true);
      if (over.empty()) continue;
      // Over the content: what the content leaves open closed first.
      const ContentEnd& end = ends[i];
      std::string closing = "\n";
      if (end.inText) closing += "ET\n";
      closing += Repeated("EMC\n", end.openMarked);
      closing += Repeated("Q\n", 1 + end.openSaves);
      QPDFObjectHandle& opening = openings[end.unmatchedRestores];
      if (!opening.isInitialized()) opening = pdf.newStream(Repeated("q\n", 1 + end.unmatchedRestores));
      // The opening goes after the watermarks under the content, and before
      // the content.
      if (under.empty()) {
        pages[i].addPageContents(opening, true);
      } else {
        std::vector<QPDFObjectHandle> streams = pages[i].getPageContents();
        streams.insert(streams.begin() + 1, opening);
        pages[i].getObjectHandle().replaceKey("/Contents", QPDFObjectHandle::newArray(streams));
      }
      pages[i].addPageContents(shared(closing + over), false);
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
  } catch (const UsageError&) {
    throw;
  } catch (const DescriptionError&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::system_error&) {
    // A helper thread or a process that could not start is the system's
    // refusal, not something wrong with the document.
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
