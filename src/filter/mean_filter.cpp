#include "mean_filter.h"

#include <algorithm>
#include <utility>

#include "lane_sweep.h"

namespace {

// How many passes one sweep carries along. Each pass is a chain of
// dependent additions; several chains in flight keep the adder busy.
constexpr int PASSES_PER_SWEEP = 8;
// One sample of one pass, with the window cut at both ends of the data.
// Starting from 0.0 (not from the first term) matters: it turns a window of
// negative zeros into positive zero.
inline void filter_sample_at_edge(double* amplitude, std::int32_t i, std::int32_t last,
                                  std::int32_t k) {
  double sum = 0.0;
  const std::int32_t first = std::max(i - k, 0);
  const std::int32_t final = std::min(i + k, last);
  for (std::int32_t j = first; j <= final; ++j) sum += amplitude[j];
  amplitude[i] = sum / static_cast<double>(final - first + 1);
}

// The same for a window that lies wholly inside the data, unrolled.
template <int K>
inline void filter_inner_sample(double* amplitude, std::int32_t i) {
  double sum = 0.0;
  for (int j = -K; j <= K; ++j) sum += amplitude[i + j];
  amplitude[i] = sum / static_cast<double>(2 * K + 1);
}

// Runs PASSES passes in one sweep over the array. Pass p trails pass p - 1
// by K + 1 samples: by the time it reaches sample i, the pass before it has
// finished every sample its window reads (up to i + K) and no longer reads
// anything below i, so all passes work in the one array and every addition
// sees exactly the value it sees when the passes run one after the other.
// In the last sweep, `finished` hears of each sample its last pass is done
// with.
template <int K, int PASSES>
void sweep(double* amplitude, std::int32_t last, SampleFinished finished) {
  constexpr std::int32_t lag = K + 1;
  constexpr std::int32_t trail = (PASSES - 1) * lag;
  const std::int32_t final_step = last + trail;
  // Steps where every pass has a whole window inside the data.
  const std::int32_t inner_begin = trail + K;
  const std::int32_t inner_end = last - K;  // inclusive
  const auto edge_step = [&](std::int32_t step) {
    for (int p = 0; p < PASSES; ++p) {
      const std::int32_t i = step - p * lag;
      if (i < 0 || i > last) continue;
      filter_sample_at_edge(amplitude, i, last, K);
      if (p == PASSES - 1) tell_finished(finished, i);
    }
  };
  std::int32_t step = 0;
  for (; step <= final_step && step < inner_begin; ++step) edge_step(step);
  for (; step <= inner_end; ++step) {
    for (int p = 0; p < PASSES; ++p) filter_inner_sample<K>(amplitude, step - p * lag);
    tell_finished(finished, step - trail);
  }
  for (; step <= final_step; ++step) edge_step(step);
}

template <int K, int PASSES>
void sweep_passes(double* amplitude, std::int32_t last, std::int32_t passes_left,
                  SampleFinished finished) {
  if constexpr (PASSES > 1) {
    if (passes_left < PASSES)
      return sweep_passes<K, PASSES - 1>(amplitude, last, passes_left, finished);
  }
  sweep<K, PASSES>(amplitude, last, passes_left == PASSES ? finished : NOBODY_TOLD);
}

template <int K>
void filter_with_window(double* amplitude, std::int32_t last, std::int32_t pass_count,
                        SampleFinished finished, PassesDone progress) {
  // Counted down: counting up to the largest pass count would overflow.
  for (std::int32_t left = pass_count; left > 0; left -= PASSES_PER_SWEEP) {
    sweep_passes<K, PASSES_PER_SWEEP>(amplitude, last, left, finished);
    if (progress.notify) {
      const std::int32_t done =
          left > PASSES_PER_SWEEP ? pass_count - (left - PASSES_PER_SWEEP) : pass_count;
      progress.notify(progress.context, done, pass_count);
    }
  }
}

template <int... K>
void filter_with_any_window(double* amplitude, std::int32_t last, std::int32_t k,
                            std::int32_t pass_count, SampleFinished finished, PassesDone progress,
                            std::integer_sequence<int, K...>) {
  ((k == K ? filter_with_window<K>(amplitude, last, pass_count, finished, progress) : void()), ...);
}

// The most passes a sweep in lanes up to `widest` carries: as many as the
// groups of that width hold, but no more than keep its first pass ahead of
// its last by at most the length of the data. Beyond that most of its steps
// would be at the edges, where most lanes idle.
std::int32_t most_passes_a_sweep(FilterWidth widest, std::int32_t last, std::int32_t k) {
  return std::min(most_passes_in_lanes(widest), 1 + (last + 1) / (k + 1));
}

// The fewest passes a sweep in lanes of the width should carry, as
// measured by BM_one_sweep in bench/mean_filter_bench.cpp. One vector of
// lanes waits on its own chain step after step, as one scalar pass does:
// with two or three passes, SSE2 and AVX2 gain on the scalar sweep for
// window 3 but lose for window 31, and from four passes on they gain for
// both. AVX-512's chain is about 1.6 times as long (BM_vector_units): it
// is slower than AVX2 below three vectors' worth of passes.
constexpr std::int32_t fewest_passes_in(FilterWidth width) {
  return width == FilterWidth::avx512 ? 3 * lanes_in(width) : 4;
}

// The widest width up to `widest` worth a sweep of `passes` (4 or more).
FilterWidth width_for(std::int32_t passes, FilterWidth widest) {
  FilterWidth chosen = FilterWidth::sse2;
  for (const FilterWidth width : EVERY_FILTER_WIDTH)
    if (width <= widest && passes >= fewest_passes_in(width)) chosen = width;
  return chosen;
}

// The passes spread evenly over as few sweeps as carry them, at most
// `most` (eight or more) a sweep, every sweep four passes or more. A
// sweep's share is rounded up to whole vectors of the widest width where
// the passes left still come to four or more for each sweep after it: a
// vector whose last lanes carry no pass takes as long as a full one.
void filter_in_lanes(FilterWidth widest, double* amplitude, std::int32_t last, std::int32_t k,
                     std::int32_t pass_count, std::int32_t most, SampleFinished finished,
                     PassesDone progress) {
  const std::int32_t lanes = lanes_in(widest);
  const std::int32_t fewest = fewest_passes_in(FilterWidth::sse2);
  // Counted down: counting up to the largest pass count would overflow.
  std::int32_t sweeps_left = pass_count / most + (pass_count % most != 0);
  for (std::int32_t left = pass_count; left > 0; --sweeps_left) {
    std::int32_t passes = left / sweeps_left + (left % sweeps_left != 0);
    const std::int32_t in_whole_vectors = std::min(most, (passes + lanes - 1) / lanes * lanes);
    if (left - in_whole_vectors >= (sweeps_left - 1) * fewest) passes = in_whole_vectors;
    left -= passes;
    sweep_in_lanes(width_for(passes, widest), amplitude, last, k, passes,
                   left == 0 ? finished : NOBODY_TOLD);
    if (progress.notify) progress.notify(progress.context, pass_count - left, pass_count);
  }
}

void finish_all(std::int32_t last, SampleFinished finished) {
  for (std::int32_t i = 0; i <= last; ++i) tell_finished(finished, i);
}

}  // namespace

