// What bounds the filter's sweeps in lanes on this processor: how fast the
// vector units subtract and divide, 256 and 512 bits wide, with the
// operand in a register or taken from memory (as the sweeps take the
// values of their windows from rings in L1), with sixteen chains of
// operations side by side; and how long one chain takes per operation
// (the latency, which bounds a sweep of few passes). In ns per operation;
// each operation works on 4 or 8 doubles.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "filter_width.h"

#if defined(TARNVALE_FILTER_LANES)

namespace {

using FourLanes = double __attribute__((vector_size(32)));
using EightLanes = double __attribute__((vector_size(64)));

constexpr int RING = 16;  // vectors per chain in the ring the chains read: 8 KiB at 512 bits

// Every operation of a round for every chain; the compiler may neither
// reorder nor merge them (no -ffast-math), so each is one instruction.
template <typename Lanes, bool FROM_MEMORY, bool DIVIDE, int CHAINS = 16>
[[gnu::always_inline]] inline void run_rounds(benchmark::State& state) {
  Lanes ring[RING][CHAINS];
  for (int d = 0; d < RING; ++d)
    for (int c = 0; c < CHAINS; ++c)
      for (std::size_t j = 0; j < sizeof(Lanes) / sizeof(double); ++j)
        ring[d][c][j] = 1.0 + 1e-9 * d;
  Lanes chains[CHAINS] = {};
  for (int c = 0; c < CHAINS; ++c) chains[c] = ring[0][c] * 1e6;
  const Lanes operand = ring[1][0];
  for (auto _ : state) {
    for (int d = 0; d < RING; ++d) {
#pragma GCC unroll 16
      for (int c = 0; c < CHAINS; ++c) {
        const Lanes& value = FROM_MEMORY ? ring[d][c] : operand;
        if constexpr (DIVIDE)
          chains[c] /= value;
        else
          chains[c] -= value;
      }
    }
    benchmark::ClobberMemory();
  }
  for (int c = 0; c < CHAINS; ++c) benchmark::DoNotOptimize(chains[c]);
  state.SetItemsProcessed(state.iterations() * RING * CHAINS);
  state.counters["per_operation"] = benchmark::Counter(
      RING * CHAINS, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

[[gnu::target("avx2")]] void BM_subtract_256_from_register(benchmark::State& state) {
  run_rounds<FourLanes, false, false>(state);
}
[[gnu::target("avx2")]] void BM_subtract_256_from_memory(benchmark::State& state) {
  run_rounds<FourLanes, true, false>(state);
}
[[gnu::target("avx512f")]] void BM_subtract_512_from_register(benchmark::State& state) {
  run_rounds<EightLanes, false, false>(state);
}
[[gnu::target("avx512f")]] void BM_subtract_512_from_memory(benchmark::State& state) {
  run_rounds<EightLanes, true, false>(state);
}
[[gnu::target("avx2")]] void BM_divide_256(benchmark::State& state) {
  run_rounds<FourLanes, false, true>(state);
}
[[gnu::target("avx512f")]] void BM_divide_512(benchmark::State& state) {
  run_rounds<EightLanes, false, true>(state);
}
[[gnu::target("avx2")]] void BM_one_chain_subtract_256(benchmark::State& state) {
  run_rounds<FourLanes, false, false, 1>(state);
}
[[gnu::target("avx512f")]] void BM_one_chain_subtract_512(benchmark::State& state) {
  run_rounds<EightLanes, false, false, 1>(state);
}
[[gnu::target("avx2")]] void BM_one_chain_divide_256(benchmark::State& state) {
  run_rounds<FourLanes, false, true, 1>(state);
}
[[gnu::target("avx512f")]] void BM_one_chain_divide_512(benchmark::State& state) {
  run_rounds<EightLanes, false, true, 1>(state);
}

const bool vector_unit_benchmarks_registered = [] {
  if (filter_width_runs_here(FilterWidth::avx2)) {
    benchmark::RegisterBenchmark("BM_vector_units/subtract_256_from_register",
                                 BM_subtract_256_from_register);
    benchmark::RegisterBenchmark("BM_vector_units/subtract_256_from_memory",
                                 BM_subtract_256_from_memory);
    benchmark::RegisterBenchmark("BM_vector_units/divide_256", BM_divide_256);
    benchmark::RegisterBenchmark("BM_vector_units/one_chain_subtract_256",
                                 BM_one_chain_subtract_256);
    benchmark::RegisterBenchmark("BM_vector_units/one_chain_divide_256", BM_one_chain_divide_256);
  }
  if (filter_width_runs_here(FilterWidth::avx512)) {
    benchmark::RegisterBenchmark("BM_vector_units/subtract_512_from_register",
                                 BM_subtract_512_from_register);
    benchmark::RegisterBenchmark("BM_vector_units/subtract_512_from_memory",
                                 BM_subtract_512_from_memory);
    benchmark::RegisterBenchmark("BM_vector_units/divide_512", BM_divide_512);
    benchmark::RegisterBenchmark("BM_vector_units/one_chain_subtract_512",
                                 BM_one_chain_subtract_512);
    benchmark::RegisterBenchmark("BM_vector_units/one_chain_divide_512", BM_one_chain_divide_512);
  }
  return true;
}();

}  // namespace

#endif
