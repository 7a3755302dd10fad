// UTF-16 code units: surrogate pairs, appending a character, UTF-8 both ways.
//
// Units: a code unit is 16 bits (WCHAR, char16_t); a character is a Unicode
// code point (char32_t). A high surrogate (U+D800..U+DBFF) followed by a low
// one (U+DC00..U+DFFF) is one character from U+10000 up; any other surrogate
// is a lone one, which each caller treats in its own way (the text paths draw
// it as a missing glyph, names show U+FFFD, paths carry escaped bytes in it).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace wmark::portable {

[[nodiscard]] constexpr bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
[[nodiscard]] constexpr bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
[[nodiscard]] constexpr bool IsSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

// The character of a high and a low surrogate.
[[nodiscard]] constexpr char32_t PairedCharacter(char32_t high, char32_t low) {
  return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

// One character of a UTF-16 string: its code point (a lone surrogate keeps
// its unit's value) and how many units it takes.
struct Utf16Character {
  char32_t code = 0;
  std::size_t units = 1;
  bool unpaired = false;  // a lone surrogate
};

// The character that starts at `at` among `count` units; never reads past
// `count`, so a high surrogate in the last unit is a lone one.
[[nodiscard]] constexpr Utf16Character Utf16CharacterAt(const char16_t* text, std::size_t count, std::size_t at) {
  const char32_t unit = text[at];
  if (IsHighSurrogate(unit) && at + 1 < count && IsLowSurrogate(text[at + 1])) {
    return {PairedCharacter(unit, text[at + 1]), 2, false};
  }
  return {unit, 1, IsSurrogate(unit)};
}

// Appends a code point below U+110000 as one unit, or as a surrogate pair
// from U+10000 up.
inline void AppendUtf16(std::u16string& out, char32_t code) {
  if (code < 0x10000) {
    out.push_back(static_cast<char16_t>(code));
    return;
  }
  const char32_t v = code - 0x10000;
  out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
  out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
}

// Appends a code point below U+110000 as UTF-8 (a surrogate's value is
// encoded as it is; callers decide before whether that may happen).
inline void AppendUtf8(std::string& out, char32_t code) {
  auto put = [&out](char32_t v) { out.push_back(static_cast<char>(static_cast<unsigned char>(v))); };
  if (code < 0x80) {
    put(code);
  } else if (code < 0x800) {
    put(0xC0 | (code >> 6));
    put(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    put(0xE0 | (code >> 12));
    put(0x80 | ((code >> 6) & 0x3F));
    put(0x80 | (code & 0x3F));
  } else {
    put(0xF0 | (code >> 18));
    put(0x80 | ((code >> 12) & 0x3F));
    put(0x80 | ((code >> 6) & 0x3F));
    put(0x80 | (code & 0x3F));
  }
}

// The length of the well-formed UTF-8 sequence at `at` and its code point,
// or 0 when the bytes there do not form one (overlong forms, surrogates and
// values past U+10FFFF included).
[[nodiscard]] constexpr std::size_t DecodeUtf8At(std::string_view bytes, std::size_t at, char32_t* code) {
  const auto lead = static_cast<unsigned char>(bytes[at]);
  std::size_t length = 0;
  char32_t value = 0;
  char32_t smallest = 0;
  if (lead < 0x80) {
    *code = lead;
    return 1;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1Fu, smallest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0Fu, smallest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07u, smallest = 0x10000;
  } else {
    return 0;
  }
  if (bytes.size() - at < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(bytes[at + k]);
    if ((next & 0xC0u) != 0x80u) return 0;
    value = (value << 6) | (next & 0x3Fu);
  }
  if (value < smallest || value > 0x10FFFF || IsSurrogate(value)) return 0;
  *code = value;
  return length;
}

}  // namespace wmark::portable
