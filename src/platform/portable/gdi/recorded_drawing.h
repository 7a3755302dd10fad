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
// without a band buffer or a copy of its rows, and, when the calls are one
// string's copies whose image is made, as a batch on a helper thread
// (batched_drawing.h). Any other use plays the list into the section's own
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

// One recorded call: a fill of its box with one byte (PatBlt), or a text of
// the record's texts at a reference point (TextOutW).
struct RecordedCall {
  enum class Kind { Fill, Text };
  Kind kind = Kind::Fill;
  DeviceRect box;
  std::uint8_t fillValue = 0;  // a fill's
  std::size_t text = 0;        // a text's, in DrawingRecord::texts
  int x = 0, y = 0;            // a text's reference point

  [[nodiscard]] static RecordedCall Fill(const DeviceRect& box, std::uint8_t value) {
    return RecordedCall{Kind::Fill, box, value, 0, 0, 0};
  }
  [[nodiscard]] static RecordedCall Text(const DeviceRect& box, std::size_t text, int x, int y) {
    return RecordedCall{Kind::Text, box, 0, text, x, y};
  }
};

// What a section records. A tiled pattern records thousands of calls a
// band, all of one string.
struct DrawingRecord {
  std::vector<RecordedCall> calls;
  std::vector<RecordedText> texts;
  DeviceRect reach;  // all the calls reached: what would be stored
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
