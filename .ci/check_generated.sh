#!/usr/bin/env bash
# Fails when src/numbers/powers_of_ten.inc is not exactly what src/numbers/powers_of_ten.py
# writes, so that the table and its generator cannot drift apart. Standard
# input is closed off: CI runs without one.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v python3 >/dev/null; then
  echo "check_generated: python3 not found" >&2
  exit 2
fi

generated=$(mktemp)
trap 'rm -f "$generated"' EXIT
python3 src/numbers/powers_of_ten.py </dev/null >"$generated"
if ! diff -u src/numbers/powers_of_ten.inc "$generated" >&2; then
  echo "src/numbers/powers_of_ten.inc differs from what src/numbers/powers_of_ten.py writes (above);" >&2
  echo "regenerate it: (cd src/numbers && python3 powers_of_ten.py > powers_of_ten.inc)" >&2
  exit 1
fi
echo "check_generated: src/numbers/powers_of_ten.inc is up to date"
