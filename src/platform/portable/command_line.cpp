// The process command line: the POSIX arguments as one UTF-16 string, and its
// split into tokens (CommandLineToArgvW).
//
// POSIX arguments and paths are bytes; the layer carries them as UTF-16
// without loss. Valid UTF-8 becomes UTF-16; each byte of an invalid sequence
// becomes a lone low surrogate U+DC00 + byte, which lies in U+DC80..U+DCFF
// since only bytes 0x80..0xFF can be part of an invalid sequence. Valid UTF-8
// never yields a surrogate, so the way back is unambiguous.
//
// Quoting and splitting follow the platform's argument rules, so that
// GetCommandLineW -> CommandLineToArgvW gives back exactly the tokens the
// caller supplied, whatever blanks, quotes or backslashes a path holds.
#include <cstring>
#include <string>
#include <vector>

#include "platform/portable/extensions.h"

namespace wmark::portable {
namespace {

constexpr char32_t kLastScalar = 0x10FFFF;
constexpr WCHAR kEscapeBase = 0xDC00;  // + byte (0x80..0xFF)

[[nodiscard]] bool IsContinuation(unsigned char byte) { return (byte & 0xC0u) == 0x80u; }
[[nodiscard]] bool IsSurrogate(char32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }

void AppendScalar(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<WCHAR>(cp));
    return;
  }
  const char32_t v = cp - 0x10000;
  out.push_back(static_cast<WCHAR>(0xD800 + (v >> 10)));
  out.push_back(static_cast<WCHAR>(0xDC00 + (v & 0x3FF)));
}

void AppendUtf8(std::string& out, char32_t cp) {
  auto put = [&out](char32_t v) { out.push_back(static_cast<char>(static_cast<unsigned char>(v))); };
  if (cp < 0x80) {
    put(cp);
  } else if (cp < 0x800) {
    put(0xC0 | (cp >> 6));
    put(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    put(0xE0 | (cp >> 12));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  } else {
    put(0xF0 | (cp >> 18));
    put(0x80 | ((cp >> 12) & 0x3F));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  }
}

// The length of the well-formed UTF-8 sequence at `at` and its scalar value,
// or 0 when the bytes there do not form one (overlong forms, surrogates and
// values past U+10FFFF included).
[[nodiscard]] std::size_t DecodeUtf8(const std::string& bytes, std::size_t at, char32_t* cp) {
  const auto lead = static_cast<unsigned char>(bytes[at]);
  std::size_t length = 0;
  char32_t value = 0;
  char32_t smallest = 0;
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
    if (!IsContinuation(next)) return 0;
    value = (value << 6) | (next & 0x3Fu);
  }
  if (value < smallest || value > kLastScalar || IsSurrogate(value)) return 0;
  *cp = value;
  return length;
}

// ------------------------------------------------------------ argument rules
[[nodiscard]] bool IsBlank(WCHAR c) { return c == u' ' || c == u'\t'; }

[[nodiscard]] bool NeedsQuotes(const std::u16string& token) {
  if (token.empty()) return true;
  for (WCHAR c : token) {
    if (IsBlank(c) || c == u'"') return true;
  }
  return false;
}

// A token without blanks or quotes stands as it is: its backslashes precede
// no quote and so are literal. Otherwise it is quoted; a run of backslashes
// before an embedded quote or before the closing quote is doubled, and an
// embedded quote is escaped.
void AppendQuoted(std::u16string& line, const std::u16string& token) {
  if (!NeedsQuotes(token)) {
    line += token;
    return;
  }
  line.push_back(u'"');
  std::size_t backslashes = 0;
  for (WCHAR c : token) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    if (c == u'"') {
      line.append(2 * backslashes + 1, u'\\');
    } else {
      line.append(backslashes, u'\\');
    }
    backslashes = 0;
    line.push_back(c);
  }
  line.append(2 * backslashes, u'\\');
  line.push_back(u'"');
}