void apply_mean_filter(double* amplitude, std::int32_t last, std::int32_t k,
                       std::int32_t pass_count, SampleFinished finished, PassesDone progress) {
  apply_mean_filter_at_width(widest_filter_width(), amplitude, last, k, pass_count, finished,
                             progress);
}

void apply_mean_filter_at_width(FilterWidth widest, double* amplitude, std::int32_t last,
                                std::int32_t k, std::int32_t pass_count, SampleFinished finished,
                                PassesDone progress) {
  if (pass_count < 1 || last < 0 || k < 0 || k > LARGEST_K) {
    apply_mean_filter_pass_by_pass(amplitude, last, k, pass_count);
    return finish_all(last, finished);
  }
  // A window of one sample only turns -0 into +0; every pass after the
  // first changes no bit, so however many were asked for, one will do.
  if (k == 0) pass_count = 1;
  // Fewer passes, and data too short for a sweep of eight passes in lanes,
  // go faster in the scalar sweeps.
  const std::int32_t most = most_passes_a_sweep(widest, last, k);
  if (widest != FilterWidth::scalar && pass_count >= fewest_passes_in(FilterWidth::sse2) &&
      most >= PASSES_PER_SWEEP)
    return filter_in_lanes(widest, amplitude, last, k, pass_count, most, finished, progress);
  filter_with_any_window(amplitude, last, k, pass_count, finished, progress,
                         std::make_integer_sequence<int, LARGEST_K + 1>());
}

void apply_mean_filter_pass_by_pass(double* amplitude, std::int32_t last, std::int32_t k,
                                    std::int32_t pass_count) {
  // Written out as plainly as the rule reads, sharing nothing with the sweep,
  // so that the sweep is checked against an independent statement of it.
  for (std::int32_t pass = 0; pass < pass_count; ++pass) {
    for (std::int32_t i = 0; i <= last; ++i) {
      double sum = 0.0;
      std::int32_t count = 0;
      for (std::int64_t j = static_cast<std::int64_t>(i) - k; j <= static_cast<std::int64_t>(i) + k;
           ++j) {
        if (j >= 0 && j <= last) {
          sum += amplitude[j];
          ++count;
        }
      }
      if (count > 0) amplitude[i] = sum / static_cast<double>(count);
    }
  }
}
