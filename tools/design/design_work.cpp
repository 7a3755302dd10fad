#include "design/design_work.h"

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <future>
#include <set>

#include "common/errors.h"
#include "common/quoting.h"
#include "common/tool_files.h"
#include "common/wmark_program.h"
#include "pdf/pdf_stamp.h"
#include "common/output_bitmap.h"
#include "pictures/dib_file.h"
#include "common/file_kinds.h"
#include "print/print_watermarks.h"
#include "explain/explain_job.h"

namespace wmark::design {
namespace {

namespace fs = std::filesystem;
using job_tool::FileError;

[[noreturn]] void Refuse(const std::string& field, const std::string& line) {
  throw Refused({Refusal{field, line}});
}

// A value as a refusal shows it: its JSON, on one line.
std::string Shown(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// The sheet sizes in whole pixels, rounded as the record's default A4 page
// is (210 x 297 mm; Letter is 8.5 x 11 in).
int Millimetres(int tenths, int dpi) { return static_cast<int>((static_cast<std::int64_t>(tenths) * dpi + 127) / 254); }

// The first page's geometry of a PDF at `dpi`, as the PDF stamp finds it
// for that page: it is asked for the canvases before it draws any, and
// stopped at the first.
struct FirstCanvasFound {};
job_tool::PdfPageCanvas FirstPageCanvas(std::string_view document, const std::string& name, int dpi) {
  std::optional<job_tool::PdfPageCanvas> first;
  const job_tool::MadeJob stand_in = job_tool::JobFromJson(Json{{"page_px", {{"width", 1}, {"height", 1}}}});
  job_tool::PdfStampSettings settings;
  settings.dpi = dpi;
  job_tool::TemporaryFile unused("wmark-design-pdf");
  try {
    (void)job_tool::StampPdf(
        document, name, stand_in.job, settings,
        [&](const job_tool::PdfPageCanvas& canvas, int) {
          first = canvas;
          throw FirstCanvasFound{};
        },
        unused.path().string());
  } catch (const FirstCanvasFound&) {
  }
  if (!first) throw FileError(name + " has no page to draw on");
  return *first;
}

job_tool::PageImage WhitePage(int width, int height) {
  job_tool::PageImage page;
  page.format.width = width;
  page.format.height = height;
  page.format.channels = 3;
  page.format.bitDepth = 8;
  page.samples.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, 0xFF);
  return page;
}

// A file's bytes written whole into the folder under a name the filter
// never reads, then linked (or, when replacing, renamed) to `path`: the
// filter reads either the old description or the new one, whole.
void WriteWhole(const fs::path& path, const std::string& bytes, bool replace) {
  std::string scratch = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(scratch.data());
  if (fd < 0) throw FileError("cannot write in " + path.parent_path().string() + ": " + std::strerror(errno));
  std::string problem;
  for (std::size_t done = 0; done < bytes.size() && problem.empty();) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) problem = std::strerror(errno);
    if (wrote > 0) done += static_cast<std::size_t>(wrote);
  }
  // The filter reads descriptions that only their owner may write.
  if (problem.empty() && ::fchmod(fd, 0644) != 0) problem = std::strerror(errno);
  if (problem.empty() && ::fsync(fd) != 0) problem = std::strerror(errno);
  if (::close(fd) != 0 && problem.empty()) problem = std::strerror(errno);
  if (problem.empty()) {
    if (replace) {
      if (::rename(scratch.c_str(), path.c_str()) != 0) problem = std::strerror(errno);
    } else if (::link(scratch.c_str(), path.c_str()) != 0) {
      const int error = errno;
      ::unlink(scratch.c_str());
      if (error == EEXIST) {
        Refuse("name", "name: " + path.filename().string() + " exists already in " + path.parent_path().string() +
                           "; tick \"Replace\" to save over it");
      }
      problem = std::strerror(error);
    } else {
      ::unlink(scratch.c_str());
    }
  }
  if (!problem.empty()) {
    ::unlink(scratch.c_str());
    throw FileError("cannot write " + path.string() + ": " + problem);
  }
  if (const int folder = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); folder >= 0) {
    (void)::fsync(folder);
    ::close(folder);
  }
}

// Makes the folder and those above it that are missing, each rwxr-xr-x
// whatever the umask: the filter refuses a folder others may write.
void MakeFolders(const fs::path& folder) {
  if (fs::is_directory(folder)) return;
  MakeFolders(folder.parent_path());
  if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
    throw FileError("cannot make the folder " + folder.string() + ": " + std::strerror(errno));
  }
  (void)::chmod(folder.c_str(), 0755);
}

}  // namespace

Refused::Refused(std::vector<Refusal> refusals)
    : std::runtime_error(refusals.empty() ? std::string() : refusals.front().line), refusals_(std::move(refusals)) {}

std::string FieldOfLine(const std::string& line) {
  const std::size_t colon = line.find(": ");
  if (colon == std::string::npos || colon == 0) return {};
  const std::string words = line.substr(0, colon);
  const bool named = std::all_of(words.begin(), words.end(), [](unsigned char c) {
    return std::islower(c) || std::isdigit(c) || c == '_' || c == '.';
  });
  return named ? words : std::string();
}

