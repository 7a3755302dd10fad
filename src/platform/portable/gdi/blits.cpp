// Blits: PatBlt with WHITENESS or BLACKNESS, and BitBlt with SRCCOPY
// between two memory contexts.
//
// BitBlt is an exact copy of the rectangle, clipped to the destination's
// clip rectangle and to both bitmaps. Destination pixels whose source lies
// outside the source bitmap are left as they are; a source pixel that was
// never stored reads as the zero of a new section.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "platform/portable/gdi/batched_drawing.h"
#include "platform/portable/gdi/call_log.h"
#include "platform/portable/gdi/gdi_objects.h"
#include "platform/portable/gdi/recorded_drawing.h"

using namespace wmark::portable;

BOOL WINAPI BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop) {
  DeviceContext* dst = LookupDC(hdc);
  DeviceContext* src = LookupDC(hdcSrc);
  if (!dst || !src || rop != SRCCOPY) return FALSE;
  LogCall("BitBlt", x, y, cx, cy, x1, y1);
  BitmapObject* source = src->bitmap;
  // Not yet after the destination's batches: this copy may be one.
  const Surface to = dst->Target(TargetUse::BatchableCopy);
  if (to.Empty() || !source || cx <= 0 || cy <= 0) return TRUE;
  const DeviceRect sourceExtent = BitmapExtent(source);

  // Clip in 64 bits and device coordinates: the rectangle is limited by the
  // destination's reach and by the source bitmap at once.
  const long long dx0 = x, dy0 = y, sx0 = x1, sy0 = y1;
  const long long left = std::max<long long>({to.originX, dx0, dx0 - sx0});
  const long long topRow = std::max<long long>({to.originY, dy0, dy0 - sy0});
  const long long right =
      std::min<long long>({static_cast<long long>(to.originX) + to.widthPx, dx0 + cx, dx0 - sx0 + sourceExtent.right});
  const long long bottom = std::min<long long>(
      {static_cast<long long>(to.originY) + to.heightPx, dy0 + cy, dy0 - sy0 + sourceExtent.bottom});
  if (left >= right || topRow >= bottom) return TRUE;
  // A source that records its drawing plays it here when all of it is
  // copied; otherwise into its own pixels, to be copied from them.
  const DeviceRect copied = DeviceRect{left, topRow, right, bottom}.Shifted(sx0 - dx0, sy0 - dy0);
  if (PlayRecordingOnto(*source, dst->bitmap, to, copied, sx0 - dx0, sy0 - dy0)) return TRUE;
  FinishBatches(dst->bitmap);
  FinishBatches(source);
  PlayRecording(source);
  const Surface from = StoredPixels(source);

  // The columns of the source that are stored, in destination coordinates.
  const long long storedLeft = std::clamp<long long>(dx0 - sx0 + from.originX, left, right);
  const long long storedRight = std::clamp<long long>(dx0 - sx0 + from.originX + from.widthPx, left, right);
  const bool sameBitmap = dst->bitmap == source;
  for (long long row = topRow; row < bottom; ++row) {
    std::uint8_t* d = to.Row(static_cast<int>(row - to.originY)) + (left - to.originX) * 3;
    const long long sourceRow = row - dy0 + sy0 - from.originY;
    if (from.Empty() || sourceRow < 0 || sourceRow >= from.heightPx || storedLeft >= storedRight) {
      std::memset(d, 0, static_cast<std::size_t>(right - left) * 3);
      continue;
    }
    std::memset(d, 0, static_cast<std::size_t>(storedLeft - left) * 3);
    const std::uint8_t* s = from.Row(static_cast<int>(sourceRow)) + (storedLeft - dx0 + sx0 - from.originX) * 3;
    const auto bytes = static_cast<std::size_t>(storedRight - storedLeft) * 3;
    if (sameBitmap) {
      std::memmove(d + (storedLeft - left) * 3, s, bytes);
    } else {
      std::memcpy(d + (storedLeft - left) * 3, s, bytes);
    }
    std::memset(d + (storedRight - left) * 3, 0, static_cast<std::size_t>(right - storedRight) * 3);
  }
  return TRUE;
}

BOOL WINAPI PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop) {
  DeviceContext* dc = LookupDC(hdc);
  if (!dc || (rop != WHITENESS && rop != BLACKNESS)) return FALSE;
  LogCall("PatBlt", x, y, w, h);
  // A negative extent reaches back from the given corner.
  DeviceRect area{x, y, static_cast<long long>(x) + w, static_cast<long long>(y) + h};
  if (area.left > area.right) std::swap(area.left, area.right);
  if (area.top > area.bottom) std::swap(area.top, area.bottom);
  const std::uint8_t value = rop == WHITENESS ? 0xFF : 0x00;
  switch (RecordFill(*dc, area, value)) {
    case Recording::Recorded:
      return TRUE;
    case Recording::NoMemory:
      return FALSE;
    case Recording::NotRecording:
      break;
  }
  const DeviceRect reach = dc->Reach();
  const Surface target = dc->Target(area.Holds(reach) ? TargetUse::Overwrite : TargetUse::Draw);
  // Pixels that drawing reaches but that cannot be stored are a failure.
  if (target.Empty()) return Intersection(area, reach).Empty() ? TRUE : FALSE;
  area = Intersection(area, target.Extent());
  if (area.Empty()) return TRUE;
  FillSurface(target.Window(area), value);
  return TRUE;
}
