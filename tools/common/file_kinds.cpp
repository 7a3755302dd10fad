#include "common/file_kinds.h"

#include <cstdint>

#include "job/little_endian.h"
#include "job/watermark_job.h"

namespace wmark::job_tool {
namespace {

std::uint32_t Le32(std::string_view bytes, std::size_t at) {
  return LoadLE32(reinterpret_cast<const std::uint8_t*>(bytes.data()) + at);
}

// A 40-byte header of a 24-bit bitmap with one plane and no compression,
// followed by at least the rows it announces.
bool IsOutputBitmap(std::string_view bytes) {
  if (bytes.size() < 40 || Le32(bytes, 0) != 40) return false;
  const auto width = static_cast<std::int32_t>(Le32(bytes, 4));
  const auto height = static_cast<std::int32_t>(Le32(bytes, 8));
  const std::uint32_t planesAndBits = Le32(bytes, 12);
  if (planesAndBits != (1u | (24u << 16)) || Le32(bytes, 16) != 0 || width < 0 || height < 0) return false;
  const std::uint64_t stride = (static_cast<std::uint64_t>(width) * 3 + 3) / 4 * 4;
  return bytes.size() - 40 >= stride * static_cast<std::uint64_t>(height);
}

}  // namespace

bool LooksLikeDescription(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  const std::size_t first = bytes.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && bytes[first] == '{';
}

FileKind KindOfFile(std::string_view bytes) {
  if (bytes.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) return FileKind::kPng;
  if (bytes.substr(0, 5) == "%PDF-") return FileKind::kPdf;
  // A record is read as a record whatever its opaque first bytes hold, as
  // wmark reads it.
  if (bytes.size() == kWatermarkJobSize) return FileKind::kJobRecord;
  if (bytes.substr(0, 1024).find("%PDF-") != std::string_view::npos) return FileKind::kPdf;
  if (bytes.substr(0, 2) == "BM") return FileKind::kBmp;
  if (LooksLikeDescription(bytes)) return FileKind::kJsonDescription;
  if (IsOutputBitmap(bytes)) return FileKind::kOutputBitmap;
  return FileKind::kOther;
}

std::string KindText(FileKind kind, std::string_view bytes) {
  switch (kind) {
    case FileKind::kPng: return "a PNG";
    case FileKind::kPdf: return "a PDF";
    case FileKind::kBmp: return "a .bmp file";
    case FileKind::kOutputBitmap:
      return "an output bitmap (" + std::to_string(static_cast<std::int32_t>(Le32(bytes, 4))) + " x " +
             std::to_string(static_cast<std::int32_t>(Le32(bytes, 8))) + " px)";
    case FileKind::kJobRecord: return "a job record";
    case FileKind::kJsonDescription: return "a JSON description";
    case FileKind::kOther: break;
  }
  return "a file of " + std::to_string(bytes.size()) + " bytes";
}

}  // namespace wmark::job_tool
