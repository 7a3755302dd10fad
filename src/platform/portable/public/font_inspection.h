// What the companion tools and the tests can read back of the layer's font
// choices: the face the mapper chose, and how a string is laid out in it.
// The system's own code never includes this file.
#pragma once

#include <string>
#include <vector>

#include "platform/portable/win32_subset.h"

namespace wmark::portable {

// The face the font mapper chose for the font selected into a context.
struct SelectedFontInfo {
  std::string family;
  std::string style;
  std::string file;
  int ppem = 0;
  // A style the file lacks, drawn by emboldening or slanting its outlines.
  bool emboldened = false;
  bool slanted = false;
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

}  // namespace wmark::portable
