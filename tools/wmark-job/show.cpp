// wmark-job show: a job record as its JSON description, every field filled in.
#include "wmark-job/commands.h"

#include "common/tool_files.h"

namespace wmark::job_tool {

void RunShow(const Options& o) {
  const WatermarkJob job = LoadJob(o.input);
  if (const std::size_t opaque = OpaqueBytesInUse(job); opaque > 0) {
    Note(DisplayName(o.input) + ": " + std::to_string(opaque) +
         " bytes outside the record's fields are not zero; wmark never reads them, and make writes them as zero");
  }
  WriteOutput(o.output, DescriptionFromJob(job).dump(2) + "\n");
}

}  // namespace wmark::job_tool
