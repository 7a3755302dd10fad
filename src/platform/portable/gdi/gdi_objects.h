// Internal model of the portable graphics layer: surfaces, GDI objects,
// device contexts and the handle tables that map the platform's handles onto
// them. Every portable graphics file works on these records; nothing outside
// src/platform/portable sees them.
//
// Units: pixels, y down. A Surface addresses rows through `top` and a signed
// `stride`; a bottom-up DIB has a negative stride from its top row, so that
// only CreateDIBSection knows the order in which rows lie in memory. A
// surface may be a window of a larger bitmap: its pixel (0, 0) lies at
// (originX, originY) in the device coordinates that drawing calls receive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/portable/gdi/device_rect.h"
#include "platform/portable/kernel/memory_headroom.h"
#include "platform/portable/win32_subset.h"

namespace wmark::portable {

// ------------------------------------------------------------------- surfaces
// 24-bit B, G, R pixels; the only format the layer supports.
struct Surface {
  int widthPx = 0;
  int heightPx = 0;
  std::ptrdiff_t strideBytes = 0;  // from one row to the row below it
  std::uint8_t* top = nullptr;     // first byte of the top row
  int originX = 0;                 // device coordinates of pixel (0, 0)
  int originY = 0;

  [[nodiscard]] std::uint8_t* Row(int y) const { return top + static_cast<std::ptrdiff_t>(y) * strideBytes; }
  [[nodiscard]] bool Empty() const { return widthPx <= 0 || heightPx <= 0 || top == nullptr; }
  // Where its pixels lie in device coordinates.
  [[nodiscard]] DeviceRect Extent() const {
    return DeviceRect{originX, originY, static_cast<long long>(originX) + widthPx,
                      static_cast<long long>(originY) + heightPx};
  }
  // The part `box` of it (device coordinates, within its extent), as a
  // surface of its own at the same device coordinates.
  [[nodiscard]] Surface Window(const DeviceRect& box) const {
    return Surface{static_cast<int>(box.Width()), static_cast<int>(box.Height()), strideBytes,
                   Row(static_cast<int>(box.top - originY)) + 3 * (box.left - originX), static_cast<int>(box.left),
                   static_cast<int>(box.top)};
  }
  // The same pixels, addressed from other device coordinates: pixel (0, 0)
  // at (x, y).
  [[nodiscard]] Surface MovedTo(long long x, long long y) const {
    Surface moved = *this;
    moved.originX = static_cast<int>(x);
    moved.originY = static_cast<int>(y);
    return moved;
  }
};

// Bytes in one stored row of a bitmap: 3 a pixel, padded to a multiple of 4.
[[nodiscard]] constexpr std::uint64_t RowBytes(std::uint64_t widthPx) { return (widthPx * 3u + 3u) & ~std::uint64_t{3}; }

// Every byte of a surface's pixels set to one value (black or white).
inline void FillSurface(const Surface& surface, std::uint8_t value) {
  for (int row = 0; row < surface.heightPx; ++row) {
    std::memset(surface.Row(row), value, static_cast<std::size_t>(surface.widthPx) * 3);
  }
}

// --------------------------------------------------------------- pixel memory
// A bitmap's pixel buffer, zero-filled. It comes from calloc, so a large
// buffer is fresh mapped memory that the kernel hands over already zero and
// no byte of it is cleared twice; AllocatePixels (bitmaps.cpp) asks for large
// pages for it and faults it in with several threads. Its first byte sits 40
// bytes into a 64-byte line, where the rows of an output file begin after
// their header; ReleasePixels frees it.
struct FreePixels {
  std::size_t pooledBytes = 0;  // above 0: a buffer of PooledPixels, back to the pool
  void operator()(std::uint8_t* pixels) const noexcept;
};
using PixelMemory = std::unique_ptr<std::uint8_t[], FreePixels>;

// nullptr when the memory cannot be had.
[[nodiscard]] PixelMemory AllocatePixels(std::size_t bytes);
void ReleasePixels(std::uint8_t* pixels) noexcept;

// Whether fresh pixels are cleared to the zero of a new section, or left for
// a caller that overwrites every one of them at once.
enum class FreshPixels { Cleared, Overwritten };

// The same from the pixel pool (pixel_pool.cpp), for buffers asked for one
// after another in one size (the bands of a tiled pattern): the last one
// freed waits in the pool and is cleared for the next (unless the caller
// overwrites it all), instead of the kernel's faulting in fresh pages for
// each.
[[nodiscard]] PixelMemory PooledPixels(std::size_t bytes, FreshPixels fresh);
void ReturnToPool(std::uint8_t* pixels, std::size_t bytes) noexcept;

// Claims this many bytes for a pixel buffer of the process's bitmaps (within
// the record fuzzer's ceiling and the memory plan): a buffer the machine
// cannot hold would kill the process at the first touch of its pages. False
// when they are not left; ReturnBitmapBytes gives them back.
[[nodiscard]] bool ClaimPixelBytes(std::uint64_t bytes);

// ---------------------------------------------------------------- GDI objects
enum class ObjectKind { Bitmap, Font, Pen, Brush };

struct GdiObject {
  explicit GdiObject(ObjectKind k) : kind(k) {}
  virtual ~GdiObject() = default;
  GdiObject(const GdiObject&) = delete;
  GdiObject& operator=(const GdiObject&) = delete;

