// wmarkpdf: the print system's filter that puts watermarks on a job's PDF
// pages. cupsd starts it after the pages are laid out as they will print
// (page ranges, number-up, scaling, orientation) and before the printer's
// driver; wmark-job cups enable puts it there in a queue's PPD, and
// wmarkpdf(8) says why there.
//
// Arguments: job-id user title copies options [file]; the PDF comes in the
// file or on standard input and goes out on standard output, stamped once
// for each watermark the job asks for or its queue demands, at the printer's
// resolution. Messages go to standard error as the print system reads them
// (ERROR:, INFO:, DEBUG:). Exit status 0: the document went out, watermarked
// as asked (or unchanged when nothing was asked); 1: the job fails, and
// nothing was written to standard output.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>

#include "print/mark_check.h"
#include "print/print_job.h"
#include "print/print_watermarks.h"
#include "print/render_program.h"
#include "pdf/canvas_limits.h"
#include "pdf/pdf_stamp.h"
#include "pictures/page_image.h"
#include "record/job_json.h"

namespace {

namespace fs = std::filesystem;
using namespace wmark::print;
namespace job_tool = wmark::job_tool;

// One write per line: the filters of a job share cupsd's message pipe, and
// a line written in parts can be split by another filter's line.
void Message(const char* level, const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const std::string whole = std::string(level) + ": wmarkpdf: " + line + "\n";
    for (std::size_t done = 0; done < whole.size();) {
      const ssize_t put = ::write(STDERR_FILENO, whole.data() + done, whole.size() - done);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) break;
      done += static_cast<std::size_t>(put);
    }
  }
}

// The folder the print system gives the job's files (cupsd's TempDir), as
// TMPDIR was when the filter started: the work folder takes TMPDIR's place
// for the programs it starts.
const fs::path& TemporaryRoot() {
  static const fs::path root = [] {
    const char* tmp = std::getenv("TMPDIR");
    return fs::path(tmp && *tmp ? tmp : "/tmp");
  }();
  return root;
}

constexpr std::string_view kWorkPrefix = "wmarkpdf-";

// The folders of filters that were killed before they could remove their
// own: wmarkpdf-PID-XXXXXX of a process that is gone.
void RemoveLeftovers(const fs::path& root) {
  std::error_code error;
  for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(kWorkPrefix)) continue;
    const long pid = std::strtol(name.c_str() + kWorkPrefix.size(), nullptr, 10);
    if (pid <= 0 || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)) {
      std::error_code ignored;
      fs::remove_all(it->path(), ignored);
    }
  }
}

