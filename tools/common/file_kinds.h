// What kind of file a command was given, told from its bytes, so that the
// wrong kind is named ("an output bitmap", "a JSON description") instead of
// being read as the kind the command takes.
#pragma once

#include <string>
#include <string_view>

namespace wmark::job_tool {

enum class FileKind {
  kPng,
  kPdf,              // "%PDF-" within the first 1024 bytes, where qpdf looks for it
  kBmp,              // a .bmp with its file header
  kOutputBitmap,     // wmark's output: a 40-byte header, 24-bit rows
  kJobRecord,        // exactly 3456 bytes
  kJsonDescription,  // LooksLikeDescription
  kOther,
};

[[nodiscard]] FileKind KindOfFile(std::string_view bytes);

// Whether the first character other than white space, after a UTF-8
// byte-order mark if there is one, is '{'. Every command that takes a
// description reads it this way, and the parser skips such a mark.
[[nodiscard]] bool LooksLikeDescription(std::string_view bytes);

// "a PNG", "an output bitmap (827 x 1169 px)", ...
[[nodiscard]] std::string KindText(FileKind kind, std::string_view bytes);

}  // namespace wmark::job_tool
