#include "pictures/output_names.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "common/tool_files.h"

namespace wmark::job_tool {
namespace {

constexpr WrittenFormat kWritten[] = {
    {PictureFormat::kPng, "png", "PNG"},
    {PictureFormat::kBmp, "bmp", "BMP"},
    {PictureFormat::kDib, "dib", "wmark's output bitmap"},
    {PictureFormat::kPdf, "pdf", "PDF"},
};

// Extensions of picture and document formats nothing here writes: a name
// ending in one of them is a mistake, not a name of the user's choosing.
struct OtherFormat {
  std::string_view extension;
  std::string_view name;
};
constexpr OtherFormat kOthers[] = {
    {"jpg", "JPEG"},  {"jpeg", "JPEG"}, {"jpe", "JPEG"},  {"jfif", "JPEG"}, {"gif", "GIF"},
    {"tif", "TIFF"},  {"tiff", "TIFF"}, {"webp", "WebP"}, {"avif", "AVIF"}, {"heic", "HEIC"},
    {"heif", "HEIF"}, {"jxl", "JPEG XL"}, {"jp2", "JPEG 2000"}, {"ico", "ICO"}, {"svg", "SVG"},
    {"eps", "EPS"},   {"ps", "PostScript"}, {"ppm", "PPM"}, {"pgm", "PGM"},   {"pbm", "PBM"},
    {"pnm", "PNM"},   {"tga", "TGA"},   {"exr", "OpenEXR"}, {"xpm", "XPM"}, {"pcx", "PCX"},
};

std::string LowerExtension(const std::string& output) {
  std::string extension = std::filesystem::path(output).extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

const WrittenFormat& Written(PictureFormat format) {
  return *std::find_if(std::begin(kWritten), std::end(kWritten), [&](const WrittenFormat& w) { return w.format == format; });
}

// "PNG (.png)", "PNG (.png), BMP (.bmp) or wmark's output bitmap (.dib)".
std::string WritesText(std::span<const PictureFormat> writes) {
  std::string out;
  for (std::size_t i = 0; i < writes.size(); ++i) {
    const WrittenFormat& written = Written(writes[i]);
    out += (i == 0 ? "" : i + 1 == writes.size() ? " or " : ", ") + std::string(written.name) + " (." +
           std::string(written.extension) + ")";
  }
  return out;
}

}  // namespace

std::span<const WrittenFormat> WrittenFormats() { return kWritten; }

PictureFormat OutputPicture(std::string_view command, const std::string& output, std::span<const PictureFormat> writes,
                            const std::string& given, bool nameMustSay) {
  const std::string verb = std::string(command) + " writes ";
  if (!given.empty()) {
    for (PictureFormat format : writes) {
      if (Written(format).extension == given) return format;
    }
    std::string list;
    for (std::size_t i = 0; i < writes.size(); ++i) {
      list += (i == 0 ? "" : i + 1 == writes.size() ? " or " : ", ") + std::string(Written(writes[i]).extension);
    }
    throw UsageError("--format: " + ShownValue(given) + " is not a format " + std::string(command) + " writes; give " + list);
  }
  if (output == "-") return writes.front();
  const std::string extension = LowerExtension(output);
  const std::string shown = "-o " + ShownPath(output);
  for (PictureFormat format : writes) {
    if (Written(format).extension == extension) return format;
  }
  std::string_view says;
  for (const WrittenFormat& written : kWritten) {
    if (written.extension == extension) says = written.name;
  }
  for (const OtherFormat& other : kOthers) {
    if (other.extension == extension) says = other.name;
  }
  if (!says.empty()) {
    throw UsageError(shown + ": the name says " + std::string(says) + "; " + verb + WritesText(writes));
  }
  if (nameMustSay) {
    throw UsageError(shown + ": the name's extension picks the picture; " + verb + WritesText(writes) +
                     " (or give --format)");
  }
  return writes.front();
}

}  // namespace wmark::job_tool
