#!/usr/bin/env bash
# Checks that every C++ source and header of the tree has the style of
# .clang-format (Debian's clang-format); prints the files that differ and
# fails. With --fix it formats them in place instead.
#   bash tools/check-format.sh [--fix]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
FORMAT="${CLANG_FORMAT:-clang-format}"
command -v "$FORMAT" >/dev/null || { echo "check-format: $FORMAT not found (package clang-format)" >&2; exit 1; }
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
else
  mapfile -t files < <(find . -path ./tests/node_modules -prune -o -path './build*' -prune -o \
    \( -name '*.cpp' -o -name '*.h' \) -print | sed 's|^\./||' | sort)
fi
if [[ "${1:-}" == --fix ]]; then
  "$FORMAT" -i "${files[@]}"
  exit 0
fi
differ=()
for f in "${files[@]}"; do
  "$FORMAT" --dry-run --Werror "$f" >/dev/null 2>&1 || differ+=("$f")
done
if (( ${#differ[@]} > 0 )); then
  printf 'not in the style of .clang-format (bash tools/check-format.sh --fix):\n' >&2
  printf '  %s\n' "${differ[@]}" >&2
  exit 1
fi
echo "${#files[@]} files in the style of .clang-format"
