// BitBlt with SRCCOPY between two memory contexts: an exact copy of the
// rectangle, clipped to both bitmaps. Destination pixels whose source lies
// outside the source bitmap are left as they are.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/portable/call_log.h"
#include "platform/portable/gdi_objects.h"

using namespace wmark::portable;

BOOL WINAPI BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop) {
  DeviceContext* dst = LookupDC(hdc);
  DeviceContext* src = LookupDC(hdcSrc);
  if (!dst || !src || rop != SRCCOPY) return FALSE;
  LogCall("BitBlt", x, y, cx, cy, x1, y1);
  const Surface to = dst->Target();
  const Surface from = src->Target();
  if (to.Empty() || from.Empty() || cx <= 0 || cy <= 0) return TRUE;

  // Clip in 64 bits: the rectangle is limited by both bitmaps at once.
  const long long dx0 = x, dy0 = y, sx0 = x1, sy0 = y1;
  long long left = std::max<long long>({0, dx0, dx0 - sx0});
  long long topRow = std::max<long long>({0, dy0, dy0 - sy0});
  long long right = std::min<long long>({to.widthPx, dx0 + cx, dx0 - sx0 + from.widthPx});
  long long bottom = std::min<long long>({to.heightPx, dy0 + cy, dy0 - sy0 + from.heightPx});
  if (left >= right || topRow >= bottom) return TRUE;

  const auto bytes = static_cast<std::size_t>((right - left) * 3);
  const bool sameRows = to.top == from.top;
  for (long long row = topRow; row < bottom; ++row) {
    std::uint8_t* d = to.Row(static_cast<int>(row)) + left * 3;
    const std::uint8_t* s = from.Row(static_cast<int>(row - dy0 + sy0)) + (left - dx0 + sx0) * 3;
    if (sameRows) {
      std::memmove(d, s, bytes);
    } else {
      std::memcpy(d, s, bytes);
    }
  }
  return TRUE;
}
