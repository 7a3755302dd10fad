#include "pictures/dib_file.h"

#include <png.h>

#include <limits>

#include "job/little_endian.h"
#include "common/tool_files.h"

namespace wmark::job_tool {
namespace {

void PutLe32(std::string* out, std::uint32_t value) {
  std::uint8_t stored[4];
  StoreLE32(stored, value);
  out->append(reinterpret_cast<const char*>(stored), sizeof stored);
}
void PutLe16(std::string* out, std::uint16_t value) {
  std::uint8_t stored[2];
  StoreLE16(stored, value);
  out->append(reinterpret_cast<const char*>(stored), sizeof stored);
}

constexpr std::size_t kHeaderBytes = kOutputBitmapHeaderBytes;
constexpr std::size_t kFileHeaderBytes = 14;

}  // namespace

std::string BmpFromDib(const DibFile& dib) {
  const std::uint64_t fileSize = kFileHeaderBytes + dib.header.size() + dib.rows.size();
  if (fileSize > std::numeric_limits<std::uint32_t>::max()) {
    throw FileError("the bitmap is " + std::to_string(fileSize) + " bytes; a .bmp file holds 4 GiB at most");
  }
  std::string out;
  out.reserve(static_cast<std::size_t>(fileSize));
  out += "BM";
  PutLe32(&out, static_cast<std::uint32_t>(fileSize));  // bfSize
  PutLe16(&out, 0);                                     // bfReserved1
  PutLe16(&out, 0);                                     // bfReserved2
  PutLe32(&out, static_cast<std::uint32_t>(kFileHeaderBytes + kHeaderBytes));  // bfOffBits
  out += dib.header;
  out += dib.rows;
  return out;
}

std::string PngFromPixels(const PixelView& pixels) {
  // The simplified API reports errors through the image instead of a long
  // jump, and takes bottom-up rows as a negative row stride from the
  // buffer's first byte.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(pixels.width);
  image.height = static_cast<png_uint_32>(pixels.height);
  image.format = PNG_FORMAT_BGR;
  const std::uint8_t* first = pixels.stride < 0 ? pixels.Row(pixels.height - 1) : pixels.top;
  if (pixels.stride > std::numeric_limits<png_int_32>::max() || pixels.stride < -std::numeric_limits<png_int_32>::max()) {
    throw FileError("the bitmap is " + std::to_string(pixels.width) + " px wide, too wide for a PNG row");
  }
  const auto rowStride = static_cast<png_int_32>(pixels.stride);
  png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, first, rowStride, nullptr)) {
    throw FileError(std::string("cannot encode the PNG: ") + image.message);
  }
  out.resize(size);
  return out;
}

}  // namespace wmark::job_tool