  ObjectKind kind;
  bool stock = false;  // stock objects are never destroyed
  int selections = 0;  // how many contexts hold it selected
};

struct RealizedFont;  // font_engine/font_face.h: the mapped face, its metrics and glyph caches

struct DrawingRecord;  // recorded_drawing.h: the calls a section stored on demand records
struct DeleteDrawingRecord {
  void operator()(DrawingRecord* record) const noexcept;  // recorded_drawing.cpp
};
using DrawingRecordPtr = std::unique_ptr<DrawingRecord, DeleteDrawingRecord>;

struct BitmapObject final : GdiObject {
  BitmapObject() : GdiObject(ObjectKind::Bitmap) {}
  ~BitmapObject() override;
  BitmapObject(const BitmapObject&) = delete;
  BitmapObject& operator=(const BitmapObject&) = delete;
  BITMAPINFOHEADER header{};
  PixelMemory bits;  // owns the pixel buffer
  // The stored pixels. For a bitmap whose pixel address nobody asked for,
  // only the part that drawing has reached is stored (backed_on_demand.cpp);
  // the rest is the zero of a new section.
  Surface surface;
  bool backedOnDemand = false;
  // From creation until anything reads its pixels, a bitmap stored on demand
  // records its fills and texts instead of drawing them (recorded_drawing.h);
  // null once it draws into its own pixels.
  DrawingRecordPtr record;
  std::uint64_t claimedBytes = 0;  // of the process's bitmap bytes (memory_headroom.h)
};

// Stores at least `wanted` of a bitmap stored on demand, keeping what is
// stored already, after the batches drawing on it (backed_on_demand.cpp);
// false when the memory cannot be had.
[[nodiscard]] bool StorePixels(BitmapObject& bitmap, const DeviceRect& wanted, FreshPixels fresh);

// Where a bitmap's pixels lie, stored or not: its header's extent.
[[nodiscard]] inline DeviceRect BitmapExtent(const BitmapObject* bitmap) {
  if (!bitmap) return {};
  return DeviceRect{0, 0, bitmap->header.biWidth, bitmap->header.biHeight};
}

struct FontObject final : GdiObject {
  FontObject() : GdiObject(ObjectKind::Font) {}
  LOGFONTW logFont{};
  std::shared_ptr<RealizedFont> realized;  // made on first use
};

// What a pen does is decided once, when it is created.
enum class PenKind { None, Thin, Wide };

struct PenObject final : GdiObject {
  PenObject() : GdiObject(ObjectKind::Pen) {}
  int style = PS_SOLID;
  int widthPx = 1;
  COLORREF color = 0;
  PenKind penKind = PenKind::Thin;
};

struct BrushObject final : GdiObject {
  BrushObject() : GdiObject(ObjectKind::Brush) {}
  UINT style = BS_SOLID;
  COLORREF color = 0;
  bool fills = true;  // false for the hollow brush: figures are outlined only
};

// ------------------------------------------------------------ device contexts
// What a caller of DeviceContext::Target does with the pixels it is given.
enum class TargetUse {
  // Draws on some of them: after the batches drawing on the bitmap
  // (batched_drawing.h).
  Draw,
  // Writes every one of them: the same, and pixels stored afresh for it are
  // not cleared first.
  Overwrite,
  // Copies onto them, and the copy may itself become a batch: waits for the
  // bitmap's batches only where its pixels move to a larger store.
  BatchableCopy,
};

struct DeviceContext {
  bool screen = false;  // the reference context of GetDC(NULL)
  BitmapObject* bitmap = nullptr;
  FontObject* font = nullptr;
  PenObject* pen = nullptr;
  BrushObject* brush = nullptr;
  int bkMode = OPAQUE;
  UINT textAlign = TA_LEFT | TA_TOP | TA_NOUPDATECP;
  COLORREF textColor = 0x00000000;
  COLORREF bkColor = 0x00FFFFFF;
  // The clip rectangle of IntersectClipRect, in device coordinates; none
  // until it is first called.
  bool clipped = false;
  DeviceRect clip;

