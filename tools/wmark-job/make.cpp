// wmark-job make: a job record from a JSON description.
#include "wmark-job/commands.h"

#include "common/tool_files.h"

namespace wmark::job_tool {

void RunMake(const Options& o) {
  RequireBinaryDestination(o.output);
  const std::string bytes = ReadInput(o.input, kDescriptionMostBytes);
  RequireJobSize(bytes, o.input);
  // A description of exactly a record's size is still a description here.
  if (const FileKind kind = KindOfFile(bytes); !LooksLikeDescription(bytes) && kind != FileKind::kOther) {
    throw FileError(DisplayName(o.input) + " is " + KindText(kind, bytes) +
                    (kind == FileKind::kJobRecord ? " already: " : ", not a JSON description: ") + WhatTakes(kind, o.input));
  }
  MadeJob made = DescriptionJob(bytes, o.input);
  NoteAll(o.input, made.notes);
  WriteOutput(o.output, std::string_view(reinterpret_cast<const char*>(made.job.bytes), kWatermarkJobSize));
}

}  // namespace wmark::job_tool
