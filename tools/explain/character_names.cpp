// Character names from ICU's copy of the Unicode character database.
#include "explain/character_names.h"

#include <unicode/uchar.h>

#include <array>
#include <cstdio>

namespace wmark::job_tool {

std::string CodePointText(char32_t code) {
  std::array<char, 16> text{};
  std::snprintf(text.data(), text.size(), "U+%04X", static_cast<unsigned>(code));
  return text.data();
}

std::string CharacterName(char32_t code) {
  std::array<char, 128> name{};
  UErrorCode status = U_ZERO_ERROR;
  // The extended name is the character's name, or for a code point that
  // has none its kind and number.
  const int32_t length = u_charName(static_cast<UChar32>(code), U_EXTENDED_CHAR_NAME, name.data(),
                                    static_cast<int32_t>(name.size()), &status);
  if (U_FAILURE(status) || length <= 0) return "<unnamed>";
  return std::string(name.data(), static_cast<std::size_t>(length));
}

}  // namespace wmark::job_tool
