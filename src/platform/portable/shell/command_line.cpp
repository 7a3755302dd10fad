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

#include "platform/portable/public/posix_entry.h"
#include "platform/portable/public/utf16.h"

namespace wmark::portable {
namespace {

constexpr WCHAR kEscapeBase = 0xDC00;  // + byte (0x80..0xFF)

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
    const std::size_t length = DecodeUtf8At(bytes, at, &cp);
    if (length == 0) {
      // Only the offending byte is escaped; the bytes after it are looked at
      // afresh, so a valid sequence right behind a broken one survives.
      out.push_back(static_cast<WCHAR>(kEscapeBase + byte));
      ++at;
    } else {
      AppendUtf16(out, cp);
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
    if (IsHighSurrogate(unit) && IsLowSurrogate(text[i + 1])) {
      AppendUtf8(out, PairedCharacter(unit, text[i + 1]));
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
