// Unicode code points as people read them: "U+0633" and the character's
// name, for the characters explain reports.
#pragma once

#include <string>

namespace wmark::job_tool {

// "U+" and at least four upper-case hex digits.
[[nodiscard]] std::string CodePointText(char32_t code);

// The character's Unicode name ("ARABIC LETTER SEEN"); a code point with no
// name gets its kind in angle brackets ("<private-use-E000>").
[[nodiscard]] std::string CharacterName(char32_t code);

}  // namespace wmark::job_tool
