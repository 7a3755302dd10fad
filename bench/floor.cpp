// The floor of a render: what no renderer can do without. It fills as many
// bytes as the output file has (40 + biSizeImage of the canvas) with 0xFF
// and writes them to the output path in one write, in a process of its own.
//
//   floor [--large-pages | --in-place] OUT BYTES
//
// The floors (floor_write.h): no flag the plain one, --large-pages with the
// memory advice of wmark's bitmaps, --in-place the honest floor.
//
// Truncating an existing output frees all its pages and allocates them again
// at the write (on ext4 about 100 ms for 26 MB); wmark never does that, so a
// truncating floor reads slower than wmark and hides where it stands.
//
// Exit code 0 when the file was written whole, 1 otherwise.
#include <cstdio>
#include <string_view>

#include "floor_write.h"

int main(int argc, char** argv) {
  using wmark::bench::Floor;
  Floor floor = Floor::Plain;
  if (argc == 4 && std::string_view(argv[1]) == "--large-pages") floor = Floor::LargePages;
  if (argc == 4 && std::string_view(argv[1]) == "--in-place") floor = Floor::InPlace;
  if (argc != 3 && !(argc == 4 && floor != Floor::Plain)) {
    std::fprintf(stderr, "usage: floor [--large-pages | --in-place] OUT BYTES\n");
    return 1;
  }
  const std::size_t bytes = wmark::bench::ParseBytes(argv[argc - 1]);
  if (bytes == 0) {
    std::fprintf(stderr, "floor: BYTES must be a positive integer\n");
    return 1;
  }
  return wmark::bench::WriteWhite(floor, argv[argc - 2], bytes) ? 0 : 1;
}
