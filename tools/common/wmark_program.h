// The wmark program run as its caller runs it: `wmark JOB OUT`, one process
// per record, the bitmap read back from OUT. stamp draws a PDF's watermarks
// this way, so that what lands on the page is what wmark itself wrote.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "job/watermark_job.h"

namespace wmark::job_tool {

// The wmark beside this program: bin/wmark in an installed tree, and in the
// build tree the link the build puts beside wmark-job. Throws FileError when
// there is none.
[[nodiscard]] std::filesystem::path WmarkProgram();

// The bytes of the bitmap wmark wrote, mapped from its file (tens of
// megabytes, read where they lie rather than copied).
class WmarkBitmap {
 public:
  WmarkBitmap(void* start, std::size_t size) : start_(start), size_(size) {}
  ~WmarkBitmap();
  WmarkBitmap(const WmarkBitmap&) = delete;
  WmarkBitmap& operator=(const WmarkBitmap&) = delete;
  [[nodiscard]] std::string_view bytes() const { return {static_cast<const char*>(start_), size_}; }

 private:
  void* start_;
  std::size_t size_;
};

// Writes `job` to a temporary file, runs `program JOB OUT` with its standard
// streams on /dev/null and returns what wmark wrote to OUT as it is, or
// nothing when it wrote no bytes. The temporary files are gone when it
// returns. Throws FileError naming `name` when wmark does not start or ends
// by a signal or with an exit code other than 0.
[[nodiscard]] std::unique_ptr<WmarkBitmap> RunWmark(const std::filesystem::path& program, const WatermarkJob& job,
                                                    const std::string& name);

// RunWmark, the bitmap checked as an output bitmap: writes `job` to a temporary file, runs `program JOB OUT` with its standard
// streams on /dev/null and returns the bitmap wmark wrote to OUT, checked as
// an output bitmap. The temporary files are gone when it returns. Throws
// FileError naming `name` when wmark does not start, ends by a signal or
// with an exit code other than 0, or writes no bitmap.
[[nodiscard]] std::unique_ptr<WmarkBitmap> BitmapFromWmark(const std::filesystem::path& program,
                                                           const WatermarkJob& job, const std::string& name);

}  // namespace wmark::job_tool
