// Filter: the passes in the vector lanes of each width this processor runs,
// beside the scalar sweep and the pass-by-pass loop, on 2,000,000 samples,
// in ns per sample and pass, for windows of 3, 15 and 31 samples.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "filter_width.h"
#include "lane_sweep.h"
#include "mean_filter.h"
#include "signal_text.h"
#include "test_support_filter_entry.h"

namespace {

using Filter = std::function<void(double*, std::int32_t, std::int32_t, std::int32_t)>;

void BM_filter(benchmark::State& state, const Filter& filter, std::int32_t k,
               std::int32_t pass_count) {
  static const std::vector<double> input = signal_amplitudes();
  static std::vector<double> amplitude(input.size());
  const auto last = static_cast<std::int32_t>(input.size()) - 1;
  for (auto _ : state) {
    // The filter works in place: every iteration starts from the same input.
    // The copy (a few ms) is left out of the timing; pausing costs well under
    // a microsecond, against milliseconds of filtering per iteration.
    state.PauseTiming();
    std::copy(input.begin(), input.end(), amplitude.begin());
    state.ResumeTiming();
    filter(amplitude.data(), last, k, pass_count);
    benchmark::ClobberMemory();
  }
  const int64_t items_per_iteration = static_cast<int64_t>(input.size()) * pass_count;
  state.SetItemsProcessed(state.iterations() * items_per_iteration);
  // The inverse of a rate: time per sample and pass, shown as e.g. "1.2ns".
  state.counters["per_sample_pass"] = benchmark::Counter(
      static_cast<double>(items_per_iteration),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The filter as the tool runs it, with `widest` as the widest width.
Filter up_to(FilterWidth widest) {
  return [widest](double* amplitude, std::int32_t last, std::int32_t k, std::int32_t passes) {
    apply_mean_filter_at_width(widest, amplitude, last, k, passes);
  };
}

// One sweep of all the passes in the lanes of `width` (the scalar sweep
// for the scalar width), whatever the plan would choose.
Filter one_sweep(FilterWidth width) {
  return [width](double* amplitude, std::int32_t last, std::int32_t k, std::int32_t passes) {
    if (width == FilterWidth::scalar)
      apply_mean_filter_at_width(width, amplitude, last, k, passes);
    else
      sweep_in_lanes(width, amplitude, last, k, passes, NOBODY_TOLD);
  };
}

std::string arguments(std::int32_t k, std::int32_t pass_count) {
  return "/k:" + std::to_string(k) + "/passes:" + std::to_string(pass_count);
}

// Each width that runs here and can run the passes (one sweep in lanes
// carries at most most_passes_in_lanes(width)).
void register_each_width(const std::string& family, Filter (*filter)(FilterWidth), std::int32_t k,
                         std::int32_t pass_count) {
  for (const FilterWidth width : EVERY_FILTER_WIDTH) {
    if (!filter_width_runs_here(width)) continue;
    if (filter == one_sweep && width != FilterWidth::scalar &&
        pass_count > most_passes_in_lanes(width))
      continue;
    benchmark::RegisterBenchmark(
        (family + "/" + filter_width_name(width) + arguments(k, pass_count)).c_str(), BM_filter,
        filter(width), k, pass_count)
        ->Unit(benchmark::kMillisecond);
  }
}

const bool filter_benchmarks_registered = [] {
  // The plan up to each width, at every pass count of the tool's range that
  // matters for speed; bench/interleave.py gives each width's ratio to the
  // scalar sweep with --baseline LABEL:WIDTH=scalar. The pass-by-pass loop
  // costs the same per sample and pass whatever the count (each pass is the
  // same loop over the array), so it runs at 8 passes only: at 512 it would
  // take most of a minute.
  for (std::int32_t k : {1, 7, 15}) {
    for (std::int32_t pass_count : {8, 64, 512}) {
      register_each_width("BM_filter", up_to, k, pass_count);
      if (pass_count == 8)
        benchmark::RegisterBenchmark(("BM_filter/pass_by_pass" + arguments(k, pass_count)).c_str(),
                                     BM_filter, Filter(apply_mean_filter_pass_by_pass), k,
                                     pass_count)
            ->Unit(benchmark::kMillisecond);
    }
  }
  // Where each width begins to pay: one sweep of few passes in each.
  for (std::int32_t k : {1, 15})
    for (std::int32_t pass_count : {2, 3, 4, 8, 16, 24, 32})
      register_each_width("BM_one_sweep", one_sweep, k, pass_count);
  return true;
}();

}  // namespace
