// The layer loads fontconfig's configuration with fontconfig's own calls but
// without its loader's second scan of the templates folder (font_mapper.cpp,
// LoadConfiguration). Whatever a match can read must come out the same as
// from fontconfig's loader: the font list, and for each request of a table
// the best face and the whole ordered fallback list, under the installed
// configuration and under the ones where the layer hands the load back to
// fontconfig's loader (a configuration file that is missing, one that names
// no cache folder).
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/portable/gdi/text/font_engine/font_mapper.h"
#include "support/job_fixture.h"

namespace {

// An environment variable set (or, given nothing, left as it is) for the
// life of a case, the caller's value back after it.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* now = ::getenv(name)) previous_ = now;
    if (value) ::setenv(name, value->c_str(), 1);
  }
  ~ScopedVariable() {
    if (previous_) {
      ::setenv(name_, previous_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

std::string Unparsed(FcPattern* pattern) {
  FcChar8* text = FcNameUnparse(pattern);
  std::string out = text ? reinterpret_cast<const char*>(text) : "";
  ::free(text);
  return out;
}

// Everything a match reads from a configuration, as lines of text.
std::vector<std::string> Answers(FcConfig* config) {
  std::vector<std::string> lines;
  if (!config) return {"no configuration"};
  FcFontSet* fonts = FcConfigGetFonts(config, FcSetSystem);
  for (int i = 0; fonts && i < fonts->nfont; ++i) lines.push_back("font " + Unparsed(fonts->fonts[i]));
  const char* families[] = {"", "Liberation Sans", "Arial", "Times New Roman", "Courier New", "DejaVu Sans",
                            "sans-serif", "monospace", "Droid Sans Fallback", "Helvetica", "no such face"};
  const char* languages[] = {nullptr, "ja", "ko", "zh-tw", "ar", "he", "ru", "th", "hi"};
  for (const char* family : families) {
    for (const char* language : languages) {
      for (const bool boldItalic : {false, true}) {
        FcPattern* request = FcPatternCreate();
        if (*family) FcPatternAddString(request, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
        if (language) FcPatternAddString(request, FC_LANG, reinterpret_cast<const FcChar8*>(language));
        FcPatternAddInteger(request, FC_WEIGHT, boldItalic ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(request, FC_SLANT, boldItalic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        FcConfigSubstitute(config, request, FcMatchPattern);
        FcDefaultSubstitute(request);
        lines.push_back("request " + Unparsed(request));
        FcResult result = FcResultNoMatch;
        if (FcPattern* best = FcFontMatch(config, request, &result)) {
          lines.push_back("best " + Unparsed(best));
          FcPatternDestroy(best);
        }
        FcFontSet* sorted = FcFontSort(config, request, FcTrue, nullptr, &result);
        for (int i = 0; sorted && i < sorted->nfont; ++i) {
          FcChar8* file = nullptr;
          FcPatternGetString(sorted->fonts[i], FC_FILE, 0, &file);
          lines.push_back(std::string("sorted ") + (file ? reinterpret_cast<const char*>(file) : ""));
        }
        if (sorted) FcFontSetDestroy(sorted);
        FcPatternDestroy(request);
      }
    }
  }
  return lines;
}

TEST(FontConfiguration, AnswersAsFontconfigsOwnLoader) {
  const std::filesystem::path dir = wmark::test::FreshDir("font-configuration");
  const std::filesystem::path noCache = dir / "no-cache.conf";
  wmark::test::WriteText(noCache,
                         "<?xml version=\"1.0\"?>\n<fontconfig>\n"
                         "  <dir>/usr/share/fonts/truetype/liberation2</dir>\n"
                         "  <alias><family>Arial</family><prefer><family>Liberation Serif</family></prefer></alias>\n"
                         "</fontconfig>\n");
  struct Case {
    const char* what;
    std::optional<std::string> file;
  };
  const Case cases[] = {
      {"the installed configuration", std::nullopt},
      {"a configuration file that is missing", (dir / "missing.conf").string()},
      {"a configuration that names no cache folder", noCache.string()},
  };
  // A cache fontconfig writes for a folder goes to this test's own folder,
  // never the user's.
  const ScopedVariable cacheHome("XDG_CACHE_HOME", (dir / "cache").string());
  for (const Case& c : cases) {
    const ScopedVariable file("FONTCONFIG_FILE", c.file);
    FcConfig* own = FcInitLoadConfigAndFonts();
    FcConfig* layer = wmark::portable::LoadFontConfiguration();
    const std::vector<std::string> expected = Answers(own);
    const std::vector<std::string> got = Answers(layer);
    EXPECT_GT(expected.size(), 1u) << c.what;
    EXPECT_EQ(got, expected) << c.what;
    if (own) FcConfigDestroy(own);
    if (layer) FcConfigDestroy(layer);
  }
}

}  // namespace
