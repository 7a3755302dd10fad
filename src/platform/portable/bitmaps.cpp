// Device-independent bitmap sections: 24-bit BI_RGB, positive height, rows
// stored bottom-up exactly as an output file lays them out.
//
// The size comes from width and height alone (never from biSizeImage), and a
// size that overflows, exceeds what the machine can hold or cannot be
// allocated gives no bitmap.
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/portable/call_log.h"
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

// The first touch of a fresh page has the kernel clear it, and for bitmaps of
// tens of megabytes that clearing is half of what a tiled render costs (the
// kernel's clear_page in a profile of the A4 tiled jobs). Touching the pages
// from several threads at once, before the bitmap is handed out, spreads the
// clearing over the cores; the memory and its contents are the same.
constexpr std::size_t kParallelTouchBytes = std::size_t{16} << 20;
constexpr unsigned kMaxTouchThreads = 8;

// A write of zero to each page of zero-filled memory: the page is made
// without changing a byte.
void TouchPages(std::uint8_t* begin, std::size_t bytes, std::size_t pageBytes) {
  volatile std::uint8_t* page = begin;
  for (std::size_t at = 0; at < bytes; at += pageBytes) page[at] = 0;
}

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
  std::vector<std::thread> helpers;
  try {
    for (std::size_t at = firstEnd; at < bytes; at += pieceBytes) {
      helpers.emplace_back(TouchPages, memory + at, std::min(pieceBytes, bytes - at), pageBytes);
    }
  } catch (const std::system_error&) {
    // Fewer threads than pieces: this thread touches what they left.
    for (std::thread& helper : helpers) helper.join();
    TouchPages(memory, bytes, pageBytes);
    return;
  }
  TouchPages(memory, std::min(firstEnd, bytes), pageBytes);
  for (std::thread& helper : helpers) helper.join();
}
}  // namespace

namespace wmark::portable {

namespace {
// The number a small text file holds ("max", or anything else, is none).
std::optional<std::uint64_t> NumberIn(const std::string& path) {
  std::ifstream in(path);
  std::string word;
  if (!(in >> word) || word.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::stoull(word);
}

// A line of /proc/meminfo, given there in kB.
std::optional<std::uint64_t> MeminfoBytes(const std::string& key) {
  std::ifstream in("/proc/meminfo");
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, key.size(), key) != 0) continue;
    std::istringstream fields(line.substr(key.size()));
    std::uint64_t kilobytes = 0;
    if (fields >> kilobytes) return kilobytes * 1024u;
    return std::nullopt;
  }
  return std::nullopt;
}

// A group's limit binds its members, and so does every enclosing group's:
// the group on the way up with the least room left is the one that counts.
void ReadGroupFigures(MemoryFigures* figures) {
  const std::optional<MemoryGroupFiles> group = OwnMemoryGroup();
  if (!group) return;
  std::optional<std::uint64_t> leastRoom;
  for (std::string dir = group->dir; dir.size() >= std::strlen("/sys/fs/cgroup");) {
    const auto limit = NumberIn(dir + "/" + group->limit);
    const auto usage = NumberIn(dir + "/" + group->usage);
    if (limit && *limit < (std::uint64_t{1} << 60)) {
      const std::uint64_t room = *limit > usage.value_or(0) ? *limit - usage.value_or(0) : 0;
      if (!leastRoom || room < *leastRoom) {
        leastRoom = room;
        figures->groupLimitBytes = limit;
        figures->groupUsageBytes = usage;
      }
    }
    const std::size_t slash = dir.find_last_of('/');
    if (slash == std::string::npos || dir == "/sys/fs/cgroup") break;
    dir.resize(slash);
  }
}
}  // namespace

std::optional<MemoryGroupFiles> OwnMemoryGroup() {
  std::ifstream in("/proc/self/cgroup");
  std::optional<MemoryGroupFiles> unified;
  for (std::string line; std::getline(in, line);) {
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string path = line.substr(second + 1);
    std::istringstream names(line.substr(first + 1, second - first - 1));
    for (std::string name; std::getline(names, name, ',');) {
      if (name == "memory") {
        return MemoryGroupFiles{"/sys/fs/cgroup/memory" + path, "memory.limit_in_bytes", "memory.usage_in_bytes"};
      }
    }
    if (line.compare(0, 3, "0::") == 0) {
      unified = MemoryGroupFiles{"/sys/fs/cgroup" + path, "memory.max", "memory.current"};
    }
  }
  return unified;
}

MemoryFigures ReadMemoryFigures() {
  MemoryFigures figures;
  figures.availableBytes = MeminfoBytes("MemAvailable:");
  ReadGroupFigures(&figures);
  rlimit address{};
  if (::getrlimit(RLIMIT_AS, &address) == 0 && address.rlim_cur != RLIM_INFINITY) {
    figures.addressLimitBytes = static_cast<std::uint64_t>(address.rlim_cur);
    if (const auto pages = NumberIn("/proc/self/statm")) {
      figures.addressMappedBytes = *pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    }
  }
  const long physicalPages = ::sysconf(_SC_PHYS_PAGES);
  if (physicalPages > 0) {
    figures.physicalBytes = static_cast<std::uint64_t>(physicalPages) * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  }
  return figures;
}

std::uint64_t BitmapByteLimit(const MemoryFigures& figures) {
  auto headroom = [](std::uint64_t limit, std::uint64_t used) { return limit > used ? limit - used : 0; };
  std::optional<std::uint64_t> least;
  auto consider = [&least](std::uint64_t bytes) { least = least ? std::min(*least, bytes) : bytes; };
  if (figures.availableBytes) consider(*figures.availableBytes);
  // A control group's limit far above the machine ("no limit" written as a
  // number) is no limit.
  if (figures.groupLimitBytes && figures.groupLimitBytes < (std::uint64_t{1} << 60)) {
    consider(headroom(*figures.groupLimitBytes, figures.groupUsageBytes.value_or(0)));
  }
  if (figures.addressLimitBytes) consider(headroom(*figures.addressLimitBytes, figures.addressMappedBytes.value_or(0)));
  if (!least && figures.physicalBytes) consider(*figures.physicalBytes / 2);
  // Nothing known at all: the allocation itself decides.
  if (!least) return std::numeric_limits<std::uint64_t>::max();
  return *least / 4 * 3;
}

namespace {
std::uint64_t gCeiling = 0;
}  // namespace

void SetBitmapByteCeiling(std::uint64_t bytes) { gCeiling = bytes; }

void FreePixels::operator()(std::uint8_t* pixels) const noexcept { std::free(pixels); }

PixelMemory AllocatePixels(std::size_t bytes) {
  PixelMemory memory(static_cast<std::uint8_t*>(std::calloc(bytes > 0 ? bytes : 1, 1)));
  if (!memory) return memory;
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
  const std::uint64_t stride = RowBytes(static_cast<std::uint64_t>(h.biWidth));
  const std::uint64_t total = stride * static_cast<std::uint64_t>(h.biHeight);
  if (stride > static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()) ||
      total > static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max() / 2)) {
    return nullptr;
  }
  // Memory that is promised but not there would kill the process at the
  // first touch of its pages: a bitmap the machine cannot hold is refused.
  // Below a few megabytes the question is not worth the reading of /proc.
  constexpr std::uint64_t kAlwaysHeld = std::uint64_t{16} << 20;
  if (gCeiling != 0 && total > gCeiling) return nullptr;
  if (total > kAlwaysHeld && total > BitmapByteLimit(ReadMemoryFigures())) return nullptr;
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
