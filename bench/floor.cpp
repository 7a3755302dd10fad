// The floor of a render: what no renderer can do without. It fills as many
// bytes as the output file has (40 + biSizeImage of the canvas) with 0xFF
// and writes them to the output path in one write, in a process of its own.
//
//   floor [--large-pages] OUT BYTES
//
// With --large-pages the buffer is asked for as the portable layer asks for
// its bitmaps (calloc, then madvise MADV_HUGEPAGE), so that the floor's
// first touch of its pages costs what wmark's does; without it the buffer is
// a plain malloc.
//
// Exit code 0 when the file was written whole, 1 otherwise.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace {

struct Free {
  void operator()(std::uint8_t* p) const noexcept { std::free(p); }
};

}  // namespace

int main(int argc, char** argv) {
  const bool largePages = argc == 4 && std::string_view(argv[1]) == "--large-pages";
  if (argc != 3 && !largePages) {
    std::fprintf(stderr, "usage: floor [--large-pages] OUT BYTES\n");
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

  std::unique_ptr<std::uint8_t[], Free> buffer(
      static_cast<std::uint8_t*>(largePages ? std::calloc(bytes, 1) : std::malloc(bytes)));
  if (!buffer) return 1;
  if (largePages) {
    const auto start = reinterpret_cast<std::uintptr_t>(buffer.get());
    const auto pageBytes = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t firstPage = (start + pageBytes - 1) & ~(pageBytes - 1);
    ::madvise(reinterpret_cast<void*>(firstPage), start + bytes - firstPage, MADV_HUGEPAGE);
  }
  std::memset(buffer.get(), 0xFF, bytes);

  const int fd = ::open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return 1;
  // One write; a short one (a signal, a full disk) is finished off rather
  // than counted as the floor.
  std::size_t done = 0;
  while (done < bytes) {
    const ssize_t n = ::write(fd, buffer.get() + done, bytes - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return done == bytes ? 0 : 1;
}
