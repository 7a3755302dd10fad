// What the design page asks of the tools, without the web server: the page a
// preview is drawn on (a sample sheet, or a page the user dropped in), the
// preview itself (the wmark program's bitmap multiplied into that page), the
// layout the renderer computed, and a description saved into the
// configuration folder where the print filter reads it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pictures/page_image.h"
#include "record/job_json.h"

namespace wmark::design {

using job_tool::Json;

// The limits the page states: what a request may carry and how large a
// canvas the preview draws.
inline constexpr std::size_t kMostRequestBytes = 256 * 1024;
inline constexpr std::size_t kMostUploadBytes = 64 * 1024 * 1024;
inline constexpr double kMostPreviewMegapixels = 40;  // A4 and Letter at 600 dpi fit
inline constexpr int kLeastDpi = 10;
inline constexpr int kMostDpi = 600;

// One line of a refusal and the field it is about ("angle", "offset_pt.x",
// "opacity", "name"; empty when it is about the whole).
struct Refusal {
  std::string field;
  std::string line;
};

// The refusals of a description, a page or a name: each line as wmark-job
// make words it.
class Refused : public std::runtime_error {
 public:
  explicit Refused(std::vector<Refusal> refusals);
  [[nodiscard]] const std::vector<Refusal>& refusals() const { return refusals_; }

 private:
  std::vector<Refusal> refusals_;
};

// The field a refusal line of the description is about: the words before
// its first colon when they name a field ("offset_pt.x: 1.5 is ...").
[[nodiscard]] std::string FieldOfLine(const std::string& line);

// A page dropped in: a PNG read whole, or the first page of a PDF, of which
// the preview draws the size and turn but not the content (no PDF page is
// rasterised here).
struct DroppedPage {
  std::string name;
  bool pdf = false;
  job_tool::PageImage image;  // a PNG's samples
  std::string document;       // a PDF's bytes
};

// Reads a dropped file; refuses what is neither a PNG nor a PDF, and a page
// beyond the preview's limits, with one line.
[[nodiscard]] DroppedPage ReadDroppedPage(std::string bytes, const std::string& name);

// Where a preview is drawn.
struct PreviewPage {
  bool letter = false;  // else A4
  bool landscape = false;
  int dpi = 100;
  const DroppedPage* dropped = nullptr;  // instead of the sample sheet
};

struct Preview {
  std::string png;     // the page with the watermark multiplied into it
  int width = 0;
  int height = 0;
  std::string pageText;  // "A4 portrait, 100 dpi, 827 x 1169 px"
  Json drawn;            // the description as wmark drew it: the page's geometry put in
  std::string layout;    // explain's report
  Json layoutJson;       // explain --json
  std::vector<std::string> notes;
};

// The watermark's opacity (a print description's field beyond the record,
// 1 when absent), and the description without it; refuses a value outside
// 0..1 in make's words.
struct SplitDescription {
  Json record;
  double opacity = 1;
};
[[nodiscard]] SplitDescription SplitOpacity(const Json& description);

// Checks the whole description as make does; throws Refused with every line.
void CheckDescription(const Json& description);

// Draws the preview: the description on the page, by the wmark program
// `wmark`, multiplied into the page at the description's opacity, and the
// renderer's layout for the same record. Throws Refused for a description
// or a page it refuses, job_tool::FileError when wmark fails.
[[nodiscard]] Preview DrawPreview(const Json& description, const PreviewPage& page,
                                  const std::filesystem::path& wmark);

// The font families fontconfig lists, sorted, each once.
[[nodiscard]] std::vector<std::string> InstalledFamilies();

// The configuration folder: WMARK_CONFIG_DIR when set, else the build's
// (the print filter's rule).
[[nodiscard]] std::filesystem::path ConfigFolder();

struct SaveState {
  std::filesystem::path jobs;  // the folder descriptions are saved in
  bool writable = false;
  std::string why;  // when not writable
  std::vector<std::string> names;  // the descriptions there now
};
[[nodiscard]] SaveState SaveStateOf(const std::filesystem::path& configFolder);

struct Saved {
  std::filesystem::path path;
  bool replaced = false;
};

// Saves `description` as jobs/NAME.json: the name as the print filter takes
// it, the description checked as make checks it, the file written whole under
// another name and then put in place, so the filter never reads part of one.
// An existing description is replaced only when `replace` is set; else
// Refused with the field "name".
[[nodiscard]] Saved SaveDescription(const std::filesystem::path& configFolder, const std::string& name,
                                    const Json& description, bool replace);

}  // namespace wmark::design
