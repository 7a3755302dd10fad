// In-process timings of wmark-job's reading of descriptions: a description
// is read in time that grows with its size, and one with an object of
// thousands of members is refused at its 101st member, not after a search
// of every member before each one.
//
//   Description/members_100000   {"field_000000": 0, ...}: 100,000 unknown
//                                members, 2.3 MB
//   Description/text_2MB         {"text": "AAA..."}: one string of 2,000,000
//                                characters
//   Description/units_500000     {"text": [65, 65, ...]}: 500,000 unit numbers,
//                                2 MB
//   Description/example          a description of 7 fields, as the examples are
#include <benchmark/benchmark.h>

#include <string>

#include "record/job_json.h"

namespace {

std::string Members(int count) {
  std::string text = "{";
  for (int i = 0; i < count; ++i) {
    text += (i ? ", \"field_" : "\"field_") + std::to_string(1000000 + i).substr(1) + "\": " + std::to_string(i);
  }
  return text + "}";
}

std::string Units(int count) {
  std::string text = "{\"text\": [65";
  for (int i = 1; i < count; ++i) text += ", 65";
  return text + "]}";
}

// Refused or made: either way the whole path a command takes.
void Read(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    bool refused = false;
    try {
      benchmark::DoNotOptimize(wmark::job_tool::JobFromDescriptionText(text));
    } catch (const wmark::job_tool::DescriptionError&) {
      refused = true;
    }
    benchmark::DoNotOptimize(refused);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

void Members100000(benchmark::State& state) { Read(state, Members(100000)); }
void Text2MB(benchmark::State& state) { Read(state, "{\"text\": \"" + std::string(2000000, 'A') + "\"}"); }
void Units500000(benchmark::State& state) { Read(state, Units(500000)); }
void Example(benchmark::State& state) {
  Read(state, R"({"text": "APPROVED", "frame": "box", "angle": 30, "font_size_pt": 80, "color": "#1E7F3C",
                  "weight": 700, "resolution_dpi": 100})");
}

BENCHMARK(Members100000)->Name("Description/members_100000")->Unit(benchmark::kMillisecond);
BENCHMARK(Text2MB)->Name("Description/text_2MB")->Unit(benchmark::kMillisecond);
BENCHMARK(Units500000)->Name("Description/units_500000")->Unit(benchmark::kMillisecond);
BENCHMARK(Example)->Name("Description/example")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
