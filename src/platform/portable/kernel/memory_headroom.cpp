// How much memory the machine can still give this process: the figures of
// /proc/meminfo, the memory control group and the address-space limit, and
// the largest bitmap section they leave room for.
#include "platform/portable/kernel/memory_headroom.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>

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
