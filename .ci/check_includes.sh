#!/usr/bin/env bash
# Fails when a quoted include names a folder: the tool's parts include one
# another's headers by bare file name only, so that a part's include
# directories alone decide what it may use (a quoted include is searched
# for beside the including file first, where "../platform/platform.h" would
# reach past them). Reads no standard input.
set -euo pipefail
cd "$(dirname "$0")/.."

if found=$(grep -rnE --include='*.cpp' --include='*.h' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*[/\\][^"]*"' \
             src tests bench fuzz </dev/null); then
  echo "Quoted includes must name a file, not a path (the part's library gives the folder):" >&2
  echo "$found" >&2
  exit 1
fi
echo "check_includes: every quoted include is a bare file name"
