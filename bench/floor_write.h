// The output's write as the floors do it: as many bytes as the output file
// has, 0xFF, in one write. Shared by the floor (floor.cpp) and the font floor
// (font_floor.cpp), which adds to it what every run must do for its font.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace wmark::bench {

// The floors, from the plainest to the one that does what wmark does:
//   Plain       a plain malloc; the file is opened truncated.
//   LargePages  the buffer asked for as the portable layer asks for its
//               bitmaps (calloc, then madvise MADV_HUGEPAGE), so that the
//               first touch of its pages costs what wmark's does; the file
//               is still opened truncated.
//   InPlace     the honest floor: the same memory advice and the same place
//               of the first byte in its cache line as wmark's pixel buffers
//               (40 bytes in, where the file's rows begin), the same white
//               fill, and the file written as wmark writes it: opened
//               without truncation, so that an existing output is
//               overwritten in place, and cut only where it was longer.
//               Into a new file when the caller removed the old one.
enum class Floor { Plain, LargePages, InPlace };

inline constexpr std::size_t kLargePageBytes = std::size_t{2} << 20;
// wmark's pixel buffers begin 40 bytes into a 64-byte line, where the rows
// lie in the file's pages after the 40-byte header; the kernel's copy into
// the file is much slower from some other places in a line.
inline constexpr std::uintptr_t kLineBytes = 64;
inline constexpr std::uintptr_t kPlaceInLine = 40;

inline void AdviseLargePages(std::uint8_t* start, std::size_t bytes) {
  // wmark asks this for buffers of 8 MiB and more.
  if (bytes < 4 * kLargePageBytes) return;
  const auto at = reinterpret_cast<std::uintptr_t>(start);
  const auto pageBytes = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const std::uintptr_t firstPage = (at + pageBytes - 1) & ~(pageBytes - 1);
  ::madvise(reinterpret_cast<void*>(firstPage), at + bytes - firstPage, MADV_HUGEPAGE);
}

// Writes `bytes` of 0xFF to `out` the way `floor` asks; true when the file
// was written whole.
inline bool WriteWhite(Floor floor, const char* out, std::size_t bytes) {
  void* block = floor == Floor::Plain ? std::malloc(bytes) : std::calloc(bytes + kLineBytes, 1);
  if (!block) return false;
  auto* buffer = static_cast<std::uint8_t*>(block);
  if (floor == Floor::InPlace) {
    const auto at = reinterpret_cast<std::uintptr_t>(buffer);
    buffer += (kPlaceInLine - at % kLineBytes) % kLineBytes;
  }
  if (floor != Floor::Plain) AdviseLargePages(buffer, bytes);
  std::memset(buffer, 0xFF, bytes);

  const int flags = O_WRONLY | O_CREAT | (floor == Floor::InPlace ? 0 : O_TRUNC);
  const int fd = ::open(out, flags, 0644);
  if (fd < 0) {
    std::free(block);
    return false;
  }
  // One write; a short one (a signal, a full disk) is finished off rather
  // than counted as the floor.
  std::size_t done = 0;
  while (done < bytes) {
    const ssize_t n = ::write(fd, buffer + done, bytes - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  struct stat status {};
  if (floor == Floor::InPlace && done == bytes && ::fstat(fd, &status) == 0 &&
      static_cast<std::uint64_t>(status.st_size) > bytes) {
    if (::ftruncate(fd, static_cast<off_t>(bytes)) != 0) done = 0;
  }
  if (::close(fd) != 0) done = 0;
  std::free(block);
  return done == bytes;
}

// BYTES from the command line: a positive integer, or 0 when it is not one.
inline std::size_t ParseBytes(const char* count) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long parsed = std::strtoull(count, &end, 10);
  if (errno != 0 || end == count || *end != '\0' || count[0] == '-') return 0;
  return static_cast<std::size_t>(parsed);
}

}  // namespace wmark::bench
