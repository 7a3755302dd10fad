// wmark-job explain: a job drawn in this process, and what the renderer computed.
#include "wmark-job/commands.h"

#include <filesystem>
#include <iostream>
#include "common/tool_files.h"
#include "explain/explain_job.h"

namespace wmark::job_tool {

void RunExplain(const Options& o) {
  // With --dib -, the bitmap goes to standard output and the report to
  // standard error.
  const bool dibToOutput = o.dib == "-";
  if (dibToOutput) RequireBinaryDestination("-");
  const WatermarkJob job = LoadJob(o.input);
  // The render writes into a file of this program's own; the bitmap is
  // then written as any output is (whole or not at all, and a path that
  // cannot be written is an error).
  TemporaryFile scratch("wmark-job-explain");
  const Explanation explanation = ExplainJob(job, scratch.path());
  const std::string report = o.json ? ExplanationJson(explanation).dump(2) + "\n" : ExplanationText(explanation);
  std::error_code error;
  const bool drawn = std::filesystem::exists(scratch.path(), error) && std::filesystem::file_size(scratch.path(), error) > 0;
  if (!dibToOutput) {
    if (!o.dib.empty() && drawn) WriteOutput(o.dib, ReadInput(scratch.path().string()));
    WriteOutput("-", report);
    return;
  }
  const std::string bitmap = drawn ? ReadInput(scratch.path().string()) : std::string();
  // Removed before the bitmap goes out: a reader that closes early (head -c)
  // ends this process on the write.
  std::filesystem::remove(scratch.path(), error);
  WriteOutput("-", bitmap);
  std::cerr << report;
}

}  // namespace wmark::job_tool