// The platform treats the first token as a program name with a rule of its
// own (quotes only group, backslashes are plain, a leading blank makes an
// empty token). The portable command line holds no program name, so every
// token, the first included, is split by the argument rules below.
//
// Besides the backslash rules, a quote met inside a quoted part and followed
// at once by a second quote stands for one literal quote and ends the quoted
// part: measured with CommandLineToArgvW, `a"b"" c d` gives `ab"`, `c`, `d`.
// GetCommandLineW never produces that pair, so round trips do not depend on it.
[[nodiscard]] std::vector<std::u16string> SplitArguments(const WCHAR* line) {
  std::vector<std::u16string> tokens;
  const std::size_t n = std::char_traits<WCHAR>::length(line);
  std::size_t i = 0;
  for (;;) {
    while (i < n && IsBlank(line[i])) ++i;
    if (i == n) break;
    std::u16string token;
    bool quoted = false;
    while (i < n && (quoted || !IsBlank(line[i]))) {
      const WCHAR c = line[i];
      if (c == u'\\') {
        std::size_t run = 0;
        while (i + run < n && line[i + run] == u'\\') ++run;
        i += run;
        if (i < n && line[i] == u'"') {
          token.append(run / 2, u'\\');
          if (run % 2 == 1) {
            token.push_back(u'"');
            ++i;
          }
        } else {
          token.append(run, u'\\');
        }
      } else if (c == u'"') {
        if (quoted && i + 1 < n && line[i + 1] == u'"') {
          token.push_back(u'"');
          quoted = false;
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        token.push_back(c);
        ++i;
      }
    }
    tokens.push_back(std::move(token));
  }
  return tokens;
}

struct ProcessCommandLine {
  std::u16string line;  // GetCommandLineW hands out line.data()
};

ProcessCommandLine& CommandLine() {
  static ProcessCommandLine state;
  return state;
}

}  // namespace

std::u16string Utf16FromPathBytes(const std::string& bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    if (byte < 0x80) {
      out.push_back(byte);
      ++at;
      continue;
    }
    char32_t cp = 0;
    const std::size_t length = DecodeUtf8(bytes, at, &cp);
    if (length == 0) {
      // Only the offending byte is escaped; the bytes after it are looked at
      // afresh, so a valid sequence right behind a broken one survives.
      out.push_back(static_cast<WCHAR>(kEscapeBase + byte));
      ++at;
    } else {
      AppendScalar(out, cp);
      at += length;
    }
  }
  return out;
}

bool PathBytesFromUtf16(LPCWSTR text, std::string* bytes) {
  if (!text || !bytes) return false;
  std::string out;
  for (std::size_t i = 0; text[i] != 0; ++i) {
    const char32_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00u));
      ++i;
    } else if (unit >= 0xDC80 && unit <= 0xDCFF) {
      out.push_back(static_cast<char>(static_cast<unsigned char>(unit - kEscapeBase)));
    } else if (IsSurrogate(unit)) {
      return false;  // no byte sequence maps to this unit
    } else {
      AppendUtf8(out, unit);
    }
  }
  *bytes = std::move(out);
  return true;
}

void SetProcessArguments(int argc, char** argv) {
  std::u16string line;
  for (int i = 1; i < argc && argv && argv[i]; ++i) {
    if (i > 1) line.push_back(u' ');
    AppendQuoted(line, Utf16FromPathBytes(argv[i]));
  }
  CommandLine().line = std::move(line);
}

}  // namespace wmark::portable

using namespace wmark::portable;

LPWSTR WINAPI GetCommandLineW() { return CommandLine().line.data(); }

// One block holds the pointer array (with a null pointer after the last
// token) and the strings behind it, so that a single LocalFree releases all.
// An empty command line gives zero tokens: the portable line never starts
// with a program name that could stand in for it.
LPWSTR* WINAPI CommandLineToArgvW(LPCWSTR lpCmdLine, int* pNumArgs) {
  if (!lpCmdLine || !pNumArgs) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::vector<std::u16string> tokens = SplitArguments(lpCmdLine);
  const std::size_t pointerBytes = (tokens.size() + 1) * sizeof(LPWSTR);
  std::size_t bytes = pointerBytes;
  for (const std::u16string& token : tokens) bytes += (token.size() + 1) * sizeof(WCHAR);

  auto* block = static_cast<std::byte*>(GlobalAlloc(GMEM_FIXED, bytes));
  if (!block) return nullptr;  // GlobalAlloc has set the error
  auto* pointers = reinterpret_cast<LPWSTR*>(block);
  auto* text = reinterpret_cast<WCHAR*>(block + pointerBytes);
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    pointers[i] = text;
    std::memcpy(text, tokens[i].c_str(), (tokens[i].size() + 1) * sizeof(WCHAR));
    text += tokens[i].size() + 1;
  }
  pointers[tokens.size()] = nullptr;
  *pNumArgs = static_cast<int>(tokens.size());
  return pointers;
}
