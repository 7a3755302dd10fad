// Bitmaps whose pixels are stored only where drawing reaches.
//
// A bitmap section whose pixel address nobody asked for can be reached only
// through drawing calls, and a drawing call reaches only the clip rectangle of
// its context. Such a bitmap is created without pixels; the first drawing
// call stores the part of it that the context's clip lets drawing reach, and
// a later call that reaches beyond it widens what is stored. The pixels never
// stored are the zero of a new section, and a copy from them reads zero. A
// bitmap far larger than the machine's memory thus costs the memory of its
// clip rectangle, and gives the same pixels there as a fully stored one.
// Until anything reads its pixels, it does not even store them, but records
// the calls (recorded_drawing.h).
#include <cstring>
#include <utility>

#include "platform/portable/gdi/batched_drawing.h"
#include "platform/portable/gdi/gdi_objects.h"
#include "platform/portable/gdi/recorded_drawing.h"
#include "platform/portable/kernel/memory_headroom.h"

namespace wmark::portable {

bool StorePixels(BitmapObject& bitmap, const DeviceRect& wanted, FreshPixels fresh) {
  const Surface old = bitmap.surface;
  const DeviceRect stored = old.Extent();
  if (!old.Empty() && stored.Holds(wanted)) return true;
  // The old pixels are copied and freed: no batch may still draw on them.
  FinishBatches(&bitmap);
  const DeviceRect area = old.Empty() ? wanted : Union(stored, wanted);
  const auto width = static_cast<std::uint64_t>(area.Width());
  const auto height = static_cast<std::uint64_t>(area.Height());
  const std::uint64_t stride = RowBytes(width);
  if (!ClaimPixelBytes(stride * height)) return false;
  // Pixels already stored are copied over: all of the new buffer is cleared.
  const FreshPixels pooled = old.Empty() ? fresh : FreshPixels::Cleared;
  PixelMemory bits = PooledPixels(static_cast<std::size_t>(stride * height), pooled);
  if (!bits) {
    ReturnBitmapBytes(stride * height);
    return false;
  }
  const Surface widened{static_cast<int>(width), static_cast<int>(height), static_cast<std::ptrdiff_t>(stride),
                        bits.get(), static_cast<int>(area.left), static_cast<int>(area.top)};
  for (int y = 0; y < old.heightPx; ++y) {
    std::memcpy(widened.Row(old.originY - widened.originY + y) + 3 * (old.originX - widened.originX), old.Row(y),
                static_cast<std::size_t>(old.widthPx) * 3);
  }
  bitmap.bits = std::move(bits);
  bitmap.surface = widened;
  ReturnBitmapBytes(bitmap.claimedBytes);
  bitmap.claimedBytes = stride * height;
  return true;
}

Surface DeviceContext::Target(TargetUse use) const {
  if (!bitmap) return {};
  if (use != TargetUse::BatchableCopy) FinishBatches(bitmap);
  PlayRecording(bitmap);
  const DeviceRect reach = Reach();
  if (reach.Empty()) return {};
  const FreshPixels fresh = use == TargetUse::Overwrite ? FreshPixels::Overwritten : FreshPixels::Cleared;
  if (bitmap->backedOnDemand && !StorePixels(*bitmap, reach, fresh)) return {};
  const Surface& stored = bitmap->surface;
  const DeviceRect reached = Intersection(reach, stored.Extent());
  if (reached.Empty() || stored.top == nullptr) return {};
  return stored.Window(reached);
}

}  // namespace wmark::portable
