// HarfBuzz and FriBiDi, loaded when a text first needs them (see
// shaping_libraries.h).
#include "platform/portable/gdi/text/font_engine/shaping_libraries.h"

#include <dlfcn.h>
#include <unistd.h>

#include <mutex>

namespace wmark::portable {
namespace {

// The libraries by the names their packages install them under (their
// sonames), the names a link against them records.
constexpr const char* kHarfBuzzFile = "libharfbuzz.so.0";
constexpr const char* kFriBiDiFile = "libfribidi.so.0";

// The dynamic loader's exit status for a library it cannot load.
constexpr int kMissingLibraryStatus = 127;

[[noreturn]] void EndForMissingLibrary() { ::_exit(kMissingLibraryStatus); }

void* Open(const char* file) {
  // Bound at once and kept to itself: its names never stand in for the
  // process's own (the statically linked FreeType among them).
  void* library = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (!library) EndForMissingLibrary();
  return library;
}

template <typename Function>
void Take(void* library, const char* name, Function* into) {
  void* found = ::dlsym(library, name);
  if (!found) EndForMissingLibrary();
  *into = reinterpret_cast<Function>(found);
}

}  // namespace

const HarfBuzzFunctions& HarfBuzz() {
  static std::once_flag once;
  static HarfBuzzFunctions functions;
  std::call_once(once, [] {
    void* library = Open(kHarfBuzzFile);
#define WMARK_TAKE(name) Take(library, #name, &functions.name);
    WMARK_HARFBUZZ_FUNCTIONS(WMARK_TAKE)
#undef WMARK_TAKE
  });
  return functions;
}

const FriBiDiFunctions& FriBiDi() {
  static std::once_flag once;
  static FriBiDiFunctions functions;
  std::call_once(once, [] {
    void* library = Open(kFriBiDiFile);
#define WMARK_TAKE(name) Take(library, #name, &functions.name);
    WMARK_FRIBIDI_FUNCTIONS(WMARK_TAKE)
#undef WMARK_TAKE
  });
  return functions;
}

}  // namespace wmark::portable
