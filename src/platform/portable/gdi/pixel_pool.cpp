// The pixel pool: one buffer, the last one of PooledPixels freed, waiting
// for the next of its size (see gdi_objects.h). Touched only by the thread
// that makes the layer's calls: batches never allocate or free pixels.
#include <cstring>
#include <utility>

#include "platform/portable/gdi/gdi_objects.h"

namespace wmark::portable {
namespace {

struct PooledBuffer {
  std::uint8_t* pixels = nullptr;
  std::size_t bytes = 0;
};
PooledBuffer gPool;

}  // namespace

PixelMemory PooledPixels(std::size_t bytes, FreshPixels fresh) {
  if (gPool.pixels && gPool.bytes == bytes) {
    PixelMemory memory(std::exchange(gPool.pixels, nullptr), FreePixels{bytes});
    if (fresh == FreshPixels::Cleared) std::memset(memory.get(), 0, bytes);
    return memory;
  }
  PixelMemory allocated = AllocatePixels(bytes);
  return PixelMemory(allocated.release(), FreePixels{bytes});
}

void ReturnToPool(std::uint8_t* pixels, std::size_t bytes) noexcept {
  ReleasePixels(gPool.pixels);
  gPool = PooledBuffer{pixels, bytes};
}

void FreePixels::operator()(std::uint8_t* pixels) const noexcept {
  if (pooledBytes > 0) {
    ReturnToPool(pixels, pooledBytes);
  } else {
    ReleasePixels(pixels);
  }
}

}  // namespace wmark::portable
