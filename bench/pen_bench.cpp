// In-process timings of the frames' wide pens, scan-converted into a sink
// that only counts pixels: the figure alone, without a bitmap to store into.
//
//   Pen/circle_r1500_a4    the 17-pixel ring of a circle of radius 1,500 on an
//                          A4 page at 300 dpi (2480 x 3508)
//   Pen/circle_r22M_a4     the 17-pixel ring of a circle of radius 22 million
//                          pixels whose rightmost point lies on that page:
//                          only the outline near the page is walked
//   Pen/circle_r22M_top    the same circle with its top across the page
//   Pen/box_30deg_a4       a 5-pixel box turned by 30 degrees on that page
//   Pen/circle_32767       the ring inscribed in a 32767 x 32767 bitmap
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "platform/portable/gdi/scan_convert.h"

namespace {

using wmark::portable::ClipBox;

class CountingSink final : public wmark::portable::SpanSink {
 public:
  void Span(int, int, int lengthPx) override { pixels += lengthPx; }
  std::int64_t pixels = 0;
};

constexpr ClipBox kA4{2480, 3508};

void Circle(benchmark::State& state, RECT box, ClipBox clip) {
  std::int64_t pixels = 0;
  for (auto _ : state) {
    CountingSink sink;
    wmark::portable::StrokeWideEllipse(box, 17, clip, sink);
    pixels = sink.pixels;
    benchmark::DoNotOptimize(pixels);
  }
  state.counters["pixels"] = static_cast<double>(pixels);
}

void Box(benchmark::State& state) {
  const std::vector<POINT> box{{965, 1678}, {1343, 1460}, {1435, 1622}, {1057, 1840}};
  for (auto _ : state) {
    CountingSink sink;
    wmark::portable::StrokeWidePolygon(box, 5, kA4, sink);
    benchmark::DoNotOptimize(sink.pixels);
  }
}

constexpr int kHuge = 22000000;

BENCHMARK_CAPTURE(Circle, circle_r1500_a4, RECT{1240 - 1500, 1754 - 1500, 1240 + 1500, 1754 + 1500}, kA4)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Circle, circle_r22M_a4, RECT{-2 * kHuge + 50, 1754 - kHuge, 50, 1754 + kHuge}, kA4)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Circle, circle_r22M_top, RECT{1240 - kHuge, 100, 1240 + kHuge, 100 + 2 * kHuge}, kA4)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Circle, circle_32767, RECT{0, 0, 32767, 32767}, ClipBox{32767, 32767})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Box)->Name("Pen/box_30deg_a4")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
