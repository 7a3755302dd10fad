#include "common/output_bitmap.h"

#include "common/errors.h"
#include "common/file_kinds.h"
#include "job/little_endian.h"

namespace wmark::job_tool {
namespace {

std::uint32_t Le32(std::string_view bytes, std::size_t at) {
  return LoadLE32(reinterpret_cast<const std::uint8_t*>(bytes.data()) + at);
}
std::uint16_t Le16(std::string_view bytes, std::size_t at) {
  return LoadLE16(reinterpret_cast<const std::uint8_t*>(bytes.data()) + at);
}

[[noreturn]] void Refuse(const std::string& name, const std::string& what) {
  throw FileError(name + ": " + what);
}

constexpr std::size_t kHeaderBytes = kOutputBitmapHeaderBytes;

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

}  // namespace wmark::job_tool
