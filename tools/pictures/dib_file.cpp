#include "pictures/dib_file.h"

#include <png.h>

#include <limits>

#include "job/little_endian.h"
#include "pictures/file_kinds.h"
#include "common/tool_files.h"

namespace wmark::job_tool {
namespace {

const std::uint8_t* BytesAt(std::string_view bytes, std::size_t at) {
  return reinterpret_cast<const std::uint8_t*>(bytes.data()) + at;
}
std::uint32_t Le32(std::string_view bytes, std::size_t at) { return LoadLE32(BytesAt(bytes, at)); }
std::uint16_t Le16(std::string_view bytes, std::size_t at) { return LoadLE16(BytesAt(bytes, at)); }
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

[[noreturn]] void Refuse(const std::string& name, const std::string& what) {
  throw FileError(name + ": " + what);
}

constexpr std::size_t kHeaderBytes = 40;
constexpr std::size_t kFileHeaderBytes = 14;

}  // namespace

DibFile ReadDib(std::string_view bytes, const std::string& name) {
  if (bytes.substr(0, 2) == "BM") {
    Refuse(name, "starts with \"BM\": it is a .bmp with a file header already, not wmark's output");
  }
  if (bytes.substr(0, 4) == "\x89PNG") Refuse(name, "is a PNG, not wmark's output");
  if (KindOfFile(bytes) == FileKind::kPdf) Refuse(name, "is a PDF, not wmark's output");
  if (KindOfFile(bytes) == FileKind::kJsonDescription) {
    Refuse(name, "is a JSON description, not wmark's output: wmark-job render draws it (-o OUT.png)");
  }
  if (bytes.size() < kHeaderBytes) {
    Refuse(name, "is " + std::to_string(bytes.size()) + " bytes, shorter than the 40-byte header of an output bitmap");
  }
  const std::uint32_t headerSize = Le32(bytes, 0);
  const auto width = static_cast<std::int32_t>(Le32(bytes, 4));
  const auto height = static_cast<std::int32_t>(Le32(bytes, 8));
  const std::uint16_t planes = Le16(bytes, 12);
  const std::uint16_t bitCount = Le16(bytes, 14);
  const std::uint32_t compression = Le32(bytes, 16);
  const std::uint32_t sizeImage = Le32(bytes, 20);
  if (headerSize != kHeaderBytes && bytes.size() == 3456) {
    Refuse(name, "is 3456 bytes, the size of a job record, not an output bitmap: render it first (wmark JOB OUT.dib)");
  }
  if (headerSize != kHeaderBytes) {
    Refuse(name, "header size is " + std::to_string(headerSize) + ", not 40: not a BITMAPINFOHEADER bitmap");
  }
  if (bitCount != 24) Refuse(name, std::to_string(bitCount) + " bits per pixel; only 24-bit bitmaps are taken");
  if (compression != 0) {
    Refuse(name, "compression " + std::to_string(compression) + "; only uncompressed (BI_RGB, 0) bitmaps are taken");
  }
  if (planes != 1) Refuse(name, std::to_string(planes) + " planes; a bitmap has 1");
  if (height < 0) Refuse(name, "height " + std::to_string(height) + " marks a top-down bitmap; only bottom-up ones are taken");
  if (width <= 0 || height == 0) {
    Refuse(name, std::to_string(width) + " x " + std::to_string(height) + " px: no pixels to convert");
  }
  const std::uint64_t stride = (static_cast<std::uint64_t>(width) * 3 + 3) / 4 * 4;
  const std::uint64_t rowBytes = stride * static_cast<std::uint64_t>(height);
  if (sizeImage != 0 && sizeImage != rowBytes) {
    Refuse(name, "biSizeImage " + std::to_string(sizeImage) + " does not match " + std::to_string(width) + " x " +
                     std::to_string(height) + " px at 24 bits (" + std::to_string(rowBytes) + " bytes)");
  }
  const std::uint64_t found = bytes.size() - kHeaderBytes;
  if (found < rowBytes) {
    Refuse(name, "truncated: the header says " + std::to_string(width) + " x " + std::to_string(height) +
                     " px, " + std::to_string(rowBytes) + " bytes of rows, but " + std::to_string(found) +
                     " follow it");
  }
  // wmark's output ends at its last row; more bytes after it are no output
  // of one run.
  if (found > rowBytes) {
    Refuse(name, std::to_string(found - rowBytes) + " bytes follow the " + std::to_string(rowBytes) +
                     " bytes of rows: not one whole output bitmap");
  }
  DibFile dib;
  dib.header = bytes.substr(0, kHeaderBytes);
  dib.rows = bytes.substr(kHeaderBytes, static_cast<std::size_t>(rowBytes));
  const auto* rows = reinterpret_cast<const std::uint8_t*>(dib.rows.data());
  dib.pixels.width = width;
  dib.pixels.height = height;
  dib.pixels.stride = -static_cast<std::ptrdiff_t>(stride);
  dib.pixels.top = rows + static_cast<std::size_t>(stride) * static_cast<std::size_t>(height - 1);
  return dib;
}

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
