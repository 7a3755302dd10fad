// What the portable layer offers beyond the Win32 subset: the hooks that the
// POSIX entry, the companion tools and the tests need. The system's own code
// never includes this file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/portable/memory_headroom.h"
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

// A record of the drawing calls, for tests that check positions and order.
// Each entry is one line: the call's name and its arguments, e.g.
// "TextOutW 0 277 12", "Polygon 982,1557 1418,1557 1418,1743 982,1743",
// "Ellipse 982 1432 1418 1868", "CreatePen 0 17 255", "BitBlt 0 0 1004 1000 777 777".
void EnableCallLog(bool on);
[[nodiscard]] bool CallLogEnabled();
void LogCall(std::string line);
[[nodiscard]] std::vector<std::string> TakeCallLog();

// The face the font mapper chose for the font selected into a context.
struct SelectedFontInfo {
  std::string family;
  std::string style;
  std::string file;
  int ppem = 0;
};
[[nodiscard]] bool GetSelectedFontInfo(HDC dc, SelectedFontInfo* info);

// How the font selected into a context lays out a string, as
// GetTextExtentPoint32W and TextOutW do: its runs in visual order, left to
// right, each with the face that draws it, and the characters that no
// installed font can draw (drawn as the first face's missing glyph).
struct TextRunInfo {
  std::u32string characters;  // in logical order
  std::string family;
  std::string style;
  std::string file;
  bool rightToLeft = false;
  bool shaped = false;   // through the shaper, not as plain characters
  bool missing = false;  // characters no installed font has
};
struct MissingCharacterInfo {
  char32_t code = 0;      // a lone surrogate keeps its unit's value
  bool unpaired = false;  // a lone surrogate
};
struct TextLayoutInfo {
  std::vector<TextRunInfo> runs;
  std::vector<MissingCharacterInfo> missing;
  long extentPx = 0;
};
[[nodiscard]] bool GetTextLayoutInfo(HDC dc, LPCWSTR text, int count, TextLayoutInfo* info);

// A lower ceiling for processes that must stay small whatever the machine
// has (the record fuzzer); 0 takes it away.
void SetBitmapByteCeiling(std::uint64_t bytes);

}  // namespace wmark::portable
