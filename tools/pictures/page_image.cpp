#include "pictures/page_image.h"

#include <png.h>

#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/tool_files.h"

namespace wmark::job_tool {
namespace {

// libpng reports errors by a long jump back into the function that set it
// up; the functions that call it below hold nothing that needs destroying,
// and the message is kept here for the exception thrown afterwards.
struct PngState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::array<char, 200> message{};
  // Reading: the bytes left.
  const std::uint8_t* next = nullptr;
  std::size_t left = 0;
};

void OnError(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngState*>(png_get_error_ptr(png));
  std::strncpy(state->message.data(), message, state->message.size() - 1);
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void ReadBytes(png_structp png, png_bytep out, png_size_t count) {
  auto* state = static_cast<PngState*>(png_get_io_ptr(png));
  if (count > state->left) png_error(png, "the file ends inside the image");
  std::memcpy(out, state->next, count);
  state->next += count;
  state->left -= count;
}

class PngReader {
 public:
  PngReader(std::string_view bytes, const std::string& name) : name_(name) {
    state_.next = reinterpret_cast<const std::uint8_t*>(bytes.data());
    state_.left = bytes.size();
    if (bytes.size() < 8 || png_sig_cmp(state_.next, 0, 8) != 0) throw FileError(name + ": not a PNG");
    state_.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state_, OnError, OnWarning);
    if (state_.png) state_.info = png_create_info_struct(state_.png);
    if (!state_.info) throw FileError(name + ": cannot read the PNG: out of memory");
  }
  ~PngReader() { png_destroy_read_struct(&state_.png, &state_.info, nullptr); }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;

  PageFormat Format() {
    if (!ReadInfo(&state_)) Fail();
    PageFormat format;
    format.width = static_cast<int>(png_get_image_width(state_.png, state_.info));
    format.height = static_cast<int>(png_get_image_height(state_.png, state_.info));
    format.channels = png_get_channels(state_.png, state_.info);
    format.bitDepth = png_get_bit_depth(state_.png, state_.info);
    png_uint_32 perMetreX = 0, perMetreY = 0;
    int unit = PNG_RESOLUTION_UNKNOWN;
    if (png_get_pHYs(state_.png, state_.info, &perMetreX, &perMetreY, &unit) != 0 && unit == PNG_RESOLUTION_METER &&
        perMetreX > 0 && perMetreX <= 100000000) {
      format.dpi = static_cast<int>(std::lround(perMetreX * 0.0254));
    }
    return format;
  }

  void Rows(std::vector<png_bytep>& rows) {
    if (!ReadRows(&state_, rows.data())) Fail();
  }

 private:
  static bool ReadInfo(PngState* s) {
    if (setjmp(png_jmpbuf(s->png))) return false;
    png_set_read_fn(s->png, s, ReadBytes);
    png_read_info(s->png, s->info);
    png_set_expand(s->png);
    png_set_interlace_handling(s->png);
    png_read_update_info(s->png, s->info);
    return true;
  }
  static bool ReadRows(PngState* s, png_bytepp rows) {
    if (setjmp(png_jmpbuf(s->png))) return false;
    png_read_image(s->png, rows);
    png_read_end(s->png, nullptr);
    return true;
  }
  [[noreturn]] void Fail() { throw FileError(name_ + ": cannot read the PNG: " + state_.message.data()); }

  PngState state_;
  std::string name_;
};

void WriteBytes(png_structp png, png_bytep data, png_size_t count) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  bool appended = true;
  try {
    out->append(reinterpret_cast<const char*>(data), count);
  } catch (const std::bad_alloc&) {
    appended = false;
  }
  if (!appended) png_error(png, "out of memory");
}
void FlushNothing(png_structp) {}

bool WritePng(PngState* s, std::string* out, const PageFormat& format, png_bytepp rows) {
  if (setjmp(png_jmpbuf(s->png))) return false;
  png_set_write_fn(s->png, out, WriteBytes, FlushNothing);
  png_set_IHDR(s->png, s->info, static_cast<png_uint_32>(format.width), static_cast<png_uint_32>(format.height),
               format.bitDepth, format.HasAlpha() ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(s->png, s->info);
  png_write_image(s->png, rows);
  png_write_end(s->png, nullptr);
  return true;
}

std::size_t RowBytes(const PageFormat& format) {
  return static_cast<std::size_t>(format.width) * static_cast<std::size_t>(format.channels) *
         static_cast<std::size_t>(format.bitDepth / 8);
}

}  // namespace

void RequirePixelLimit(std::int64_t width, std::int64_t height, double maxMegapixels, const std::string& name) {
  const double megapixels = static_cast<double>(width) * static_cast<double>(height) / 1e6;
  if (megapixels <= maxMegapixels) return;
  // The size with one decimal, or as many more as show it above the limit;
  // the limit as it was given.
  std::string size;
  for (int decimals = 1; decimals <= 6; ++decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, megapixels);
    size = text;
    if (std::strtod(text, nullptr) > maxMegapixels) break;
  }
  char limitText[64];
  std::snprintf(limitText, sizeof limitText, "%g", maxMegapixels);
  const std::string limit = limitText;
  throw FileError(name + " is " + std::to_string(width) + " x " + std::to_string(height) + " px, " + size +
                  " megapixels; pages above " + limit +
                  " megapixels are refused before they are decoded (--max-megapixels N raises the limit)");
}

