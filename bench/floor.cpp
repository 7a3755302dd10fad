// The floor of a render: what no renderer can do without. It fills as many
// bytes as the output file has (40 + biSizeImage of the canvas) with 0xFF
// and writes them to the output path in one write, in a process of its own.
//
//   floor [--large-pages | --in-place] OUT BYTES
//
// The floors, from the plainest to the one that does what wmark does:
//   (none)         a plain malloc; the file is opened truncated.
//   --large-pages  the buffer asked for as the portable layer asks for its
//                  bitmaps (calloc, then madvise MADV_HUGEPAGE), so that the
//                  first touch of its pages costs what wmark's does; the
//                  file is still opened truncated.
//   --in-place     the honest floor: the same memory advice and the same
//                  place of the first byte in its cache line as wmark's
//                  pixel buffers (40 bytes in, where the file's rows begin),
//                  the same white fill, and the file written as wmark writes
//                  it: opened without truncation, so that an existing output
//                  is overwritten in place, and cut only where it was longer.
//                  Into a new file when the caller removed the old one.
//
// Truncating an existing output frees all its pages and allocates them again
// at the write (on ext4 about 100 ms for 26 MB); wmark never does that, so a
// truncating floor reads slower than wmark and hides where it stands.
//
// Exit code 0 when the file was written whole, 1 otherwise.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

constexpr std::size_t kLargePageBytes = std::size_t{2} << 20;
// wmark's pixel buffers begin 40 bytes into a 64-byte line, where the rows
// lie in the file's pages after the 40-byte header; the kernel's copy into
// the file is much slower from some other places in a line.
constexpr std::uintptr_t kLineBytes = 64;
constexpr std::uintptr_t kPlaceInLine = 40;

enum class Floor { Plain, LargePages, InPlace };

void AdviseLargePages(std::uint8_t* start, std::size_t bytes) {
  // wmark asks this for buffers of 8 MiB and more.
  if (bytes < 4 * kLargePageBytes) return;
  const auto at = reinterpret_cast<std::uintptr_t>(start);
  const auto pageBytes = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const std::uintptr_t firstPage = (at + pageBytes - 1) & ~(pageBytes - 1);
  ::madvise(reinterpret_cast<void*>(firstPage), at + bytes - firstPage, MADV_HUGEPAGE);
}

}  // namespace

int main(int argc, char** argv) {
  Floor floor = Floor::Plain;
  if (argc == 4 && std::string_view(argv[1]) == "--large-pages") floor = Floor::LargePages;
  if (argc == 4 && std::string_view(argv[1]) == "--in-place") floor = Floor::InPlace;
  if (argc != 3 && !(argc == 4 && floor != Floor::Plain)) {
    std::fprintf(stderr, "usage: floor [--large-pages | --in-place] OUT BYTES\n");
    return 1;
  }
  const char* out = argv[argc - 2];
  const char* count = argv[argc - 1];
  char* end = nullptr;
  errno = 0;
  const unsigned long long parsed = std::strtoull(count, &end, 10);
  if (errno != 0 || end == count || *end != '\0' || parsed == 0) {
    std::fprintf(stderr, "floor: BYTES must be a positive integer\n");
    return 1;
  }
  const auto bytes = static_cast<std::size_t>(parsed);

  void* block = floor == Floor::Plain ? std::malloc(bytes) : std::calloc(bytes + kLineBytes, 1);
  if (!block) return 1;
  auto* buffer = static_cast<std::uint8_t*>(block);
  if (floor == Floor::InPlace) {
    const auto at = reinterpret_cast<std::uintptr_t>(buffer);
    buffer += (kPlaceInLine - at % kLineBytes) % kLineBytes;
  }
  if (floor != Floor::Plain) AdviseLargePages(buffer, bytes);
  std::memset(buffer, 0xFF, bytes);

  const int flags = O_WRONLY | O_CREAT | (floor == Floor::InPlace ? 0 : O_TRUNC);
  const int fd = ::open(out, flags, 0644);
  if (fd < 0) return 1;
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
  ::close(fd);
  std::free(block);
  return done == bytes ? 0 : 1;
}
