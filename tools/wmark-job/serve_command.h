// wmark-job serve: the design page, served on the loopback address. The
// command line is the front's; the server is the part wmark-job-serve
// (command_parts.h), which alone loads the web server's libraries.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace wmark::job_tool {

struct ServeOptions {
  std::string port = "0";  // as typed, so that a refusal shows it
};

inline CLI::App* AddServeCommand(CLI::App& app, ServeOptions& options, const std::string& exitCodes) {
  CLI::App* serve = app.add_subcommand(
      "serve", "Serve the design page on 127.0.0.1: make a watermark by looking at it, and save it for printing.");
  serve->add_option("--port", options.port, "the port to listen on (0: any free port)")
      ->type_name("N")
      ->capture_default_str();
  serve->footer(
      "Prints the page's address, with a secret made at start; requests without it are refused. The preview is\n"
      "drawn by the wmark beside wmark-job. Saving writes jobs/NAME.json into the configuration folder\n"
      "(WMARK_CONFIG_DIR, else the one wmarkpdf reads; the page names it) when this user may write there.\n"
      "SIGINT or SIGTERM stops the server.\n\n" +
      exitCodes);
  return serve;
}

// Runs the server until SIGINT or SIGTERM; prints the page's address, with
// its secret, on standard output. Throws UsageError for a port that is not
// one, FileError when the port cannot be had.
void RunServe(const ServeOptions& options);

}  // namespace wmark::job_tool
