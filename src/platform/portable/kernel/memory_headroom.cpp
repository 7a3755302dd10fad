// How much memory the machine can still give this process: the figures of
// /proc/meminfo, the memory control group and the address-space limit, and
// the largest bitmap section they leave room for.
#include "platform/portable/kernel/memory_headroom.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <mutex>
#include <string_view>

namespace wmark::portable {

namespace {
// The whole of a small file of /proc or /sys, read with plain calls: these
// are read at every start, before anything else is done, and a stream with
// its locale costs more than the reads themselves. Empty when it cannot be
// read.
std::string SmallFile(const std::string& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char chunk[4096];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The first word of a text, and where it ends.
std::string_view FirstWord(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && IsBlank(text[start])) ++start;
  std::size_t end = start;
  while (end < text.size() && !IsBlank(text[end])) ++end;
  return text.substr(start, end - start);
}

// A word of decimal digits as a number; anything else ("max", a sign, a
// number too large) is none.
std::optional<std::uint64_t> DecimalNumber(std::string_view word) {
  if (word.empty() || word.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (error != std::errc{} || end != word.data() + word.size()) return std::nullopt;
  return value;
}

// The number a small text file holds ("max", or anything else, is none).
std::optional<std::uint64_t> NumberIn(const std::string& path) { return DecimalNumber(FirstWord(SmallFile(path))); }

// A line of /proc/meminfo, given there in kB.
std::optional<std::uint64_t> MeminfoBytes(std::string_view key) {
  const std::string text = SmallFile("/proc/meminfo");
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = std::string_view{text}.substr(at, end - at);
    at = end + 1;
    if (!line.starts_with(key)) continue;
    std::string_view digits = line.substr(key.size());
    while (!digits.empty() && IsBlank(digits.front())) digits.remove_prefix(1);
    digits = digits.substr(0, digits.find_first_not_of("0123456789"));
    const std::optional<std::uint64_t> kilobytes = DecimalNumber(digits);
    if (kilobytes) return *kilobytes * 1024u;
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
    // A group without a limit of its own ("max", or a number far above the
    // machine) adds nothing: its usage is not read.
    if (limit && *limit < (std::uint64_t{1} << 60)) {
      const auto usage = NumberIn(dir + "/" + group->usage);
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
  const std::string text = SmallFile("/proc/self/cgroup");
  std::optional<MemoryGroupFiles> unified;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = std::string_view{text}.substr(at, end - at);
    at = end + 1;
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    const std::string path{line.substr(second + 1)};
    std::string_view names = line.substr(first + 1, second - first - 1);
    for (;;) {
      const std::size_t comma = names.find(',');
      if (names.substr(0, comma) == "memory") {
        return MemoryGroupFiles{"/sys/fs/cgroup/memory" + path, "memory.limit_in_bytes", "memory.usage_in_bytes"};
      }
      if (comma == std::string_view::npos) break;
      names.remove_prefix(comma + 1);
    }
    if (line.starts_with("0::")) {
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
  if (figures.addressLimitBytes) {
    const std::uint64_t room = headroom(*figures.addressLimitBytes, figures.addressMappedBytes.value_or(0));
    consider(headroom(room, kAddressSpaceForFonts));
  }
  if (!least && figures.physicalBytes) consider(*figures.physicalBytes / 2);
  // Nothing known at all: the allocation itself decides.
  if (!least) return std::numeric_limits<std::uint64_t>::max();
  return *least / 4 * 3;
}

MemoryPlan PlanMemory(const MemoryFigures& figures) {
  MemoryPlan plan;
  plan.bitmapBytes = BitmapByteLimit(figures);
  if (figures.addressLimitBytes) {
    plan.addressLimited = true;
    const std::uint64_t mapped = figures.addressMappedBytes.value_or(0);
    plan.fontsFit = *figures.addressLimitBytes > mapped && *figures.addressLimitBytes - mapped >= kAddressSpaceForFonts;
    // Without the font configuration no text can be drawn: no bitmap either,
    // so that such a process writes no picture rather than a blank one.
    if (!plan.fontsFit) plan.bitmapBytes = 0;
  }
  return plan;
}

namespace {
struct ProcessMemory {
  std::once_flag read;
  MemoryPlan plan;
  std::mutex mutex;
  std::uint64_t claimed = 0;  // bytes of the bitmap sections alive now
};

ProcessMemory& Process() {
  static ProcessMemory memory;
  return memory;
}
}  // namespace

const MemoryPlan& ProcessMemoryPlan() {
  ProcessMemory& memory = Process();
  std::call_once(memory.read, [&memory] { memory.plan = PlanMemory(ReadMemoryFigures()); });
  return memory.plan;
}

bool ClaimBitmapBytes(std::uint64_t bytes) {
  const MemoryPlan& plan = ProcessMemoryPlan();
  ProcessMemory& memory = Process();
  std::lock_guard lock(memory.mutex);
  if (bytes > plan.bitmapBytes - memory.claimed) return false;
  memory.claimed += bytes;
  return true;
}

void ReturnBitmapBytes(std::uint64_t bytes) {
  ProcessMemory& memory = Process();
  std::lock_guard lock(memory.mutex);
  memory.claimed -= std::min(bytes, memory.claimed);
}

}  // namespace wmark::portable
