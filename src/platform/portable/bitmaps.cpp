// Device-independent bitmap sections: 24-bit BI_RGB, positive height, rows
// stored bottom-up exactly as an output file lays them out.
//
// The size comes from width and height alone (never from biSizeImage), and a
// size that overflows or cannot be allocated gives no bitmap.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "platform/portable/extensions.h"
#include "platform/portable/gdi_objects.h"

using namespace wmark::portable;

namespace {
// Bytes in one stored row: 3 per pixel, padded to a multiple of 4.
constexpr std::uint64_t RowBytes(std::uint64_t widthPx) { return (widthPx * 3u + 3u) & ~std::uint64_t{3}; }

// Canvases and pattern bitmaps are tens to hundreds of megabytes, and most of
// their cost is the first touch of each page. Large pages take one fault per
// 2 MiB instead of one per 4 KiB; below a few of them there is nothing to gain.
constexpr std::size_t kLargePageBytes = std::size_t{2} << 20;
}  // namespace

namespace wmark::portable {

void FreePixels::operator()(std::uint8_t* pixels) const noexcept { std::free(pixels); }

PixelMemory AllocatePixels(std::size_t bytes) {
  PixelMemory memory(static_cast<std::uint8_t*>(std::calloc(bytes > 0 ? bytes : 1, 1)));
#ifdef MADV_HUGEPAGE
  if (memory && bytes >= 4 * kLargePageBytes) {
    // A hint: where the system has no large pages the memory is the same.
    const auto start = reinterpret_cast<std::uintptr_t>(memory.get());
    const auto pageBytes = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t firstPage = (start + pageBytes - 1) & ~(pageBytes - 1);
    ::madvise(reinterpret_cast<void*>(firstPage), start + bytes - firstPage, MADV_HUGEPAGE);
  }
#endif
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
  if (CallLogEnabled()) {
    LogCall("CreateDIBSection " + std::to_string(h.biWidth) + " " + std::to_string(h.biHeight));
  }
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biPlanes != 1 || h.biBitCount != 24 ||
      h.biCompression != BI_RGB || h.biWidth <= 0 || h.biHeight <= 0) {
    return nullptr;
  }
  const std::uint64_t stride = RowBytes(static_cast<std::uint64_t>(h.biWidth));
  const std::uint64_t total = stride * static_cast<std::uint64_t>(h.biHeight);
  if (stride > static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()) ||
      total > static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max() / 2)) {
    return nullptr;
  }
  auto bitmap = std::make_unique<BitmapObject>();
  // A new section is zero-filled (black), as on the platform.
  bitmap->bits = AllocatePixels(static_cast<std::size_t>(total));
  if (!bitmap->bits) return nullptr;
  bitmap->header = h;
  bitmap->header.biSize = sizeof(BITMAPINFOHEADER);
  const auto strideBytes = static_cast<std::ptrdiff_t>(stride);
  // Bottom-up: the top row is the last one stored.
  std::uint8_t* top = bitmap->bits.get() + (static_cast<std::ptrdiff_t>(h.biHeight) - 1) * strideBytes;
  bitmap->surface = Surface{h.biWidth, h.biHeight, -strideBytes, top};
  void* bits = bitmap->bits.get();
  HGDIOBJ handle = RegisterObject(std::move(bitmap));
  if (ppvBits) *ppvBits = bits;
  return static_cast<HBITMAP>(handle);
}
