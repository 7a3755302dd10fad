// The memory headroom of this process, as far as the machine says (see
// memory_headroom.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace wmark::portable {

// How much memory the machine can still give this process, as far as it
// says: what it has available, the control group's limit less its use, and
// the address-space limit less what is mapped. Unknown figures are absent.
struct MemoryFigures {
  std::optional<std::uint64_t> availableBytes;      // /proc/meminfo MemAvailable
  std::optional<std::uint64_t> groupLimitBytes;     // memory.max or memory.limit_in_bytes
  std::optional<std::uint64_t> groupUsageBytes;     // memory.current or memory.usage_in_bytes
  std::optional<std::uint64_t> addressLimitBytes;   // RLIMIT_AS
  std::optional<std::uint64_t> addressMappedBytes;  // /proc/self/statm
  std::optional<std::uint64_t> physicalBytes;       // when nothing else is known
};
[[nodiscard]] MemoryFigures ReadMemoryFigures();
// The process's memory control group, from /proc/self/cgroup: the "memory"
// controller's line of the older layout, or else the unified "0::" line; the
// directory under /sys/fs/cgroup and the names of its limit and usage files.
struct MemoryGroupFiles {
  std::string dir;
  const char* limit;
  const char* usage;
};
[[nodiscard]] std::optional<MemoryGroupFiles> OwnMemoryGroup();
// Under an address-space limit everything that is mapped counts, whether it
// is ever touched or not: the font configuration, its caches and the font
// files are mapped whole. This much is set aside for them and for the glyphs; it
// holds the configuration and faces installed here with room to spare (the
// configuration alone takes about 25 MB).
inline constexpr std::uint64_t kAddressSpaceForFonts = std::uint64_t{64} << 20;

// The most that the pixel buffers of the bitmap sections alive at one time
// may hold: three quarters of the smallest headroom (the address-space
// headroom less what the fonts need), so that the glyphs, the output's write
// and the rest of the process still fit. A bitmap beyond it is refused (no
// bitmap) instead of the process being killed when its pages are touched.
[[nodiscard]] std::uint64_t BitmapByteLimit(const MemoryFigures& figures);

// What this process may use, decided once from figures read before any
// helper thread starts, so that the outcome of a render never depends on how
// far another thread has got.
struct MemoryPlan {
  std::uint64_t bitmapBytes = 0;  // BitmapByteLimit, or 0 when the fonts do not fit
  // An address-space limit: the font configuration is loaded on the thread
  // that needs it, before anything large is made, instead of on a thread of
  // its own while the canvas is made.
  bool addressLimited = false;
  // Room for the font configuration. Without it the configuration is never
  // loaded: its loader does not survive running out of memory midway.
  bool fontsFit = true;
};
[[nodiscard]] MemoryPlan PlanMemory(const MemoryFigures& figures);
// The plan of this process: the figures are read at the first call (the
// POSIX entry makes it first thing; the screen context and the first bitmap
// otherwise).
const MemoryPlan& ProcessMemoryPlan();
// Claims `bytes` of the plan's bitmap bytes for a new section; false when
// they are not left. ReturnBitmapBytes gives them back when it goes.
[[nodiscard]] bool ClaimBitmapBytes(std::uint64_t bytes);
void ReturnBitmapBytes(std::uint64_t bytes);

}  // namespace wmark::portable
