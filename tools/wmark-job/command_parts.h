// wmark-job's commands live in programs by what they load. wmark-job itself
// holds the commands that need the record, the pictures and the wmark
// program only; stamp (qpdf's library), explain (an in-process render and
// ICU's character names) and cups (the print system's library) each have a
// program of their own in lib/wmark, which wmark-job becomes (exec) when
// one of them is asked for: `show` loads neither qpdf nor libcups.
#pragma once

#include <string_view>

namespace wmark::job_tool {

// This process becomes the program `part` (beside this one in the build
// tree, in ../lib/wmark once installed) with the same arguments. Returns
// only by throwing FileError, when there is no such program or it cannot
// start.
[[noreturn]] void BecomePart(std::string_view part, char** argv);

}  // namespace wmark::job_tool
