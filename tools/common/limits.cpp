#include "common/limits.h"

#include "common/errors.h"
#include "platform/portable/public/extensions.h"

namespace wmark::job_tool {

std::uint64_t MemoryForWork() { return wmark::portable::BitmapByteLimit(wmark::portable::ReadMemoryFigures()); }

void RequireMemory(std::uint64_t neededBytes, const std::string& subject) {
  const std::uint64_t limit = MemoryForWork();
  if (neededBytes <= limit) return;
  constexpr std::uint64_t kMiB = 1024 * 1024;
  throw FileError(subject + " takes about " + std::to_string((neededBytes + kMiB - 1) / kMiB) +
                  " MiB, and this process can have about " + std::to_string(limit / kMiB) + " MiB now");
}

}  // namespace wmark::job_tool
