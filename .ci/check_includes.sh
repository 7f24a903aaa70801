#!/usr/bin/env bash
# Fails when an include names a folder, or when the stages include more of
# the platform than its interface. The tool's parts include one another's
# headers by bare file name only, so that a part's include directories alone
# decide what it may use (a quoted include is searched for beside the
# including file first, where "../platform/platform.h" would reach past
# them, and an angled one with ".." climbs out of any include directory).
# The platform's folder is one include directory, interface and internals
# alike: the stages may take platform.h, key_wait.h, memory.h, processes.h
# and program_arguments.h from it, nothing else. Reads no standard input.
set -euo pipefail
cd "$(dirname "$0")/.."

status=0
if found=$(grep -rnE --include='*.cpp' --include='*.h' \
             -e '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*[/\\][^"]*"' \
             -e '^[[:space:]]*#[[:space:]]*include[[:space:]]*<[^>]*\.\.[^>]*>' \
             src tests bench fuzz </dev/null); then
  echo "Includes must name a file, not a path (the part's library gives the folder):" >&2
  echo "$found" >&2
  status=1
fi

platform_interface=(platform.h key_wait.h memory.h processes.h program_arguments.h)
internals=()
for header in src/platform/*.h; do
  name=${header##*/}
  [[ " ${platform_interface[*]} " == *" $name "* ]] || internals+=("$name")
done
pattern=$(printf '%s\n' "${internals[@]}" | sed 's/\./\\./g' | paste -sd'|')
if found=$(grep -nE --include='*.cpp' --include='*.h' -r \
             "^[[:space:]]*#[[:space:]]*include[[:space:]]*\"($pattern)\"" \
             src --exclude-dir=platform </dev/null); then
  echo "The stages take only ${platform_interface[*]} of the platform; these are its own:" >&2
  echo "$found" >&2
  status=1
fi
((status == 0)) || exit 1
echo "check_includes: every include is a bare file name, and the stages use the platform's interface"
