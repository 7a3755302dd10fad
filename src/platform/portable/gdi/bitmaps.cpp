// Device-independent bitmap sections: 24-bit BI_RGB, positive height, rows
// stored bottom-up exactly as an output file lays them out.
//
// The size comes from width and height alone (never from biSizeImage), and a
// size that overflows, exceeds what the machine can hold or cannot be
// allocated gives no bitmap. The pixel memory of large sections is faulted
// in by short-lived helper threads before the section is handed out
// (TouchInParallel); they touch nothing else.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <thread>

#include "platform/portable/public/extensions.h"
#include "platform/portable/gdi/batched_drawing.h"
#include "platform/portable/gdi/call_log.h"
#include "platform/portable/gdi/gdi_objects.h"
#include "platform/portable/gdi/recorded_drawing.h"
#include "platform/portable/gdi/text/font_engine/font_mapper.h"
#include "platform/portable/kernel/helper_thread.h"
#include "platform/portable/kernel/memory_headroom.h"

using namespace wmark::portable;

namespace {
// Canvases and pattern bitmaps are tens to hundreds of megabytes, and most of
// their cost is the first touch of each page. Large pages take one fault per
// 2 MiB instead of one per 4 KiB; below a few of them there is nothing to gain.
constexpr std::size_t kLargePageBytes = std::size_t{2} << 20;

// The first touch of a fresh page has the kernel clear it, and for bitmaps of
// tens of megabytes that clearing is half of what a tiled render costs (the
// kernel's clear_page in a profile of the A4 tiled jobs). Touching the pages
// from several threads at once, before the bitmap is handed out, spreads the
// clearing over the cores; the memory and its contents are the same.
constexpr std::size_t kParallelTouchBytes = std::size_t{16} << 20;
constexpr unsigned kMaxTouchThreads = 8;

// From this size making a section takes longer than a helper thread costs,
// so the font configuration starts loading on one meanwhile (font_mapper.h).
// Whole processes with the thread against the configuration loaded on the
// calling thread: 1x1 and 1000 x 1000 canvases 7 % and 4 % slower, 2000 x
// 2000 (12 MB) even, 3000 x 3000 (27 MB) 12 % and 6000 x 6000 12 % faster.
constexpr std::uint64_t kFontLoadOverlapBytes = std::uint64_t{16} << 20;

// A write of zero to each page of zero-filled memory: the page is made
// without changing a byte.
void TouchPages(std::uint8_t* begin, std::size_t bytes, std::size_t pageBytes) {
  volatile std::uint8_t* page = begin;
  for (std::size_t at = 0; at < bytes; at += pageBytes) page[at] = 0;
}

struct TouchWork {
  std::uint8_t* begin = nullptr;
  std::size_t bytes = 0;
  std::size_t pageBytes = 0;
};

void TouchPiece(void* context) {
  const auto* work = static_cast<const TouchWork*>(context);
  TouchPages(work->begin, work->bytes, work->pageBytes);
}

// A touching thread writes one byte a page and calls nothing: a small stack
// is all it needs, and eight of them then hold little address space.
constexpr std::size_t kTouchStackBytes = std::size_t{64} << 10;

void TouchInParallel(std::uint8_t* memory, std::size_t bytes, std::size_t pageBytes) {
  const unsigned cores = std::thread::hardware_concurrency();
  if (cores < 2 || bytes < kParallelTouchBytes) return;
  const std::size_t pieces = std::min<std::size_t>({cores, kMaxTouchThreads, bytes / kLargePageBytes});
  // Pieces begin on large-page boundaries, so that no two threads fault the
  // same large page.
  const std::size_t pieceBytes = (bytes / pieces + kLargePageBytes - 1) / kLargePageBytes * kLargePageBytes;
  const auto start = reinterpret_cast<std::uintptr_t>(memory);
  const std::size_t firstEnd =
      ((start + pieceBytes + kLargePageBytes - 1) & ~std::uintptr_t{kLargePageBytes - 1}) - start;
  std::array<TouchWork, kMaxTouchThreads> work{};
  std::array<HelperThread, kMaxTouchThreads> helpers;
  std::size_t made = 0;
  std::size_t at = firstEnd;
  for (; at < bytes && made < helpers.size(); at += pieceBytes) {
    work[made] = TouchWork{memory + at, std::min(pieceBytes, bytes - at), pageBytes};
    if (!helpers[made].Start(TouchPiece, &work[made], kTouchStackBytes)) break;
    ++made;
  }
  // This thread touches the first piece and whatever no thread was made for.
  TouchPages(memory, std::min(firstEnd, bytes), pageBytes);
  if (at < bytes) TouchPages(memory + at, bytes - at, pageBytes);
  for (HelperThread& helper : helpers) helper.Join();
}
}  // namespace

namespace wmark::portable {

namespace {
std::uint64_t gCeiling = 0;
}  // namespace

void SetBitmapByteCeiling(std::uint64_t bytes) { gCeiling = bytes; }

bool ClaimPixelBytes(std::uint64_t bytes) {
  if (bytes > static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max() / 2)) return false;
  if (gCeiling != 0 && bytes > gCeiling) return false;
  return ClaimBitmapBytes(bytes);
}

