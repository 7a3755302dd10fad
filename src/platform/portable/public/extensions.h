// What the portable layer offers beyond the Win32 subset: for the memory a
// bitmap section may take, the figures the machine gives and the plan drawn
// from them (memory_headroom.h) and a lower ceiling for small processes; and
// the number of helper threads that draw batches.
// The entry's hooks are in posix_entry.h, the records the tools read in
// font_inspection.h, the drawing-call log in call_log.h. The system's own
// code never includes this file.
#pragma once

#include <cstdint>

#include "platform/portable/kernel/memory_headroom.h"

namespace wmark::portable {

// A lower ceiling for processes that must stay small whatever the machine
// has (the record fuzzer); 0 takes it away.
void SetBitmapByteCeiling(std::uint64_t bytes);

// How many helper threads draw batches (gdi/batched_drawing.h), at most 4:
// with none, every copy is drawn by the calling thread at once. By default
// one fewer than the machine's cores, and none where the address space is
// limited. Both wait for the pending batches first, and take effect at the
// next batch.
void SetDrawingHelperThreads(unsigned count);
void SetDefaultDrawingHelperThreads();

}  // namespace wmark::portable
