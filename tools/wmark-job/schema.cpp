// wmark-job schema: the JSON Schema of job descriptions.
#include "wmark-job/commands.h"

#include "common/tool_files.h"

namespace wmark::job_tool {

void RunSchema(const Options& o) { WriteOutput(o.output, DescriptionSchema().dump(2) + "\n"); }

}  // namespace wmark::job_tool
