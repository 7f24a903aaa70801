#!/usr/bin/env bash
# Prints the README's command marked "<!-- quick start: NAME -->" or
# "<!-- NAME -->" (the first line of the code block after the marker), so
# that CI runs the commands the README shows, as written.
#
#   .ci/readme_command.sh run|test|uninstall
set -euo pipefail
cd "$(dirname "$0")/.."
command=$(awk -v name="$1" '
  $0 == "<!-- quick start: " name " -->" || $0 == "<!-- " name " -->" { found = 1; next }
  found && /^```/ { if (inside) exit; inside = 1; next }
  found && inside { print; exit }
' README.md)
if [ -z "$command" ]; then
  echo "readme_command: README.md has no command marked \"$1\"" >&2
  exit 1
fi
printf '%s\n' "$command"