  // What drawing in the context can reach: its bitmap's extent, stored or
  // not, within the clip rectangle.
  [[nodiscard]] DeviceRect Reach() const {
    const DeviceRect extent = BitmapExtent(bitmap);
    return clipped ? Intersection(extent, clip) : extent;
  }

  // The pixels that drawing reaches: the selected bitmap within the clip
  // rectangle, stored first where it is not yet (the screen context has no
  // bitmap, and draws nowhere). Empty when none are reached.
  [[nodiscard]] Surface Target(TargetUse use = TargetUse::Draw) const;
};

// The stored pixels of a bitmap that a copy reads from, whatever the clip of
// the context that holds it; the bitmap's pixels beyond them are zero.
[[nodiscard]] inline Surface StoredPixels(const BitmapObject* bitmap) { return bitmap ? bitmap->surface : Surface{}; }

// ---------------------------------------------------------------- handle table
// Handles are opaque tokens looked up in a table, so a stale or foreign handle
// is refused instead of being dereferenced.
HGDIOBJ RegisterObject(std::unique_ptr<GdiObject> object);
[[nodiscard]] GdiObject* LookupObject(HGDIOBJ handle);
template <class T>
[[nodiscard]] T* LookupAs(HGDIOBJ handle, ObjectKind kind) {
  GdiObject* object = LookupObject(handle);
  return object && object->kind == kind ? static_cast<T*>(object) : nullptr;
}
[[nodiscard]] HGDIOBJ HandleOf(const GdiObject* object);

// The context looked up last, read before the table: a tiled pattern makes
// millions of calls in one context. Forgotten when that context is released.
struct LastContext {
  std::uintptr_t token = 0;
  DeviceContext* context = nullptr;
};
extern LastContext gLastContext;
[[nodiscard]] DeviceContext* LookupDCInTable(HDC dc);
[[nodiscard]] inline DeviceContext* LookupDC(HDC dc) {
  if (gLastContext.context && reinterpret_cast<std::uintptr_t>(dc) == gLastContext.token) return gLastContext.context;
  return LookupDCInTable(dc);
}
HDC RegisterDC(std::unique_ptr<DeviceContext> dc);
bool ReleaseDCRecord(HDC dc);

// The screen context (GetDC(NULL)), created on first use.
[[nodiscard]] HDC ScreenDC();

}  // namespace wmark::portable
