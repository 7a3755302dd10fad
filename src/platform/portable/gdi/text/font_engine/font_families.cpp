// Families as the platform groups installed faces (see font_families.h).
//
// The names and style bits are read from the font file's own tables (the
// table directory, `name`, `OS/2` and `head`), a few hundred bytes of each
// candidate: opening every candidate with FreeType cost about 0.2 ms a face,
// as much as the whole match, for a family of a dozen files.
#include "platform/portable/gdi/text/font_engine/font_families.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <fstream>
#include <map>
#include <utility>

namespace wmark::portable {
namespace {

constexpr std::uint16_t kFamilyNameId = 1;
constexpr std::uint16_t kStyleNameId = 2;
constexpr std::uint16_t kFullNameId = 4;
constexpr std::uint16_t kUnicodePlatform = 0;
constexpr std::uint16_t kMacintoshPlatform = 1;
constexpr std::uint16_t kWindowsPlatform = 3;
constexpr std::uint16_t kMacRoman = 0;
constexpr std::uint16_t kUsEnglish = 0x0409;

// fsSelection of OS/2: italic (bit 0), bold (bit 5), oblique (bit 9);
// macStyle of head, for a face without OS/2: bold (bit 0), italic (bit 1).
constexpr std::uint16_t kSelectionItalic = 1u << 0;
constexpr std::uint16_t kSelectionBold = 1u << 5;
constexpr std::uint16_t kSelectionOblique = 1u << 9;
constexpr std::uint16_t kMacStyleBold = 1u << 0;
constexpr std::uint16_t kMacStyleItalic = 1u << 1;

// Tables larger than this are not read: the three read are a few kilobytes.
constexpr std::uint32_t kLargestTable = 1u << 20;

std::uint32_t Tag(const char (&text)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[3]));
}

// Reads of a font file, bounds-checked: a part that is not there reads as
// nothing.
class FontFile {
 public:
  explicit FontFile(const std::string& path) : in_(path, std::ios::binary) {}
  [[nodiscard]] bool Open() const { return in_.is_open(); }

  std::vector<std::uint8_t> Read(std::uint64_t offset, std::uint32_t length) {
    std::vector<std::uint8_t> bytes(length);
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(offset));
    if (!in_ || !in_.read(reinterpret_cast<char*>(bytes.data()), length)) return {};
    return bytes;
  }

 private:
  std::ifstream in_;
};

std::uint16_t U16(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return at + 2 <= bytes.size() ? static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]) : 0;
}

std::uint32_t U32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return at + 4 <= bytes.size() ? static_cast<std::uint32_t>(U16(bytes, at)) << 16 | U16(bytes, at + 2) : 0;
}

struct TableSpan {
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
};

// The tables of face `index`: a collection's header gives each face's
// table directory; a single face has index 0 only.
std::optional<std::map<std::uint32_t, TableSpan>> Tables(FontFile& file, int index) {
  std::vector<std::uint8_t> header = file.Read(0, 12);
  if (header.size() < 12 || index < 0) return std::nullopt;
  std::uint32_t directory = 0;
  if (U32(header, 0) == Tag("ttcf")) {
    const std::uint32_t faces = U32(header, 8);
    if (static_cast<std::uint32_t>(index) >= faces) return std::nullopt;
    directory = U32(file.Read(12 + 4 * static_cast<std::uint64_t>(index), 4), 0);
    header = file.Read(directory, 12);
  } else if (index != 0) {
    return std::nullopt;
  }
  const std::uint32_t version = U32(header, 0);
  if (version != 0x00010000u && version != Tag("OTTO") && version != Tag("true")) return std::nullopt;
  const std::uint16_t count = U16(header, 4);
  const std::vector<std::uint8_t> records = file.Read(directory + 12, 16u * count);
  if (records.size() < 16u * count) return std::nullopt;
  std::map<std::uint32_t, TableSpan> tables;
  for (std::size_t i = 0; i < count; ++i) {
    tables[U32(records, 16 * i)] = TableSpan{U32(records, 16 * i + 8), U32(records, 16 * i + 12)};
  }
  return tables;
}

// A Unicode or Windows record: UTF-16 big-endian.
std::u16string Utf16BigEndian(const std::vector<std::uint8_t>& table, std::size_t at, std::size_t length) {
  std::u16string out;
  for (std::size_t i = 0; i + 1 < length; i += 2) out.push_back(static_cast<char16_t>(U16(table, at + i)));
  return out;
}

