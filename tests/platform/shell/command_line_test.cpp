// The command line: POSIX arguments -> GetCommandLineW -> CommandLineToArgvW
// must give back the caller's paths byte for byte, and the split must follow
// the platform's argument rules.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/portable/public/posix_entry.h"

namespace {

using wmark::portable::PathBytesFromUtf16;
using wmark::portable::SetProcessArguments;
using wmark::portable::Utf16FromPathBytes;

// The tokens of one split, copied out; the block is released with LocalFree,
// which must answer NULL.
std::optional<std::vector<std::u16string>> Split(LPCWSTR line) {
  int count = -1;
  LPWSTR* argv = CommandLineToArgvW(line, &count);
  if (!argv) return std::nullopt;
  std::vector<std::u16string> tokens;
  for (int i = 0; i < count; ++i) tokens.emplace_back(argv[i]);
  EXPECT_EQ(argv[count], nullptr) << "the pointer array ends with a null pointer";
  EXPECT_EQ(LocalFree(argv), nullptr);
  return tokens;
}

// Runs the POSIX entry's path: `wmark args...` as the kernel passes it.
std::vector<std::string> ThroughCommandLine(const std::vector<std::string>& args) {
  std::vector<std::string> storage{"wmark"};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  SetProcessArguments(static_cast<int>(storage.size()), argv.data());

  std::vector<std::string> back;
  const auto tokens = Split(GetCommandLineW());
  if (!tokens) return back;
  for (const std::u16string& token : *tokens) {
    std::string bytes;
    EXPECT_TRUE(PathBytesFromUtf16(token.c_str(), &bytes));
    back.push_back(bytes);
  }
  return back;
}

std::u16string Units(std::initializer_list<char16_t> units) { return std::u16string(units); }

// For messages: ASCII as it is, anything else as '?'.
std::string Narrow(const std::u16string& units) {
  std::string out;
  for (char16_t u : units) out.push_back(u < 0x80 ? static_cast<char>(u) : '?');
  return out;
}

TEST(CommandLine, PathsComeBackAsTheyWere) {
  struct Case {
    std::vector<std::string> args;
    std::u16string line;  // what GetCommandLineW shows, when the row pins it
  };
  const Case cases[] = {
      {{"job.bin", "out.bmp"}, u"job.bin out.bmp"},
      {{"my jobs/job 1.bin", "out\tfile.bmp"}, u"\"my jobs/job 1.bin\" \"out\tfile.bmp\""},
      {{"say \"hi\".bin", "x"}, u"\"say \\\"hi\\\".bin\" x"},
      {{"dir with blank\\", "x"}, u"\"dir with blank\\\\\" x"},  // trailing backslashes doubled before the quote
      {{"a\\\\\"b", "c\\d"}, u"\"a\\\\\\\\\\\"b\" c\\d"},       // backslashes before a quote doubled, plus one
      {{"", "out.bmp"}, u"\"\" out.bmp"},
      {{"plain\\back\\slashes", "\""}, u"plain\\back\\slashes \"\\\"\""},
      {{"caf\xc3\xa9 \xe2\x82\xac", "\xf0\x9f\x98\x80.bmp"}, u"\"caf\u00e9 \u20ac\" \U0001F600.bmp"},
      {{"bad\xff\xfe", "\xc3(", "\xed\xa0\x80 \xc0\x80"}, {}},
      {{"a", "", "b"}, u"a \"\" b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ThroughCommandLine(c.args), c.args) << "first token: " << c.args.front();
    if (!c.line.empty()) {
      EXPECT_EQ(std::u16string(GetCommandLineW()), c.line) << "first token: " << c.args.front();
    }
  }
}

// Every token of up to five characters over the characters that quoting has
// to care about, followed by a second token so that the end of the first is
// checked too.
TEST(CommandLine, EveryShortTokenSurvives) {
  const std::string alphabet = "a \t\"\\";
  std::vector<std::string> tokens{""};
  for (std::size_t begin = 0, length = 0; length < 5; ++length) {
    const std::size_t end = tokens.size();
    for (std::size_t i = begin; i < end; ++i) {
      for (char c : alphabet) tokens.push_back(tokens[i] + c);
    }
    begin = end;
  }
  ASSERT_EQ(tokens.size(), 3906u);
  for (const std::string& token : tokens) {
    const std::vector<std::string> args{token, "x"};
    ASSERT_EQ(ThroughCommandLine(args), args) << "token [" << token << "]";
  }
}

TEST(CommandLine, SplitsByThePlatformsRules) {
  struct Case {
    std::u16string line;
    std::vector<std::u16string> tokens;
  };
  const Case cases[] = {
      // The platform's documented examples.
      {u"\"a b c\" d e", {u"a b c", u"d", u"e"}},
      {u"\"ab\\\"c\" \"\\\\\" d", {u"ab\"c", u"\\", u"d"}},
      {u"a\\\\\\b d\"e f\"g h", {u"a\\\\\\b", u"de fg", u"h"}},
      {u"a\\\\\\\"b c d", {u"a\\\"b", u"c", u"d"}},
      {u"a\\\\\\\\\"b c\" d e", {u"a\\\\b c", u"d", u"e"}},
      // Measured: a doubled quote inside quotes is a literal quote and ends them.
      {u"a\"b\"\" c d", {u"ab\"", u"c", u"d"}},
      {u"\"a\"\"\"b\" c", {u"a\"b", u"c"}},
      // Blanks and tabs separate, in any number, at either end too.
      {u" \t job.bin\t \tout.bmp \t", {u"job.bin", u"out.bmp"}},
      {u"\"\" x", {u"", u"x"}},
      {u"\"unterminated x", {u"unterminated x"}},
      {u"C:\\dir\\ \"C:\\my dir\\\\\"", {u"C:\\dir\\", u"C:\\my dir\\"}},
  };
  for (const Case& c : cases) {
    const auto tokens = Split(c.line.c_str());
    ASSERT_TRUE(tokens.has_value());
    EXPECT_EQ(*tokens, c.tokens) << "line: " << Narrow(c.line);
  }
}

TEST(CommandLine, CountsTheCallersTokensOnly) {
  struct Case {
    std::vector<std::string> args;  // after the program name the kernel passes
    std::size_t count;
  };
  const Case cases[] = {
      {{}, 0},
      {{"A"}, 1},
      {{"A", "B"}, 2},
      {{"wmark", "A", "B"}, 3},  // the program's own path in front is a third token
  };
  for (const Case& c : cases) EXPECT_EQ(ThroughCommandLine(c.args).size(), c.count);

  const auto none = Split(u"");
  ASSERT_TRUE(none.has_value()) << "an empty line splits, into nothing";
  EXPECT_TRUE(none->empty());

  int count = 7;
  SetLastError(0);
  EXPECT_EQ(CommandLineToArgvW(nullptr, &count), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// Bytes -> UTF-16 -> bytes; valid UTF-8 is converted, every byte of a broken
// sequence travels as U+DC00 + byte.
TEST(PathBytes, ConvertLosslessly) {
  struct Case {
    std::string bytes;
    std::u16string units;
  };
  const Case cases[] = {
      {"job.bin", u"job.bin"},
      {"\xc3\xa9\xe2\x82\xac", u"\u00e9\u20ac"},
      {"\xf0\x9f\x98\x80", u"\U0001F600"},                       // a surrogate pair
      {"\xff", Units({0xDCFF})},
      {"\xc3(", Units({0xDCC3, u'('})},                          // truncated: only the lead byte is escaped
      {"\xe2\x82\xe2\x82\xac", Units({0xDCE2, 0xDC82, 0x20AC})},  // a valid sequence right after a broken one
      {"\xc0\x80", Units({0xDCC0, 0xDC80})},                     // overlong
      {"\xed\xa0\x80", Units({0xDCED, 0xDCA0, 0xDC80})},         // an encoded surrogate
      {"\xf4\x90\x80\x80", Units({0xDCF4, 0xDC90, 0xDC80, 0xDC80})},  // past U+10FFFF
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf16FromPathBytes(c.bytes), c.units);
    std::string back;
    ASSERT_TRUE(PathBytesFromUtf16(c.units.c_str(), &back));
    EXPECT_EQ(back, c.bytes);
  }
}

TEST(PathBytes, EveryOneAndTwoByteStringRoundTrips) {
  for (int a = 1; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      std::string bytes{static_cast<char>(a)};
      if (b != 0) bytes.push_back(static_cast<char>(b));
      std::string back;
      ASSERT_TRUE(PathBytesFromUtf16(Utf16FromPathBytes(bytes).c_str(), &back));
      ASSERT_EQ(back, bytes) << a << " " << b;
    }
  }
}

TEST(PathBytes, RefuseUnitsThatNoByteMapsTo) {
  const std::u16string refused[] = {Units({0xD83D}), Units({0xD83D, u'a'}), Units({0xDC00}), Units({0xDC7F})};
  for (const std::u16string& units : refused) {
    std::string bytes = "unchanged";
    EXPECT_FALSE(PathBytesFromUtf16(units.c_str(), &bytes));
    EXPECT_EQ(bytes, "unchanged");
  }
}

}  // namespace
