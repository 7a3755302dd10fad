// The wmark program run as its caller runs it: `wmark JOB OUT`, one process
// per record, the bitmap read back from OUT. stamp draws a PDF's watermarks
// this way, so that what lands on the page is what wmark itself wrote.
#pragma once

#include <filesystem>
#include <string>

#include "job/watermark_job.h"

namespace wmark::job_tool {

// The wmark beside this program: bin/wmark in an installed tree, and in the
// build tree the link the build puts beside wmark-job. Throws FileError when
// there is none.
[[nodiscard]] std::filesystem::path WmarkProgram();

// Writes `job` to a temporary file, runs `program JOB OUT` with its standard
// streams on /dev/null and returns the bytes of OUT, checked as an output
// bitmap. The temporary files are gone when it returns. Throws FileError
// naming `name` when wmark does not start, ends by a signal or with an exit
// code other than 0, or writes no bitmap.
[[nodiscard]] std::string BitmapFromWmark(const std::filesystem::path& program, const WatermarkJob& job,
                                          const std::string& name);

}  // namespace wmark::job_tool
