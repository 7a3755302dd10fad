// UTF-8 (the JSON side) and UTF-16 code units (the record side).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace wmark::job_tool {

// The UTF-16 units of well-formed UTF-8; nullopt when the bytes are not
// well-formed (the JSON parser has already refused those, so this is a
// guard, not a path users meet).
[[nodiscard]] std::optional<std::u16string> Utf16FromUtf8(std::string_view utf8);

// The UTF-8 of UTF-16 units; nullopt when they hold a lone surrogate, which
// no UTF-8 string can carry.
[[nodiscard]] std::optional<std::string> Utf8FromUtf16(std::u16string_view units);

}  // namespace wmark::job_tool