DroppedPage ReadDroppedPage(std::string bytes, const std::string& name) {
  DroppedPage page;
  page.name = name;
  const job_tool::FileKind kind = job_tool::KindOfFile(bytes);
  try {
    if (kind == job_tool::FileKind::kPng) {
      const job_tool::PageFormat format = job_tool::ReadPageFormat(bytes, name);
      job_tool::RequirePixelLimit(format.width, format.height, kMostPreviewMegapixels, name);
      page.image = job_tool::ReadPage(bytes, name);
    } else if (kind == job_tool::FileKind::kPdf) {
      (void)FirstPageCanvas(bytes, name, 72);
      page.pdf = true;
      page.document = std::move(bytes);
    } else {
      Refuse("page", name + " is " + (bytes.empty() ? std::string("empty") : job_tool::KindText(kind, bytes)) +
                         ", not a PNG page or a PDF");
    }
  } catch (const FileError& error) {
    Refuse("page", error.what());
  }
  return page;
}

SplitDescription SplitOpacity(const Json& description) {
  if (!description.is_object()) {
    Refuse("", "the job description is not a JSON object of fields, e.g. {\"text\": \"DRAFT\"}");
  }
  SplitDescription split{description, 1};
  if (auto opacity = split.record.find("opacity"); opacity != split.record.end()) {
    if (!opacity->is_number() || !(opacity->get<double>() >= 0.0 && opacity->get<double>() <= 1.0)) {
      Refuse("opacity", "opacity: " + Shown(*opacity) + " is not a number 0..1");
    }
    split.opacity = opacity->get<double>();
    split.record.erase(opacity);
  }
  return split;
}

namespace {

job_tool::MadeJob MadeOrRefused(const Json& record, const std::vector<Refusal>& before = {}) {
  try {
    return job_tool::JobFromJson(record);
  } catch (const job_tool::DescriptionError& error) {
    std::vector<Refusal> refusals = before;
    for (const std::string& line : error.lines()) refusals.push_back({FieldOfLine(line), line});
    throw Refused(std::move(refusals));
  }
}

// Every line at once: the opacity's and the record's.
SplitDescription CheckedSplit(const Json& description) {
  std::vector<Refusal> opacity;
  SplitDescription split{description, 1};
  try {
    split = SplitOpacity(description);
  } catch (const Refused& refused) {
    if (!description.is_object()) throw;
    opacity = refused.refusals();
    split.record = description;
    split.record.erase("opacity");
  }
  (void)MadeOrRefused(split.record, opacity);
  if (!opacity.empty()) throw Refused(opacity);
  return split;
}

}  // namespace

void CheckDescription(const Json& description) { (void)CheckedSplit(description); }

Preview DrawPreview(const Json& description, const PreviewPage& page, const fs::path& wmark) {
  Preview preview;
  const SplitDescription split = CheckedSplit(description);
  if (page.dpi < kLeastDpi || page.dpi > kMostDpi) {
    Refuse("dpi", "dpi: " + std::to_string(page.dpi) + " is not a whole number " + std::to_string(kLeastDpi) + ".." +
                      std::to_string(kMostDpi));
  }
  Json drawn = split.record;
  for (const char* field : {"page_px", "canvas_px", "resolution_dpi", "orientation"}) {
    if (drawn.contains(field)) {
      preview.notes.push_back(std::string(field) +
                              " is the preview page's here, and each printed page's own; the description's is not used");
      drawn.erase(field);
    }
  }
  int dpi = page.dpi;
  int width = 0;   // the page as stored in the record
  int height = 0;
  int orientation = 0;
  std::string kind;
  if (page.dropped && !page.dropped->pdf) {
    width = page.dropped->image.format.width;
    height = page.dropped->image.format.height;
    if (page.dropped->image.format.dpi > 0) dpi = page.dropped->image.format.dpi;
    kind = page.dropped->name;
  } else if (page.dropped) {
    try {
      const job_tool::PdfPageCanvas canvas = FirstPageCanvas(page.dropped->document, page.dropped->name, dpi);
      width = canvas.widthPx;
      height = canvas.heightPx;
      orientation = canvas.orientation;
    } catch (const FileError& error) {
      Refuse("page", error.what());
    }
    kind = page.dropped->name + ", page 1 (its size and turn; its content is not drawn here)";
  } else {
    width = page.letter ? static_cast<int>((17 * static_cast<std::int64_t>(dpi) + 1) / 2) : Millimetres(2100, dpi);
    height = page.letter ? 11 * dpi : Millimetres(2970, dpi);
    if (page.landscape) std::swap(width, height);
    kind = std::string(page.letter ? "Letter" : "A4") + (page.landscape ? " landscape" : " portrait");
  }
  const bool turned = orientation == 1 || orientation == 3;
  const int shownWidth = turned ? height : width;
  const int shownHeight = turned ? width : height;
  preview.pageText = kind + ", " + std::to_string(dpi) + " dpi, " + std::to_string(shownWidth) + " x " +
                     std::to_string(shownHeight) + " px";
  try {
    job_tool::RequirePixelLimit(shownWidth, shownHeight, kMostPreviewMegapixels, "the preview page at " +
                                                                                     std::to_string(dpi) + " dpi");
  } catch (const FileError& error) {
    Refuse("dpi", error.what());
  }
  drawn["resolution_dpi"] = dpi;
  drawn["page_px"] = {{"width", width}, {"height", height}};
  drawn["canvas_px"] = {{"width", width}, {"height", height}};
  if (orientation != 0) drawn["orientation"] = orientation;
  const job_tool::MadeJob made = MadeOrRefused(drawn);
  for (const std::string& note : made.notes) preview.notes.push_back(note);

  // The layout is the renderer's own, traced in this process while the
  // wmark program draws the bitmap.
  auto explained = std::async(std::launch::async, [&] {
    job_tool::TemporaryFile output("wmark-design-explain");
    return job_tool::ExplainJob(made.job, output.path());
  });
  std::unique_ptr<job_tool::WmarkBitmap> bitmap;
  try {
    bitmap = job_tool::BitmapFromWmark(wmark, made.job, "the preview");
  } catch (...) {
    explained.wait();
    throw;
  }
  const job_tool::DibFile dib = job_tool::ReadDib(bitmap->bytes(), "the preview");
  const job_tool::PageImage under = page.dropped && !page.dropped->pdf ? job_tool::PageImage{} : WhitePage(shownWidth, shownHeight);
  const job_tool::PageImage& sheet = page.dropped && !page.dropped->pdf ? page.dropped->image : under;
  preview.png = job_tool::PngFromPage(job_tool::StampPage(sheet, dib.pixels, split.opacity));
  preview.width = shownWidth;
  preview.height = shownHeight;
  const job_tool::Explanation explanation = explained.get();
  preview.layout = job_tool::ExplanationText(explanation);
  preview.layoutJson = job_tool::ExplanationJson(explanation);
  if (split.opacity != 1) drawn["opacity"] = split.opacity;
  preview.drawn = std::move(drawn);
  return preview;
}

