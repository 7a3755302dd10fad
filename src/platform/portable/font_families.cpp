// Families as the platform groups installed faces (see font_families.h).
#include "platform/portable/font_families.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H

#include <algorithm>
#include <climits>
#include <map>
#include <utility>

namespace wmark::portable {
namespace {

constexpr FT_UShort kFamilyNameId = 1;
constexpr FT_UShort kStyleNameId = 2;
constexpr FT_UShort kFullNameId = 4;
constexpr FT_UShort kUsEnglish = 0x0409;

// A name record of the Unicode or Windows platform, UTF-16 big-endian.
std::u16string Utf16BigEndian(const FT_SfntName& name) {
  // Works on whole two-byte units, high byte first, so the bytes 0x00 0x41 give u'A'. An odd byte
  // at the end is dropped: a length of 5 yields two units. Surrogate pairs pass through unchanged.
  std::u16string out;
  for (FT_UInt i = 0; i + 1 < name.string_len; i += 2) {
    out.push_back(static_cast<char16_t>(name.string[i] << 8 | name.string[i + 1]));
  }
  return out;
}

// A Macintosh Roman record: its ASCII letters; the others stand as U+FFFD.
std::u16string MacRoman(const FT_SfntName& name) {
  std::u16string out;
  for (FT_UInt i = 0; i < name.string_len; ++i) {
    out.push_back(name.string[i] < 0x80 ? static_cast<char16_t>(name.string[i]) : u'\uFFFD');
  }
  return out;
}

// Keeps the order in which names were first met, which Read relies on when it takes the front one.
// Since empty names never enter, an empty list means that no usable name was found.
void AddOnce(std::vector<std::u16string>* names, std::u16string name) {
  if (!name.empty() && std::find(names->begin(), names->end(), name) == names->end()) {
    names->push_back(std::move(name));
  }
}

// Returns nothing when the face cannot be opened or carries no usable family name.
std::optional<FaceNames> Read(FT_Library library, const std::string& file, int index) {
  FT_Face face = nullptr;
  if (FT_New_Face(library, file.c_str(), index, &face) != 0) return std::nullopt;
  FaceNames names;
  names.bold = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
  names.italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
  std::u16string usEnglish;
  bool usEnglishStyle = false;
  std::vector<std::u16string> macFamilies, macFullNames;
  const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
  for (FT_UInt i = 0; i < count; ++i) {
    FT_SfntName name{};
    if (FT_Get_Sfnt_Name(face, i, &name) != 0) continue;
    const bool windows = name.platform_id == TT_PLATFORM_MICROSOFT;
    if (name.name_id == kStyleNameId) {
      // The first Windows style name is held until a US English one replaces it, after which the
      // style is settled: "Fett" followed by a US English "Bold" ends as "Bold".
      if (windows && !usEnglishStyle && (names.style.empty() || name.language_id == kUsEnglish)) {
        names.style = Utf16BigEndian(name);
        usEnglishStyle = name.language_id == kUsEnglish;
      }
      continue;
    }
    if (name.name_id != kFamilyNameId && name.name_id != kFullNameId) continue;
    const bool family = name.name_id == kFamilyNameId;
    if (windows || name.platform_id == TT_PLATFORM_APPLE_UNICODE) {
      std::u16string text = Utf16BigEndian(name);
      // Copied here because the next statement moves the text into the list.
      if (family && windows && name.language_id == kUsEnglish && usEnglish.empty()) {
        usEnglish = text;
      }
      AddOnce(family ? &names.families : &names.fullNames, std::move(text));
    } else if (name.platform_id == TT_PLATFORM_MACINTOSH && name.encoding_id == TT_MAC_ID_ROMAN) {
      AddOnce(family ? &macFamilies : &macFullNames, MacRoman(name));
    }
  }
  // The name records point into memory owned by the face, so it is closed only after every name
  // has been copied out.
  FT_Done_Face(face);
  // The Macintosh names count only for a face that has no others.
  if (names.families.empty()) names.families = std::move(macFamilies);
  if (names.fullNames.empty()) names.fullNames = std::move(macFullNames);
  if (names.families.empty()) return std::nullopt;
  // The list is known to be non-empty here, so front() is valid when no US English family was
  // found.
  names.family = usEnglish.empty() ? names.families.front() : usEnglish;
  return names;
}

}  // namespace

std::optional<FaceNames> ReadFaceNames(const std::string& file, int index) {
  struct Library {
    FT_Library library = nullptr;
    Library() {
      if (FT_Init_FreeType(&library) != 0) library = nullptr;
    }
    ~Library() {
      if (library) FT_Done_FreeType(library);
    }
    // A copy would release the same library handle a second time.
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
  };
  static Library freetype;
  // Failed reads are remembered too, so a file that changes or appears later is not read again in
  // this process.
  static std::map<std::pair<std::string, int>, std::optional<FaceNames>> read;
  if (!freetype.library) return std::nullopt;
  auto key = std::pair{file, index};
  auto it = read.find(key);
  // Read receives the caller's file and not the key, because the key is being moved into the map.
  if (it == read.end()) it = read.emplace(std::move(key), Read(freetype.library, file, index)).first;
  return it->second;
}

bool SameFaceName(std::u16string_view a, std::u16string_view b) {
  // Only ASCII letters are folded, so "Arial" equals "ARIAL", while accented letters must match
  // exactly.
  auto fold = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; };
  return std::ranges::equal(a, b, [&](char16_t x, char16_t y) { return fold(x) == fold(y); });
}

bool AsksForBold(LONG lfWeight) {
  constexpr LONG kBoldFrom = 551;
  return lfWeight >= kBoldFrom;
}

// Returns the indices of all styles tied for the smallest distance, in input order, and nothing
// for an empty list. Asked for bold italic, regular scores 3, bold 2 and italic 1, so italic wins.
std::vector<std::size_t> ClosestStyles(const std::vector<FaceStyle>& styles, bool bold, bool italic) {
  // An italic that differs costs more than a weight that differs.
  auto distance = [&](const FaceStyle& style) { return (style.italic != italic ? 2 : 0) + (style.bold != bold ? 1 : 0); };
  int best = INT_MAX;
  for (const FaceStyle& style : styles) best = std::min(best, distance(style));
  std::vector<std::size_t> chosen;
  for (std::size_t i = 0; i < styles.size(); ++i) {
    if (distance(styles[i]) == best) chosen.push_back(i);
  }
  return chosen;
}

}  // namespace wmark::portable
