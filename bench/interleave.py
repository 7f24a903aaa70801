#!/usr/bin/env python3
"""Runs one or more builds of tarnvale_bench in turn, several times, and
reports each benchmark's figure as a median with its range, and as a ratio
against a baseline benchmark measured in the same run.

On a shared, noisy machine one absolute time says little; a ratio taken
within one run, repeated and interleaved with the other builds, says more.

  bench/interleave.py --reps 7 --filter BM_load --metric bytes_per_second \\
      --baseline new:BM_load_strtod_baseline new=build/release/bench/tarnvale_bench

  bench/interleave.py --reps 7 --filter 'BM_format/times' --metric per_number \\
      --baseline old old=/tmp/bench_old new=build/release/bench/tarnvale_bench

  bench/interleave.py --reps 7 --filter 'BM_format/times_(fast|to_chars)' \\
      --metric per_number --baseline new:fast=to_chars_baseline \\
      new=build/release/bench/tarnvale_bench

Each repetition runs every build once, in an order that changes from one
repetition to the next (bench/rounds.py), so that a slow spell of the
machine does not always fall on the same build, and each build runs right
after each other equally often over whole cycles of the orders (2
repetitions for two builds, 6 for three, 4 for four). A ratio is formed
within one repetition (same process for two benchmarks of one build,
neighbouring processes otherwise) and is larger when the benchmark is
faster than the baseline. A baseline of LABEL:BENCHMARK is that one
benchmark; a baseline of LABEL alone is, for each benchmark, the same
benchmark in the build LABEL; a baseline of LABEL:OLD=NEW is, for each
benchmark, the one in the build LABEL whose name is its own with OLD
replaced by NEW (a benchmark whose name has no OLD is its own baseline).
OLD is a regular expression, so that one run can give several benchmarks
each its own baseline:

  bench/interleave.py --reps 5 --filter BM_filter/ --metric per_sample_pass \
      --baseline 'tool:(sse2|avx2|avx512)=scalar' tool=build/release/bench/tarnvale_bench
"""

import argparse
import json
import re
import subprocess
import sys

import rounds

# Figures where more is better; for the others (times), less is.
HIGHER_IS_BETTER = {"bytes_per_second", "items_per_second"}


def run_once(binary, benchmark_filter, metric, extra):
    command = [binary, f"--benchmark_filter={benchmark_filter}", "--benchmark_format=json"] + extra
    output = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    figures = {}
    for entry in json.loads(output)["benchmarks"]:
        if entry.get("error_occurred"):
            sys.exit(f"{binary}: {entry['name']}: {entry.get('error_message')}")
        figures[entry["name"]] = float(entry[metric])
    return figures


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--reps", type=int, default=7, help="repetitions of every build")
    parser.add_argument("--filter", required=True, help="--benchmark_filter for every run")
    parser.add_argument("--metric", required=True, help="bytes_per_second, per_number, ...")
    parser.add_argument("--baseline", required=True,
                        help="LABEL:BENCHMARK, LABEL for the same benchmark in that build, "
                        "or LABEL:OLD=NEW for the benchmark named with OLD (a regular expression) "
                        "replaced by NEW")
    parser.add_argument("--extra", action="append", default=[], help="more benchmark options")
    parser.add_argument("builds", nargs="+", help="LABEL=PATH of a tarnvale_bench")
    args = parser.parse_args()

    builds = [build.split("=", 1) for build in args.builds]
    base_label, _, base_name = args.baseline.partition(":")
    renamed_from, renaming, renamed_to = base_name.partition("=")

    def baseline_of(name):
        if renaming:
            return re.sub(renamed_from, renamed_to, name)
        return base_name or name

    higher_better = args.metric in HIGHER_IS_BETTER

    figures = {}  # (label, benchmark) -> list of figures, one per repetition
    for rep in range(args.reps):
        for label, binary in rounds.order_of_round(builds, rep):
            for name, figure in run_once(binary, args.filter, args.metric, args.extra).items():
                figures.setdefault((label, name), []).append(figure)

    for label, name in figures:
        if (base_label, baseline_of(name)) not in figures:
            sys.exit(f"{label}:{name}: its baseline {base_label}:{baseline_of(name)} did not run "
                     f"(is it outside --filter, or the label not one of the builds?)")

    order = "interleaved repetitions" if len(builds) > 1 else "repetitions"
    print(f"{args.reps} {order}; {args.metric}: median [min .. max]; "
          f"ratio against {args.baseline} in the same repetition (> 1: faster)")
    for (label, name), values in figures.items():
        median, low, high = rounds.spread(values)
        line = f"{label + ':' + name:58s} {median:12.5g} [{low:.5g} .. {high:.5g}]"
        baseline = (base_label, baseline_of(name))
        if baseline == (label, name):  # a baseline itself: no ratio to show
            print(f"{line}   -")
            continue
        ratios = [(v / b if higher_better else b / v) for v, b in zip(values, figures[baseline])]
        ratio, ratio_low, ratio_high = rounds.spread(ratios)
        print(f"{line}   x{ratio:.3f} [{ratio_low:.3f} .. {ratio_high:.3f}]")


if __name__ == "__main__":
    main()
