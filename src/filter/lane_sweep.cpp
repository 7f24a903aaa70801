#include "lane_sweep.h"

#if defined(TARNVALE_FILTER_LANES)

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <utility>

#include "filter_window.h"

namespace {

// Vectors of doubles, and integer vectors of the same shape whose lanes are
// all ones or all zeros, to keep a lane or clear it. Each arithmetic
// operation works on every lane alone and rounds as the scalar operation
// does: no lane ever sees another's value except through an explicit move.
template <int LANES>
struct Vector;
template <>
struct Vector<2> {
  using Values = double __attribute__((vector_size(16)));
  using Mask = std::int64_t __attribute__((vector_size(16)));
};
template <>
struct Vector<4> {
  using Values = double __attribute__((vector_size(32)));
  using Mask = std::int64_t __attribute__((vector_size(32)));
};
template <>
struct Vector<8> {
  using Values = double __attribute__((vector_size(64)));
  using Mask = std::int64_t __attribute__((vector_size(64)));
};

// `mine` moved up one lane, lane 0 taking lane FROM of `below`. Vectors go
// in and out of the helpers here by reference only: passed by value they
// would cross a function boundary, and only the three functions that run a
// width at the end of this file are compiled with its instructions.
template <int FROM, typename Values, std::size_t... J>
[[gnu::always_inline]] inline void move_up_one_lane(Values& moved, const Values& mine,
                                                    const Values& below,
                                                    std::index_sequence<J...>) {
  constexpr int LANES = sizeof...(J);
  moved =
      __builtin_shufflevector(mine, below, (J == 0 ? LANES + FROM : static_cast<int>(J) - 1)...);
}

// One sweep's state. Each lane's window is kept in two rings of the last
// k + 1 steps: `results`, what the lane itself finished (the samples left
// of its own, already of its pass), and `entered`, what entered its window
// on the right (its own sample and those right of it, still of the pass
// before). Each value is stored twice, k + 1 positions apart, so that the
// last k + 1 values of a ring lie side by side from position `next` on.
//
// The rings hold every value negated, and the windows are summed by
// subtracting them: sum - (-v) rounds exactly as sum + v, but a compiler may
// not swap a subtraction's operands as it swaps an addition's, so the sum
// always comes first, and where both operands are NaN, x86 returns the
// first one's, as in the plain loop, where the sum comes first too.
// "Negated" is what 0.0 - v and, for a mean, sum / -count give: -v for
// numbers and infinities, a zero of either sign for a zero (the sum, which
// starts at +0.0, is never -0.0, so that sum - 0.0 is the sum either way;
// only the value written back to the data needs the zero's own sign), and
// a NaN with its sign and payload, as any arithmetic passes it on.
template <int LANES, int GROUPS>
struct LaneSweep {
  using Values = typename Vector<LANES>::Values;

