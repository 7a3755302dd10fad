// In-process timings of RenderWatermark for every workload, beside the floor
// of the same output: the bytes of the file, filled and written once.
//
// Where the output goes. A write to /dev/null would skip the copy of the
// pixels into the page cache that every real output pays, so the output is a
// file in a tmpfs directory (WMARK_BENCH_DIR, default /dev/shm): the copy is
// paid, no disk is involved. Three cases per workload:
//   Render/NAME         RenderWatermark with its output file in the tmpfs;
//   RenderNoWrite/NAME  the same with an output path in a folder that does
//                       not exist, so the file open fails and nothing is
//                       written: the render alone;
//   Floor/NAME          allocate the file's bytes, fill them with 0xFF and
//                       write them to the same tmpfs file in one write.
// The output file is removed before every iteration (outside the timing), so
// each write allocates its pages afresh, as a new output file does.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "platform/portable/public/posix_entry.h"
#include "render/layout_trace.h"
#include "render/render_watermark.h"
#include "workloads.h"

namespace {

using wmark::bench::Workload;

std::filesystem::path BenchDir() {
  const char* dir = std::getenv("WMARK_BENCH_DIR");
  std::filesystem::path path = dir && *dir ? dir : "/dev/shm";
  path /= "wmark-render-bench-" + std::to_string(::getpid());
  std::filesystem::create_directories(path);
  return path;
}

const std::filesystem::path& Dir() {
  static const std::filesystem::path dir = BenchDir();
  return dir;
}

std::u16string WidePath(const std::filesystem::path& path) {
  return wmark::portable::Utf16FromPathBytes(path.string());
}

void Render(benchmark::State& state, const Workload& workload, bool write) {
  const std::filesystem::path out =
      write ? Dir() / (workload.name + ".dib") : Dir() / "no-such-folder" / (workload.name + ".dib");
  const std::u16string path = WidePath(out);
  WatermarkJob job = workload.job;
  LayoutTrace trace{};
  // The first render of a process maps the font and fills the glyph caches;
  // one untimed render first, so the figures are of the steady state. The
  // whole-process cold start is run.sh's.
  static std::set<std::string> warmed;
  if (warmed.insert(workload.name).second) {
    const std::u16string nowhere = WidePath(Dir() / "no-such-folder" / "warm.dib");
    RenderWatermark(&job, reinterpret_cast<LPCWSTR>(nowhere.c_str()));
  }
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(out);
    state.ResumeTiming();
    const ScopedLayoutTrace scope(&trace);
    RenderWatermark(&job, reinterpret_cast<LPCWSTR>(path.c_str()));
  }
  const auto bytes = wmark::bench::CanvasOf(workload.job).fileBytes;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["copies"] = static_cast<double>(JobPlacement(&workload.job) == kPlacementTiled ? trace.copies : 1);
  std::filesystem::remove(out);
}

void Floor(benchmark::State& state, const Workload& workload) {
  const std::filesystem::path out = Dir() / (workload.name + ".floor");
  const auto bytes = static_cast<std::size_t>(wmark::bench::CanvasOf(workload.job).fileBytes);
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(out);
    state.ResumeTiming();
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[bytes]);
    std::memset(buffer.get(), 0xFF, bytes);
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
      state.SkipWithError("cannot create the floor's file");
      break;
    }
    const ssize_t written = ::write(fd, buffer.get(), bytes);
    ::close(fd);
    if (written != static_cast<ssize_t>(bytes)) {
      state.SkipWithError("short write");
      break;
    }
    benchmark::DoNotOptimize(buffer.get());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  std::filesystem::remove(out);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  static const std::vector<Workload> workloads = wmark::bench::AllWorkloads();
  for (const Workload& w : workloads) {
    benchmark::RegisterBenchmark(("Render/" + w.name).c_str(), [&w](benchmark::State& s) { Render(s, w, true); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("RenderNoWrite/" + w.name).c_str(),
                                 [&w](benchmark::State& s) { Render(s, w, false); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("Floor/" + w.name).c_str(), [&w](benchmark::State& s) { Floor(s, w); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(Dir());
  return 0;
}
