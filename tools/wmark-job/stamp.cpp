// wmark-job stamp: a job drawn onto a page image (PNG) or onto every page of a PDF.
#include "wmark-job/commands.h"

#include <cstdint>
#include "common/limits.h"
#include "common/render_job.h"
#include "common/tool_files.h"
#include "pdf/canvas_limits.h"
#include "pdf/pdf_stamp.h"
#include "pictures/dib_file.h"
#include "pictures/output_names.h"
#include "pictures/page_image.h"

namespace wmark::job_tool {


// The page must fit the memory this process can still have: its samples,
// the stamped copy, the watermark's bitmap and the encoded result. Told
// before any of them is made, so that a page too large is refused whole.
void RequireMemoryFor(const PageFormat& page, const std::string& name) {
  const std::uint64_t pixels = static_cast<std::uint64_t>(page.width) * static_cast<std::uint64_t>(page.height);
  const std::uint64_t stamped = pixels * (page.HasAlpha() ? 4u : 3u) * static_cast<std::uint64_t>(page.bitDepth / 8);
  const std::uint64_t bitmap = OutputBitmapBytes(static_cast<std::uint64_t>(page.width), static_cast<std::uint64_t>(page.height));
  RequireMemory(page.SampleBytes() + 2 * stamped + bitmap,
                name + " is " + std::to_string(page.width) + " x " + std::to_string(page.height) + " px at " +
                    std::to_string(page.bitDepth) + " bits: stamping it");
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
    std::vector<std::string> notes;
    PrepareForPdfPages(&description, given.dpi, &notes);
    for (const std::string& note : notes) Note(DisplayName(o.input) + ": " + note);
  });
  if (given.dpi > 0) SetJobResolution(&job, given.dpi);
  PdfStampSettings settings;
  settings.dpi = JobResolution(&job);
  settings.opacity = given.opacity;
  settings.under = o.under;
  if (!o.pages.empty()) settings.pages = PageSelection::Parse(o.pages);
  if (settings.dpi <= 0) {
    throw DescriptionError(DisplayName(o.input) + ": the resolution is " + std::to_string(settings.dpi) +
                           " dpi, which draws no page; give --dpi");
  }
  // Each canvas within the pixel limit, and within the memory this process
  // can still have: the bitmap wmark writes for it is read whole.
  auto requireCanvas = [&](const PdfPageCanvas& canvas, int pageNumber) {
    RequireStampCanvas(canvas, pageNumber, settings.dpi, given.maxMegapixels, documentName);
  };
  for (const std::string& note : StampPdf(documentBytes, documentName, job, settings, requireCanvas, o.output)) Note(note);
}

void RunStamp(const Options& o) {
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
  if (!o.pages.empty()) throw UsageError("--pages takes PDF pages: a PNG page is one page");
  const PageFormat format = ReadPageFormat(pageBytes, pageName);
  RequirePixelLimit(format.width, format.height, maxMegapixels, pageName);
  const std::string pageSize = std::to_string(format.width) + " x " + std::to_string(format.height) + " px";
  if (format.width > kCanvasMostPx || format.height > kCanvasMostPx) {
    throw FileError(pageName + " is " + pageSize + "; the watermark's canvas is " + std::to_string(kCanvasMostPx) +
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

}  // namespace wmark::job_tool
