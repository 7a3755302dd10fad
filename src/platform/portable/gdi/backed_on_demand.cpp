// The clip rectangle of a context, and bitmaps whose pixels are stored only
// where drawing reaches.
//
// A bitmap section whose pixel address nobody asked for can be reached only
// through drawing calls, and a drawing call reaches only the clip rectangle of
// its context. Such a bitmap is created without pixels; the first drawing
// call stores the part of it that the context's clip lets drawing reach, and
// a later call that reaches beyond it widens what is stored. The pixels never
// stored are the zero of a new section, and a copy from them reads zero. A
// bitmap far larger than the machine's memory thus costs the memory of its
// clip rectangle, and gives the same pixels there as a fully stored one.
//
// Until anything reads its pixels, such a bitmap does not even store them: it
// keeps its fills and texts as a list (KeptDrawing), with the surface each
// was drawn on. A copy of it onto a stored bitmap that takes in everything
// drawn draws the list there, each call on the same surface as before, only
// in the destination's memory: a band of a tiled pattern goes onto the
// canvas without a band buffer or a copy of its rows. Any other use draws the
// list into the bitmap's own pixels first. Its memory is claimed as it would
// be stored, so a bitmap that could not be had fails where it did.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/portable/gdi/batched_drawing.h"
#include "platform/portable/gdi/call_log.h"
#include "platform/portable/gdi/gdi_objects.h"
#include "platform/portable/kernel/memory_headroom.h"

using namespace wmark::portable;

