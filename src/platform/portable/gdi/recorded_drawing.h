// Drawing recorded instead of drawn, on a bitmap section stored on demand
// that nothing has read yet.
//
// From its creation until anything reads its pixels, such a section records
// its fills and texts as a list of calls, each with the box of the bitmap it
// reached (the context's clip on the bitmap): the surface it is drawn on,
// whose extent the rendering of large glyphs depends on. A copy of the
// section onto a stored bitmap that takes in everything recorded plays the
// list there, each call on the same surface as before, only in the
// destination's memory: a band of a tiled pattern goes onto the canvas
// without a band buffer or a copy of its rows, and, when the calls are
// copies of one string worth an image, as batches of its rows on helper
// threads (batched_drawing.h). Any other use plays the list into the section's own
// pixels first. Its memory is claimed as it would be stored, so a section
// that could not be had fails where it did.
//
// Units: device pixels of the section, y down.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/portable/gdi/device_rect.h"
#include "platform/portable/gdi/gdi_objects.h"
#include "platform/portable/gdi/text/text_output.h"

namespace wmark::portable {

// A TextOutW's string and style, owning the string.
struct RecordedText {
  TextStyle style;
  std::u16string text;
  [[nodiscard]] TextDrawing Drawing() const { return TextDrawing{style, text}; }
};

// Reference points of copies along a line, drawn in this order: (x, y),
// (x + dx, y + dy), ..., count of them. A row of a tiled pattern's copies is
// one run, however many copies it holds.
struct TextRun {
  int x = 0, y = 0;
  int dx = 0, dy = 0;
  std::uint32_t count = 0;
  [[nodiscard]] long long XAt(std::uint32_t k) const { return x + static_cast<long long>(k) * dx; }
  [[nodiscard]] long long YAt(std::uint32_t k) const { return y + static_cast<long long>(k) * dy; }
};

// One recorded call: a fill of its box with one byte (PatBlt), or texts of
// one of the record's strings at the reference points of its runs
// (TextOutW, once for each point, each reaching the same box).
struct RecordedCall {
  enum class Kind { Fill, Text };
  Kind kind = Kind::Fill;
  DeviceRect box;
  std::uint8_t fillValue = 0;  // a fill's
  std::size_t text = 0;        // a text's, in DrawingRecord::texts
  std::size_t firstRun = 0;    // a text's, in DrawingRecord::runs
  std::size_t endRun = 0;

  [[nodiscard]] static RecordedCall Fill(const DeviceRect& box, std::uint8_t value) {
    return RecordedCall{Kind::Fill, box, value, 0, 0, 0};
  }
  [[nodiscard]] static RecordedCall Text(const DeviceRect& box, std::size_t text, std::size_t firstRun) {
    return RecordedCall{Kind::Text, box, 0, text, firstRun, firstRun + 1};
  }
};

// What a section records. A tiled pattern records millions of copies of one
// string a band, in a few hundred runs.
struct DrawingRecord {
  std::vector<RecordedCall> calls;
  std::vector<RecordedText> texts;
  std::vector<TextRun> runs;
  DeviceRect reach;  // all the calls reached: what would be stored
  // What a call must be to add a point to the last call, when that is a
  // text (font null otherwise): its font, alignment, colour, reach and
  // string; and the point that would go on its last run.
  struct Repeat {
    const RealizedFont* font = nullptr;
    UINT align = 0;
    COLORREF color = 0;
    DeviceRect box;
    const char16_t* text = nullptr;  // the record's own copy of the string
    std::size_t count = 0;
    long long nextX = 0, nextY = 0;
  } repeat;
};

// A section stored on demand starts recording at its creation.
void StartRecording(BitmapObject& bitmap);

// How a call went onto a bitmap that may record it.
enum class Recording {
  NotRecording,  // the bitmap draws into its pixels: draw the call there
  Recorded,      // recorded, or it reached nothing
  NoMemory,      // what it would store cannot be had: the call fails
};
// PatBlt's fill of `area` with one byte.
[[nodiscard]] Recording RecordFill(DeviceContext& dc, const DeviceRect& area, std::uint8_t value);
// TextOutW's drawing at the reference point (x, y). Where its memory is not
// to be had, or the record is full, the answer is NotRecording: the text is
// drawn now, into the pixels, and fails there if they cannot be had.
[[nodiscard]] Recording RecordText(DeviceContext& dc, const TextDrawing& text, int x, int y);
// The same for a call that repeats the one recorded last (its font, text,
// colour, alignment and reach), added to it without a copy of its style;
// false, with nothing recorded, for any other call. A tiled pattern makes it
// millions of times: what it compares lies together, and a point that goes
// on along the last run costs a few additions.
[[nodiscard]] bool AddRepeatedPoint(DrawingRecord& record, int x, int y);
[[nodiscard]] inline bool RecordRepeatedText(DeviceContext& dc, const char16_t* text, std::size_t count, int x,
                                             int y) {
  BitmapObject* bitmap = dc.bitmap;
  if (!bitmap || !bitmap->record || !dc.font) return false;
  DrawingRecord& record = *bitmap->record;
  DrawingRecord::Repeat& repeat = record.repeat;
  // The record's style holds its font: no later font takes its address.
  if (repeat.font == nullptr || repeat.font != dc.font->realized.get() || repeat.align != dc.textAlign ||
      repeat.color != dc.textColor || repeat.count != count || repeat.box != dc.Reach()) {
    return false;
  }
  // Compared unit by unit: the string is a few characters, and a call of
  // the library's comparison costs more than they do.
  for (std::size_t i = 0; i < count; ++i) {
    if (repeat.text[i] != text[i]) return false;
  }
  TextRun& run = record.runs.back();
  if (x == repeat.nextX && y == repeat.nextY && run.count > 1 && run.count < UINT32_MAX) {
    ++run.count;
    repeat.nextX += run.dx;
    repeat.nextY += run.dy;
    return true;
  }
  return AddRepeatedPoint(record, x, y);
}

// Plays the record into the bitmap's own pixels and stops recording: what a
// read of them needs first. Nothing for a bitmap that does not record.
void PlayRecording(BitmapObject* bitmap);

// BitBlt of a bitmap that records: plays the record straight onto `to`
// within `copied` (device coordinates of the source), the destination lying
// (-shiftX, -shiftY) from the source, when every recorded call falls within
// what is copied; false, with nothing drawn, otherwise. The calls may go to
// a helper thread as one batch onto `destination`.
[[nodiscard]] bool PlayRecordingOnto(const BitmapObject& bitmap, const BitmapObject* destination, const Surface& to,
                                     const DeviceRect& copied, long long shiftX, long long shiftY);

}  // namespace wmark::portable
