// The names people use for values the record stores as numbers: colours by
// their CSS names, font weights and character sets by the platform's names.
// A value with several names (gray and grey, normal and regular) is shown by
// the first of them in its list.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace wmark::job_tool {

struct NamedValue {
  std::string_view name;
  std::int64_t value;
};

// Colours as 0xRRGGBB, in alphabetical order.
[[nodiscard]] std::span<const NamedValue> ColorNames();
// lfWeight values, lightest first.
[[nodiscard]] std::span<const NamedValue> WeightNames();
// lfCharSet values.
[[nodiscard]] std::span<const NamedValue> CharsetNames();

[[nodiscard]] std::optional<std::int64_t> ValueOfName(std::span<const NamedValue> names, std::string_view name);
// The first name of `value`; empty when it has none.
[[nodiscard]] std::string_view NameOfValue(std::span<const NamedValue> names, std::int64_t value);

}  // namespace wmark::job_tool
