// The render pass: canvas, font, measurement, layout, the text (or the tiled
// pattern), the output bitmap file, and the release of every graphics object
// in its fixed order.
#include "render/render_watermark.h"

#include <cstring>

#include "job/little_endian.h"
#include "render/exact_arithmetic.h"
#include "render/layout_steps.h"
#include "render/layout_trace.h"

namespace {

// WatermarkBitmapFile: the 40-byte header, one labelled little-endian field
// at a time, exactly as it was given to CreateDIBSection.
void EncodeBitmapHeader(const BITMAPINFOHEADER* header, BYTE out[40]) {
  StoreLE32(out + 0, header->biSize);
  StoreLE32(out + 4, static_cast<std::uint32_t>(header->biWidth));
  StoreLE32(out + 8, static_cast<std::uint32_t>(header->biHeight));
  StoreLE16(out + 12, header->biPlanes);
  StoreLE16(out + 14, header->biBitCount);
  StoreLE32(out + 16, header->biCompression);
  StoreLE32(out + 20, header->biSizeImage);
  StoreLE32(out + 24, static_cast<std::uint32_t>(header->biXPelsPerMeter));
  StoreLE32(out + 28, static_cast<std::uint32_t>(header->biYPelsPerMeter));
  StoreLE32(out + 32, header->biClrUsed);
  StoreLE32(out + 36, header->biClrImportant);
}

// Writes the header and the pixel rows. Until the last write the file at
// OUT does not look like a complete bitmap, so that a process killed midway
// (or a write that fails) leaves nothing a reader takes for a finished
// picture, neither a torn new one nor an old one with new rows in it: the
// first 40 bytes are written as zeros (no header), then the rows, then the
// file is cut at its last row, and the header that makes it whole comes
// last. A device or a pipe, where a position cannot be set and nothing stays
// behind, takes the header and the rows in order. A write that fails or
// stops short leaves no file that looks complete: it is removed when this
// run created it, and cut to length 0 otherwise.
void WriteWatermarkBitmapFile(LPCWSTR outputPath, const BITMAPINFOHEADER* canvasHeader, const BYTE* pixels) {
  HANDLE file = CreateFileW(outputPath, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  const bool createdHere = GetLastError() != ERROR_ALREADY_EXISTS;

  BYTE header[40];
  EncodeBitmapHeader(canvasHeader, header);
  const bool headerLast = SetFilePointer(file, sizeof header, nullptr, FILE_BEGIN) == sizeof header;
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  BYTE noHeader[40] = {};
  DWORD written = 0;
  bool complete = WriteFile(file, headerLast ? noHeader : header, sizeof header, &written, nullptr) &&
                  written == sizeof header;
  if (complete && canvasHeader->biSizeImage > 0) {
    written = 0;
    complete = WriteFile(file, pixels, canvasHeader->biSizeImage, &written, nullptr) &&
               written == canvasHeader->biSizeImage;
  }
  if (complete && headerLast) {
    written = 0;
    complete = SetEndOfFile(file) && SetFilePointer(file, 0, nullptr, FILE_BEGIN) == 0 &&
               WriteFile(file, header, sizeof header, &written, nullptr) && written == sizeof header;
  }
  if (!complete && !createdHere) {
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    SetEndOfFile(file);
  }
  CloseHandle(file);
  if (!complete && createdHere) DeleteFileW(outputPath);
}

}  // namespace

void RenderWatermark(WatermarkJob* job, LPCWSTR outputPath) {
  // 1. Quarter-turned pages work on swapped extents until step 16.
  SwapQuarterTurnExtents(job);

  // 2. The canvas header: rows of a multiple of 4 pixels, bottom-up.
  const std::int32_t canvasRowWidth = Mul32(Div32(Add32(JobCanvasWidth(job), 3), 4), 4);
  BITMAPINFO canvasInfo{};
  BITMAPINFOHEADER& canvasHeader = canvasInfo.bmiHeader;
  canvasHeader.biSize = sizeof(BITMAPINFOHEADER);
  canvasHeader.biWidth = canvasRowWidth;
  canvasHeader.biHeight = JobCanvasHeight(job);
  canvasHeader.biPlanes = 1;
  canvasHeader.biBitCount = 24;
  canvasHeader.biCompression = BI_RGB;
  canvasHeader.biSizeImage = static_cast<DWORD>(Mul32(Mul32(canvasHeader.biHeight, canvasHeader.biWidth), 3));
  canvasHeader.biXPelsPerMeter = 0;
  canvasHeader.biYPelsPerMeter = 0;
  canvasHeader.biClrUsed = 0;
  canvasHeader.biClrImportant = 0;

  // 3. The screen is the reference context.
  HDC screenDC = GetDC(nullptr);

  // 4. The canvas. Only positive extents are asked for: a negative height
  //    would mean a top-down bitmap, and a zero extent has no pixels.
  BYTE* pixels = nullptr;
  HBITMAP canvasBitmap = nullptr;
  if (canvasHeader.biWidth > 0 && canvasHeader.biHeight > 0) {
    canvasBitmap = CreateDIBSection(screenDC, &canvasInfo, DIB_RGB_COLORS, reinterpret_cast<void**>(&pixels),
                                    nullptr, 0);
  }
  if (!canvasBitmap) pixels = nullptr;
  // A canvas with a zero extent is the header alone; one that has negative
  // extents, or could not be made, is no output at all.
  const bool canvasWritable =
      pixels != nullptr || (canvasHeader.biSizeImage == 0 && canvasHeader.biWidth >= 0 && canvasHeader.biHeight >= 0);
  if (LayoutTrace* trace = CurrentLayoutTrace()) trace->canvasMade = canvasWritable;

  // 5. White. The tiled pattern replaces every pixel of the canvas, and
  //    makes it white itself when no pattern can be drawn: a fill here would
  //    be a pass over the whole canvas that nothing sees.
  if (pixels && JobPlacement(job) != kPlacementTiled) std::memset(pixels, 0xFF, canvasHeader.biSizeImage);

  // 6. The memory drawing context.
  HDC memoryDC = CreateCompatibleDC(screenDC);

  // 7. The job's font, turned by the job's angle.
  LOGFONTW logFont{};
  logFont.lfHeight = FontHeightPx(job);
  logFont.lfWidth = 0;
  logFont.lfEscapement = JobAngle(job) * 10;
  logFont.lfOrientation = 0;
  logFont.lfWeight = JobFontWeight(job);
  logFont.lfItalic = JobItalic(job);
  logFont.lfUnderline = 0;
  logFont.lfStrikeOut = 0;
  logFont.lfCharSet = JobCharSet(job);
  logFont.lfOutPrecision = OUT_TT_PRECIS;
  logFont.lfClipPrecision = CLIP_STROKE_PRECIS;
  logFont.lfQuality = DEFAULT_QUALITY;
  logFont.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
  JobFaceName(job, logFont.lfFaceName);
  HFONT font = CreateFontIndirectW(&logFont);
  HGDIOBJ previousFont = SelectObject(memoryDC, font);

  // 8. Measure, with the font selected and before the canvas is. A failed
  //    measurement counts as width 0.
  WCHAR text[kJobTextUnits];
  const int textLength = JobText(job, text);
  SIZE textExtent{0, 0};
  if (!GetTextExtentPoint32W(memoryDC, text, textLength, &textExtent)) textExtent.cx = 0;
  const int textWidth = textExtent.cx;
  if (LayoutTrace* trace = CurrentLayoutTrace()) trace->textLength = textLength;
  if (const LayoutControls* controls = CurrentLayoutControls(); controls && controls->fontSelected) {
    controls->fontSelected(memoryDC, controls->fontSelectedContext);
  }

  // 9. The canvas goes into the context; text leaves the pixels between its
  //    strokes alone.
  HGDIOBJ previousBitmap = canvasBitmap ? SelectObject(memoryDC, canvasBitmap) : nullptr;
  SetBkMode(memoryDC, TRANSPARENT);

  // 10. The layout pass (and the frame).
  LayoutWatermark(job, memoryDC, textWidth);

  // 11. Text settings.
  const UINT previousAlign = SetTextAlign(memoryDC, 0);
  const COLORREF previousColor = SetTextColor(memoryDC, JobTextColor(job));

  // 12. The tiled pattern, or the text once at its origin.
  if (JobPlacement(job) == kPlacementTiled) {
    DrawTiledPattern(job, memoryDC, screenDC, font, &canvasHeader, text, textLength);
  } else {
    TextOutW(memoryDC, JobTextOriginX(job), JobTextOriginY(job), text, textLength);
  }

  // 13. The context's text alignment as it was.
  SetTextAlign(memoryDC, previousAlign);

  // 14. The output file, once every drawing has reached the pixels.
  GdiFlush();
  if (canvasWritable) WriteWatermarkBitmapFile(outputPath, &canvasHeader, pixels);

  // 15. Release, in this order.
  SetTextColor(memoryDC, previousColor);
  if (previousBitmap) SelectObject(memoryDC, previousBitmap);
  SelectObject(memoryDC, previousFont);
  DeleteDC(memoryDC);
  if (canvasBitmap) DeleteObject(canvasBitmap);
  DeleteObject(font);
  ReleaseDC(nullptr, screenDC);

  // 16. The extents as stored.
  SwapQuarterTurnExtents(job);
}
