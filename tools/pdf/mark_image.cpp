#include "pdf/mark_image.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <new>

#include <zlib.h>

namespace wmark::job_tool {
namespace {


struct Extent {
  int left, right, top, bottom;  // inclusive; right < 0 when nothing is drawn
};

// The first byte in [from, to) that is not 0xFF, or `to`; and one past the
// last such byte, or `from`. Eight bytes at a time.
std::size_t FirstInk(const std::uint8_t* row, std::size_t from, std::size_t to) {
  std::size_t i = from;
  for (std::uint64_t word = 0; i + 8 <= to; i += 8) {
    std::memcpy(&word, row + i, 8);
    if (word != ~std::uint64_t{0}) break;
  }
  while (i < to && row[i] == 0xFF) ++i;
  return i;
}
std::size_t EndOfInk(const std::uint8_t* row, std::size_t from, std::size_t to) {
  std::size_t i = to;
  for (std::uint64_t word = 0; i >= from + 8; i -= 8) {
    std::memcpy(&word, row + i - 8, 8);
    if (word != ~std::uint64_t{0}) break;
  }
  while (i > from && row[i - 1] == 0xFF) --i;
  return i;
}

// The box of the rows' pixels that are not white, reading each white byte
// once at most: white rows above and below it whole, and of the rows
// between only what lies outside the box found so far; the box's inside is
// for the encoder to read.
Extent NotWhite(const PixelView& pixels, int canvasWidth, int firstRow, int endRow) {
  const auto rowBytes = static_cast<std::size_t>(canvasWidth) * 3;
  Extent e{canvasWidth, -1, endRow, -1};
  int top = firstRow;
  std::size_t topFirst = rowBytes;
  for (; top < endRow; ++top) {
    if ((topFirst = FirstInk(pixels.Row(top), 0, rowBytes)) < rowBytes) break;
  }
  if (top == endRow) return e;
  int bottom = endRow - 1;
  std::size_t bottomFirst = topFirst;
  for (; bottom > top; --bottom) {
    if ((bottomFirst = FirstInk(pixels.Row(bottom), 0, rowBytes)) < rowBytes) break;
  }
  std::size_t first = std::min(topFirst, bottomFirst);
  std::size_t end = std::max(EndOfInk(pixels.Row(top), topFirst, rowBytes),
                             EndOfInk(pixels.Row(bottom), bottomFirst, rowBytes));
  for (int y = top + 1; y < bottom; ++y) {
    const std::uint8_t* row = pixels.Row(y);
    first = FirstInk(row, 0, first);
    end = EndOfInk(row, end, rowBytes);
  }
  return {static_cast<int>(first / 3), static_cast<int>((end - 1) / 3), top, bottom};
}

// Deflates `rows` rows of `rowBytes` bytes each that `row(y, scratch)`
// gives (pointing into `scratch`, of rowBytes, or elsewhere) as raw deflate
// data that ends on a byte boundary (a sync flush), or with the final block
// for the last band: the bands joined in order are one deflate stream.
struct DeflatedBand {
  std::string bytes;
  uLong adler = 1;
  uLong length = 0;
  bool failed = false;
};

// A watermark's samples are long runs of white and of a few colours, which
// deflate finds by itself: a PNG predictor before it makes the data larger.
// zlib's default level, in bands on helper threads: for the tiled
// "CONFIDENTIAL" at 36 pt over A4 at 300 dpi (16 colours, 4 bits a pixel)
// it gives 278 KB where the fastest level gives 518 KB, in 9 ms on each of
// eight threads; the image is stored once however many pages draw it.
constexpr int kDeflateLevel = 6;

template <typename Row>
void DeflateRows(int firstRow, int endRow, std::size_t rowBytes, bool last, Row&& row, DeflatedBand* out) {
  z_stream z{};
  if (deflateInit2(&z, kDeflateLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    out->failed = true;
    return;
  }
  std::vector<std::uint8_t> scratch(rowBytes);
  std::vector<std::uint8_t> buffer(1 << 16);
  bool ok = true;
  for (int y = firstRow; y < endRow && ok; ++y) {
    const std::uint8_t* bytes = row(y, scratch.data());
    out->adler = adler32(out->adler, bytes, static_cast<uInt>(rowBytes));
    out->length += static_cast<uLong>(rowBytes);
    z.next_in = const_cast<Bytef*>(bytes);
    z.avail_in = static_cast<uInt>(rowBytes);
    const int flush = y + 1 < endRow ? Z_NO_FLUSH : (last ? Z_FINISH : Z_SYNC_FLUSH);
    do {
      z.next_out = buffer.data();
      z.avail_out = static_cast<uInt>(buffer.size());
      const int result = deflate(&z, flush);
      ok = result == Z_OK || result == Z_STREAM_END || result == Z_BUF_ERROR;
      out->bytes.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - z.avail_out);
    } while (ok && z.avail_out == 0);
  }
  deflateEnd(&z);
  out->failed = !ok;
}

// The bands as one zlib stream.
std::string Joined(const std::vector<DeflatedBand>& bands) {
  // zlib's header: deflate, a 32 KB window, and the level's class.
  std::string compressed = kDeflateLevel <= 1 ? "\x78\x01" : kDeflateLevel <= 5 ? "\x78\x5e" : "\x78\x9c";
  uLong adler = 1;
  for (const DeflatedBand& band : bands) {
    if (band.failed) throw std::bad_alloc();
    compressed += band.bytes;
    if (band.length > 0) adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.length));
  }
  for (int shift = 24; shift >= 0; shift -= 8) compressed.push_back(static_cast<char>((adler >> shift) & 0xFF));
  return compressed;
}

