// The wmark the filter has draw a job's watermarks, and how a cancelled job
// ends.
#pragma once

#include <filesystem>

namespace wmark::print {

// WMARK_PROGRAM when cupsd's SetEnv gives one (a test server points it at a
// build tree), else the wmark installed in bin beside this filter's
// lib/cups/filter, found from this program's own place.
[[nodiscard]] std::filesystem::path RenderProgram();

// A closed standard output (the backend gone) is an error to report, not a
// signal that ends the filter; called once at start. A cancelled job
// (cupsd's SIGTERM) ends the filter at once, and with it every render it
// started (they end with their parent).
void PrepareSignals();

}  // namespace wmark::print
