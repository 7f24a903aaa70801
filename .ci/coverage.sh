#!/usr/bin/env bash
# Prints the lines and branches of the tool's code that a test suite
# reached, for each part, from the coverage data of a build with --coverage
# (the coverage preset) after its tests ran. No target and no gate: it shows
# where the tests are thin. Runs of the tool ended by a signal write no
# data, so the interruption paths count as unreached.
#
# Some tests run the tool as another user, whose runs must add to data
# files the superuser's runs made; run as the superuser (as CI is), give
# them their data files first with `prepare`, between the build and the
# tests: empty files anyone may write, which the first run fills. It drops
# the data of earlier runs too: a rebuilt object's old data would make
# the run say so on the tool's standard error, which the tests compare.
# Usage: .ci/coverage.sh [prepare] [BUILD_FOLDER]  (default build/coverage)
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ ${1:-} == prepare ]]; then
  build=${2:-build/coverage}
  find "$build" -name '*.gcda' -delete
  # Not the objects that only check a header compiles alone: nothing runs them.
  find "$build" -name '*.gcno' -not -path '*_verify_interface_header_sets*' -print0 |
    while IFS= read -r -d '' notes; do
      data=${notes%.gcno}.gcda
      : >"$data"
      chmod a+rw "$data"
    done
  exit 0
fi
build=${1:-build/coverage}

if ! command -v gcovr >/dev/null; then
  echo "coverage: gcovr not found (apt-get install gcovr)" >&2
  exit 2
fi

summary=$(mktemp)
trap 'rm -f "$summary"' EXIT
# The tool's own sources only: not the tests, their support, the benchmarks
# or the harnesses. Exception edges and branches the compiler proved dead
# are left out, as they are not decisions of the code.
gcovr --root . --object-directory "$build" --filter 'src/' --exclude '.*_test\.cpp$' \
      --exclude-directories '.*/CMakeFiles/[0-9.]+$' \
      --exclude-throw-branches --exclude-unreachable-branches \
      --json-summary "$summary" "$build" </dev/null >/dev/null
python3 - "$summary" <<'PY'
import json, os, sys
parts = {}
for f in json.load(open(sys.argv[1]))["files"]:
    part = os.path.dirname(f["filename"])
    totals = parts.setdefault(part, [0, 0, 0, 0])
    totals[0] += f["line_covered"]; totals[1] += f["line_total"]
    totals[2] += f["branch_covered"]; totals[3] += f["branch_total"]
def pct(done, total): return "%5.1f%%" % (100.0 * done / total) if total else "   - "
print("coverage of the tool's code by its tests (lines, branches):")
everything = [0, 0, 0, 0]
for part in sorted(parts):
    t = parts[part]
    everything = [a + b for a, b in zip(everything, t)]
    print("  %-14s lines %s (%d of %d)  branches %s (%d of %d)"
          % (part + "/", pct(t[0], t[1]), t[0], t[1], pct(t[2], t[3]), t[2], t[3]))
t = everything
print("  %-14s lines %s (%d of %d)  branches %s (%d of %d)"
      % ("all", pct(t[0], t[1]), t[0], t[1], pct(t[2], t[3]), t[2], t[3]))
PY
