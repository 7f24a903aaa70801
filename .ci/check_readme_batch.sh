#!/usr/bin/env bash
# Runs the README's command-line examples for scripts, as written, with the
# release build's tool on the PATH, in a folder that holds what such a
# folder holds after a first run: inputs, one with a blank in its name, and
# the results of an earlier run, which must not be filtered again. Each
# example must end with status 0, write the results of every input, and
# leave the earlier results alone. Reads no standard input.
set -euo pipefail
cd "$(dirname "$0")/.."
export PATH="$PWD/build/release:$PATH"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The dialogue's results for the examples' settings, to compare with.
mkdir "$scratch/reference"
cp examples/pulse.txt "$scratch/reference/"
(cd "$scratch/reference" && printf 'pulse.txt filtered residual 31 4\n' | setsid tarnvale >/dev/null) || true
for example in "batch: one call" "batch: loop"; do
  command=$(bash .ci/readme_command.sh "$example")
  folder=$scratch/${example//[^a-z]/_}
  mkdir -p "$folder"
  cp examples/pulse.txt "$folder/pulse.txt"
  cp examples/pulse.txt "$folder/run 07.txt"
  printf 'earlier results\n' >"$folder/old.filtered.txt"
  status=0
  (cd "$folder" && bash -c "$command" </dev/null) >"$scratch/out" 2>"$scratch/err" || status=$?
  [ "$status" -eq 0 ] || { echo "check_readme_batch: \"$example\" ended with $status: $(cat "$scratch/err")" >&2; exit 1; }
  grep -qv '^tarnvale: old.filtered.txt is skipped' "$scratch/err" 2>/dev/null &&
    { echo "check_readme_batch: \"$example\" said more than the skip: $(cat "$scratch/err")" >&2; exit 1; }
  [ ! -s "$scratch/out" ] || { echo "check_readme_batch: \"$example\" wrote to standard output" >&2; exit 1; }
  for stem in pulse "run 07"; do
    for kind in filtered residual; do
      cmp -s "$scratch/reference/$kind" "$folder/$stem.$kind.txt" ||
        { echo "check_readme_batch: \"$example\" did not write $stem.$kind.txt as expected" >&2; exit 1; }
    done
  done
  [ "$(cat "$folder/old.filtered.txt")" = "earlier results" ] ||
    { echo "check_readme_batch: \"$example\" changed old.filtered.txt" >&2; exit 1; }
  [ ! -e "$folder/old.filtered.filtered.txt" ] ||
    { echo "check_readme_batch: \"$example\" filtered an earlier result" >&2; exit 1; }
done
echo "check_readme_batch: the README's command-line examples run as written"