// The colours of one band of the box, each pixel given the number of its
// colour in the band (in the order they are met), or tooMany once a 257th
// colour is met.
struct BandColours {
  std::vector<std::uint32_t> colours;
  bool tooMany = false;
};

void IndexBand(const PixelView& pixels, const Extent& e, int firstRow, int endRow, std::uint8_t* out,
               BandColours* found) {
  // An open table of 1,024 slots for at most 256 colours; a pixel of the
  // colour before it, the common case, is not looked up.
  constexpr std::uint32_t kSlots = 1024, kEmpty = ~std::uint32_t{0};
  std::array<std::uint32_t, kSlots> keys;
  std::array<std::uint8_t, kSlots> numbers{};
  keys.fill(kEmpty);
  std::uint32_t previous = kEmpty;
  std::uint8_t number = 0;
  const int width = e.right - e.left + 1;
  for (int y = firstRow; y < endRow; ++y) {
    const std::uint8_t* bgr = pixels.Row(y) + 3 * e.left;
    for (int x = 0; x < width; ++x, bgr += 3) {
      const std::uint32_t colour = std::uint32_t{bgr[2]} << 16 | std::uint32_t{bgr[1]} << 8 | bgr[0];
      if (colour != previous) {
        std::uint32_t slot = (colour * 2654435761u) >> 22;
        while (keys[slot] != colour && keys[slot] != kEmpty) slot = (slot + 1) & (kSlots - 1);
        if (keys[slot] == kEmpty) {
          if (found->colours.size() == 256) {
            found->tooMany = true;
            return;
          }
          keys[slot] = colour;
          numbers[slot] = static_cast<std::uint8_t>(found->colours.size());
          found->colours.push_back(colour);
        }
        previous = colour;
        number = numbers[slot];
      }
      *out++ = number;
    }
  }
}

}  // namespace

