// What a page of a PDF must fit before its watermark is drawn: the pixel
// limit of the stamp's pages, and the memory this process can still have for
// the bitmap wmark writes for it, which is read whole.
#pragma once

#include <string>

#include "pdf/pdf_stamp.h"

namespace wmark::job_tool {

// Throws FileError naming page `pageNumber` of `documentName` when its canvas
// at `dpi` has more than `maxMegapixels` million pixels or its bitmap more
// bytes than this process can have now.
void RequireStampCanvas(const PdfPageCanvas& canvas, int pageNumber, int dpi, double maxMegapixels,
                        const std::string& documentName);

}  // namespace wmark::job_tool
