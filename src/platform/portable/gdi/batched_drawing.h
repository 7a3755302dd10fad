// Drawing handed to helper threads until GdiFlush.
//
// The platform batches drawing and asks a program to call GdiFlush before it
// reads a section's bits itself; the layer uses that room for the one
// drawing that is both large and free of shared state: the copies of a
// string image onto a band of a tiled pattern, once the image exists. Each
// batch is a stripe of a band's rows, filled and then drawn on by the
// band's copies that reach it, onto rows of the destination that no other
// pending batch touches; helper threads draw the stripes, a band's among
// them, while the caller goes on to the next band. Anything that reads or draws on the
// destination otherwise (a drawing call, a copy from it, a move of its
// pixels to a larger store, its deletion, GdiFlush) waits for its batches
// first; a batch that overlaps one pending on the same destination waits
// for that one.
//
// Units: device pixels of the destination, y down.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/portable/gdi/device_rect.h"
#include "platform/portable/gdi/gdi_objects.h"
#include "platform/portable/gdi/recorded_drawing.h"
#include "platform/portable/gdi/text/font_engine/string_image.h"
#include "platform/portable/gdi/text/font_engine/text_raster.h"

namespace wmark::portable {

// Copies of one string image at the reference points of runs, each run on
// the surface of its call's box, in the coordinates of the section they
// were recorded on; the destination lies (-shiftX, -shiftY) from it. The
// batches that draw rows of one band share them.
struct ImageCopies {
  Surface to;
  long long shiftX = 0, shiftY = 0;
  BaselineShift placement;  // of the image's baseline origin, from a reference point
  struct Call {
    DeviceRect box;
    std::size_t firstRun, endRun;
  };
  std::vector<Call> calls;
  std::vector<TextRun> runs;
};

struct ImageCopiesBatch {
  const BitmapObject* destination = nullptr;
  DeviceRect reach;  // the rows and columns it draws, on the destination
  Surface fill;  // filled with fillValue first; empty for none
  std::uint8_t fillValue = 0;
  DeviceRect rows;  // what it draws of the copies, in their coordinates
  std::shared_ptr<const StringImage> image;
  std::shared_ptr<const BlendTable> table;
  std::shared_ptr<const ImageCopies> copies;
};

// Whether batches can be handed over: false without helper threads (one
// core, no thread to be had, an address-space limit).
[[nodiscard]] bool BatchesDrawing();

// Hands the batch to a helper thread; a batch that overlaps one still pending
// for the same destination waits for that one first.
void QueueBatch(ImageCopiesBatch batch);

// Waits for every batch drawing onto this bitmap (nullptr: onto any).
void FinishBatches(const BitmapObject* destination);

// For the tests of the order in which batches land: while held, helper
// threads take no batch off the queue, so that every batch queued stays
// pending until ReleaseBatches; CallersWaitingForBatches counts the calls
// that are waiting for pending batches meanwhile. A caller that waits for a
// held batch waits until another thread releases it.
void HoldBatches();
void ReleaseBatches();
[[nodiscard]] unsigned CallersWaitingForBatches();

}  // namespace wmark::portable
