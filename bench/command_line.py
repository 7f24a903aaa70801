#!/usr/bin/env python3
"""Times the command line against the dialogue, and a batch on one core
against the same batch on every core.

Two measurements, each interleaved in rounds (bench/rounds.py puts every
program right after every other equally often), each program running twice
in a row in its round: a first run, with no result files yet, and a re-run
over the files the first run left, as when a user runs the same job again.

  single  one input of 2,000,000 samples: the dialogue, its answers piped
          in, against `tarnvale -w K -p N --filtered ... --residual ...`.
  batch   16 inputs of 300,000 samples, window 31, 32 passes: `-j 1`
          against `-j 2` (or --jobs).

Prints the median wall time of each, and the ratio within each round to
the first program's, with its median and range. Standard library only.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import rounds
import whole_run


def write_inputs(folder, count, samples):
    """`count` inputs of `samples` samples each, in the result-file layout."""
    source = os.path.join(folder, "source.txt")
    saved = whole_run.SAMPLES
    whole_run.SAMPLES = samples
    try:
        whole_run.write_signal(source)
    finally:
        whole_run.SAMPLES = saved
    names = []
    for i in range(count):
        name = "input%02d.txt" % i
        shutil.copyfile(source, os.path.join(folder, name))
        names.append(name)
    os.remove(source)
    return names


def timed(command, folder, stdin_bytes=b""):
    """Seconds a run takes, in a new session with its standard input piped."""
    started = time.perf_counter()
    result = subprocess.run(command, cwd=folder, input=stdin_bytes, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, start_new_session=True, timeout=600)
    seconds = time.perf_counter() - started
    return seconds, result.returncode, result.stderr.decode(errors="replace")


def remove_results(folder):
    for name in os.listdir(folder):
        if name.endswith((".filtered.txt", ".residual.txt")) or name in ("f.txt", "r.txt"):
            os.remove(os.path.join(folder, name))


def programs_single(tool, window, passes):
    answers = ("input00.txt f.txt r.txt %d %d\n" % (window, passes)).encode()
    return [
        ("dialogue", [tool], answers, 1),
        ("command line", [tool, "-w", str(window), "-p", str(passes), "--filtered", "f.txt",
                          "--residual", "r.txt", "input00.txt"], b"", 0),
    ]


def programs_batch(tool, inputs, jobs):
    settings = [tool, "-w", "31", "-p", "32"]
    return [("-j 1", settings + ["-j", "1"] + inputs, b"", 0)] + [
        ("-j %d" % j, settings + ["-j", str(j)] + inputs, b"", 0) for j in jobs]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("what", choices=("single", "batch"))
    parser.add_argument("--tool", default="build/release/tarnvale")
    parser.add_argument("--rounds", type=int, default=8)
    parser.add_argument("--window", type=int, default=31)
    parser.add_argument("--passes", type=int, default=1)
    parser.add_argument("--jobs", type=int, nargs="+", default=[2])
    arguments = parser.parse_args()
    tool = os.path.abspath(arguments.tool)
    folder = tempfile.mkdtemp(prefix="tarnvale-command-line-")
    try:
        if arguments.what == "single":
            write_inputs(folder, 1, 2_000_000)
            programs = programs_single(tool, arguments.window, arguments.passes)
        else:
            inputs = write_inputs(folder, 16, 300_000)
            programs = programs_batch(tool, inputs, arguments.jobs)
        times = {(name, run): [] for name, *_ in programs for run in ("first", "again")}
        for round_number in range(arguments.rounds):
            for name, command, stdin_bytes, status_wanted in rounds.order_of_round(
                    programs, round_number):
                remove_results(folder)
                for run in ("first", "again"):
                    seconds, status, errors = timed(command, folder, stdin_bytes)
                    if status != status_wanted:
                        sys.exit("%s ended with %d: %s" % (name, status, errors))
                    times[(name, run)].append(seconds)
        baseline = programs[0][0]
        for run in ("first", "again"):
            print("%s runs:" % run)
            for name, *_ in programs:
                own = times[(name, run)]
                line = "  %-14s median %.3f s" % (name, statistics.median(own))
                if name != baseline:
                    ratios = [a / b for a, b in zip(own, times[(baseline, run)])]
                    median, lowest, highest = rounds.spread(ratios)
                    line += "   / %s: %.3f [%.3f .. %.3f]" % (baseline, median, lowest, highest)
                print(line)
    finally:
        shutil.rmtree(folder)


if __name__ == "__main__":
    main()
