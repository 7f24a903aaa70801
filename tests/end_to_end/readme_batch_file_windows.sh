#!/bin/sh
# Runs the batch file the Windows README shows (the indented lines under
# "Scripts and batch files" in packaging/windows/README.txt.in), as
# written, as a .bat under `wine cmd /c` with the built tarnvale.exe on the
# PATH, in a folder of its own:
#
#   readme_batch_file_windows.sh WINE_RUN PREFIX TOOL_FOLDER README_TXT_IN
#
# Three runs: every input whole (nothing said, status 0); the same again,
# where the first run's results match *.txt too and are skipped; and one
# input that loads only in part, which `if errorlevel 1` must catch while
# the other inputs are still filtered.
set -eu

wine_run=$1
prefix=$2
tool_folder=$3
readme=$4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
awk '
  $0 == "Scripts and batch files" { section = 1; next }
  section && /^    / { sub(/^    /, ""); printf "%s\r\n", $0; shown = 1; next }
  shown { exit }
' "$readme" >"$work/readme.bat"
if ! grep -q 'errorlevel' "$work/readme.bat"; then
  printf 'FAILED: no batch file under "Scripts and batch files" in %s\n' "$readme" >&2
  exit 1
fi
cd "$work"
printf '0 1\n0.1 4\n0.2 2\n0.3 8\n0.4 5\n' >a.txt
printf '0 3\n0.5 1\n1.0 4\n1.5 1\n2.0 5\n' >'run 07.txt'

# Wine adds WINEPATH to the PATH its programs see.
WINEPATH="Z:$(printf '%s' "$tool_folder" | tr / '\\')"
export WINEPATH

failures=0
fail() {
  printf 'FAILED: %s\n' "$*" >&2
  failures=$((failures + 1))
}

# Runs the .bat; sets status, and said: its standard output and error,
# CR LF made LF. cmd shows each command of the .bat as it runs it, after
# its prompt; what the commands say are the lines without one.
run_bat() {
  status=0
  "$wine_run" "$prefix" cmd /c readme.bat >said.log 2>&1 || status=$?
  said=$(tr -d '\r' <said.log)
  rm -f said.log
}

said_line() {
  printf '%s\n' "$said" | grep -qxF "$1"
}

expect_results() {
  for stem in a 'run 07'; do
    for kind in filtered residual; do
      [ -s "$stem.$kind.txt" ] || fail "$1: no $stem.$kind.txt"
    done
  done
}

run_bat
[ "$status" -eq 0 ] || fail "whole inputs: the .bat ended with $status: $said"
! printf '%s\n' "$said" | grep -q '^tarnvale: ' || fail "whole inputs: the tool said: $said"
! said_line "tarnvale ended with status 0" || fail "whole inputs: errorlevel was set: $said"
expect_results "whole inputs"
first_results=$(cat a.filtered.txt)

run_bat
[ "$status" -eq 0 ] || fail "again: the .bat ended with $status: $said"
said_line "tarnvale: a.filtered.txt is skipped: its name is that of a result; given alone, it is filtered." ||
  fail "again: the last run's results were not skipped: $said"
! said_line "tarnvale ended with status 0" || fail "again: errorlevel was set: $said"
[ ! -e a.filtered.filtered.txt ] || fail "again: a result was filtered"
[ "$(cat a.filtered.txt)" = "$first_results" ] || fail "again: a.filtered.txt changed"

rm -f ./*.filtered.txt ./*.residual.txt
printf '0 1\n0.1 2\n# logger paused\n0.2 3\n' >paused.txt
run_bat
said_line "tarnvale ended with status 6" ||
  fail "one input in part: if errorlevel 1 did not catch it: $said"
expect_results "one input in part"

[ "$failures" -eq 0 ] || exit 1
echo "the Windows README's batch file runs as written"
