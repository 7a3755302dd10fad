// wmark-job stamp, started for each watermark of a job with a fixed
// argument list (no shell): the document in, the description, the stamped
// document out.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace wmark::print {

// The wmark-job that stamps: WMARK_JOB_PROGRAM when cupsd's SetEnv gives
// one (a test server points it at a build tree), else the one installed
// beside this filter, found from this program's own place.
[[nodiscard]] std::filesystem::path StampProgram();

// Runs `program stamp IN DESCRIPTION -o OUT --dpi DPI [--opacity X]
// [--pages PAGES] [--under]` and
// waits for it. Throws FilterError with what it wrote on standard error
// when it fails; returns its standard error (notes) when it succeeds.
std::string StampDocument(const std::filesystem::path& program, const std::filesystem::path& in,
                          const std::filesystem::path& description, const std::filesystem::path& out, int dpi,
                          std::optional<double> opacity, const std::string& pages = "all", bool under = false);

// A job that is cancelled (cupsd sends SIGTERM) stops the running stamp and
// fails; called once at start.
void StopStampOnTerminate();
[[nodiscard]] bool Terminated();

}  // namespace wmark::print
