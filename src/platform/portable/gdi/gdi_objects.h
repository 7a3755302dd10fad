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
#include <string>
#include <string_view>
#include <vector>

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
};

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
  std::size_t reusableBytes = 0;  // above 0: a buffer of ReusablePixels, kept for the next
  void operator()(std::uint8_t* pixels) const noexcept;
};
using PixelMemory = std::unique_ptr<std::uint8_t[], FreePixels>;

// nullptr when the memory cannot be had.
[[nodiscard]] PixelMemory AllocatePixels(std::size_t bytes);
void ReleasePixels(std::uint8_t* pixels) noexcept;

// The same, for buffers asked for one after another in one size (the bands
// of a tiled pattern, backed_on_demand.cpp): the last one freed is kept and
// cleared for the next (unless the caller overwrites it all), instead of the
// kernel's faulting in fresh pages for each.
[[nodiscard]] PixelMemory ReusablePixels(std::size_t bytes, bool cleared);
void KeepForReuse(std::uint8_t* pixels, std::size_t bytes) noexcept;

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

struct RealizedFont;  // fonts_text: the mapped face, its metrics and glyph caches

// ---------------------------------------------------------------- kept drawing
// What TextOutW draws, wherever it is drawn: the string with the context's
// font, alignment and colour, on a bitmap of this height.
struct TextDrawing {
  std::shared_ptr<RealizedFont> font;
  std::u16string_view text;
  UINT align = 0;
  COLORREF color = 0;
  std::int64_t bitmapHeightPx = 0;
};
// The same, owning its string: the strings a bitmap keeps drawing.
struct KeptText {
  std::shared_ptr<RealizedFont> font;
  std::u16string text;
  UINT align = 0;
  COLORREF color = 0;
  std::int64_t bitmapHeightPx = 0;
  [[nodiscard]] TextDrawing Drawing() const { return TextDrawing{font, text, align, color, bitmapHeightPx}; }
};

// A drawing call on a section stored on demand that nothing has read yet,
// kept instead of drawn (backed_on_demand.cpp): a fill of the pixels in its
// box with one byte, or a text of the bitmap's keptTexts at a reference
// point. A text's box is the part of the bitmap the call reached (the
// context's clip on the bitmap, in device coordinates): the surface it is
// drawn on, whose extent the rendering of large glyphs depends on. A tiled
// pattern keeps thousands of these a band, all of one string.
struct KeptDrawing {
  struct Box {
    long long left = 0, top = 0, right = 0, bottom = 0;
  };
  Box box;
  int x = 0;
  int y = 0;
  int text = -1;  // in keptTexts; -1 for a fill
  std::uint8_t fillValue = 0;
};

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
  // keeps its fills and texts instead of drawing them: a copy of it onto
  // another bitmap can then draw them there, where they would have been
  // copied to, and the bitmap itself never stores a pixel.
  bool keeping = false;
  std::vector<KeptDrawing> kept;
  std::vector<KeptText> keptTexts;
  KeptDrawing::Box keptReach;  // all the kept calls reached: what would be stored
  std::uint64_t claimedBytes = 0;  // of the process's bitmap bytes (memory_headroom.h)
};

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
  RECT clip{};

  // The pixels that drawing reaches: the selected bitmap within the clip
  // rectangle, stored first where it is not yet (the screen context has no
  // bitmap, and draws nowhere). Empty when none are reached.
  [[nodiscard]] Surface Target(TargetUse use = TargetUse::Draw) const;
};

// The stored pixels of a bitmap that a copy reads from, whatever the clip of
// the context that holds it; the bitmap's pixels beyond them are zero.
[[nodiscard]] inline Surface StoredPixels(const BitmapObject* bitmap) { return bitmap ? bitmap->surface : Surface{}; }
// Keeps TextOutW's drawing when the context's bitmap keeps its drawing;
// false when it is to be drawn now (backed_on_demand.cpp).
[[nodiscard]] bool KeepText(DeviceContext& dc, const TextDrawing& text, int x, int y);
// Draws the kept drawing of a bitmap into its own pixels and stops keeping:
// what a read of them needs first.
void DrawKeptDrawing(BitmapObject* bitmap);
// BitBlt of a bitmap that keeps its drawing: draws it straight onto `to`
// within the destination rectangle left..right x top..bottom (device
// coordinates of `to`) when every kept call falls within what is copied,
// the source lying (shiftX, shiftY) from the destination; false, with
// nothing drawn, otherwise.
[[nodiscard]] bool DrawKeptOnto(const BitmapObject& bitmap, const BitmapObject* destination, const Surface& to,
                                long long left, long long top, long long right, long long bottom, long long shiftX,
                                long long shiftY);
// Waits for every batch drawing onto this bitmap (batched_drawing.cpp).
void FinishBatches(const BitmapObject* destination);
// TextOutW's drawing onto a surface, at the reference point (x, y)
// (fonts_text.cpp).
void DrawText(const Surface& surface, const TextDrawing& text, int x, int y);

// A bitmap's height, stored or not.
[[nodiscard]] inline int BitmapHeightPx(const BitmapObject* bitmap) {
  if (!bitmap) return 0;
  return bitmap->backedOnDemand ? bitmap->header.biHeight : bitmap->surface.heightPx;
}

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

[[nodiscard]] DeviceContext* LookupDC(HDC dc);
HDC RegisterDC(std::unique_ptr<DeviceContext> dc);
bool ReleaseDCRecord(HDC dc);

// The screen context (GetDC(NULL)), created on first use.
[[nodiscard]] HDC ScreenDC();

}  // namespace wmark::portable
