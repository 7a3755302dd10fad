// The pictures the tool writes, told from an output's name: one check for
// every command that writes a picture, so that a name whose extension says
// another format (out.jpg) is refused instead of holding bytes of the wrong
// kind.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace wmark::job_tool {

enum class PictureFormat { kPng, kBmp, kDib, kPdf };

// Each format the tool writes, by its extension and the name messages give.
struct WrittenFormat {
  PictureFormat format;
  std::string_view extension;  // without the dot
  std::string_view name;       // "PNG", "wmark's output bitmap"
};
[[nodiscard]] std::span<const WrittenFormat> WrittenFormats();

// The format `command` writes to `output` ("-" is standard output), out of
// `writes` (the first is the one a name without a format's extension gets,
// and standard output). `given` is a --format value, "" when none: it picks
// the format whatever the name says. Throws UsageError for a name whose
// extension is that of a picture format `command` does not write, and, when
// `nameMustSay` is set, for a name that says no format of `writes`.
[[nodiscard]] PictureFormat OutputPicture(std::string_view command, const std::string& output,
                                          std::span<const PictureFormat> writes, const std::string& given = {},
                                          bool nameMustSay = false);

}  // namespace wmark::job_tool
