// wmark-job sheet: pictures and jobs shrunk into a captioned PNG contact sheet.
#include "wmark-job/commands.h"

#include <filesystem>
#include "common/render_job.h"
#include "common/tool_files.h"
#include "pictures/contact_sheet.h"
#include "pictures/dib_file.h"
#include "pictures/output_names.h"
#include "pictures/page_image.h"

namespace wmark::job_tool {

// Output bitmaps as they are, PNGs as a viewer shows them, and jobs (records
// or descriptions) rendered first; each captioned with its file name.
void RunSheet(const Options& o) {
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

}  // namespace wmark::job_tool