// A private folder for the job's files, removed on every way out, and by
// the next run when this one is killed. Every file of the job, those of
// the programs it starts included (TMPDIR points here), is in it.
class WorkFolder {
 public:
  WorkFolder() {
    const fs::path root = TemporaryRoot();
    RemoveLeftovers(root);
    std::string pattern = (root / (std::string(kWorkPrefix) + std::to_string(::getpid()) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw FilterError("cannot make a folder in the temporary folder " + root.string() + ": " + std::strerror(errno));
    }
    path_ = pattern;
    ::setenv("TMPDIR", path_.c_str(), 1);
  }
  ~WorkFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  [[nodiscard]] const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A write that failed for want of room names the temporary folder.
std::string WriteFailure(const std::string& what, int error) {
  if (error == ENOSPC || error == EDQUOT) {
    return "cannot write " + what + ": the temporary folder " + TemporaryRoot().string() +
           " is full (" + std::strerror(error) + ")";
  }
  return "cannot write " + what + ": " + std::strerror(error);
}

// Whether the folder has room for `bytes` more: asked of the file system
// itself, by reserving them in a file that is removed again.
bool HasRoom(const fs::path& folder, std::uintmax_t bytes) {
  const fs::path probe = folder / "room";
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return errno != ENOSPC && errno != EDQUOT;
  const int reserved = ::posix_fallocate(fd, 0, static_cast<off_t>(bytes));
  ::close(fd);
  ::unlink(probe.c_str());
  return reserved != ENOSPC && reserved != EDQUOT;
}

// Copies everything from one descriptor to another.
void Copy(int from, int to, const std::string& what) {
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(from, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw FilterError("cannot read " + what + ": " + std::strerror(errno));
    if (got == 0) return;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(to, buffer + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) throw FilterError(WriteFailure(what, errno));
      done += put;
    }
  }
}

void CopyFile(const fs::path& from, int to, const std::string& what) {
  const int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw FilterError("cannot open " + what + ": " + std::strerror(errno));
  try {
    Copy(fd, to, what);
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
}

// The document whole: the stamp reads it from memory, once.
std::string ReadDocument(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw FilterError("cannot open the document: " + std::string(std::strerror(errno)));
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      ::close(fd);
      throw FilterError("cannot read the document: " + std::string(std::strerror(error)));
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
}

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

fs::path ConfigurationFolder() {
  if (const char* folder = std::getenv("WMARK_CONFIG_DIR"); folder && *folder) return folder;
  return WMARKPDF_CONFIG_DIR;
}

// The queue's words must be on every page: the facts are shortened (each
// to at most `cap` characters and an ellipsis) until the line lies on
// every canvas; a watermark that does not fit with the facts at their
// shortest, or that leaves a page without ink, fails the job.
void FitMandatory(PrintWatermark& watermark, const PrintJob& job, std::time_t now,
                  const std::vector<PageCanvas>& canvases, int dpi) {
  if (watermark.opacity && *watermark.opacity == 0.0) {
    throw FilterError(watermark.origin + " has opacity 0: it would put no ink on the pages");
  }
  auto fitsWith = [&](std::size_t cap, const PageCanvas** failing, bool* inked) {
    if (watermark.textTemplate) {
      bool cut = false;
      watermark.description["text"] = ExpandedText(*watermark.textTemplate, job, now, cut, cap);
    }
    *inked = true;
    for (const PageCanvas& canvas : canvases) {
      const MarkOnCanvas mark = CheckMark(watermark.description, canvas, dpi);
      if (!mark.onPage || !mark.inked) {
        *failing = &canvas;
        *inked = mark.inked;
        return mark.onPage;
      }
    }
    return true;
  };
  const PageCanvas* failing = nullptr;
  bool inked = true;
  const std::size_t longest = watermark.textTemplate ? LongestFact(*watermark.textTemplate, job, now) : 0;
  if (!fitsWith(longest, &failing, &inked)) {
    // The longest cap that fits, found by halving: shorter facts never make
    // the line wider.
    std::size_t low = 0;
    std::size_t high = longest;  // does not fit
    if (!fitsWith(0, &failing, &inked)) {
      throw FilterError(watermark.origin + " does not fit on " + CanvasText(*failing, dpi) +
                        " even with the job's facts cut to nothing: its own words are too wide for the page");
    }
    while (high - low > 1) {
      const std::size_t middle = low + (high - low) / 2;
      (fitsWith(middle, &failing, &inked) ? low : high) = middle;
    }
    (void)fitsWith(low, &failing, &inked);
    Message("INFO", watermark.origin + ": the job's facts were shortened to " + std::to_string(low) +
                        " characters so that its line lies on the page");
  }
  if (!inked) {
    throw FilterError(watermark.origin + " puts no ink on " + CanvasText(*failing, dpi) +
                      " (a white colour, or a text of nothing to draw?)");
  }
}

int Run(int argc, char** argv) {
  const PrintJob job = PrintJobFromArguments(argc, argv);
  const std::time_t now = std::time(nullptr);
  std::vector<PrintWatermark> watermarks = WatermarksForJob(job, ConfigurationFolder(), now);
  WorkFolder work;

  fs::path document;
  if (job.file) {
    document = *job.file;
  } else {
    document = work.path() / "document.pdf";
    const int fd = ::open(document.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw FilterError(WriteFailure("the document", errno));
    try {
      Copy(STDIN_FILENO, fd, "the document");
    } catch (...) {
      ::close(fd);
      throw;
    }
    ::close(fd);
  }
  std::error_code error;
  if (fs::file_size(document, error) == 0 || error) {
    throw FilterError("the document is empty: the filter before this one wrote no pages (see its messages)");
  }
  if (watermarks.empty()) {
    Message("INFO", "no watermark asked for; the pages go on as they are");
    CopyFile(document, STDOUT_FILENO, "the document");
    return 0;
  }

  // A job may name its document's type itself; sent as the laid-out type it
  // skips the laying out, which is what closes the page's own graphics state
  // and flattens its annotations: its content could then clip the watermark
  // away or an annotation cover it, besides its page ranges and number-up
  // going undone.
  if (SameOptionName(job.contentType, "application/vnd.cups-pdf")) {
    throw FilterError("the document was sent as application/vnd.cups-pdf, which skips the print system's laying "
                      "out of its pages; a watermarked job's PDF goes as application/pdf");
  }
  const PrinterResolution resolution = ResolutionOf(job);
  if (!resolution.note.empty()) Message("INFO", resolution.note);
  // A queue's watermark is laid out on each page size before it is stamped
  // (FitMandatory); a job's own goes as asked.
  const bool anyMandatory = std::any_of(watermarks.begin(), watermarks.end(),
                                        [](const PrintWatermark& w) { return w.mandatory; });
  const std::string bytes = ReadDocument(document);
  const std::vector<PageCanvas> canvases =
      anyMandatory ? DocumentCanvases(bytes, resolution.dpi) : std::vector<PageCanvas>{};
  for (PrintWatermark& watermark : watermarks) {
    if (!watermark.mandatory) continue;
    FitMandatory(watermark, job, now, canvases, resolution.dpi);
    if (Environment("DEVICE_URI").rfind("wmark-guard:", 0) != 0) {
      Message("WARNING", watermark.origin + " is mandatory, but the queue's device is not guarded: documents "
                         "the print system converts without this filter, and raw jobs, reach the printer "
                         "without it; run wmark-job cups enable " + job.queue + " again");
    }
  }
  // Every watermark of the job in one pass over the document, in their
  // order: the job's own first, the queue's and its class's last, over the
  // rest. Each is one wmark run per page size; the document is rewritten
  // once, straight to standard output.
  std::vector<job_tool::PdfLayer> layers;
  for (const PrintWatermark& watermark : watermarks) {
    Message("DEBUG", watermark.origin + ": " + watermark.description.dump());
    job_tool::Json description = watermark.description;
    std::vector<std::string> notes;
    job_tool::PrepareForPdfPages(&description, resolution.dpi, &notes);
    job_tool::MadeJob made = job_tool::JobFromJson(description);
    for (const std::string& note : notes) Message("DEBUG", watermark.origin + ": " + note);
    for (const std::string& note : made.notes) Message("DEBUG", watermark.origin + ": " + note);
    layers.push_back({made.job, watermark.opacity.value_or(1.0), watermark.under,
                      job_tool::PageSelection::Parse(watermark.pages)});
  }
  std::vector<std::string> notes;
  try {
    notes = job_tool::StampPdf(
        bytes, "the job's document", layers, resolution.dpi,
        [&](const job_tool::PdfPageCanvas& canvas, int pageNumber) {
          job_tool::RequireStampCanvas(canvas, pageNumber, resolution.dpi, job_tool::kDefaultMaxMegapixels,
                                       "the job's document");
        },
        "-", RenderProgram());
  } catch (const std::exception& failure) {
    // The stamp's own words for a full folder are about memory.
    if (!HasRoom(work.path(), 2 * bytes.size() + (64u << 20))) {
      throw FilterError("the temporary folder " + TemporaryRoot().string() +
                        " is full: the stamp has no room for the job's pages and their watermark");
    }
    throw FilterError(failure.what());
  }
  for (const std::string& note : notes) Message("DEBUG", note);
  // A queue's watermark is known by now to put ink on every page
  // (FitMandatory); a job's own is drawn as it asks, white or not.
  for (const PrintWatermark& watermark : watermarks) {
    Message("INFO", "watermark of " + watermark.origin + " drawn at " + std::to_string(resolution.dpi) + " dpi (" +
                        resolution.source + ")");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The job's files, the programs' included, are the job's owner's alone.
  ::umask(077);
  (void)TemporaryRoot();
  PrepareSignals();
  try {
    return Run(argc, argv);
  } catch (const FilterError& error) {
    Message("ERROR", error.what());
  } catch (const std::bad_alloc&) {
    Message("ERROR", "out of memory");
  } catch (const std::exception& error) {
    Message("ERROR", error.what());
  }
  return 1;
}
