#include "common/text_units.h"

#include "platform/portable/public/utf16.h"

namespace wmark::job_tool {

std::optional<std::u16string> Utf16FromUtf8(std::string_view utf8) {
  std::u16string units;
  std::size_t i = 0;
  while (i < utf8.size()) {
    char32_t code = 0;
    const std::size_t length = portable::DecodeUtf8At(utf8, i, &code);
    if (length == 0) return std::nullopt;
    portable::AppendUtf16(units, code);
    i += length;
  }
  return units;
}

std::optional<std::string> Utf8FromUtf16(std::u16string_view units) {
  std::string utf8;
  for (std::size_t i = 0; i < units.size();) {
    const portable::Utf16Character character = portable::Utf16CharacterAt(units.data(), units.size(), i);
    if (character.unpaired) return std::nullopt;
    portable::AppendUtf8(utf8, character.code);
    i += character.units;
  }
  return utf8;
}

}  // namespace wmark::job_tool