std::vector<std::string> InstalledFamilies() {
  std::set<std::string> families;
  // A configuration of its own, released here: fontconfig's default one
  // would stay loaded beside the renderer's for the life of the process.
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) return {};
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  if (FcFontSet* set = FcFontList(config, pattern, objects)) {
    for (int i = 0; i < set->nfont; ++i) {
      FcChar8* family = nullptr;
      // The first name is the family's own; the others are translations.
      if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch && family) {
        families.insert(reinterpret_cast<const char*>(family));
      }
    }
    FcFontSetDestroy(set);
  }
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  FcConfigDestroy(config);
  return {families.begin(), families.end()};
}

fs::path ConfigFolder() {
  if (const char* folder = std::getenv("WMARK_CONFIG_DIR"); folder && *folder) return folder;
  return WMARK_DESIGN_CONFIG_DIR;
}

SaveState SaveStateOf(const fs::path& configFolder) {
  SaveState state;
  state.jobs = configFolder / "jobs";
  // The nearest folder that exists is where the first file is made.
  fs::path existing = state.jobs;
  std::error_code error;
  while (!existing.empty() && !fs::exists(existing, error) && existing != existing.parent_path()) {
    existing = existing.parent_path();
  }
  state.writable = ::access(existing.c_str(), W_OK) == 0;
  if (!state.writable) {
    state.why = existing.string() + " cannot be written by this user (" + std::strerror(errno) +
                "); run wmark-job serve as root to save, or download the description";
  }
  for (fs::directory_iterator it(state.jobs, error), end; !error && it != end; it.increment(error)) {
    const std::string file = it->path().filename().string();
    if (file.size() > 5 && file.ends_with(".json") && print::IsDescriptionName(file.substr(0, file.size() - 5))) {
      state.names.push_back(file.substr(0, file.size() - 5));
    }
  }
  std::sort(state.names.begin(), state.names.end());
  return state;
}

Saved SaveDescription(const fs::path& configFolder, const std::string& name, const Json& description, bool replace) {
  std::vector<Refusal> refusals;
  if (!print::IsDescriptionName(name)) {
    refusals.push_back({"name", "name: " + Shown(Json(name)) +
                                    " is not a description name: a name is letters, digits, '.', '_' and '-', "
                                    "never a path"});
  }
  try {
    CheckDescription(description);
  } catch (const Refused& refused) {
    refusals.insert(refusals.end(), refused.refusals().begin(), refused.refusals().end());
  }
  if (!refusals.empty()) throw Refused(std::move(refusals));
  const fs::path jobs = configFolder / "jobs";
  MakeFolders(jobs);
  Saved saved{jobs / (name + ".json"), false};
  std::error_code error;
  saved.replaced = fs::exists(fs::symlink_status(saved.path, error));
  WriteWhole(saved.path, description.dump(2, ' ', false, Json::error_handler_t::strict) + "\n", replace);
  return saved;
}

}  // namespace wmark::design