  double* amplitude;
  std::int32_t last;
  std::int32_t k;
  std::int32_t trail;  // how far the sweep's last pass is behind its first
  int told_group;      // the group and the lane of the sweep's last pass
  int told_lane;
  SampleFinished finished;
  Values window_count;  // -(2k + 1) in every lane
  int slot;             // the rings' positions of this step and the next
  int next;
  Values results[2 * (LARGEST_K + 1)][GROUPS];
  Values entered[2 * (LARGEST_K + 1)][GROUPS];
};

// Lane j of group g works on sample step - (g * LANES + j) * (k + 1).
// Steps at the edge have lanes whose sample lies outside the data, and
// lanes whose window is cut: those keep 0.0 as their result, so that
// every window reads 0.0 where the data ends, and these divide by their
// own count. Each subtraction is written for all groups at once, so that
// their chains run side by side: one group's chain alone, 2k + 1 long,
// would leave the adders idle most of the time. `latest` holds what each
// group finished in the step before (negated), in registers: it enters the
// step late in the chain (its window's last value left of the sample, and,
// moved up a lane, its last value on the right), and must not wait for a
// trip through memory there.
template <bool AT_EDGE, int LANES, int GROUPS>
[[gnu::always_inline]] inline void take_step(LaneSweep<LANES, GROUPS>& sweep,
                                             typename Vector<LANES>::Values (&latest)[GROUPS],
                                             std::int32_t step) {
  using Values = typename Vector<LANES>::Values;
  using Mask = typename Vector<LANES>::Mask;
  const std::int32_t last = sweep.last;
  const std::int32_t k = sweep.k;
  const std::int32_t lag = k + 1;

  // In ascending order of position, as the plain loop adds them: the k
  // values left of each lane's sample, then the sample and the k values
  // right of it.
  Values sum[GROUPS] = {};
  const Values(*const left)[GROUPS] = &sweep.results[sweep.next];
  for (int d = 0; d < k - 1; ++d)
#pragma GCC unroll 8
    for (int g = 0; g < GROUPS; ++g) sum[g] -= left[d][g];
  if (k > 0) {
#pragma GCC unroll 8
    for (int g = 0; g < GROUPS; ++g) sum[g] -= latest[g];
  }
  const Values(*const right)[GROUPS] = &sweep.entered[sweep.next];
  for (int d = 0; d < k; ++d)
#pragma GCC unroll 8
    for (int g = 0; g < GROUPS; ++g) sum[g] -= right[d][g];
  // The value entering the window of the sweep's first pass is the next
  // sample of the pass before it; every other lane takes what the lane
  // below it finished in the step before.
  const Values next_sample = {0.0 -
                              (!AT_EDGE || step + k <= last ? sweep.amplitude[step + k] : 0.0)};
#pragma GCC unroll 8
  for (int g = 0; g < GROUPS; ++g) {
    Values entering;
    if (g == 0)
      move_up_one_lane<0>(entering, latest[0], next_sample, std::make_index_sequence<LANES>());
    else
      move_up_one_lane<LANES - 1>(entering, latest[g], latest[g - 1],
                                  std::make_index_sequence<LANES>());
    sweep.entered[sweep.slot][g] = entering;
    sweep.entered[sweep.slot + lag][g] = entering;
    sum[g] -= entering;
  }

#pragma GCC unroll 8
  for (int g = 0; g < GROUPS; ++g) {
    Values mean;  // negated
    if constexpr (AT_EDGE) {
      Values count;
      Mask inside;
      for (int j = 0; j < LANES; ++j) {
        const std::int32_t i = step - (g * LANES + j) * lag;
        const bool in_data = i >= 0 && i <= last;
        count[j] =
            in_data ? static_cast<double>(std::max(i - k, 0) - std::min(i + k, last) - 1) : -1.0;
        inside[j] = in_data ? -1 : 0;
      }
      mean = __builtin_bit_cast(Values, __builtin_bit_cast(Mask, sum[g] / count) & inside);
    } else {
      mean = sum[g] / sweep.window_count;
    }
    sweep.results[sweep.slot][g] = mean;
    sweep.results[sweep.slot + lag][g] = mean;
    latest[g] = mean;
  }

  const std::int32_t done = step - sweep.trail;
  if (!AT_EDGE || (done >= 0 && done <= last)) {
    // From the ring, which holds it already: picking a lane of `latest`
    // at a position known only at run time would store all of it. Negated
    // back: 0.0 - v keeps a NaN's sign and payload, but turns the +0.0 that
    // stands for a mean of -0.0 (half the smallest negative subnormal, say)
    // into +0.0 again, where flipping the sign gives the -0.0 back.
    const double negated = sweep.results[sweep.slot][sweep.told_group][sweep.told_lane];
    sweep.amplitude[done] = negated == 0.0 ? -negated : 0.0 - negated;
    tell_finished(sweep.finished, done);
  }
  sweep.slot = sweep.next;
  sweep.next = sweep.next + 1 == lag ? 0 : sweep.next + 1;
}

template <int LANES, int GROUPS>
[[gnu::always_inline]] inline void sweep_lanes(double* amplitude, std::int32_t last, std::int32_t k,
                                               std::int32_t passes, SampleFinished finished) {
  const std::int32_t lag = k + 1;
  LaneSweep<LANES, GROUPS> sweep;
  sweep.amplitude = amplitude;
  sweep.last = last;
  sweep.k = k;
  sweep.trail = (passes - 1) * lag;
  sweep.told_group = (passes - 1) / LANES;
  sweep.told_lane = (passes - 1) % LANES;
  sweep.finished = finished;
  for (int j = 0; j < LANES; ++j) sweep.window_count[j] = -static_cast<double>(2 * k + 1);
  // The sweep starts k steps early, when only the first pass's window has
  // reached the data: its ring then fills with the first k samples.
  sweep.slot = 0;
  sweep.next = 1 % lag;
  // Before the data every lane reads 0.0, as where it ends.
  for (int position = 0; position < 2 * lag; ++position) {
    for (int g = 0; g < GROUPS; ++g) {
      sweep.results[position][g] = typename Vector<LANES>::Values{};
      sweep.entered[position][g] = typename Vector<LANES>::Values{};
    }
  }

  const std::int32_t final_step = last + sweep.trail;
  // Steps where every pass has its sample and its whole window inside the data.
  const std::int32_t inner_begin = sweep.trail + k;
  const std::int32_t inner_end = last - k;
  typename Vector<LANES>::Values latest[GROUPS] = {};
  for (std::int32_t step = -k; step <= final_step; ++step) {
    if (step >= inner_begin && step <= inner_end)
      take_step<false>(sweep, latest, step);
    else
      take_step<true>(sweep, latest, step);
  }
}

// As many groups as the passes fill, the last one perhaps in part: its
// lanes above the sweep's last pass work on passes nobody reads.
template <int LANES, int... G>
[[gnu::always_inline]] inline void sweep_any_groups(double* amplitude, std::int32_t last,
                                                    std::int32_t k, std::int32_t passes,
                                                    SampleFinished finished,
                                                    std::integer_sequence<int, G...>) {
  const int groups = (passes + LANES - 1) / LANES;
  ((groups == G + 1 ? sweep_lanes<LANES, G + 1>(amplitude, last, k, passes, finished) : void()),
   ...);
}

// Each width in a function of its own, compiled for its instruction set:
// these three are the only code in the tool that may use it.
[[gnu::target("avx512f")]] void sweep_eight_lanes(double* amplitude, std::int32_t last,
                                                  std::int32_t k, std::int32_t passes,
                                                  SampleFinished finished) {
  sweep_any_groups<8>(amplitude, last, k, passes, finished,
                      std::make_integer_sequence<int, most_lane_groups(FilterWidth::avx512)>());
}

[[gnu::target("avx2")]] void sweep_four_lanes(double* amplitude, std::int32_t last, std::int32_t k,
                                              std::int32_t passes, SampleFinished finished) {
  sweep_any_groups<4>(amplitude, last, k, passes, finished,
                      std::make_integer_sequence<int, most_lane_groups(FilterWidth::avx2)>());
}

// SSE2 is part of x86-64: no other instruction set needed.
void sweep_two_lanes(double* amplitude, std::int32_t last, std::int32_t k, std::int32_t passes,
                     SampleFinished finished) {
  sweep_any_groups<2>(amplitude, last, k, passes, finished,
                      std::make_integer_sequence<int, most_lane_groups(FilterWidth::sse2)>());
}

}  // namespace

void sweep_in_lanes(FilterWidth width, double* amplitude, std::int32_t last, std::int32_t k,
                    std::int32_t passes, SampleFinished finished) {
  switch (width) {
    case FilterWidth::avx512:
      return sweep_eight_lanes(amplitude, last, k, passes, finished);
    case FilterWidth::avx2:
      return sweep_four_lanes(amplitude, last, k, passes, finished);
    case FilterWidth::sse2:
      return sweep_two_lanes(amplitude, last, k, passes, finished);
    case FilterWidth::scalar:
      break;
  }
  // The scalar sweep is mean_filter's own; asked for here, nothing would be
  // filtered and nothing would say so.
  assert(!"sweep_in_lanes takes vector widths only");
}

#else

// No vector width runs in this build: nobody calls this.
void sweep_in_lanes(FilterWidth, double*, std::int32_t, std::int32_t, std::int32_t,
                    SampleFinished) {
  assert(!"no vector width runs in this build");
}

#endif
