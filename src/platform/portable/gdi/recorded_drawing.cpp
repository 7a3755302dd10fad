// Drawing recorded on sections stored on demand (see recorded_drawing.h).
#include "platform/portable/gdi/recorded_drawing.h"

#include <optional>
#include <utility>

#include "platform/portable/gdi/batched_drawing.h"
#include "platform/portable/kernel/memory_headroom.h"

namespace wmark::portable {
namespace {

// Beyond this many calls a section stores its pixels and draws the rest at
// once. A band of an A4 tiled pattern draws a few dozen copies; one in a
// 2-pixel font draws tens of thousands, whose list would cost more than the
// copy of the band it spares (measured: 16,384 a band made a4_tiny_tiled
// 0.26 s instead of 0.17 s).
constexpr std::size_t kMostRecordedCalls = 1024;

// What storing `reach` would claim, claimed for a section that records;
// false when the memory is not to be had.
bool ClaimRecordedReach(BitmapObject& bitmap, const DeviceRect& reach) {
  DrawingRecord& record = *bitmap.record;
  const DeviceRect area = record.reach.Empty() ? reach : Union(record.reach, reach);
  if (!record.reach.Empty() && record.reach.Holds(area)) return true;
  const std::uint64_t bytes =
      RowBytes(static_cast<std::uint64_t>(area.Width())) * static_cast<std::uint64_t>(area.Height());
  if (!ClaimPixelBytes(bytes)) return false;
  ReturnBitmapBytes(bitmap.claimedBytes);
  bitmap.claimedBytes = bytes;
  record.reach = area;
  return true;
}

// The part `box` (device coordinates of the source) of a surface that lies
// (-shiftX, -shiftY) from the source, addressed in the source's coordinates.
Surface WindowAt(const Surface& to, const DeviceRect& box, long long shiftX, long long shiftY) {
  return to.Window(box.Shifted(-shiftX, -shiftY)).MovedTo(box.left, box.top);
}

// One recorded call, played onto `to` (which holds its box) as it was called.
void PlayCall(const DrawingRecord& record, const RecordedCall& call, const Surface& to, long long shiftX,
              long long shiftY) {
  const Surface surface = WindowAt(to, call.box, shiftX, shiftY);
  switch (call.kind) {
    case RecordedCall::Kind::Text:
      PaintText(surface, record.texts[call.text].Drawing(), call.x, call.y);
      break;
    case RecordedCall::Kind::Fill:
      FillSurface(surface, call.fillValue);
      break;
  }
}

// Whether the record begins with a fill of all of `area`.
bool FillsFirst(const DrawingRecord& record, const DeviceRect& area) {
  return !record.calls.empty() && record.calls.front().kind == RecordedCall::Kind::Fill &&
         record.calls.front().box.Holds(area);
}

// The recorded calls as a batch for a helper thread, when they are a fill at
// most, first, then copies of one string whose image is made; nothing
// otherwise (they are played here and now).
std::optional<ImageCopiesBatch> AsBatch(const DrawingRecord& record, const Surface& to, const DeviceRect& copied,
                                        long long shiftX, long long shiftY) {
  if (record.texts.size() != 1 || !BatchesDrawing()) return std::nullopt;
  const TextDrawing text = record.texts.front().Drawing();
  std::optional<StringCopies> copies = RepeatedStringCopies(text);
  if (!copies) return std::nullopt;
  ImageCopiesBatch batch;
  batch.destination = nullptr;
  batch.reach = copied.Shifted(-shiftX, -shiftY);
  const bool fillsFirst = FillsFirst(record, copied);
  batch.fill = WindowAt(to, copied, shiftX, shiftY);
  batch.fillValue = fillsFirst ? record.calls.front().fillValue : 0;
  batch.copies.reserve(record.calls.size());
  for (std::size_t i = fillsFirst ? 1 : 0; i < record.calls.size(); ++i) {
    const RecordedCall& call = record.calls[i];
    if (call.kind != RecordedCall::Kind::Text) return std::nullopt;
    const Surface surface = WindowAt(to, call.box, shiftX, shiftY);
    if (surface.Empty()) continue;
    batch.copies.push_back(
        ImageCopiesBatch::Copy{surface, ImageOrigin(text, *copies->image, surface, call.x, call.y)});
  }
  batch.image = std::move(copies->image);
  batch.table = std::move(copies->table);
  return batch;
}

}  // namespace

void DeleteDrawingRecord::operator()(DrawingRecord* record) const noexcept { delete record; }

void StartRecording(BitmapObject& bitmap) { bitmap.record = DrawingRecordPtr(new DrawingRecord); }

Recording RecordFill(DeviceContext& dc, const DeviceRect& area, std::uint8_t value) {
  BitmapObject* bitmap = dc.bitmap;
  if (!bitmap || !bitmap->record) return Recording::NotRecording;
  const DeviceRect reach = dc.Reach();
  if (reach.Empty()) return Recording::Recorded;
  const DeviceRect filled = Intersection(area, reach);
  if (!ClaimRecordedReach(*bitmap, reach)) return filled.Empty() ? Recording::Recorded : Recording::NoMemory;
  if (!filled.Empty()) bitmap->record->calls.push_back(RecordedCall::Fill(filled, value));
  return Recording::Recorded;
}

Recording RecordText(DeviceContext& dc, const TextDrawing& text, int x, int y) {
  BitmapObject* bitmap = dc.bitmap;
  if (!bitmap || !bitmap->record) return Recording::NotRecording;
  const DeviceRect reach = dc.Reach();
  // Nothing reached: nothing to record, as nothing would be drawn.
  if (reach.Empty()) return Recording::Recorded;
  DrawingRecord& record = *bitmap->record;
  if (record.calls.size() >= kMostRecordedCalls || !ClaimRecordedReach(*bitmap, reach)) {
    return Recording::NotRecording;
  }
  if (record.texts.empty() || record.texts.back().style != text.style || record.texts.back().text != text.text) {
    record.texts.push_back(RecordedText{text.style, std::u16string{text.text}});
  }
  record.calls.push_back(RecordedCall::Text(reach, record.texts.size() - 1, x, y));
  return Recording::Recorded;
}

void PlayRecording(BitmapObject* bitmap) {
  if (!bitmap || !bitmap->record) return;
  const DrawingRecordPtr record = std::move(bitmap->record);
  const DeviceRect area = record->reach;
  if (area.Empty()) return;
  // Stored as it would have been by the first call, the claim moving over.
  ReturnBitmapBytes(bitmap->claimedBytes);
  bitmap->claimedBytes = 0;
  if (StorePixels(*bitmap, area, FillsFirst(*record, area) ? FreshPixels::Overwritten : FreshPixels::Cleared)) {
    for (const RecordedCall& call : record->calls) PlayCall(*record, call, bitmap->surface, 0, 0);
  }
}

bool PlayRecordingOnto(const BitmapObject& bitmap, const BitmapObject* destination, const Surface& to,
                       const DeviceRect& copied, long long shiftX, long long shiftY) {
  if (!bitmap.record) return false;
  const DrawingRecord& record = *bitmap.record;
  if (!record.reach.Empty() && !copied.Holds(record.reach)) return false;
  if (std::optional<ImageCopiesBatch> batch = AsBatch(record, to, copied, shiftX, shiftY)) {
    batch->destination = destination;
    QueueBatch(std::move(*batch));
    return true;
  }
  // Played here: after whatever is pending on the destination.
  FinishBatches(destination);
  // What no call drew reads as the zero of a new section.
  if (!FillsFirst(record, copied)) FillSurface(WindowAt(to, copied, shiftX, shiftY), 0);
  for (const RecordedCall& call : record.calls) PlayCall(record, call, to, shiftX, shiftY);
  return true;
}

}  // namespace wmark::portable
