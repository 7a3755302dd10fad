// A font request for the tests: a face and a height, every other field zero
// (the platform's defaults), for the caller to set what its case varies.
#pragma once

#include <algorithm>
#include <string_view>

#include "platform/platform.h"

namespace wmark::test {

// The face name is cut to what LOGFONTW holds, with its NUL.
inline LOGFONTW LogFont(std::u16string_view face, LONG height) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  std::copy_n(face.begin(), std::min<std::size_t>(face.size(), LF_FACESIZE - 1), lf.lfFaceName);
  return lf;
}

}  // namespace wmark::test
