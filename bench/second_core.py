#!/usr/bin/env python3
"""Measures what a second core gives a benchmark on this machine, and what a
threaded build of the filter takes of it, in the same rounds.

Each round runs one single-threaded tarnvale_bench alone, two copies of it
at once, and then each THREADED build's tarnvale_bench alone, and reports
the time per unit of work of each as a ratio of one copy alone: 0.5 means
twice the work in the same time. Two copies at once are what a second core
gives two jobs that never wait for each other; a threaded filter whose
threads wait for each other can only come close to it.

  bench/second_core.py --reps 7 build/release/bench/tarnvale_bench
  bench/second_core.py --reps 7 --threaded /path/to/threaded/bench/tarnvale_bench \\
      /work/main/build/release/bench/tarnvale_bench

A benchmark timed by the wall clock in the threaded build (its name ending
in /real_time) is met with the same benchmark timed by the processor in the
single-threaded one; on one thread the two are the same.
"""

import argparse
import json
import statistics
import subprocess

DEFAULT_BENCHMARKS = [
    "BM_filter/avx512/k:15/passes:512",
    "BM_filter/avx2/k:15/passes:512",
    "BM_filter/avx512/k:15/passes:64",
    "BM_filter/avx2/k:15/passes:64",
]


def command(bench, benchmark, min_time):
    return [bench, f"--benchmark_filter=^{benchmark}(/real_time)?$", "--benchmark_format=json",
            f"--benchmark_min_time={min_time}"]


def wall_time(output, benchmark):
    found = json.loads(output)["benchmarks"]
    if not found:
        raise SystemExit(f"second_core: no benchmark {benchmark}")
    return found[0]["real_time"]


def alone(bench, benchmark, min_time):
    done = subprocess.run(command(bench, benchmark, min_time), capture_output=True, text=True,
                          check=True)
    return wall_time(done.stdout, benchmark)


def two_at_once(bench, benchmark, min_time):
    copies = [subprocess.Popen(command(bench, benchmark, min_time), stdout=subprocess.PIPE,
                               text=True) for _ in range(2)]
    times = [wall_time(copy.communicate()[0], benchmark) for copy in copies]
    # Both did a unit of work: together they do one in this time.
    return 1 / (1 / times[0] + 1 / times[1])


def spread(ratios):
    return f"{statistics.median(ratios):.2f} [{min(ratios):.2f} .. {max(ratios):.2f}]"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("bench", help="a single-threaded build's tarnvale_bench")
    parser.add_argument("--threaded", action="append", default=[],
                        help="a threaded build's tarnvale_bench (may be given more than once)")
    parser.add_argument("--reps", type=int, default=7, help="rounds (default 7)")
    parser.add_argument("--min-time", type=float, default=1.5,
                        help="each benchmark's --benchmark_min_time (default 1.5)")
    parser.add_argument("benchmarks", nargs="*", default=DEFAULT_BENCHMARKS,
                        help="benchmark names, without /real_time")
    args = parser.parse_args()

    for benchmark in args.benchmarks:
        both = []
        threaded = {bench: [] for bench in args.threaded}
        for _ in range(args.reps):
            one = alone(args.bench, benchmark, args.min_time)
            both.append(two_at_once(args.bench, benchmark, args.min_time) / one)
            for bench in args.threaded:
                threaded[bench].append(alone(bench, benchmark, args.min_time) / one)
        print(f"{benchmark}, {args.reps} rounds, per unit of work against one alone:", flush=True)
        print(f"  two at once         {spread(both)}", flush=True)
        for bench, ratios in threaded.items():
            print(f"  {bench}  {spread(ratios)}", flush=True)


if __name__ == "__main__":
    main()