// A Macintosh Roman record: its ASCII letters; the others stand as U+FFFD.
std::u16string MacRoman(const std::vector<std::uint8_t>& table, std::size_t at, std::size_t length) {
  std::u16string out;
  for (std::size_t i = 0; i < length; ++i) {
    out.push_back(table[at + i] < 0x80 ? static_cast<char16_t>(table[at + i]) : u'\uFFFD');
  }
  return out;
}

void AddOnce(std::vector<std::u16string>* names, std::u16string name) {
  if (!name.empty() && std::find(names->begin(), names->end(), name) == names->end()) {
    names->push_back(std::move(name));
  }
}

std::optional<FaceNames> Read(const std::string& path, int index) {
  FontFile file(path);
  if (!file.Open()) return std::nullopt;
  const std::optional<std::map<std::uint32_t, TableSpan>> tables = Tables(file, index);
  if (!tables) return std::nullopt;
  auto table = [&](const char (&tag)[5], std::uint32_t largest) -> std::vector<std::uint8_t> {
    auto it = tables->find(Tag(tag));
    if (it == tables->end() || it->second.length > largest) return {};
    return file.Read(it->second.offset, it->second.length);
  };

  FaceNames names;
  const std::vector<std::uint8_t> os2 = table("OS/2", kLargestTable);
  if (os2.size() >= 64) {
    const std::uint16_t selection = U16(os2, 62);
    names.bold = (selection & kSelectionBold) != 0;
    names.italic = (selection & (kSelectionItalic | kSelectionOblique)) != 0;
    // A range of none counts as Latin 1, as a face without one.
    if (U16(os2, 0) >= 1 && os2.size() >= 82 && U32(os2, 78) != 0) names.codePages = U32(os2, 78);
  } else {
    const std::vector<std::uint8_t> head = table("head", kLargestTable);
    const std::uint16_t macStyle = U16(head, 44);
    names.bold = (macStyle & kMacStyleBold) != 0;
    names.italic = (macStyle & kMacStyleItalic) != 0;
  }

  const std::vector<std::uint8_t> name = table("name", kLargestTable);
  const std::size_t count = U16(name, 2);
  const std::size_t strings = U16(name, 4);
  std::u16string usEnglish;
  bool usEnglishStyle = false;
  std::vector<std::u16string> macFamilies, macFullNames;
  for (std::size_t i = 0; i < count && 6 + 12 * (i + 1) <= name.size(); ++i) {
    const std::size_t record = 6 + 12 * i;
    const std::uint16_t platform = U16(name, record);
    const std::uint16_t encoding = U16(name, record + 2);
    const std::uint16_t language = U16(name, record + 4);
    const std::uint16_t id = U16(name, record + 6);
    const std::size_t length = U16(name, record + 8);
    const std::size_t at = strings + U16(name, record + 10);
    if (at + length > name.size()) continue;
    const bool windows = platform == kWindowsPlatform;
    if (id == kStyleNameId) {
      if (windows && !usEnglishStyle && (names.style.empty() || language == kUsEnglish)) {
        names.style = Utf16BigEndian(name, at, length);
        usEnglishStyle = language == kUsEnglish;
      }
      continue;
    }
    if (id != kFamilyNameId && id != kFullNameId) continue;
    const bool family = id == kFamilyNameId;
    if (windows || platform == kUnicodePlatform) {
      std::u16string text = Utf16BigEndian(name, at, length);
      if (family && windows && language == kUsEnglish && usEnglish.empty()) usEnglish = text;
      AddOnce(family ? &names.families : &names.fullNames, std::move(text));
    } else if (platform == kMacintoshPlatform && encoding == kMacRoman) {
      AddOnce(family ? &macFamilies : &macFullNames, MacRoman(name, at, length));
    }
  }
  // The Macintosh names count only for a face that has no others.
  if (names.families.empty()) names.families = std::move(macFamilies);
  if (names.fullNames.empty()) names.fullNames = std::move(macFullNames);
  if (names.families.empty()) return std::nullopt;
  names.family = usEnglish.empty() ? names.families.front() : usEnglish;
  return names;
}

}  // namespace

std::optional<FaceNames> ReadFaceNames(const std::string& file, int index) {
  static std::map<std::pair<std::string, int>, std::optional<FaceNames>> read;
  auto key = std::pair{file, index};
  auto it = read.find(key);
  if (it == read.end()) it = read.emplace(std::move(key), Read(file, index)).first;
  return it->second;
}

bool SameFaceName(std::u16string_view a, std::u16string_view b) {
  auto fold = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; };
  return std::ranges::equal(a, b, [&](char16_t x, char16_t y) { return fold(x) == fold(y); });
}

bool AsksForBold(LONG lfWeight) {
  constexpr LONG kBoldFrom = 551;
  return lfWeight >= kBoldFrom;
}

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
