#!/usr/bin/env bash
# Checks the tool as a user installs it: the manual page renders without a
# warning; `cmake --install` puts the program and the page under a prefix;
# the Debian package builds, unpacks, and its program turns the example
# file into exactly the expected results. Needs a release build
# (build/release). Reads no standard input.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/release
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The page renders cleanly with both formatters.
mandoc -Tlint -W warning doc/tarnvale.1
groff_warnings=$(groff -man -t -ww -z doc/tarnvale.1 2>&1 </dev/null)
if [ -n "$groff_warnings" ]; then
  echo "check_package: groff warns about doc/tarnvale.1:" >&2
  echo "$groff_warnings" >&2
  exit 1
fi

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
test -x "$scratch/prefix/bin/tarnvale"
MANWIDTH=80 man -l "$scratch/prefix/share/man/man1/tarnvale.1" </dev/null | grep -q "EXIT STATUS"

(cd "$build" && cpack -G DEB >/dev/null)
package=$(ls "$build"/tarnvale_*.deb)
dpkg-deb --field "$package" Package Version Depends
dpkg -x "$package" "$scratch/root"

# The worked example, run by the installed program with piped answers and
# no terminal; a completed run ends with status 1.
mkdir "$scratch/work"
cp examples/pulse.txt "$scratch/work/"
status=0
(cd "$scratch/work" &&
  printf 'pulse.txt filtered.txt residual.txt 3 1\n' |
  setsid "$scratch/root/usr/bin/tarnvale" >console.txt) || status=$?
if [ "$status" -ne 1 ]; then
  echo "check_package: the installed tool ended with status $status, not 1" >&2
  cat "$scratch/work/console.txt" >&2
  exit 1
fi
cmp examples/expected_filtered.txt "$scratch/work/filtered.txt"
cmp examples/expected_residual.txt "$scratch/work/residual.txt"
echo "check_package: manual page, install and Debian package checked ($(basename "$package"))"
