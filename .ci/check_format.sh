#!/usr/bin/env bash
# Fails when a C++ source or header under src/, tests/, bench/ or fuzz/ is not laid
# out as .clang-format says, and names every such file. Set CLANG_FORMAT to
# use another clang-format than the one on PATH; versions differ slightly.
# Reads no standard input.
set -euo pipefail
cd "$(dirname "$0")/.."

clang_format=${CLANG_FORMAT:-clang-format}
if ! command -v "$clang_format" >/dev/null; then
  echo "check_format: $clang_format not found" >&2
  exit 2
fi

mapfile -d '' files < <(find src tests bench fuzz -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
unformatted=()
for file in "${files[@]}"; do
  "$clang_format" --dry-run --Werror "$file" </dev/null >/dev/null 2>&1 || unformatted+=("$file")
done

if ((${#unformatted[@]})); then
  echo "Not formatted (see: $clang_format --dry-run FILE; fix: $clang_format -i FILE):" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  exit 1
fi
echo "check_format: ${#files[@]} files formatted"
