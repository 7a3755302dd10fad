// The floor of a render: what no renderer can do without. It fills as many
// bytes as the output file has (40 + biSizeImage of the canvas) with 0xFF
// and writes them to the output path in one write, in a process of its own.
//
//   floor OUT BYTES
//
// Exit code 0 when the file was written whole, 1 otherwise.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: floor OUT BYTES\n");
    return 1;
  }
  char* end = nullptr;
  errno = 0;
  const unsigned long long parsed = std::strtoull(argv[2], &end, 10);
  if (errno != 0 || end == argv[2] || *end != '\0' || parsed == 0) {
    std::fprintf(stderr, "floor: BYTES must be a positive integer\n");
    return 1;
  }
  const auto bytes = static_cast<std::size_t>(parsed);

  std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[bytes]);
  if (!buffer) return 1;
  std::memset(buffer.get(), 0xFF, bytes);

  const int fd = ::open(argv[1], O_WRONLY | O_CREAT | O_TRUNC, 0644);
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