PageFormat ReadPageFormat(std::string_view png, const std::string& name) { return PngReader(png, name).Format(); }

PageImage ReadPage(std::string_view png, const std::string& name) {
  PngReader reader(png, name);
  PageImage page;
  page.format = reader.Format();
  const std::size_t rowBytes = RowBytes(page.format);
  page.samples.resize(rowBytes * static_cast<std::size_t>(page.format.height));
  std::vector<png_bytep> rows(static_cast<std::size_t>(page.format.height));
  for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = page.samples.data() + y * rowBytes;
  reader.Rows(rows);
  return page;
}

PageImage StampPage(const PageImage& page, const PixelView& watermark, double opacity) {
  const PageFormat& in = page.format;
  PageImage out;
  out.format = in;
  out.format.channels = in.HasAlpha() ? 4 : 3;
  const bool wide = in.bitDepth == 16;
  const std::size_t sampleBytes = wide ? 2 : 1;
  out.samples.resize(RowBytes(out.format) * static_cast<std::size_t>(in.height));

  // The factor for each watermark value, the same for every channel.
  std::array<double, 256> factor{};
  for (std::size_t w = 0; w < factor.size(); ++w) factor[w] = 1.0 - opacity * (1.0 - static_cast<double>(w) / 255.0);

  const auto channelsIn = static_cast<std::size_t>(in.channels);
  const auto channelsOut = static_cast<std::size_t>(out.format.channels);
  const std::uint8_t* from = page.samples.data();
  std::uint8_t* to = out.samples.data();
  auto load = [wide](const std::uint8_t* at) -> unsigned { return wide ? (unsigned{at[0]} << 8) | at[1] : at[0]; };
  auto store = [wide](std::uint8_t* at, unsigned value) {
    if (wide) {
      at[0] = static_cast<std::uint8_t>(value >> 8);
      at[1] = static_cast<std::uint8_t>(value & 0xFF);
    } else {
      at[0] = static_cast<std::uint8_t>(value);
    }
  };
  for (int y = 0; y < in.height; ++y) {
    const std::uint8_t* mark = watermark.Row(y);
    for (int x = 0; x < in.width; ++x, mark += 3) {
      // The bitmap is B, G, R; the page R, G, B (or one grey for all three).
      const std::uint8_t rgb[3] = {mark[2], mark[1], mark[0]};
      for (std::size_t c = 0; c < 3; ++c) {
        const std::size_t source = channelsIn >= 3 ? c : 0;
        const unsigned value = load(from + source * sampleBytes);
        store(to + c * sampleBytes, static_cast<unsigned>(std::lround(value * factor[rgb[c]])));
      }
      if (in.HasAlpha()) std::memcpy(to + 3 * sampleBytes, from + (channelsIn - 1) * sampleBytes, sampleBytes);
      from += channelsIn * sampleBytes;
      to += channelsOut * sampleBytes;
    }
  }
  return out;
}

std::string PngFromPage(const PageImage& page) {
  PngState state;
  state.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, OnError, OnWarning);
  if (state.png) state.info = png_create_info_struct(state.png);
  std::string out;
  bool written = false;
  if (state.info) {
    const std::size_t rowBytes = RowBytes(page.format);
    std::vector<png_bytep> rows(static_cast<std::size_t>(page.format.height));
    for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = const_cast<png_bytep>(page.samples.data() + y * rowBytes);
    out.reserve(page.samples.size() / 2);
    written = WritePng(&state, &out, page.format, rows.data());
  }
  png_destroy_write_struct(&state.png, &state.info);
  if (!written) throw FileError(std::string("cannot encode the PNG: ") + (state.info ? state.message.data() : "out of memory"));
  return out;
}

std::vector<std::uint8_t> BgrOnWhite(const PageImage& page) {
  const PageFormat& in = page.format;
  const bool wide = in.bitDepth == 16;
  const auto channels = static_cast<std::size_t>(in.channels);
  const std::size_t sampleBytes = wide ? 2 : 1;
  const std::size_t pixels = static_cast<std::size_t>(in.width) * static_cast<std::size_t>(in.height);
  std::vector<std::uint8_t> bgr(pixels * 3);
  // The high byte of a 16-bit sample is the 8-bit one, as it is big-endian.
  const std::uint8_t* from = page.samples.data();
  for (std::size_t i = 0; i < pixels; ++i, from += channels * sampleBytes) {
    const unsigned alpha = in.HasAlpha() ? from[(channels - 1) * sampleBytes] : 255u;
    for (std::size_t c = 0; c < 3; ++c) {
      const unsigned value = from[(channels >= 3 ? c : 0) * sampleBytes];
      bgr[i * 3 + 2 - c] = static_cast<std::uint8_t>((value * alpha + 255u * (255u - alpha) + 127u) / 255u);
    }
  }
  return bgr;
}

}  // namespace wmark::job_tool
