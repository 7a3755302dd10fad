// The commands of wmark-job, a file each. Each throws the tools' errors
// (common/errors.h); the dispatch turns them into exit codes.
#pragma once

#include <string>

#include "wmark-job/command_inputs.h"

namespace wmark::job_tool {

void RunMake(const Options& o);
void RunShow(const Options& o);
void RunRender(const Options& o);
void RunStamp(const Options& o);
void RunConvert(const Options& o, bool png);
void RunExplain(const Options& o);
void RunSheet(const Options& o);
void RunSchema(const Options& o);
void RunCups(const std::string& queue, bool enable, bool all);

}  // namespace wmark::job_tool
