// wmark-job serve: the design page, served on the loopback address.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace wmark::job_tool {

struct ServeOptions {
  std::string port = "0";  // as typed, so that a refusal shows it
};

// Adds the command and its options to `app`.
CLI::App* AddServeCommand(CLI::App& app, ServeOptions& options, const std::string& exitCodes);

// Runs the server until SIGINT or SIGTERM; prints the page's address, with
// its secret, on standard output. Throws UsageError for a port that is not
// one, FileError when the port cannot be had.
void ServeDesignPage(const ServeOptions& options);

}  // namespace wmark::job_tool
