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
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>

#include "print/print_job.h"
#include "print/print_watermarks.h"
#include "print/stamp_run.h"

namespace {

namespace fs = std::filesystem;
using namespace wmark::print;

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

// A private folder for the job's files, removed on every way out.
class WorkFolder {
 public:
  WorkFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/wmarkpdf-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw FilterError("cannot make a temporary folder in " + fs::path(pattern).parent_path().string() + ": " +
                        std::strerror(errno));
    }
    path_ = pattern;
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
      if (put < 0) throw FilterError("cannot write " + what + ": " + std::strerror(errno));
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

void WriteText(const fs::path& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    if (fd >= 0) ::close(fd);
    throw FilterError("cannot write " + path.string() + ": " + std::strerror(errno));
  }
  ::close(fd);
}

fs::path ConfigurationFolder() {
  if (const char* folder = std::getenv("WMARK_CONFIG_DIR"); folder && *folder) return folder;
  return WMARKPDF_CONFIG_DIR;
}

int Run(int argc, char** argv) {
  const PrintJob job = PrintJobFromArguments(argc, argv);
  const std::vector<PrintWatermark> watermarks = WatermarksForJob(job, ConfigurationFolder(), std::time(nullptr));
  WorkFolder work;

  fs::path document;
  if (job.file) {
    document = *job.file;
  } else {
    document = work.path() / "document.pdf";
    const int fd = ::open(document.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw FilterError("cannot keep the document: " + std::string(std::strerror(errno)));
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
  const fs::path program = StampProgram();
  fs::path current = document;
  int step = 0;
  for (const PrintWatermark& watermark : watermarks) {
    ++step;
    const fs::path description = work.path() / ("watermark-" + std::to_string(step) + ".json");
    const fs::path stamped = work.path() / ("stamped-" + std::to_string(step) + ".pdf");
    WriteText(description, watermark.description.dump());
    Message("DEBUG", watermark.origin + ": " + watermark.description.dump());
    const std::string notes = StampDocument(program, current, description, stamped, resolution.dpi, watermark.opacity,
                                            watermark.pages, watermark.under);
    if (!notes.empty()) Message("DEBUG", notes);
    Message("INFO", "watermark of " + watermark.origin + " drawn at " + std::to_string(resolution.dpi) + " dpi (" +
                        resolution.source + ")");
    current = stamped;
  }
  CopyFile(current, STDOUT_FILENO, "the stamped document");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  StopStampOnTerminate();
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
