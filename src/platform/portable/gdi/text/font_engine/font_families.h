// Families as the platform groups installed faces: by the family name of the
// face's name table (name ID 1, the legacy family) and its style bits, so that
// a family holds at most a regular, a bold, an italic and a bold italic face.
//
// A face whose typographic family (name ID 16) is larger keeps its own legacy
// family: DejaVuSans-ExtraLight.ttf is "DejaVu Sans Light", not one of the
// weights of "DejaVu Sans", so "DejaVu Sans" at weight 100 is the regular face
// and "DejaVu Sans Light" at weight 700 is the light face, emboldened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/portable/win32_subset.h"

namespace wmark::portable {

// What the platform reads of a face's name table and style bits.
struct FaceNames {
  std::vector<std::u16string> families;   // every name ID 1 of the face
  std::vector<std::u16string> fullNames;  // every name ID 4
  std::u16string family;  // the one the platform reports: the US English ID 1, else the first
  std::u16string style;   // name ID 2 of the Windows platform, US English where there is one
  // The face's own style bits: OS/2 fsSelection's bold, and its italic or
  // oblique; head's macStyle for a face without OS/2.
  bool bold = false;
  bool italic = false;
  // The code pages the face declares (OS/2 ulCodePageRange1, version 1 and
  // later): the character sets the platform realises it for. A face without
  // them declares Latin 1 (bit 0) alone.
  std::uint32_t codePages = 1;
};

// The names of face `index` of a font file (an OpenType or TrueType file or
// collection); nothing when it cannot be read or names no family. Read once
// per face and process.
[[nodiscard]] std::optional<FaceNames> ReadFaceNames(const std::string& file, int index);

// Face names compare as the platform compares them: letters of ASCII in
// either case, everything else exactly.
[[nodiscard]] bool SameFaceName(std::u16string_view a, std::u16string_view b);

// A weight asks for the bold face from 551 on (FW_DONTCARE and below are
// regular): the platform takes a family's bold face there, and makes one from
// the regular face where the family has none.
[[nodiscard]] bool AsksForBold(LONG lfWeight);

// Of a family's faces (their style bits), the ones the platform may realise
// for a request: those of the asked-for style, or else the closest style, an
// italic face before a bold one for a bold italic request and a regular
// before nothing; each index into `styles`.
struct FaceStyle {
  bool bold = false;
  bool italic = false;
};
[[nodiscard]] std::vector<std::size_t> ClosestStyles(const std::vector<FaceStyle>& styles, bool bold, bool italic);

}  // namespace wmark::portable
