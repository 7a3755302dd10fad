#include "print/render_program.h"

#include <signal.h>

#include <cstdlib>
#include <system_error>

#include "print/print_job.h"

namespace wmark::print {

namespace fs = std::filesystem;

void PrepareSignals() { ::signal(SIGPIPE, SIG_IGN); }

fs::path RenderProgram() {
  if (const char* program = std::getenv("WMARK_PROGRAM"); program && *program) return program;
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) throw FilterError("cannot find this filter's own file to find wmark beside it");
  return (self.parent_path() / WMARKPDF_RENDER_PROGRAM).lexically_normal();
}

}  // namespace wmark::print