namespace {

// A rectangle of device pixels, in 64 bits so that no edge wraps.
struct Area {
  long long left = 0, top = 0, right = 0, bottom = 0;
  [[nodiscard]] bool Empty() const { return left >= right || top >= bottom; }
  [[nodiscard]] bool Holds(const Area& other) const {
    return left <= other.left && top <= other.top && right >= other.right && bottom >= other.bottom;
  }
};

Area Intersection(const Area& a, const Area& b) {
  return Area{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
}

Area AreaOf(const KeptDrawing::Box& box) { return Area{box.left, box.top, box.right, box.bottom}; }
KeptDrawing::Box BoxOf(const Area& area) { return KeptDrawing::Box{area.left, area.top, area.right, area.bottom}; }

Area Union(const Area& a, const Area& b) {
  return Area{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

// Bytes in one stored row of an area: 3 a pixel, padded to a multiple of 4.
std::uint64_t StoredStride(const Area& area) {
  return (static_cast<std::uint64_t>(area.right - area.left) * 3u + 3u) & ~std::uint64_t{3};
}

Area StoredArea(const Surface& s) {
  return Area{s.originX, s.originY, static_cast<long long>(s.originX) + s.widthPx,
              static_cast<long long>(s.originY) + s.heightPx};
}

// Stores at least `wanted` of the bitmap, keeping what is stored already;
// false when the memory cannot be had. Pixels stored afresh are zero unless
// the caller writes every one of them at once.
bool StoreArea(BitmapObject* bitmap, const Area& wanted, bool everyPixelWritten) {
  const Surface old = bitmap->surface;
  const Area stored = StoredArea(old);
  if (!old.Empty() && stored.Holds(wanted)) return true;
  // The old pixels are copied and freed: no batch may still draw on them.
  FinishBatches(bitmap);
  const Area area = old.Empty() ? wanted : Union(stored, wanted);
  const auto width = static_cast<std::uint64_t>(area.right - area.left);
  const auto height = static_cast<std::uint64_t>(area.bottom - area.top);
  const std::uint64_t stride = StoredStride(area);
  if (!ClaimPixelBytes(stride * height)) return false;
  PixelMemory bits = ReusablePixels(static_cast<std::size_t>(stride * height), !(old.Empty() && everyPixelWritten));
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
  bitmap->bits = std::move(bits);
  bitmap->surface = widened;
  ReturnBitmapBytes(bitmap->claimedBytes);
  bitmap->claimedBytes = stride * height;
  return true;
}

// What drawing in a context can reach: its bitmap (a stored bitmap holds
// all its pixels; one stored on demand is as large as its header says),
// within the clip rectangle.
Area Reach(const DeviceContext& dc) {
  const BitmapObject* bitmap = dc.bitmap;
  if (!bitmap) return {};
  Area reach = bitmap->backedOnDemand ? Area{0, 0, bitmap->header.biWidth, bitmap->header.biHeight}
                                      : StoredArea(bitmap->surface);
  if (dc.clipped) reach = Intersection(reach, Area{dc.clip.left, dc.clip.top, dc.clip.right, dc.clip.bottom});
  return reach;
}

// The buffer KeepForReuse holds: one, the last one freed.
struct KeptPixels {
  std::uint8_t* pixels = nullptr;
  std::size_t bytes = 0;
};
KeptPixels gKept;

}  // namespace

namespace wmark::portable {

PixelMemory ReusablePixels(std::size_t bytes, bool cleared) {
  if (gKept.pixels && gKept.bytes == bytes) {
    PixelMemory memory(std::exchange(gKept.pixels, nullptr), FreePixels{bytes});
    if (cleared) std::memset(memory.get(), 0, bytes);
    return memory;
  }
  PixelMemory fresh = AllocatePixels(bytes);
  return PixelMemory(fresh.release(), FreePixels{bytes});
}

void KeepForReuse(std::uint8_t* pixels, std::size_t bytes) noexcept {
  ReleasePixels(gKept.pixels);
  gKept = KeptPixels{pixels, bytes};
}

namespace {

// What storing `reach` would claim, claimed for a bitmap that keeps its
// drawing; false when the memory is not to be had.
bool ClaimKept(BitmapObject* bitmap, const Area& reach) {
  const Area kept = AreaOf(bitmap->keptReach);
  const Area area = kept.Empty() ? reach : Union(kept, reach);
  if (!kept.Empty() && kept.Holds(area)) return true;
  const std::uint64_t bytes = StoredStride(area) * static_cast<std::uint64_t>(area.bottom - area.top);
  if (!ClaimPixelBytes(bytes)) return false;
  ReturnBitmapBytes(bitmap->claimedBytes);
  bitmap->claimedBytes = bytes;
  bitmap->keptReach = BoxOf(area);
  return true;
}

// The part `box` (device coordinates of the source) of a surface that lies
// (shiftX, shiftY) from the source, addressed in the source's coordinates.
Surface WindowAt(const Surface& to, const Area& box, long long shiftX, long long shiftY) {
  const long long left = box.left - shiftX;
  const long long top = box.top - shiftY;
  return Surface{static_cast<int>(box.right - box.left), static_cast<int>(box.bottom - box.top), to.strideBytes,
                 to.Row(static_cast<int>(top - to.originY)) + 3 * (left - to.originX), static_cast<int>(box.left),
                 static_cast<int>(box.top)};
}

// One kept call, drawn onto `to` (which holds its box) as it was called.
void DrawKeptCall(const BitmapObject& bitmap, const KeptDrawing& call, const Surface& to, long long shiftX,
                  long long shiftY) {
  const Surface surface = WindowAt(to, AreaOf(call.box), shiftX, shiftY);
  if (call.text >= 0) {
    DrawText(surface, bitmap.keptTexts[static_cast<std::size_t>(call.text)].Drawing(), call.x, call.y);
  } else {
    FillSurface(surface, call.fillValue);
  }
}

bool FillsFirst(const BitmapObject& bitmap, const Area& area) {
  return !bitmap.kept.empty() && bitmap.kept.front().text < 0 && AreaOf(bitmap.kept.front().box).Holds(area);
}

// The kept calls as a batch for a helper thread, when they are a fill at
// most, first, then copies of one string whose image is made; nothing
// otherwise (they are drawn here and now).
std::optional<ImageCopiesBatch> AsBatch(const BitmapObject& bitmap, const Surface& to, const Area& copied,
                                        long long shiftX, long long shiftY) {
  if (bitmap.keptTexts.size() != 1 || !BatchesDrawing()) return std::nullopt;
  const TextDrawing text = bitmap.keptTexts.front().Drawing();
  std::optional<StringCopies> copies = KeptStringCopies(text);
  if (!copies) return std::nullopt;
  ImageCopiesBatch batch;
  batch.destination = nullptr;
  batch.left = copied.left - shiftX;
  batch.top = copied.top - shiftY;
  batch.right = copied.right - shiftX;
  batch.bottom = copied.bottom - shiftY;
  const bool fillsFirst = FillsFirst(bitmap, copied);
  batch.fill = WindowAt(to, copied, shiftX, shiftY);
  batch.fillValue = fillsFirst ? bitmap.kept.front().fillValue : 0;
  batch.copies.reserve(bitmap.kept.size());
  for (std::size_t i = fillsFirst ? 1 : 0; i < bitmap.kept.size(); ++i) {
    const KeptDrawing& call = bitmap.kept[i];
    if (call.text < 0) return std::nullopt;
    const Surface surface = WindowAt(to, AreaOf(call.box), shiftX, shiftY);
    if (surface.Empty()) continue;
    batch.copies.push_back(
        ImageCopiesBatch::Copy{surface, ImageOrigin(text, *copies->image, surface, call.x, call.y)});
  }
  batch.image = std::move(copies->image);
  batch.table = std::move(copies->table);
  return batch;
}

// Beyond this many calls a bitmap stores its pixels and draws the rest at
// once. A band of an A4 tiled pattern draws a few dozen copies; one in a
// 2-pixel font draws tens of thousands, whose list would cost more than the
// copy of the band it spares (measured: 16,384 a band made a4_tiny_tiled
// 0.26 s instead of 0.17 s).
constexpr std::size_t kMostKeptCalls = 1024;

}  // namespace

bool KeepText(DeviceContext& dc, const TextDrawing& text, int x, int y) {
  BitmapObject* bitmap = dc.bitmap;
  if (!bitmap || !bitmap->keeping) return false;
  const Area reach = Reach(dc);
  // Nothing reached: nothing to keep, as nothing would be drawn.
  if (reach.Empty()) return true;
  // Without the memory the text is drawn now, where the pixels cannot be had.
  if (bitmap->kept.size() >= kMostKeptCalls || !ClaimKept(bitmap, reach)) return false;
  std::vector<KeptText>& texts = bitmap->keptTexts;
  const bool same = !texts.empty() && texts.back().font == text.font && texts.back().text == text.text &&
                    texts.back().align == text.align && texts.back().color == text.color &&
                    texts.back().bitmapHeightPx == text.bitmapHeightPx;
  if (!same) {
    texts.push_back(KeptText{text.font, std::u16string{text.text}, text.align, text.color, text.bitmapHeightPx});
  }
  bitmap->kept.push_back(KeptDrawing{BoxOf(reach), x, y, static_cast<int>(texts.size() - 1), 0});
  return true;
}

void DrawKeptDrawing(BitmapObject* bitmap) {
  if (!bitmap || !bitmap->keeping) return;
  bitmap->keeping = false;
  const Area area = AreaOf(bitmap->keptReach);
  if (!area.Empty()) {
    // Stored as it would have been by the first call, the claim moving over.
    ReturnBitmapBytes(bitmap->claimedBytes);
    bitmap->claimedBytes = 0;
    if (StoreArea(bitmap, area, FillsFirst(*bitmap, area))) {
      for (const KeptDrawing& call : bitmap->kept) DrawKeptCall(*bitmap, call, bitmap->surface, 0, 0);
    }
  }
  bitmap->kept = {};
  bitmap->keptTexts = {};
}

bool DrawKeptOnto(const BitmapObject& bitmap, const BitmapObject* destination, const Surface& to, long long left,
                  long long top, long long right, long long bottom, long long shiftX, long long shiftY) {
  if (!bitmap.keeping) return false;
  const Area copied{left + shiftX, top + shiftY, right + shiftX, bottom + shiftY};
  const Area kept = AreaOf(bitmap.keptReach);
  if (!kept.Empty() && !copied.Holds(kept)) return false;
  if (std::optional<ImageCopiesBatch> batch = AsBatch(bitmap, to, copied, shiftX, shiftY)) {
    batch->destination = destination;
    QueueBatch(std::move(*batch));
    return true;
  }
  // Drawn here: after whatever is pending on the destination.
  FinishBatches(destination);
  // What no call drew reads as the zero of a new section.
  if (!FillsFirst(bitmap, copied)) FillSurface(WindowAt(to, copied, shiftX, shiftY), 0);
  for (const KeptDrawing& call : bitmap.kept) DrawKeptCall(bitmap, call, to, shiftX, shiftY);
  return true;
}

Surface DeviceContext::Target(TargetUse use) const {
  if (!bitmap) return {};
  if (use != TargetUse::BatchableCopy) FinishBatches(bitmap);
  DrawKeptDrawing(bitmap);
  const Area reach = Reach(*this);
  if (reach.Empty()) return {};
  if (bitmap->backedOnDemand && !StoreArea(bitmap, reach, use == TargetUse::Overwrite)) return {};
  const Surface& stored = bitmap->surface;
  const Area reached = Intersection(reach, StoredArea(stored));
  if (reached.Empty() || stored.top == nullptr) return {};
  return Surface{static_cast<int>(reached.right - reached.left), static_cast<int>(reached.bottom - reached.top),
                 stored.strideBytes,
                 stored.Row(static_cast<int>(reached.top - stored.originY)) + 3 * (reached.left - stored.originX),
                 static_cast<int>(reached.left), static_cast<int>(reached.top)};
}

}  // namespace wmark::portable

int WINAPI IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
  DeviceContext* dc = LookupDC(hdc);
  if (!dc) return ERROR;
  LogCall("IntersectClipRect", left, top, right, bottom);
  Area clip{left, top, right, bottom};
  if (dc->clipped) clip = Intersection(clip, Area{dc->clip.left, dc->clip.top, dc->clip.right, dc->clip.bottom});
  if (clip.Empty()) clip = Area{};
  dc->clipped = true;
  dc->clip = RECT{static_cast<LONG>(clip.left), static_cast<LONG>(clip.top), static_cast<LONG>(clip.right),
                  static_cast<LONG>(clip.bottom)};
  return clip.Empty() ? NULLREGION : SIMPLEREGION;
}

BOOL WINAPI PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop) {
  DeviceContext* dc = LookupDC(hdc);
  if (!dc || (rop != WHITENESS && rop != BLACKNESS)) return FALSE;
  LogCall("PatBlt", x, y, w, h);
  // A negative extent reaches back from the given corner.
  Area area{x, y, static_cast<long long>(x) + w, static_cast<long long>(y) + h};
  if (area.left > area.right) std::swap(area.left, area.right);
  if (area.top > area.bottom) std::swap(area.top, area.bottom);
  const Area reach = Reach(*dc);
  const std::uint8_t value = rop == WHITENESS ? 0xFF : 0x00;
  if (dc->bitmap && dc->bitmap->keeping) {
    if (reach.Empty()) return TRUE;
    if (!ClaimKept(dc->bitmap, reach)) return Intersection(area, reach).Empty() ? TRUE : FALSE;
    const Area filled = Intersection(area, reach);
    if (!filled.Empty()) dc->bitmap->kept.push_back(KeptDrawing{BoxOf(filled), 0, 0, -1, value});
    return TRUE;
  }
  const Surface target = dc->Target(area.Holds(reach) ? TargetUse::Overwrite : TargetUse::Draw);
  // Pixels that drawing reaches but that cannot be stored are a failure.
  if (target.Empty()) return Intersection(area, reach).Empty() ? TRUE : FALSE;
  area = Intersection(area, StoredArea(target));
  if (area.Empty()) return TRUE;
  FillSurface(WindowAt(target, area, 0, 0), value);
  return TRUE;
}
