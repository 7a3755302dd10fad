// wmark-job serve: the design page's server (tools/design), run in the part
// that holds it.
#include <charconv>
#include <iostream>

#include "common/errors.h"
#include "common/quoting.h"
#include "common/wmark_program.h"
#include "design/design_server.h"
#include "design/design_work.h"
#include "wmark-job/serve_command.h"

namespace wmark::job_tool {

void RunServe(const ServeOptions& options) {
  int port = -1;
  const char* end = options.port.data() + options.port.size();
  const auto [stop, error] = std::from_chars(options.port.data(), end, port);
  if (options.port.empty() || error != std::errc() || stop != end || port < 0 || port > 65535) {
    throw UsageError("--port: " + ShownValue(options.port) + " is not a whole number 0..65535");
  }
  design::ServerSettings settings;
  settings.port = port;
  settings.wmark = WmarkProgram();
  settings.configFolder = design::ConfigFolder();
  const design::SaveState save = design::SaveStateOf(settings.configFolder);
  design::Serve(settings, [&](const std::string& url) {
    if (!save.writable) std::cerr << "wmark-job: note: saving is off: " << save.why << '\n';
    std::cout << url << std::endl;
  });
}

}  // namespace wmark::job_tool
