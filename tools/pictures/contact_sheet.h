// A contact sheet: output bitmaps shrunk into a grid of cells, each with a
// caption that wmark's own renderer draws (so the sheet needs no image
// program and no font code of its own).
#pragma once

#include <string>
#include <vector>

#include "pictures/dib_file.h"

namespace wmark::job_tool {

struct SheetEntry {
  std::string caption;  // at most 64 UTF-16 units are drawn
  PixelView pixels;
};

struct SheetLayout {
  int columns = 6;
  int cellPx = 200;  // each thumbnail fits a square of this side
};

// The sheet as a PNG file's bytes.
[[nodiscard]] std::string ContactSheetPng(const std::vector<SheetEntry>& entries, const SheetLayout& layout);

}  // namespace wmark::job_tool