EncodedMark EncodeMark(const PixelView& pixels, int canvasWidth, int canvasHeight, int threads) {
  std::vector<Extent> found(static_cast<std::size_t>(std::max(threads, 1)), Extent{canvasWidth, -1, canvasHeight, -1});
  InBands(canvasHeight, threads, [&](int band, int firstRow, int endRow) {
    found[static_cast<std::size_t>(band)] = NotWhite(pixels, canvasWidth, firstRow, endRow);
  });
  Extent e{canvasWidth, -1, canvasHeight, -1};
  for (const Extent& f : found) {
    if (f.right < 0) continue;
    e = {std::min(e.left, f.left), std::max(e.right, f.right), std::min(e.top, f.top), std::max(e.bottom, f.bottom)};
  }
  EncodedMark mark;
  if (e.right < 0) return mark;
  mark.x = e.left;
  mark.y = e.top;
  mark.width = e.right - e.left + 1;
  mark.height = e.bottom - e.top + 1;
  const auto width = static_cast<std::size_t>(mark.width);

  // Each band's colours numbered as met, then all of them in one palette in
  // the order of their values, so that the image is the same however the
  // rows were shared out.
  std::vector<std::uint8_t> indexed(width * static_cast<std::size_t>(mark.height));
  std::vector<BandColours> colours(found.size());
  InBands(mark.height, threads, [&](int band, int firstRow, int endRow) {
    IndexBand(pixels, e, e.top + firstRow, e.top + endRow, indexed.data() + width * static_cast<std::size_t>(firstRow),
              &colours[static_cast<std::size_t>(band)]);
  });
  std::vector<std::uint32_t> palette;
  bool tooMany = false;
  for (const BandColours& band : colours) {
    tooMany = tooMany || band.tooMany;
    palette.insert(palette.end(), band.colours.begin(), band.colours.end());
  }
  std::sort(palette.begin(), palette.end());
  palette.erase(std::unique(palette.begin(), palette.end()), palette.end());
  tooMany = tooMany || palette.size() > 256;

  std::vector<DeflatedBand> deflated(found.size());
  if (!tooMany) {
    for (const std::uint32_t colour : palette) {
      for (int shift = 16; shift >= 0; shift -= 8) mark.palette.push_back(static_cast<char>((colour >> shift) & 0xFF));
    }
    // Each band's numbers turned into the palette's, packed as tight as
    // the palette allows (2, 4 or 16 colours at 1, 2 or 4 bits a pixel, each
    // row starting on a byte), then deflated.
    mark.bitsPerIndex = palette.size() <= 2 ? 1 : palette.size() <= 4 ? 2 : palette.size() <= 16 ? 4 : 8;
    const int bits = mark.bitsPerIndex;
    const std::size_t packedBytes = (width * static_cast<std::size_t>(bits) + 7) / 8;
    InBands(mark.height, threads, [&](int band, int firstRow, int endRow) {
      std::array<std::uint8_t, 256> global{};
      const std::vector<std::uint32_t>& own = colours[static_cast<std::size_t>(band)].colours;
      for (std::size_t k = 0; k < own.size(); ++k) {
        global[k] = static_cast<std::uint8_t>(std::lower_bound(palette.begin(), palette.end(), own[k]) - palette.begin());
      }
      DeflateRows(firstRow, endRow, packedBytes, endRow == mark.height,
                  [&](int y, std::uint8_t* packed) {
                    std::uint8_t* row = indexed.data() + width * static_cast<std::size_t>(y);
                    if (bits == 8) {
                      for (std::size_t x = 0; x < width; ++x) row[x] = global[row[x]];
                      return static_cast<const std::uint8_t*>(row);
                    }
                    std::fill(packed, packed + packedBytes, std::uint8_t{0});
                    const int perByte = 8 / bits;
                    for (std::size_t x = 0; x < width; ++x) {
                      const int shift = 8 - bits * (1 + static_cast<int>(x % static_cast<std::size_t>(perByte)));
                      packed[x / static_cast<std::size_t>(perByte)] |= static_cast<std::uint8_t>(global[row[x]] << shift);
                    }
                    return static_cast<const std::uint8_t*>(packed);
                  },
                  &deflated[static_cast<std::size_t>(band)]);
    });
  } else {
    indexed = {};
    InBands(mark.height, threads, [&](int band, int firstRow, int endRow) {
      DeflateRows(e.top + firstRow, e.top + endRow, width * 3, endRow == mark.height,
                  [&](int y, std::uint8_t* rgb) {
                    const std::uint8_t* bgr = pixels.Row(y) + 3 * e.left;
                    for (std::size_t i = 0; i < width * 3; i += 3) {
                      rgb[i] = bgr[i + 2];
                      rgb[i + 1] = bgr[i + 1];
                      rgb[i + 2] = bgr[i];
                    }
                    return rgb;
                  },
                  &deflated[static_cast<std::size_t>(band)]);
    });
  }
  mark.compressed = Joined(deflated);
  return mark;
}

}  // namespace wmark::job_tool
