// The benchmark workloads: one job record per case, shared by the in-process
// benchmark (render_bench), the job writer (bench_prepare) and the README's
// table, so that every figure is of the same record.
//
// Units: pixels, points (1/72 inch), whole degrees counter-clockwise.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "job/job_writer.h"

namespace wmark::bench {

struct Workload {
  std::string name;         // file stem and benchmark name
  std::string description;  // one line for the table
  WatermarkJob job;
};

// Every workload, in the order of the table.
[[nodiscard]] std::vector<Workload> AllWorkloads();

// The bytes of the output file that the job's canvas gives: 40 + biSizeImage,
// with the canvas extents after the quarter-turn swap and the row width
// rounded up to a multiple of 4 pixels.
struct CanvasGeometry {
  std::int32_t rowWidthPx = 0;
  std::int32_t heightPx = 0;
  std::uint64_t fileBytes = 0;
};
[[nodiscard]] CanvasGeometry CanvasOf(const WatermarkJob& job);

}  // namespace wmark::bench
