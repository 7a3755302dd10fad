#include "wmark-job/serve_command.h"

#include <charconv>
#include <iostream>

#include "common/tool_files.h"
#include "common/wmark_program.h"
#include "design/design_server.h"
#include "design/design_work.h"

namespace wmark::job_tool {

CLI::App* AddServeCommand(CLI::App& app, ServeOptions& options, const std::string& exitCodes) {
  CLI::App* serve = app.add_subcommand(
      "serve", "Serve the design page on 127.0.0.1: make a watermark by looking at it, and save it for printing.");
  serve->add_option("--port", options.port, "the port to listen on (0: any free port)")
      ->type_name("N")
      ->capture_default_str();
  serve->footer(
      "Prints the page's address, with a secret made at start; requests without it are refused. The preview is\n"
      "drawn by the wmark beside wmark-job. Saving writes jobs/NAME.json in the configuration folder\n"
      "(WMARK_CONFIG_DIR, else " +
      design::ConfigFolder().string() + ") when this user may write there. SIGINT or SIGTERM stops it.\n\n" +
      exitCodes);
  return serve;
}

void ServeDesignPage(const ServeOptions& options) {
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
