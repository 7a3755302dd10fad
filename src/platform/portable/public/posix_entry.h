// What the POSIX entry hands the portable layer: the start of the process,
// the process arguments, and paths, which are bytes there and UTF-16 here.
// The system's own code never includes this file.
#pragma once

#include <string>

#include "platform/portable/win32_subset.h"

namespace wmark::portable {

// The POSIX entry calls this first, before anything else runs: standard
// output and standard error point at /dev/null for the life of the process,
// a write past the file-size limit fails instead of raising SIGXFSZ, and the
// memory figures are read before any helper thread starts.
void PrepareProcess();

// The POSIX entry records its arguments here; GetCommandLineW quotes
// argv[1..] by the platform's rules (argv[0], the program name the kernel
// passes, is not part of the command line the caller supplies).
void SetProcessArguments(int argc, char** argv);

// POSIX paths travel as UTF-16 without loss: valid UTF-8 becomes UTF-16, each
// byte of an invalid sequence becomes the lone surrogate U+DC80 + byte.
[[nodiscard]] std::u16string Utf16FromPathBytes(const std::string& bytes);
// The inverse; false when the string holds a unit that no path byte maps to
// (a lone surrogate outside U+DC80..U+DCFF).
[[nodiscard]] bool PathBytesFromUtf16(LPCWSTR text, std::string* bytes);

}  // namespace wmark::portable
