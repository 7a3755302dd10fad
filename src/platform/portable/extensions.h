// What the portable layer offers beyond the Win32 subset for the memory a
// bitmap section may take: the figures the machine gives, and the limit drawn
// from them. The entry's hooks are in posix_entry.h, the records the tools
// read in font_inspection.h, the drawing-call log in call_log.h. The system's
// own code never includes this file.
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
// The largest pixel buffer a bitmap section may have: three quarters of the
// smallest headroom, so that the glyphs, the output's write and the rest of
// the process still fit. A bitmap above it is refused (no bitmap) instead of
// the process being killed when its pages are touched.
[[nodiscard]] std::uint64_t BitmapByteLimit(const MemoryFigures& figures);
// A lower ceiling for processes that must stay small whatever the machine
// has (the record fuzzer); 0 takes it away.
void SetBitmapByteCeiling(std::uint64_t bytes);

}  // namespace wmark::portable
