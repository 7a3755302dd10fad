// wmark-job: job records from JSON descriptions and back, wmark's output
// bitmaps as PNG or BMP, a job drawn to a picture or onto a page image, a
// contact sheet of outputs, and what the renderer computed for a job.
//
// Exit codes: 0 done; 1 an input file cannot be read or is not of the kind
// the command takes, or the output cannot be written; 2 the command line or
// the job description is wrong. On 1 and 2 stderr gets one line (a refused
// description one line for each field refused) and no output file is
// written.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iomanip>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>

#include "platform/portable/public/extensions.h"
#include "pictures/contact_sheet.h"
#include "print/cups_queue.h"
#include "pictures/dib_file.h"
#include "wmark-job/explain_job.h"
#include "pictures/file_kinds.h"
#include "record/job_json.h"
#include "pictures/output_names.h"
#include "pictures/page_image.h"
#include "pdf/pdf_stamp.h"
#include "common/render_job.h"
#include "common/tool_files.h"
#include "wmark-job/serve_command.h"

namespace {

using namespace wmark::job_tool;

void Note(const std::string& message) { std::cerr << "wmark-job: note: " << message << '\n'; }

// Binary output on a terminal is noise and can upset it.
void RequireBinaryDestination(const std::string& output) {
  if (output == "-" && ::isatty(STDOUT_FILENO)) {
    throw UsageError("standard output is a terminal; give -o FILE or redirect the output");
  }
}

// Standard input can be read once.
void RequireOneStandardInput(const std::vector<std::string>& inputs) {
  if (std::count(inputs.begin(), inputs.end(), "-") > 1) {
    throw UsageError("'-' (standard input) is given more than once; it can be read once");
  }
}

// Each refused line, with the file it came from in front.
template <typename Step>
auto NamingTheFile(const std::string& path, Step&& step) {
  try {
    return step();
  } catch (const DescriptionError& error) {
    std::vector<std::string> lines;
    for (const std::string& line : error.lines()) lines.push_back(DisplayName(path) + ": " + line);
    throw DescriptionError(std::move(lines));
  }
}

MadeJob DescriptionJob(const std::string& text, const std::string& path,
                       const std::function<void(Json&)>& adjust = {}) {
  return NamingTheFile(path, [&] {
    Json description = ParseDescription(text);
    if (adjust && description.is_object()) adjust(description);
    return JobFromJson(description);
  });
}

void NoteAll(const std::string& path, const std::vector<std::string>& notes) {
  for (const std::string& note : notes) Note(DisplayName(path) + ": " + note);
}

// A path as a shell takes it back, for the commands that messages suggest.
std::string AsArgument(const std::string& path) {
  const bool plain = !path.empty() && std::all_of(path.begin(), path.end(), [](unsigned char c) {
    return std::isalnum(c) || std::strchr("._/+-,:=@%", c) != nullptr;
  });
  if (plain) return path;
  const bool printable = std::none_of(path.begin(), path.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; });
  if (!printable) return "FILE";
  std::string quoted = "'";
  for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// What wmark-job does with a file of each kind other than a description,
// for the message that refuses it as one.
std::string WhatTakes(FileKind kind, const std::string& path) {
  const std::string file = path == "-" ? "FILE" : AsArgument(path);
  switch (kind) {
    case FileKind::kJobRecord: return "wmark-job show " + file + " prints it as JSON";
    case FileKind::kPng: return "wmark-job stamp " + file + " JOB -o OUT.png draws a job onto it";
    case FileKind::kPdf: return "wmark-job stamp " + file + " JOB -o OUT.pdf draws a job onto its pages";
    case FileKind::kOutputBitmap: return "it is what wmark draws from one; wmark-job png " + file + " -o OUT.png turns it into a PNG";
    case FileKind::kBmp: return "wmark-job reads pages and pictures as PNG";
    case FileKind::kJsonDescription:
    case FileKind::kOther: break;
  }
  return {};
}

// A job record, or a JSON description made into one on the way (`adjust`
// may fill it in first). The other kinds of file a user may reach for are
// named as what they are.
// `bytes` are the file's, read once: standard input and a pipe give them
// only once.
WatermarkJob JobFromBytes(const std::string& bytes, const std::string& path,
                          const std::function<void(Json&)>& adjust = {}) {
  const std::string name = DisplayName(path);
  const FileKind kind = KindOfFile(bytes);
  switch (kind) {
    case FileKind::kJsonDescription: {
      MadeJob made = DescriptionJob(bytes, path, adjust);
      NoteAll(path, made.notes);
      return made.job;
    }
    case FileKind::kPng:
    case FileKind::kPdf:
    case FileKind::kBmp:
    case FileKind::kOutputBitmap:
      throw FileError(name + " is " + KindText(kind, bytes) + ", not a job record or a JSON description (" +
                      WhatTakes(kind, path) + ")");
    case FileKind::kJobRecord:
    case FileKind::kOther:
      break;
  }
  if (bytes.size() < kWatermarkJobSize) {
    throw FileError(name + " is " + std::to_string(bytes.size()) + " bytes; a job record is " +
                    std::to_string(kWatermarkJobSize) + " (wmark renders nothing from a shorter file)");
  }
  if (bytes.size() > kWatermarkJobSize) {
    Note(name + " is " + std::to_string(bytes.size()) + " bytes; wmark reads its first " +
         std::to_string(kWatermarkJobSize) + " as the record, and so does this");
  }
  WatermarkJob job{};
  std::memcpy(job.bytes, bytes.data(), kWatermarkJobSize);
  return job;
}

WatermarkJob LoadJob(const std::string& path, const std::function<void(Json&)>& adjust = {}) {
  return JobFromBytes(ReadInput(path), path, adjust);
}

std::string FieldsTable() {
  std::ostringstream out;
  out << "Fields of JOB.json, all optional (the defaults make a 300 dpi A4 page):\n";
  for (const DescriptionField& field : DescriptionFields()) {
    out << "  " << std::left << std::setw(16) << field.name << field.allowed << "\n  " << std::setw(16) << ""
        << "default " << field.defaultValue << "\n";
  }
  out << "font_size_pt is the height of the text cell (ascent + descent), not the em: 80 pt at 300 dpi is a\n"
         "333-px cell and a 298-px em (71.5 pt). The frame pens are 17 px (circle) and 5 px (boxes) at any resolution.\n"
         "Example: {\"text\": \"CONFIDENTIAL\", \"angle\": 30, \"color\": \"firebrick\", \"frame\": \"box\"}";
  return out.str();
}

constexpr const char* kExitCodes =
    "Exit codes: 0 done; 1 an input file cannot be read or is not what the command takes, or the output\n"
    "cannot be written; 2 the command line or the job description is wrong. '-' is standard input or output.";

// ------------------------------------------------------------------ commands
// The numbers are kept as typed, so that a refusal shows what was typed.
struct Options {
  std::string input;
  std::string output = "-";
  std::string page;
  std::vector<std::string> inputs;
  bool json = false;
  std::string dib;
  std::string format;
  std::string opacity = "1";
  std::string columns = std::to_string(SheetLayout{}.columns);
  std::string cell = std::to_string(SheetLayout{}.cellPx);
  std::string maxMegapixels = std::to_string(static_cast<int>(kDefaultMaxMegapixels));
  std::string dpi;  // empty: the page's or the job's
  bool under = false;
};

// ------------------------------------------------------------ option values
// A number option's value, refused in one line that names the option, the
// value as typed and what the option takes, whatever is wrong with it.
double NumberOption(const char* option, const std::string& typed, double least, double most, bool leastIncluded,
                    const std::string& takes) {
  double value = 0;
  const char* end = typed.data() + typed.size();
  const auto [stop, error] = std::from_chars(typed.data(), end, value);
  const bool inRange = leastIncluded ? value >= least : value > least;
  if (typed.empty() || error != std::errc() || stop != end || !std::isfinite(value) || !inRange || value > most) {
    throw UsageError(std::string(option) + ": " + ShownValue(typed) + " is not " + takes);
  }
  return value;
}

int WholeOption(const char* option, const std::string& typed, int least, int most, const std::string& takes) {
  int value = 0;
  const char* end = typed.data() + typed.size();
  const auto [stop, error] = std::from_chars(typed.data(), end, value);
  if (typed.empty() || error != std::errc() || stop != end || value < least || value > most) {
    throw UsageError(std::string(option) + ": " + ShownValue(typed) + " is not " + takes);
  }
  return value;
}

double Opacity(const Options& o) { return NumberOption("--opacity", o.opacity, 0, 1, true, "a number between 0 and 1"); }

double MaxMegapixels(const Options& o) {
  return NumberOption("--max-megapixels", o.maxMegapixels, 0, 1e9, false, "a number of megapixels above 0");
}

// 0 when --dpi is not given.
int Dpi(const Options& o) {
  if (o.dpi.empty()) return 0;
  return WholeOption("--dpi", o.dpi, 1, 100000, "a whole number of pixels per inch 1..100000");
}

SheetLayout Layout(const Options& o) {
  SheetLayout layout;
  layout.columns = WholeOption("--columns", o.columns, 1, 10000, "a whole number 1..10000");
  layout.cellPx = WholeOption("--cell", o.cell, 16, 4096, "a whole number of pixels 16..4096");
  return layout;
}

// ------------------------------------------------------------------ commands
void Make(const Options& o) {
  RequireBinaryDestination(o.output);
  const std::string bytes = ReadInput(o.input);
  // A description of exactly a record's size is still a description here.
  if (const FileKind kind = KindOfFile(bytes); !LooksLikeDescription(bytes) && kind != FileKind::kOther) {
    throw FileError(DisplayName(o.input) + " is " + KindText(kind, bytes) +
                    (kind == FileKind::kJobRecord ? " already: " : ", not a JSON description: ") + WhatTakes(kind, o.input));
  }
  MadeJob made = DescriptionJob(bytes, o.input);
  NoteAll(o.input, made.notes);
  WriteOutput(o.output, std::string_view(reinterpret_cast<const char*>(made.job.bytes), kWatermarkJobSize));
}

void Show(const Options& o) {
  const WatermarkJob job = LoadJob(o.input);
  if (const std::size_t opaque = OpaqueBytesInUse(job); opaque > 0) {
    Note(DisplayName(o.input) + ": " + std::to_string(opaque) +
         " bytes outside the record's fields are not zero; wmark never reads them, and make writes them as zero");
  }
  WriteOutput(o.output, DescriptionFromJob(job).dump(2) + "\n");
}

void Convert(const Options& o, bool png) {
  const PictureFormat written[] = {png ? PictureFormat::kPng : PictureFormat::kBmp};
  (void)OutputPicture(png ? "png" : "bmp", o.output, written);
  RequireBinaryDestination(o.output);
  const std::string bytes = ReadInput(o.input);
  const DibFile dib = ReadDib(bytes, DisplayName(o.input));
  WriteOutput(o.output, png ? PngFromPixels(dib.pixels) : BmpFromDib(dib));
}

void Render(const Options& o) {
  constexpr PictureFormat kWrites[] = {PictureFormat::kPng, PictureFormat::kBmp, PictureFormat::kDib};
  const PictureFormat picture = OutputPicture("render", o.output, kWrites, o.format, true);
  RequireBinaryDestination(o.output);
  const WatermarkJob job = LoadJob(o.input);
  const std::string bytes = RenderedBitmap(job, DisplayName(o.input));
  if (picture == PictureFormat::kDib) {
    WriteOutput(o.output, bytes);
    return;
  }
  const DibFile dib = ReadDib(bytes, DisplayName(o.input) + " rendered");
  WriteOutput(o.output, picture == PictureFormat::kPng ? PngFromPixels(dib.pixels) : BmpFromDib(dib));
}

// The page must fit the memory this process can still have: its samples,
// the stamped copy, the watermark's bitmap and the encoded result. Told
// before any of them is made, so that a page too large is refused whole.
void RequireMemoryFor(const PageFormat& page, const std::string& name) {
  const std::uint64_t pixels = static_cast<std::uint64_t>(page.width) * static_cast<std::uint64_t>(page.height);
  const std::uint64_t stamped = pixels * (page.HasAlpha() ? 4u : 3u) * static_cast<std::uint64_t>(page.bitDepth / 8);
  const std::uint64_t bitmap = (static_cast<std::uint64_t>(page.width) * 3 + 3) / 4 * 4 * static_cast<std::uint64_t>(page.height);
  const std::uint64_t needed = page.SampleBytes() + 2 * stamped + bitmap;
  const std::uint64_t limit = wmark::portable::BitmapByteLimit(wmark::portable::ReadMemoryFigures());
  if (needed > limit) {
    constexpr std::uint64_t kMiB = 1024 * 1024;
    throw FileError(name + " is " + std::to_string(page.width) + " x " + std::to_string(page.height) + " px at " +
                    std::to_string(page.bitDepth) + " bits: stamping it takes about " +
                    std::to_string((needed + kMiB - 1) / kMiB) + " MiB, and this process can have about " +
                    std::to_string(limit / kMiB) + " MiB now");
  }
}

// A PDF's pages: the geometry is each page's own, the resolution --dpi's,
// else the job's.
struct StampOptions {
  double opacity;
  double maxMegapixels;
  int dpi;  // 0: not given
};

void StampDocument(const Options& o, const StampOptions& given, const std::string& documentBytes,
                   const std::string& documentName) {
  WatermarkJob job = LoadJob(o.input, [&](Json& description) {
    for (const char* field : {"page_px", "canvas_px", "orientation"}) {
      if (!description.contains(field)) continue;
      Note(DisplayName(o.input) + ": " + field + " is each page's own on a PDF; the description's is not used");
      description.erase(field);
    }
    // A stand-in page, so that no default A4 page is worked out (and
    // perhaps refused) at the resolution.
    description["page_px"] = {{"width", 1}, {"height", 1}};
    if (given.dpi > 0) description["resolution_dpi"] = given.dpi;
  });
  if (given.dpi > 0) SetJobResolution(&job, given.dpi);
  PdfStampSettings settings;
  settings.dpi = JobResolution(&job);
  settings.opacity = given.opacity;
  settings.under = o.under;
  if (settings.dpi <= 0) {
    throw DescriptionError(DisplayName(o.input) + ": the resolution is " + std::to_string(settings.dpi) +
                           " dpi, which draws no page; give --dpi");
  }
  // Each canvas within the pixel limit, and within the memory this process
  // can still have: the bitmap wmark writes for it is read whole.
  auto requireCanvas = [&](const PdfPageCanvas& canvas, int pageNumber) {
    const std::string page = documentName + ": page " + std::to_string(pageNumber);
    RequirePixelLimit(canvas.widthPx, canvas.heightPx, given.maxMegapixels, page + " at " + std::to_string(settings.dpi) + " dpi");
    const bool turned = canvas.orientation == 1 || canvas.orientation == 3;
    const auto shownWidth = static_cast<std::uint64_t>(turned ? canvas.heightPx : canvas.widthPx);
    const auto shownHeight = static_cast<std::uint64_t>(turned ? canvas.widthPx : canvas.heightPx);
    const std::uint64_t needed = (shownWidth * 3 + 3) / 4 * 4 * shownHeight;
    const std::uint64_t limit = wmark::portable::BitmapByteLimit(wmark::portable::ReadMemoryFigures());
    if (needed > limit) {
      constexpr std::uint64_t kMiB = 1024 * 1024;
      throw FileError(page + " is " + std::to_string(canvas.widthPx) + " x " + std::to_string(canvas.heightPx) +
                      " px at " + std::to_string(settings.dpi) + " dpi: its watermark takes about " +
                      std::to_string((needed + kMiB - 1) / kMiB) + " MiB, and this process can have about " +
                      std::to_string(limit / kMiB) + " MiB now");
    }
  };
  for (const std::string& note : StampPdf(documentBytes, documentName, job, settings, requireCanvas, o.output)) Note(note);
}

void Stamp(const Options& o) {
  RequireOneStandardInput({o.page, o.input});
  RequireBinaryDestination(o.output);
  const StampOptions given{Opacity(o), MaxMegapixels(o), Dpi(o)};
  const double opacity = given.opacity;
  const double maxMegapixels = given.maxMegapixels;
  // A name of neither kind is refused before anything is read; which of
  // the two it must be, once the page's kind is known.
  constexpr PictureFormat kEither[] = {PictureFormat::kPng, PictureFormat::kPdf};
  (void)OutputPicture("stamp", o.output, kEither);
  const std::string pageBytes = ReadInput(o.page);
  const std::string pageName = DisplayName(o.page);
  const FileKind kind = KindOfFile(pageBytes);
  if (kind == FileKind::kPdf) {
    constexpr PictureFormat kWrites[] = {PictureFormat::kPdf};
    (void)OutputPicture("stamp", o.output, kWrites);
    StampDocument(o, given, pageBytes, pageName);
    return;
  }
  if (kind != FileKind::kPng) {
    std::string hint;
    if (kind == FileKind::kOutputBitmap) hint = " (wmark-job png turns it into one)";
    if (kind == FileKind::kJobRecord || kind == FileKind::kJsonDescription) {
      hint = " (the page comes first: wmark-job stamp PAGE JOB -o OUT)";
    }
    const std::string what = pageBytes.empty() ? "empty" : KindText(kind, pageBytes);
    throw FileError(pageName + " is " + what + ", not a PNG page or a PDF" + hint);
  }
  constexpr PictureFormat kWrites[] = {PictureFormat::kPng};
  (void)OutputPicture("stamp", o.output, kWrites);
  if (o.under) {
    throw UsageError("--under takes PDF pages: a PNG page is one picture, with nothing to draw the watermark under");
  }
  const PageFormat format = ReadPageFormat(pageBytes, pageName);
  RequirePixelLimit(format.width, format.height, maxMegapixels, pageName);
  constexpr int kCanvasMost = 32767;
  const std::string pageSize = std::to_string(format.width) + " x " + std::to_string(format.height) + " px";
  if (format.width > kCanvasMost || format.height > kCanvasMost) {
    throw FileError(pageName + " is " + pageSize + "; the watermark's canvas is " + std::to_string(kCanvasMost) +
                    " px a side at most");
  }
  RequireMemoryFor(format, pageName);

  // The page and the canvas a description leaves out are the page image's;
  // the resolution is --dpi's, else the one the page image states.
  const int dpi = given.dpi > 0 ? given.dpi : format.dpi;
  bool described = false;
  WatermarkJob job = LoadJob(o.input, [&](Json& description) {
    described = true;
    const Json size = {{"width", format.width}, {"height", format.height}};
    if (!description.contains("page_px")) description["page_px"] = size;
    if (!description.contains("canvas_px")) description["canvas_px"] = size;
    if (dpi > 0) description["resolution_dpi"] = dpi;
  });
  if (dpi > 0) SetJobResolution(&job, dpi);
  const CanvasSize canvas = RenderedCanvas(job);
  if (canvas.width != format.width || canvas.height != format.height) {
    const std::string fix = described ? "leave canvas_px out of the description (the canvas is then the page's) "
                                        "or give the page's size"
                                      : "stamp a JSON description instead (its canvas is then the page's), or make "
                                        "the record with the page's size as canvas_px";
    throw DescriptionError(DisplayName(o.input) + ": the canvas is " + std::to_string(canvas.width) + " x " +
                           std::to_string(canvas.height) + " px, and " + pageName + " is " + pageSize + "; " + fix);
  }
  // The page's rows are read before the render: a page whose header claims
  // more rows than the file holds is refused before a canvas of its size is
  // drawn for nothing.
  const PageImage page = ReadPage(pageBytes, pageName);
  const std::string bitmap = RenderedBitmap(job, DisplayName(o.input));
  const DibFile dib = ReadDib(bitmap, DisplayName(o.input) + " rendered");
  WriteOutput(o.output, PngFromPage(StampPage(page, dib.pixels, opacity)));
}

void Explain(const Options& o) {
  // With --dib -, the bitmap goes to standard output and the report to
  // standard error.
  const bool dibToOutput = o.dib == "-";
  if (dibToOutput) RequireBinaryDestination("-");
  const WatermarkJob job = LoadJob(o.input);
  std::optional<TemporaryFile> scratch;
  std::filesystem::path output = o.dib;
  if (o.dib.empty() || dibToOutput) output = scratch.emplace("wmark-job-explain").path();
  const Explanation explanation = ExplainJob(job, output);
  const std::string report = o.json ? ExplanationJson(explanation).dump(2) + "\n" : ExplanationText(explanation);
  if (!dibToOutput) {
    WriteOutput("-", report);
    return;
  }
  std::error_code error;
  WriteOutput("-", std::filesystem::exists(output, error) ? ReadInput(output.string()) : std::string());
  std::cerr << report;
}

// Output bitmaps as they are, PNGs as a viewer shows them, and jobs (records
// or descriptions) rendered first; each captioned with its file name.
void ContactSheet(const Options& o) {
  RequireOneStandardInput(o.inputs);
  constexpr PictureFormat kWrites[] = {PictureFormat::kPng};
  (void)OutputPicture("sheet", o.output, kWrites);
  RequireBinaryDestination(o.output);
  const SheetLayout layout = Layout(o);
  const double maxMegapixels = MaxMegapixels(o);
  // The pixels the entries point into.
  std::vector<std::string> bitmaps;
  std::vector<std::vector<std::uint8_t>> pages;
  bitmaps.reserve(o.inputs.size());
  pages.reserve(o.inputs.size());
  std::vector<SheetEntry> entries;
  for (const std::string& path : o.inputs) {
    const std::string caption = path == "-" ? "standard input" : std::filesystem::path(path).stem().string();
    const std::string name = DisplayName(path);
    std::string bytes = ReadInput(path);
    const FileKind kind = KindOfFile(bytes);
    PixelView pixels;
    if (kind == FileKind::kPng) {
      const PageFormat format = ReadPageFormat(bytes, name);
      RequirePixelLimit(format.width, format.height, maxMegapixels, name);
      pages.push_back(BgrOnWhite(ReadPage(bytes, name)));
      pixels = PixelView{format.width, format.height, static_cast<std::ptrdiff_t>(format.width) * 3, pages.back().data()};
    } else if (kind == FileKind::kBmp) {
      throw FileError(name + " is " + KindText(kind, bytes) +
                      "; sheet takes output bitmaps, PNGs, job records and JSON descriptions");
    } else if (kind == FileKind::kOutputBitmap || (kind == FileKind::kOther && bytes.starts_with(std::string_view("\x28\0\0\0", 4)))) {
      // What starts as an output bitmap's header is read as one, so that a
      // cut one is named as that.
      bitmaps.push_back(std::move(bytes));
      pixels = ReadDib(bitmaps.back(), name).pixels;
    } else {
      const WatermarkJob job = JobFromBytes(bytes, path);
      bitmaps.push_back(RenderedBitmap(job, name));
      pixels = ReadDib(bitmaps.back(), name + " rendered").pixels;
    }
    entries.push_back(SheetEntry{caption, pixels});
  }
  WriteOutput(o.output, ContactSheetPng(entries, layout));
}

void Schema(const Options& o) { WriteOutput(o.output, DescriptionSchema().dump(2) + "\n"); }

void Cups(const std::string& queue, bool enable) {
  for (const std::string& line : enable ? EnableQueue(queue) : DisableQueue(queue)) std::cout << line << '\n';
}

void PrintError(const std::string& message) {
  std::cerr << "wmark-job: " << message << '\n';
}

// The parser's complaint as one line in this tool's words, and where the
// options are listed.
int UsageFailure(const CLI::App& app, const CLI::ParseError& error) {
  const CLI::App* command = &app;
  for (const CLI::App* sub : app.get_subcommands()) command = sub;
  const std::string name = command == &app ? "wmark-job" : command->get_name();
  std::string line = error.what();
  std::replace(line.begin(), line.end(), '\n', ' ');
  const std::string option = line.substr(0, line.find(':'));
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr && !command->remaining().empty()) {
    const std::string extra = command->remaining().front();
    line = extra.starts_with('-') ? ShownPath(extra) + " is not an option of " + name
                                  : ShownPath(extra) + " is one argument more than " + name + " takes";
  } else if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr && line.find("missing") != std::string::npos) {
    line = option + " needs a value";
  } else if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr && line.find("At Most") != std::string::npos) {
    line = option + " is given more than once";
  } else if (command == &app && dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
    std::string list;
    for (const CLI::App* sub : app.get_subcommands({})) list += (list.empty() ? "" : ", ") + sub->get_name();
    line = "no command given; the commands are " + list;
  } else if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr && line.ends_with(" is required")) {
    line = name + " needs " + line.substr(0, line.size() - std::string_view(" is required").size());
  }
  PrintError(line + " (see " + (command == &app ? "wmark-job --help" : "wmark-job " + name + " --help") + ")");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Make, read and explain wmark job records; draw them as pictures or onto a page; turn wmark's "
               "output bitmaps into PNG or BMP.",
               "wmark-job"};
  app.require_subcommand(1);
  app.footer(kExitCodes);
  app.set_version_flag("--version", "wmark-job " WMARK_VERSION);
  Options o;
  auto footer = [](CLI::App* command, const std::string& text = {}) {
    command->footer(text.empty() ? std::string(kExitCodes) : text + "\n\n" + kExitCodes);
  };

  CLI::App* make = app.add_subcommand("make", "Write a job record from a JSON description.");
  make->add_option("JOB.json", o.input, "the job description ('-' for standard input)")->required();
  make->add_option("-o,--output", o.output, "the job record to write ('-' for standard output)")->required();
  footer(make, FieldsTable());

  CLI::App* show = app.add_subcommand("show", "Print a job record as its JSON description, every field filled in.");
  show->add_option("JOB", o.input, "a job record (or a JSON description, made first; '-' for standard input)")
      ->required();
  show->add_option("-o,--output", o.output, "where to write the JSON (default: standard output)");
  footer(show);

  CLI::App* render = app.add_subcommand("render", "Draw a job as a picture: PNG, BMP or wmark's output bitmap.");
  render->add_option("JOB", o.input, "a job record, or a JSON description ('-' for standard input)")->required();
  render->add_option("-o,--output", o.output, "the picture to write; .png, .bmp or .dib picks its kind ('-': PNG)")
      ->required();
  render->add_option("--format", o.format, "png, bmp or dib, whatever the output's name");
  footer(render);

  CLI::App* stamp =
      app.add_subcommand("stamp", "Draw a job onto a page image (PNG) or onto every page of a PDF, by multiplying.");
  stamp->add_option("PAGE", o.page,
                    "a PNG page image (8 or 16 bits, grey or RGB, with or without alpha) or a PDF ('-' for standard "
                    "input)")
      ->required();
  stamp->add_option("JOB", o.input,
                    "a job record, or a JSON description; on a PNG without page_px and canvas_px they are the "
                    "page's size, on a PDF each page's")
      ->required();
  stamp->add_option("-o,--output", o.output, "the PNG or PDF to write ('-' for standard output)")->required();
  stamp->add_option("--opacity", o.opacity, "0..1: page x (1 - A x (1 - watermark / 255)) per channel")
      ->type_name("A")
      ->capture_default_str();
  stamp->add_option("--dpi", o.dpi,
                    "the resolution the watermark is drawn at (default: a PNG's pHYs, else the job's; on a PDF the "
                    "job's)")
      ->type_name("N");
  stamp->add_flag("--under", o.under, "on a PDF, draw the watermark under the page's content instead of over it");
  const std::string megapixels = "pages above this many million pixels are refused before they are decoded";
  stamp->add_option("--max-megapixels", o.maxMegapixels, megapixels)->type_name("N")->capture_default_str();
  footer(stamp, "White leaves the page as it was. On a PNG the alpha channel and the bit depth are kept, a grey\n"
                "page becomes RGB. On a PDF each page's visible box (CropBox, else MediaBox) at the resolution\n"
                "is the canvas and its /Rotate the orientation; the content is kept as it is, and the watermark\n"
                "is an image multiplied into it, one image for the pages of one size.");

  CLI::App* png = app.add_subcommand("png", "Convert wmark's output bitmap to a PNG.");
  png->add_option("OUT.dib", o.input, "wmark's output ('-' for standard input)")->required();
  png->add_option("-o,--output", o.output, "the PNG to write ('-' for standard output)")->required();
  footer(png);

  CLI::App* bmp = app.add_subcommand("bmp", "Convert wmark's output bitmap to a .bmp file any viewer opens.");
  bmp->add_option("OUT.dib", o.input, "wmark's output ('-' for standard input)")->required();
  bmp->add_option("-o,--output", o.output, "the .bmp to write ('-' for standard output)")->required();
  footer(bmp);

  CLI::App* explain = app.add_subcommand("explain", "Render a job in-process and print what the renderer computed.");
  explain->add_option("JOB", o.input, "a job record, or a JSON description ('-' for standard input)")->required();
  explain->add_flag("--json", o.json, "print JSON instead of text");
  explain->add_option("--dib", o.dib,
                      "keep the rendered output bitmap in this file ('-': standard output, the report then goes to "
                      "standard error)");
  footer(explain);

  CLI::App* sheet = app.add_subcommand("sheet", "Shrink pictures and jobs into a captioned PNG contact sheet.");
  sheet->add_option("FILE", o.inputs,
                    "wmark outputs, PNGs, job records or JSON descriptions (rendered); each caption is its file name")
      ->required();
  sheet->add_option("-o,--output", o.output, "the PNG to write ('-' for standard output)")->required();
  sheet->add_option("--columns", o.columns, "thumbnails per row")->type_name("N")->capture_default_str();
  sheet->add_option("--cell", o.cell, "side of each thumbnail's square, in pixels")->type_name("PX")->capture_default_str();
  sheet->add_option("--max-megapixels", o.maxMegapixels, megapixels)->type_name("N")->capture_default_str();
  footer(sheet);

  CLI::App* schema = app.add_subcommand("schema", "Print the JSON Schema of job descriptions, for editors.");
  schema->add_option("-o,--output", o.output, "where to write it (default: standard output)");
  footer(schema);

  CLI::App* cups = app.add_subcommand("cups", "Put the print filter wmarkpdf into a print queue, or take it out.");
  cups->require_subcommand(1);
  std::string queue;
  CLI::App* enable = cups->add_subcommand("enable", "Watermark the queue's jobs: wmarkpdf goes into its PPD.");
  enable->add_option("QUEUE", queue, "the print queue (the server is CUPS_SERVER's, else the local one)")->required();
  CLI::App* disable = cups->add_subcommand("disable", "Take wmarkpdf out of the queue's PPD again.");
  disable->add_option("QUEUE", queue, "the print queue")->required();
  footer(cups, "wmarkpdf(8) tells where the filter goes and which descriptions it draws.");

  ServeOptions serveOptions;
  CLI::App* serve = AddServeCommand(app, serveOptions, kExitCodes);

  if (argc < 2) {
    std::cerr << app.help();
    return 2;
  }
  // A first word that is no command is named, with the nearest command.
  if (const std::string first = argv[1]; !first.starts_with('-')) {
    std::vector<std::string> names;
    for (const CLI::App* command : app.get_subcommands({})) names.push_back(command->get_name());
    if (std::find(names.begin(), names.end(), first) == names.end()) {
      const std::vector<std::string_view> known(names.begin(), names.end());
      const std::string nearest = NearestName(first, known);
      std::string list;
      for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
      PrintError("unknown command \"" + first + "\"" + (nearest.empty() ? "" : " (did you mean \"" + nearest + "\"?)") +
                 "; the commands are " + list);
      return 2;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help);
  } catch (const CLI::CallForAllHelp& help) {
    return app.exit(help);
  } catch (const CLI::CallForVersion& version) {
    return app.exit(version);
  } catch (const CLI::ParseError& error) {
    return UsageFailure(app, error);
  }

  try {
    if (make->parsed()) Make(o);
    if (show->parsed()) Show(o);
    if (render->parsed()) Render(o);
    if (stamp->parsed()) Stamp(o);
    if (png->parsed()) Convert(o, true);
    if (bmp->parsed()) Convert(o, false);
    if (explain->parsed()) Explain(o);
    if (sheet->parsed()) ContactSheet(o);
    if (schema->parsed()) Schema(o);
    if (enable->parsed() || disable->parsed()) Cups(queue, enable->parsed());
    if (serve->parsed()) ServeDesignPage(serveOptions);
  } catch (const UsageError& error) {
    PrintError(error.what());
    return 2;
  } catch (const DescriptionError& error) {
    for (const std::string& line : error.lines()) PrintError(line);
    return 2;
  } catch (const FileError& error) {
    PrintError(error.what());
    return 1;
  } catch (const std::bad_alloc&) {
    PrintError("out of memory");
    return 1;
  }
  return 0;
}