BitmapObject::~BitmapObject() {
  // Helper threads may still be drawing on its pixels.
  FinishBatches(this);
  ReturnBitmapBytes(claimedBytes);
}

namespace {
// An output file is a 40-byte header and then the rows, so the rows' bytes go
// into the file's pages 40 bytes into a 64-byte line. A buffer whose rows
// begin at that same place in a line is copied into the file line for line;
// from other places the kernel's copy can take far longer (measured on this
// project's AMD machines: a 26 MB write into a tmpfs file at offset 40 took
// 19 ms from a buffer 16 bytes into a line, as calloc's large blocks begin,
// and 11.5 ms from 40 or 0 bytes in). The block's own address is kept in the
// zeroed bytes just below the buffer.
constexpr std::uintptr_t kLineBytes = 64;
constexpr std::uintptr_t kPlaceInLine = sizeof(BITMAPINFOHEADER);
static_assert(kPlaceInLine >= sizeof(void*) && kPlaceInLine < kLineBytes);
}  // namespace

void ReleasePixels(std::uint8_t* pixels) noexcept {
  if (!pixels) return;
  void* block = nullptr;
  std::memcpy(&block, pixels - sizeof(void*), sizeof(void*));
  std::free(block);
}

PixelMemory AllocatePixels(std::size_t bytes) {
  const std::size_t asked = bytes > 0 ? bytes : 1;
  constexpr std::size_t kRoom = kLineBytes + sizeof(void*);
  if (asked > std::numeric_limits<std::size_t>::max() - kRoom) return nullptr;
  auto* block = static_cast<std::uint8_t*>(std::calloc(asked + kRoom, 1));
  if (!block) return nullptr;
  const auto at = reinterpret_cast<std::uintptr_t>(block);
  // The first place, past room for the block's address, at kPlaceInLine in
  // its line.
  const std::uintptr_t first = at + sizeof(void*);
  const std::uintptr_t placed = first + ((kPlaceInLine - first % kLineBytes) % kLineBytes);
  auto* pixels = reinterpret_cast<std::uint8_t*>(placed);
  std::memcpy(pixels - sizeof(void*), &block, sizeof(void*));
  PixelMemory memory(pixels);
  const auto pageBytes = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
#ifdef MADV_HUGEPAGE
  if (bytes >= 4 * kLargePageBytes) {
    // A hint: where the system has no large pages the memory is the same.
    const auto start = reinterpret_cast<std::uintptr_t>(memory.get());
    const std::uintptr_t firstPage = (start + pageBytes - 1) & ~(pageBytes - 1);
    ::madvise(reinterpret_cast<void*>(firstPage), start + bytes - firstPage, MADV_HUGEPAGE);
  }
#endif
  TouchInParallel(memory.get(), bytes, pageBytes);
  return memory;
}

}  // namespace wmark::portable

HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage, void** ppvBits,
                                HANDLE hSection, DWORD offset) {
  if (ppvBits) *ppvBits = nullptr;
  (void)offset;
  if (!pbmi || usage != DIB_RGB_COLORS || hSection != nullptr) return nullptr;
  if (hdc && !LookupDC(hdc)) return nullptr;
  const BITMAPINFOHEADER& h = pbmi->bmiHeader;
  LogCall("CreateDIBSection", h.biWidth, h.biHeight);
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biPlanes != 1 || h.biBitCount != 24 ||
      h.biCompression != BI_RGB || h.biWidth <= 0 || h.biHeight <= 0) {
    return nullptr;
  }
  auto bitmap = std::make_unique<BitmapObject>();
  bitmap->header = h;
  bitmap->header.biSize = sizeof(BITMAPINFOHEADER);
  // Without its address, the pixels are reached only by drawing, and are
  // stored where drawing reaches them (backed_on_demand.cpp).
  if (!ppvBits) {
    bitmap->backedOnDemand = true;
    StartRecording(*bitmap);
    return static_cast<HBITMAP>(RegisterObject(std::move(bitmap)));
  }
  const std::uint64_t stride = RowBytes(static_cast<std::uint64_t>(h.biWidth));
  const std::uint64_t total = stride * static_cast<std::uint64_t>(h.biHeight);
  // Memory that is promised but not there would kill the process at the
  // first touch of its pages: a bitmap the machine cannot hold beside the
  // ones alive is refused. What it can hold was decided once, at the start.
  if (!ClaimPixelBytes(total)) return nullptr;
  bitmap->claimedBytes = total;
  if (total >= kFontLoadOverlapBytes) StartLoadingFontConfig();
  // A new section is zero-filled (black), as on the platform.
  bitmap->bits = AllocatePixels(static_cast<std::size_t>(total));
  if (!bitmap->bits) return nullptr;
  const auto strideBytes = static_cast<std::ptrdiff_t>(stride);
  // Bottom-up: the top row is the last one stored.
  std::uint8_t* top = bitmap->bits.get() + (static_cast<std::ptrdiff_t>(h.biHeight) - 1) * strideBytes;
  bitmap->surface = Surface{h.biWidth, h.biHeight, -strideBytes, top};
  void* bits = bitmap->bits.get();
  HGDIOBJ handle = RegisterObject(std::move(bitmap));
  *ppvBits = bits;
  return static_cast<HBITMAP>(handle);
}
