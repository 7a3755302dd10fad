// Drawing recorded on sections stored on demand (see recorded_drawing.h).
#include "platform/portable/gdi/recorded_drawing.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "platform/portable/gdi/batched_drawing.h"
#include "platform/portable/kernel/memory_headroom.h"

namespace wmark::portable {
namespace {

// Beyond this many runs a section stores its pixels and draws the rest at
// once. A band of a tiled pattern records a run for each row of copies that
// meets it, a few hundred even where the copies are millions; a record this
// long is no longer a pattern's, and would cost more than the band's pixels
// it spares.
constexpr std::size_t kMostRecordedRuns = std::size_t{1} << 16;

// A batch draws a stripe of a band's rows: a megabyte of them, within the
// reach of a core's own cache, so that a band of a wide canvas is spread
// over the helper threads. Where that is only a few rows of a wide canvas,
// and the copies small, a stripe is kImagesAStripe images high, up to
// kMostStripeBytes, so that few copies are cut by its edges and drawn in
// two.
constexpr std::uint64_t kStripeBytes = std::uint64_t{1} << 20;
constexpr std::uint64_t kMostStripeBytes = std::uint64_t{4} << 20;
constexpr long long kImagesAStripe = 8;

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
    case RecordedCall::Kind::Text: {
      const TextDrawing text = record.texts[call.text].Drawing();
      for (std::size_t r = call.firstRun; r < call.endRun; ++r) {
        const TextRun& run = record.runs[r];
        for (std::uint32_t k = 0; k < run.count; ++k) {
          PaintText(surface, text, static_cast<int>(run.XAt(k)), static_cast<int>(run.YAt(k)));
        }
      }
      break;
    }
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

// The copies a record's text calls draw.
std::uint64_t CopiesOf(const DrawingRecord& record) {
  std::uint64_t copies = 0;
  for (const TextRun& run : record.runs) copies += run.count;
  return copies;
}

// The recorded calls as batches for the helper threads, a stripe of the
// copied rows each, when they are a fill at most, first, then copies of one
// string worth an image; false, with nothing queued, otherwise (they are
// played here and now). The image is made for two copies or more: a single
// copy never pays for one, unless it is made already.
bool QueueAsBatches(const DrawingRecord& record, const BitmapObject* destination, const Surface& to,
                    const DeviceRect& copied, long long shiftX, long long shiftY) {
  if (record.texts.size() != 1 || !BatchesDrawing()) return false;
  const bool fillsFirst = FillsFirst(record, copied);
  for (std::size_t i = fillsFirst ? 1 : 0; i < record.calls.size(); ++i) {
    if (record.calls[i].kind != RecordedCall::Kind::Text) return false;
  }
  const TextDrawing text = record.texts.front().Drawing();
  std::optional<StringCopies> strings = RepeatedStringCopies(text, CopiesOf(record) >= 2);
  if (!strings) return false;
  auto copies = std::make_shared<ImageCopies>();
  copies->to = to;
  copies->shiftX = shiftX;
  copies->shiftY = shiftY;
  copies->placement = ImagePlacement(text, *strings->image);
  copies->runs = record.runs;
  for (std::size_t i = fillsFirst ? 1 : 0; i < record.calls.size(); ++i) {
    const RecordedCall& call = record.calls[i];
    copies->calls.push_back(ImageCopies::Call{call.box, call.firstRun, call.endRun});
  }
  const std::shared_ptr<const ImageCopies> shared = std::move(copies);
  const std::uint64_t rowBytes = RowBytes(static_cast<std::uint64_t>(copied.Width()));
  const long long stripeRows =
      std::max({1LL, static_cast<long long>(kStripeBytes / rowBytes),
                std::min(kImagesAStripe * strings->image->heightPx, static_cast<long long>(kMostStripeBytes / rowBytes))});
  for (long long top = copied.top; top < copied.bottom; top += stripeRows) {
    const DeviceRect rows{copied.left, top, copied.right, std::min(copied.bottom, top + stripeRows)};
    ImageCopiesBatch batch;
    batch.destination = destination;
    batch.reach = rows.Shifted(-shiftX, -shiftY);
    batch.fill = WindowAt(to, rows, shiftX, shiftY);
    batch.fillValue = fillsFirst ? record.calls.front().fillValue : 0;
    batch.rows = rows;
    batch.image = strings->image;
    batch.table = strings->table;
    batch.copies = shared;
    QueueBatch(std::move(batch));
  }
  return true;
}

// Another point of the text call recorded last: the next of its last run,
// or the start of a run of its own; false when the record holds all the
// runs it may.
bool AddPoint(DrawingRecord& record, int x, int y) {
  RecordedCall& call = record.calls.back();
  TextRun& run = record.runs.back();
  const long long dx = static_cast<long long>(x) - run.x;
  const long long dy = static_cast<long long>(y) - run.y;
  DrawingRecord::Repeat& repeat = record.repeat;
  if (run.count == 1 && dx >= INT32_MIN && dx <= INT32_MAX && dy >= INT32_MIN && dy <= INT32_MAX) {
    run.dx = static_cast<int>(dx);
    run.dy = static_cast<int>(dy);
    run.count = 2;
  } else if (run.count < UINT32_MAX && run.XAt(run.count) == x && run.YAt(run.count) == y) {
    ++run.count;
  } else {
    if (record.runs.size() >= kMostRecordedRuns) return false;
    record.runs.push_back(TextRun{x, y, 0, 0, 1});
    call.endRun = record.runs.size();
  }
  const TextRun& last = record.runs.back();
  repeat.nextX = last.XAt(last.count);
  repeat.nextY = last.YAt(last.count);
  return true;
}

// What the next call must repeat to be a point of the text call recorded
// last.
void ExpectRepeat(DrawingRecord& record) {
  const RecordedCall& call = record.calls.back();
  const RecordedText& text = record.texts[call.text];
  const TextRun& run = record.runs.back();
  record.repeat = DrawingRecord::Repeat{text.style.font.get(), text.style.align, text.style.color, call.box,
                                        text.text.data(), text.text.size(), run.XAt(run.count), run.YAt(run.count)};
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
  if (!filled.Empty()) {
    bitmap->record->calls.push_back(RecordedCall::Fill(filled, value));
    bitmap->record->repeat = DrawingRecord::Repeat{};
  }
  return Recording::Recorded;
}

Recording RecordText(DeviceContext& dc, const TextDrawing& text, int x, int y) {
  BitmapObject* bitmap = dc.bitmap;
  if (!bitmap || !bitmap->record) return Recording::NotRecording;
  const DeviceRect reach = dc.Reach();
  // Nothing reached: nothing to record, as nothing would be drawn.
  if (reach.Empty()) return Recording::Recorded;
  DrawingRecord& record = *bitmap->record;
  if (record.runs.size() >= kMostRecordedRuns || !ClaimRecordedReach(*bitmap, reach)) {
    return Recording::NotRecording;
  }
  if (record.texts.empty() || record.texts.back().style != text.style || record.texts.back().text != text.text) {
    record.texts.push_back(RecordedText{text.style, std::u16string{text.text}});
  }
  const std::size_t textIndex = record.texts.size() - 1;
  if (!record.calls.empty() && record.calls.back().kind == RecordedCall::Kind::Text &&
      record.calls.back().text == textIndex && record.calls.back().box == reach) {
    if (!AddPoint(record, x, y)) return Recording::NotRecording;
  } else {
    record.runs.push_back(TextRun{x, y, 0, 0, 1});
    record.calls.push_back(RecordedCall::Text(reach, textIndex, record.runs.size() - 1));
  }
  ExpectRepeat(record);
  return Recording::Recorded;
}

bool AddRepeatedPoint(DrawingRecord& record, int x, int y) { return AddPoint(record, x, y); }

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
  if (QueueAsBatches(record, destination, to, copied, shiftX, shiftY)) return true;
  // Played here: after whatever is pending on the destination.
  FinishBatches(destination);
  // What no call drew reads as the zero of a new section.
  if (!FillsFirst(record, copied)) FillSurface(WindowAt(to, copied, shiftX, shiftY), 0);
  for (const RecordedCall& call : record.calls) PlayCall(record, call, to, shiftX, shiftY);
  return true;
}

}  // namespace wmark::portable
